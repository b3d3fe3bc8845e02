// The applications and device profiles of the emulated network server: only their existence
// matters to a client that registers devices. The answers have the members of v3's
// GetApplicationResponse / GetDeviceProfileResponse and of v4's (application.proto,
// device_profile.proto), the missing ones answered as a missing device is.
#include <nlohmann/json.hpp>

#include "emulator/netserver/deviceapi.h"

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

// Every catalogue object found is answered with status 200, its JSON body and no extra header
// lines.
HttpAnswer Found(const Json &body)
{
    return HttpAnswer{200, body.dump(), {}, false, {}};
}

} // namespace

void DeviceApi::AddApplication(const std::string &id)
{
    applications.insert(id);
}

void DeviceApi::AddDeviceProfile(const std::string &id)
{
    deviceProfiles.insert(Lower(id));
}

// Answers only paths under the application and profile prefixes: any method but GET there is 405
// with gRPC code 12, an unknown id goes to UnknownObject, and a known one gets its version's
// object. The id is everything after the prefix, so a trailing slash or further segments become
// part of the id.
std::optional<HttpAnswer> DeviceApi::Catalogue(const std::string &method, const std::string &path) const
{
    const std::string application = "/api/applications/";
    const std::string profile = "/api/device-profiles/";
    if (path.starts_with(application)) {
        if (method != "GET") return Fail(405, 12, "Method Not Allowed");
        const std::string id = path.substr(application.size());
        // Application ids are matched exactly as given, unlike profile ids, which are compared in
        // lower case.
        if (!applications.contains(id)) return UnknownObject(id);
        // v4's application carries its tenant, with timestamps beside the object; v3's has an
        // organization, a fixed service profile, empty codec scripts and a name built from the id,
        // so application 7 is named application-7.
        if (V4())
            return Found({{"application", {{"id", id}, {"name", "application"}, {"description", ""}, {"tenantId", kDemoTenantId}}},
                          {"createdAt", "2024-05-14T09:00:00Z"},
                          {"updatedAt", "2024-05-14T09:00:00Z"}});
        return Found({{"application",
                       {{"id", id},
                        {"name", "application-" + id},
                        {"description", ""},
                        {"organizationID", "1"},
                        {"serviceProfileID", "0b0b0b0b-0000-4000-8000-000000000001"},
                        {"payloadCodec", ""},
                        {"payloadEncoderScript", ""},
                        {"payloadDecoderScript", ""}}}});
    }
    if (path.starts_with(profile)) {
        if (method != "GET") return Fail(405, 12, "Method Not Allowed");
        const std::string id = path.substr(profile.size());
        if (!deviceProfiles.contains(Lower(id))) return UnknownObject(id); // a UUID in either case
        // Both versions describe every profile the same way, as a class C profile that supports
        // joining; only the member names differ, with v4 adding a region and its tenant.
        if (V4())
            return Found({{"deviceProfile",
                           {{"id", id},
                            {"tenantId", kDemoTenantId},
                            {"name", "class-c"},
                            {"region", "EU868"},
                            {"macVersion", "LORAWAN_1_0_3"},
                            {"supportsOtaa", true},
                            {"supportsClassC", true}}},
                          {"createdAt", "2024-05-14T09:00:00Z"},
                          {"updatedAt", "2024-05-14T09:00:00Z"}});
        return Found({{"deviceProfile",
                       {{"id", id},
                        {"name", "class-c"},
                        {"organizationID", "1"},
                        {"networkServerID", "1"},
                        {"macVersion", "1.0.3"},
                        {"supportsJoin", true},
                        {"supportsClassC", true}}},
                      {"createdAt", "2024-05-14T09:00:00Z"},
                      {"updatedAt", "2024-05-14T09:00:00Z"}});
    }
    // Any other path is not a catalogue call; the empty optional lets the caller route it
    // elsewhere.
    return std::nullopt;
}

} // namespace emu
