#pragma once

#include <optional>
#include <string>

#include "link/bytes.h"

namespace air {

// Standard base64 with "=" padding, as the packet forwarder and the servers' JSON write bytes.
std::string Base64(const bytes &data);
std::optional<bytes> FromBase64(const std::string &text); // nothing for text that is not base64

} // namespace air
