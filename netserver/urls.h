#pragma once

#include <cstddef>
#include <string>

#include "netserver/serverapi.h"

// The addresses of the network server's REST API, every one made in one place: the path after
// the base URL without any "/" at its end. ".../api/" and ".../api" name the same API, and the
// server answers a "//" in the path with a redirect (301), which is not followed.

// Text as one URL path segment: unreserved characters except "." kept, every other byte as
// %XX. A hex devEUI comes out unchanged; "/", "?", "#", "%" and dot segments cannot change the
// path or start a query.
std::string EncodePathSegment(const std::string &text);

// The device list. Without an application ID the request is the one a global administrator may
// make; with one it is that application's devices (v3 "applicationID", v4 "applicationId", which
// v4 always needs). A later page adds its offset.
std::string DevicesUrl(const std::string &base, const std::string &applicationId = {}, size_t offset = 0,
                       NetApi api = NetApi::V3);

// GET: the one request that tells v4 (JSON, 200 or 401) from v3 (a plain-text 404).
std::string TenantsProbeUrl(const std::string &base);
constexpr size_t kDevicePageSize = 1000;

std::string QueueUrl(const std::string &base, const std::string &devEui);  // POST: the downlink queue
std::string EventsUrl(const std::string &base, const std::string &devEui); // GET: the event stream

// Registration: the collection (POST creates a device) and one device's own addresses, what
// being "" (GET reads, DELETE removes), "/keys" (POST sets, GET reads the OTAA keys),
// "/activate" (POST, ABP), "/activation" (GET) or "/dev-nonces" (DELETE, v4).
std::string DeviceCollectionUrl(const std::string &base);
std::string DeviceUrl(const std::string &base, const std::string &devEui, const char *what = "");

// An application ID as the server takes it: a positive decimal number of at most 19 digits.
bool IsApplicationId(const std::string &text);

// A UUID as the server takes them: 8-4-4-4-12 hex digits, or the 32 digits without dashes,
// either letter case.
bool IsUuid(const std::string &text);
// A UUID as the server gives it back: 8-4-4-4-12 lower-case hex digits. Text that is no UUID is
// given back as it is.
std::string NormalUuid(const std::string &text);
// Two IDs of the server name the same object: equal texts, or the same UUID in any letter case
// or form.
bool SameId(const std::string &a, const std::string &b);

// The URL without any "user:password@" before its host, for messages.
std::string UrlForMessages(const std::string &url);

// What a provisioning station checks before it starts: one device of an application's list (the
// token), an application and a device profile.
std::string ApplicationDevicesUrl(const std::string &base, const std::string &applicationId, NetApi api);
std::string ApplicationUrl(const std::string &base, const std::string &applicationId);
std::string DeviceProfileUrl(const std::string &base, const std::string &deviceProfileId);
