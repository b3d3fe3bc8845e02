#pragma once

#include <set>
#include <string>

// Every text a failed Exchange may leave in LastError, with the port's name filled in where
// a text names the port: the tunnel and packet checks, the device's error codes, the link's
// own failures and its bound on collecting.
std::set<std::string> ExchangeFailureTexts(const std::string &portName);

// What a block read shows when a sound answer carries the wrong number of bytes.
std::string DataSizeErrorText(const std::string &blockName);
