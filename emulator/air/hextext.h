#pragma once

#include <string>

#include "link/bytes.h"

namespace air {

// Bytes as lower-case hex, as the servers write EUIs, keys and addresses.
std::string HexText(const bytes &data);
// Hex of either case back to bytes; empty for text that is not whole hex pairs.
bytes HexBytes(const std::string &hex);

} // namespace air
