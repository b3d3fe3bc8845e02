#pragma once

#include <string>

#include "link/bytes.h"

// Whole-file helpers over POSIX calls, so that every failure (a folder, a read error) is seen.

// content := every byte of the file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string &path, std::string &content);

// Writes content to a new file beside path, syncs it and renames it over path, so that path
// holds either its old contents or all of the new ones. False (and nothing left behind) on
// any failure.
bool ReplaceFileAtomically(const std::string &path, const bytes &content);
