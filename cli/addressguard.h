#pragma once

#include <functional>
#include <string>

#include "cli/configuration.h"

// MODBUS units answer at 1 to 247: 0 is the broadcast address, which no unit answers, and 248 to
// 255 are reserved. scan tries this range by default.
constexpr int kFirstUnitAddress = 1;
constexpr int kLastUnitAddress = 247;

// A permanent MODBUS address in wanted outside that range would leave the modem unreachable
// after its next restart: a UsageError, unless force, which only warns.
void GuardModbusAddress(const Configuration &wanted, bool force, const std::function<void(const std::string &)> &warn);
