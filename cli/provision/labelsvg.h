#pragma once

#include <string>

#include "cli/provision/qrmatrix.h"
#include "cli/provision/unitlabel.h"

// The label as an SVG document: code, the unit's QR code on a white ground with its quiet zone,
// and LabelLines(label) centred beneath it in a monospace font.
std::string LabelSvg(const UnitLabel &label, const QrMatrix &code);
