#pragma once

#include <functional>
#include <string>

#include "cli/modemsession.h"
#include "firmware/bootdownload.h"
#include "firmware/flashfile.h"

// Sends the boot-mode command and waits until the bootloader answers its identification.
// Throws CommandFailed with the kernel's text when the modem does not take the command, or
// when no bootloader answers.
void EnterBootLoader(ModemSession &session, BootLink &link);

// Flashes the modem on session: boot mode, the download of rows (progress hears the percent
// before each row; Ctrl-C stops between rows), then waits for the new firmware to answer.
// The new firmware's about text, or CommandFailed with why not.
std::string FlashModem(ModemSession &session, const FlashRows &rows, const std::function<void(size_t)> &progress);

// Every row of a firmware file, checked whole before anything is sent: UsageError with why
// the file cannot be flashed.
FlashRows LoadFirmware(const std::string &path);
