#pragma once

#include <string>

#include "cli/provision/unitlabel.h"

// Refuses (UsageError) a --labels folder that is not a folder this process may write into.
void CheckLabelFolder(const std::string &folder);

// Writes DEVEUI.svg and DEVEUI.zpl for label into folder, each whole or not at all (an earlier
// file of that name stays until the new one replaces it). Empty when both were written, else why
// not.
std::string WriteLabels(const std::string &folder, const UnitLabel &label);
