#pragma once

#include <string>

// The port to open: the one given, else $LORA_MODEM_PORT, else the only USB serial port under
// /dev. None, or two or more, is a UsageError whose text lists what was found.
std::string ChoosePort(const std::string &given);

// The check of a --port value: an empty one names no port (it is no request to choose one).
std::string NamesAPort(const std::string &value);
