#pragma once

#include <cstddef>
#include <string>

#include "link/bytes.h"

// Whole-file helpers over POSIX calls, so that every failure (a folder, a read error) is seen.

// content := every byte of a regular file of at most maxSize bytes. False when it cannot be
// opened or read, is no regular file (a device, a FIFO, a folder) or holds more. Never waits
// for a writer and never takes more than maxSize bytes, whatever the path names.
bool ReadWholeFile(const std::string &path, std::string &content, size_t maxSize);

// Writes content to a new file beside path, syncs it and renames it over path, so that path
// holds either its old contents or all of the new ones. False (and nothing left behind) on
// any failure.
bool ReplaceFileAtomically(const std::string &path, const bytes &content);
