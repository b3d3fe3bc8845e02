/*
 * Builds the provisioning figures' inputs: the site text, and a CSV with one identity line per
 * unit, numbered from 1.
 */
#include "bench/provisionsite.h"

#include <cstdio>

#include "emulator/netserver/deviceapi.h"

const std::string kProvisionSite = "[lorawan]\nactivation = \"OTAA\"\nclass = \"C\"\n\n[netserver]\napplication_id = " +
                                   std::string(kProvisionApplication) +
                                   "\ndevice_profile_id = \"" + std::string(emu::kDemoProfileId) + "\"\n";

std::string ProvisionUnits(size_t count)
{
    std::string text = "dev_eui,app_key,nwk_key,name\n";
    char number[8];
    for (size_t unit = 1; unit <= count; ++unit) {
        // Unit 10 gives 00000A, so each dev_eui ends in six hex digits and each key is 26 letters
        // plus those six, 32 characters in all.
        std::snprintf(number, sizeof number, "%06zX", unit);
        text += "70B3D57ED0" + std::string(number) + "," + std::string(26, 'A') + number + "," + std::string(26, 'B') +
                number + ",pump-" + std::to_string(unit) + "\n";
    }
    return text;
}
