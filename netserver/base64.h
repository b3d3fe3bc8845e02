#pragma once

#include <string>

#include "link/bytes.h"

// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
std::string Base64Encode(const bytes &data);

// Decodes base64 text. Missing "=" padding at the end is supplied; any character outside the
// alphabet, padding anywhere but at the end, more padding than the text needs, or a text that
// leaves a single character in its last group fails. On failure data is emptied.
bool Base64DecodeTolerant(const std::string &text, bytes &data);
