#pragma once

#include <string>

#include "cli/provision/qrmatrix.h"
#include "cli/provision/unitlabel.h"

// The label as a ZPL II format for a Zebra printer at 203 dpi: the printer draws the QR code of
// Tr005Text(label) itself (^BQ, model 2, level M), and LabelLines(label) beneath it. code is the
// same code as drawn here, for the place of the lines.
std::string LabelZpl(const UnitLabel &label, const QrMatrix &code);
