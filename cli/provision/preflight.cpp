/*
 * Makes three read-only queries to the network server, and the first failure stops the run with a
 * UsageError naming the settings to check. The device list goes first, so a wrong URL or token is
 * reported with the hint about those settings.
 */
#include "cli/provision/preflight.h"

#include "cli/errors.h"

namespace {

void Require(const RegistryResult &result, const std::string &hint)
{
    if (!result.ok) throw UsageError("--register: " + result.errorText + "; " + hint + "; no modem was touched");
}

} // namespace

void CheckServer(const NetServerAccess &server, const SiteServer &site)
{
    Require(ListApplicationDevices(server, site.applicationId),
            "check the server's URL (--url or netserver/baseUrl), the API token (netserver/token or "
            "$LORA_MODEM_TOKEN) and application_id");
    Require(ReadApplication(server, site.applicationId),
            "application_id in [netserver] must name an application the token may use");
    Require(ReadDeviceProfile(server, site.deviceProfileId),
            "device_profile_id in [netserver] must name a device profile the token may use");
}
