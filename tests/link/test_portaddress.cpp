#include <gtest/gtest.h>

#include <string>

#include "link/portaddress.h"

namespace {

struct AddressCase {
    const char *path;
    bool valid;
    bool comPortControl;
    const char *host;
    const char *service;
};

class PortAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(PortAddress, ParsesOrRefuses)
{
    const AddressCase &c = GetParam();
    // Recognition goes by the scheme alone. Paths that parsing refuses still pass here: a missing
    // port, port 0 or 65536, an empty host, a space, an unclosed bracket or a non-digit port.
    EXPECT_TRUE(IsRemotePortPath(c.path));
    const auto address = ParseRemotePort(c.path);
    ASSERT_EQ(address.has_value(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(address->comPortControl, c.comPortControl);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->service, c.service);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PortAddress,
    testing::Values(AddressCase{"tcp://10.0.0.5:4001", true, false, "10.0.0.5", "4001"},
                    AddressCase{"rfc2217://cabinet-3:2217", true, true, "cabinet-3", "2217"},
                    AddressCase{"tcp://[::1]:4001", true, false, "::1", "4001"},
                    AddressCase{"rfc2217://host.example.org:65535/", true, true, "host.example.org", "65535"},
                    AddressCase{"tcp://10.0.0.5", false, false, "", ""},
                    AddressCase{"tcp://10.0.0.5:0", false, false, "", ""},
                    AddressCase{"tcp://10.0.0.5:65536", false, false, "", ""},
                    AddressCase{"tcp://:4001", false, false, "", ""},
                    AddressCase{"tcp://a b:4001", false, false, "", ""},
                    AddressCase{"tcp://[::1:4001", false, false, "", ""},
                    AddressCase{"rfc2217://host:40x1", false, false, "", ""}));

TEST(PortAddress, DeviceNodesAreNoRemotePorts)
{
    EXPECT_FALSE(IsRemotePortPath("/dev/ttyUSB0"));
    // Only the two schemes count, so a telnet URL with a host and port is still not a remote port.
    EXPECT_FALSE(IsRemotePortPath("telnet://host:23"));
    EXPECT_FALSE(ParseRemotePort("/dev/ttyUSB0").has_value());
}

} // namespace
