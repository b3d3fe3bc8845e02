// ports of the lora-modem binary over a folder of links, as /dev holds them.
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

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

// --port naming something that is no serial port: refused before a byte is written.
struct NotAPortCase {
    const char *name;
    std::function<std::string(const TempFolder &)> make; // the path, created in the folder
    std::string content;                                  // what a file there must still hold
};

std::ostream &operator<<(std::ostream &out, const NotAPortCase &c) { return out << c.name; }

class NotASerialPortTest : public ::testing::TestWithParam<NotAPortCase> {};

TEST_P(NotASerialPortTest, IsBadUsageAndLeavesItUntouched)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.Path("folder"));
    const std::string path = GetParam().make(folder);
    for (const std::vector<std::string> &command : {std::vector<std::string>{"read"}, {"set", "lorawan.class=C"}}) {
        std::vector<std::string> args{"--port", path};
        args.insert(args.end(), command.begin(), command.end());
        const CliRun run = RunLoraModem(args);
        EXPECT_EQ(run.status, 2) << command[0];
        EXPECT_EQ(run.out, "") << command[0];
        EXPECT_EQ(run.err, "lora-modem: " + path + " is not a serial port\n") << command[0];
    }
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    if (!S_ISDIR(status.st_mode)) {
        EXPECT_EQ(status.st_size, static_cast<off_t>(GetParam().content.size()));
    }
    if (S_ISREG(status.st_mode)) {
        EXPECT_EQ(folder.Read("victim.toml"), GetParam().content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, NotASerialPortTest,
    ::testing::Values(
        NotAPortCase{"RegularFile", [](const TempFolder &f) { return f.Write("victim.toml", "[lorawan]\nclass = \"A\"\n"); },
                     "[lorawan]\nclass = \"A\"\n"},
        NotAPortCase{"Fifo",
                     [](const TempFolder &f) {
                         const std::string path = f.Path("fifo");
                         ::mkfifo(path.c_str(), 0600);
                         return path;
                     },
                     ""},
        NotAPortCase{"CharacterDeviceThatIsNoTerminal", [](const TempFolder &) { return std::string("/dev/null"); }, ""},
        NotAPortCase{"Folder", [](const TempFolder &f) { return f.Path("folder"); }, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
