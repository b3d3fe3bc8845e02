/*
 * Converts EchoMode to and from its lower-case names. Auto falls through the switch to the shared
 * "auto" return.
 */
#include "link/echomode.h"

std::optional<EchoMode> EchoModeNamed(const std::string &name)
{
    if (name == "auto") return EchoMode::Auto;
    if (name == "on") return EchoMode::On;
    if (name == "off") return EchoMode::Off;
    return std::nullopt;
}

std::string EchoModeName(EchoMode mode)
{
    switch (mode) {
    case EchoMode::On: return "on";
    case EchoMode::Off: return "off";
    case EchoMode::Auto: break;
    }
    return "auto";
}
