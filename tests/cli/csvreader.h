#pragma once

#include <optional>
#include <string>
#include <vector>

// A whole CSV text read as RFC 4180 has it (quoted fields may hold commas, doubled quotes and
// line breaks; records end in LF or CRLF), on its own, so that the program's files are checked
// by a reader that is not the program's. nullopt when the text is not CSV: a quote out of
// place, a quoted field never closed, or a last record without its line break.
std::optional<std::vector<std::vector<std::string>>> ReadCsv(const std::string &text);
