#pragma once

#include <optional>
#include <string>

// Whether the kernel looks for the echo of its request before the answer: On always, Off never,
// Auto learns it from the first exchange on an open line.
enum class EchoMode { Auto, On, Off };

// "auto", "on", "off"; nullopt for any other text.
std::optional<EchoMode> EchoModeNamed(const std::string &name);
std::string EchoModeName(EchoMode mode);
