#pragma once

#include <string>

// The identities the station tests hand out: unit N's DevEUI and its two keys, each unlike every
// other unit's.
inline std::string DevEui(int unit)
{
    return "70B3D57ED000000" + std::to_string(unit);
}
inline std::string AppKey(int unit)
{
    return std::string(31, 'A') + std::to_string(unit);
}
inline std::string NwkKey(int unit)
{
    return std::string(31, 'B') + std::to_string(unit);
}
