#pragma once

#include <cstddef>
#include <string>

// The site file and the identity list of the provisioning figures.
inline constexpr const char *kProvisionApplication = "7";
extern const std::string kProvisionSite; // OTAA, class C, application 7 and the demo's device profile

// The identities CSV of units 1 to count: dev_eui, app_key, nwk_key and name, each unit's own.
std::string ProvisionUnits(size_t count);
