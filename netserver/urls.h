#pragma once

#include <string>

// The addresses of the network server's REST API. The base URL is used as typed: the
// paths are appended to it as they are.

// Text as one URL path segment: unreserved characters except "." kept, every other byte as
// %XX. A hex devEUI comes out unchanged; "/", "?", "#", "%" and dot segments cannot change the
// path or start a query.
std::string EncodePathSegment(const std::string &text);

std::string DevicesUrl(const std::string &base);                           // GET: the device list
std::string QueueUrl(const std::string &base, const std::string &devEui);  // POST: the downlink queue
std::string EventsUrl(const std::string &base, const std::string &devEui); // GET: the event stream

// Registration: the collection (POST creates a device) and one device's own addresses, what
// being "" (GET reads, DELETE removes), "/keys" (POST sets, GET reads the OTAA keys),
// "/activate" (POST, ABP) or "/activation" (GET).
std::string DeviceCollectionUrl(const std::string &base);
std::string DeviceUrl(const std::string &base, const std::string &devEui, const char *what = "");

// What a provisioning station checks before it starts: one device of an application's list (the
// token), an application and a device profile.
std::string ApplicationDevicesUrl(const std::string &base, const std::string &applicationId);
std::string ApplicationUrl(const std::string &base, const std::string &applicationId);
std::string DeviceProfileUrl(const std::string &base, const std::string &deviceProfileId);
