#pragma once

#include <string>

// The version block is a section of its own in the executable, holding name=value entries
// separated by zero bytes. ReadVersionEntry finds the first entry whose name equals name
// (letter case ignored) in the named ELF file; empty when the file is missing, unreadable,
// not ELF, or has no such section or entry.
std::string ReadVersionEntry(const std::string &fileName, const std::string &name);

constexpr const char *kVersionSectionName = ".fileversion";
