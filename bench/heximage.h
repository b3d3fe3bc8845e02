#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/flashfile.h"

// The Intel HEX records of an image of `size` pseudo-random bytes loaded at `base` (a multiple
// of 64 KiB): an extended linear address record at the start of every 64 KiB, data records of
// 16 bytes, and the end-of-file record; upper-case digits.
FlashRows HexImageRows(uint32_t base, size_t size);

// The largest image whose records, made as above, make at most rowCount rows.
size_t LargestImageFor(size_t rowCount);

// The rows as the text of a HEX file, each line ended by CR LF.
std::string HexFileText(const FlashRows &rows);
