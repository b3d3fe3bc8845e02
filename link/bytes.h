#pragma once

#include <cstdint>
#include <vector>

// The buffer type of every link operation: a dynamic array of unsigned bytes.
using bytes = std::vector<uint8_t>;
using pbytes = bytes *;
