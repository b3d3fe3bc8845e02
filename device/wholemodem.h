#pragma once

#include <string>

#include "device/modemaccess.h"

// Everything a configuration holds, in one sequence no longer than the window's read plus its
// script table read: the about text (returned), the parameter blocks, the test value and the
// eight script rows.
std::string ReadWholeModem(const ModemContext &modem);

// The parameter blocks only: "LWParam", "SRAM.Block", "EEPROM.Block", "AddParams".
void ReadParameterBlocks(const ModemContext &modem);
