#pragma once

#include <cstddef>
#include <vector>

#include "link/bytes.h"

// MODBUS RTU frames on a line that someone else drives, as the port listener sees them.

// The length of the frame at the start of data when its CRC holds and that length is one its
// function code allows (a request or an answer); 0 when there is none.
size_t LeadingFrameLength(const bytes &data);

// The bytes between two silences, cut after each leading frame that holds, because an adapter
// can hand over a request and its answer in one burst. What follows the last such frame stays
// one piece, so a damaged frame shows as one.
std::vector<bytes> SplitBurst(const bytes &burst);
