#pragma once

#include <cstddef>
#include <cstdint>

// Where the benchmark images load, and the seed that makes them the same every run.
constexpr uint32_t kLoadAddress = 0x08000000;
constexpr uint32_t kImageSeed = 20240315;

// The largest image whose HEX lines (16-byte data records, an extended linear address record
// at the start of every 64 KiB, the end-of-file record) number at most rowCount.
size_t LargestImageFor(size_t rowCount);
