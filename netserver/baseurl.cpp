/*
 * Checks a base URL by letting libcurl's URL API parse it. The URL is accepted only when the
 * parsed scheme is http or https and the host is non-empty.
 */
#include "netserver/baseurl.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct UrlCleanup {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

} // namespace

bool IsWellFormedBaseUrl(const std::string &url)
{
    // UrlCleanup frees the handle on every return path.
    const std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char *scheme = nullptr;
    char *host = nullptr;
    const bool hasScheme = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    const bool hasHost = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
    const std::string schemeText = hasScheme && scheme ? scheme : "";
    // curl_free takes null, so both parts are freed whether or not their get succeeded.
    curl_free(scheme);
    curl_free(host);
    return hasHost && (schemeText == "http" || schemeText == "https");
}
