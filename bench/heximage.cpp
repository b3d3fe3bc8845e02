/*
 * Finds the largest image, in whole 16-byte records, whose HEX rows fit a given row count,
 * stepping down from the count's raw byte capacity.
 */
#include "bench/heximage.h"

namespace {

constexpr size_t kDataPerRecord = 16;
constexpr size_t kSegment = 64 * 1024; // what one extended linear address record covers

size_t RowsFor(size_t size)
{
    const size_t records = (size + kDataPerRecord - 1) / kDataPerRecord;
    const size_t segments = (size + kSegment - 1) / kSegment;
    // The +1 is the end-of-file record; 64 KiB gives 4096 records, 1 segment, 4098 rows.
    return records + segments + 1;
}

} // namespace

size_t LargestImageFor(size_t rowCount)
{
    size_t size = rowCount * kDataPerRecord;
    while (size > 0 && RowsFor(size) > rowCount) size -= kDataPerRecord;
    return size;
}
