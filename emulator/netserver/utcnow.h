#pragma once

#include <string>

namespace emu {

// The time now as the servers write it: RFC 3339 in UTC with microseconds.
std::string NowUtc();

} // namespace emu
