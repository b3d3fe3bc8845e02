#pragma once

#include <map>
#include <string>

// The values of an INI file as "section/key" -> value, the way the window's settings files
// are written: "[section]" lines, "key=value" lines, ";" or "#" comment lines, blanks around
// keys and values and a UTF-8 byte-order mark at the start ignored, a value in double quotes
// taken with its "\"" and "\\" escapes undone. A key before any section is in "General". A
// missing or unreadable file gives no values; a later key of the same name wins.
std::map<std::string, std::string> ReadIniFile(const std::string &path);
