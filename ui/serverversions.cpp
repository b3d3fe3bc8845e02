/*
 * The API version for each base URL and token pair, with only successful probe answers cached in
 * found.
 */
#include "ui/serverversions.h"

ApiProbe ServerVersions::For(NetApi configured, const std::string &baseUrl, const std::string &token,
                             const Probe &probe)
{
    // An explicit version skips both the cache and the probe, and its text is empty.
    if (configured != NetApi::Auto) return ApiProbe{true, configured, {}};
    const auto key = std::make_pair(baseUrl, token);
    if (const auto known = found.find(key); known != found.end()) return ApiProbe{true, known->second, {}};
    const ApiProbe asked = probe(baseUrl, token);
    if (asked.ok) found.emplace(key, asked.api);
    return asked;
}
