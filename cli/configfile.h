#pragma once

#include <sys/types.h>

#include <string>

#include "cli/configuration.h"

// The whole of an input file, refused (without blocking on a FIFO) with a UsageError naming
// the file unless it is a regular file of at most maxBytes.
std::string ReadInputFile(const std::string &path, off_t maxBytes);

// Reads a configuration file. An unknown key, a value of the wrong type or one that breaks its
// rule refuses the whole file: UsageError "FILE:LINE: reason". A [netserver] section may
// name application_id (a positive integer) and device_profile_id (a UUID).
Configuration LoadConfiguration(const std::string &path);

// The configuration as a TOML file a person can read and keep: one section per group, a
// comment with what each key is and its unit, hex written without separators.
std::string ConfigurationToml(const Configuration &configuration);

// Replaces path with text in one step, through a temporary file beside it, so that path is never
// seen half-written; the file gets mode. A failure leaves any earlier file as it was and throws
// CommandFailed.
void ReplaceFile(const std::string &path, const std::string &text, mode_t mode);

// ReplaceFile readable by its owner only (keys are secrets).
void WritePrivateFile(const std::string &path, const std::string &text);
