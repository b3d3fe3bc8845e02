// ports of the lora-modem binary over a folder of links, as /dev holds them.
#include <nlohmann/json.hpp>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/cli/clirun.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/tempfolder.h"

namespace {

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A link named like a USB adapter counts; an ACM name whose driver gives no serial
        // information does not, as in the window's list.
        std::filesystem::create_directories(dev + "/serial/by-id");
        std::filesystem::create_symlink(pty.slavePath, dev + "/ttyUSB-emu");
        std::filesystem::create_symlink(pty.slavePath, dev + "/ttyACM-pty");
        std::filesystem::create_symlink("../../ttyUSB-emu", dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0");
    }

    PtyPair pty;
    TempFolder folder;
    const std::string dev = folder.Path("dev");
};

TEST_F(PortsTest, ListsTheLinkWithItsStableNameAndAccess)
{
    const CliRun run = RunLoraModem({"ports", "--folder", dev});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, dev + "/ttyUSB-emu" + "\n  by-id: " + dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0" +
                           "\n  access: yes\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(PortsTest, JsonHasOneEntryPerPort)
{
    const CliRun run = RunLoraModem({"--json", "ports", "--folder", dev});
    EXPECT_EQ(run.status, 0) << run.err;
    const nlohmann::json expected = {{"ports", nlohmann::json::array({{{"path", dev + "/ttyUSB-emu"},
                                                                        {"by_id", dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0"},
                                                                        {"vendor", ""},
                                                                        {"model", ""},
                                                                        {"serial", ""},
                                                                        {"access", true}}})}};
    EXPECT_EQ(nlohmann::json::parse(run.out), expected);
}

} // namespace
