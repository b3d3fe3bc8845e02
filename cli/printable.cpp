/*
 * Turns bytes below 0x20 and DEL into blanks; all other bytes stay.
 */
#include "cli/printable.h"

#include <algorithm>

std::string Printable(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, ' ');
    return text;
}
