#pragma once

#include <string>

#include "link/bytes.h"

// Bytes as two upper-case hex digits each, joined by separator (none after the last).
void BytesToHexText(std::string &text, const bytes &data, size_t count, const std::string &separator);

// Typed hex text to bytes. Separators " !,-.:;?" are ignored. Returns false on text that is
// too short or of odd length (data untouched), or on a pair that is not hex (data emptied).
bool HexTextToBytes(const std::string &text, bytes &data);

// text := source without every occurrence of the one-character string character.
void RemoveChar(std::string &text, const std::string &character, const std::string &source);
