#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "firmware/flashfile.h"

// A row that cannot go to the bootloader as one whole Intel HEX record.
struct FlashRowFault {
    size_t row; // from 1
    std::string reason;
};

// Checks every row before anything is sent: each must convert to a frame (as the download
// converts it) whose byte count matches its length and whose checksum holds, so that a damaged
// file is refused whole instead of leaving a modem half programmed.
std::optional<FlashRowFault> CheckFlashRows(const FlashRows &rows);
