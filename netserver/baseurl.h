#pragma once

#include <string>

// An http or https URL with a host, as a base URL must be. Parsed by the HTTP library, so that
// what passes here is what its requests will take.
bool IsWellFormedBaseUrl(const std::string &url);
