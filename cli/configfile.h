#pragma once

#include <string>

#include "cli/configuration.h"

// Reads a configuration file. An unknown key, a value of the wrong type or one that breaks its
// rule refuses the whole file: UsageError "FILE:LINE: reason". A [netserver] section is
// accepted and left alone.
Configuration LoadConfiguration(const std::string &path);

// The configuration as a TOML file a person can read and keep: one section per group, a
// comment with what each key is and its unit, hex written without separators.
std::string ConfigurationToml(const Configuration &configuration);

// Replaces path with text in one step, readable by its owner only (keys are secrets). A
// failure leaves any earlier file as it was and throws CommandFailed.
void WritePrivateFile(const std::string &path, const std::string &text);
