/*
 * Lists, as exact strings, every error text a failed host exchange may report, and builds the text
 * a block read reports for a size mismatch. Tests compare whole strings, so each must match the
 * host's wording character for character, its spelling included.
 */
#include "tests/faults/knowntexts.h"

std::set<std::string> ExchangeFailureTexts(const std::string &portName)
{
    // A fresh set is built on each call; the port texts end with a space and the name exactly as
    // passed.
    return {
        // tunnel and packet checks
        "Too short data (modbus)",
        "Wrong received adress (modbus)",
        "Wrong received function code (modbus)",
        "Wrong CRC16 (modbus)",
        "Uncorrect device answer",
        "CRC error",
        // status codes -1 to -13, and any other
        "I/O error",
        "Request flushed from queue",
        "Operation timed out",
        "Data integrity check failed",
        "Protocol error",
        "Unsupported device",
        "Insufficient memory",
        "Invalid argument",
        "Bad address",
        "Resource is busy",
        "Data format not recognized",
        "No timer available",
        "Timer already running",
        "Unknown device error",
        // the link itself
        "No device data",
        "Too long device answer",
        "Write to port error " + portName,
        "Write port issue " + portName,
        "Read port error " + portName,
        "Read port issue " + portName,
    };
}

std::string DataSizeErrorText(const std::string &blockName)
{
    // The block name sits between # and the closing !, so a block named X gives "Received
    // data_size error #X!".
    return "Received data_size error #" + blockName + "!";
}
