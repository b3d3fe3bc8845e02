// The RS-485 mode of the lora-modem binary's options and settings, on a pty (which has none).
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "tests/cli/climodem.h"

namespace {

// One run of get modbus.address with RS-485 asked for, or not, through settings and options, and
// what it must print and return.
struct Rs485Case {
    const char *name;
    std::string setting;              // the settings file's [line] part, empty: no file
    std::vector<std::string> options; // before the command
    int status;
    std::string err; // "%P" stands for the port
};

std::ostream &operator<<(std::ostream &out, const Rs485Case &c) { return out << c.name; }

class Rs485OptionTest : public CliModemTest, public ::testing::WithParamInterface<Rs485Case> {
protected:
    void SetUp() override
    {
        // The base setup runs before anything is written to folder.
        CliModemTest::SetUp();
        std::filesystem::create_directories(folder.Path("config/lora-modem-configurator"));
        // The directory exists in every case, but configurator.ini is written only when the case
        // has a setting, so NothingAsked and the option cases run with no file.
        if (!GetParam().setting.empty())
            folder.Write("config/lora-modem-configurator/configurator.ini", "[line]\n" + GetParam().setting);
        ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
    }
    // Removes the variable so later tests do not read this case's settings.
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
};

TEST_P(Rs485OptionTest, ReachesTheOpenAndTheLineStillWorks)
{
    const Rs485Case &c = GetParam();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"get", "modbus.address"});
    const CliRun run = Run(args);
    std::string err = c.err;
    // Only the first %P is replaced, which suffices since each expected text holds at most one.
    if (const size_t at = err.find("%P"); at != std::string::npos) err.replace(at, 2, pty.slavePath);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, err);
    // On success stdout must hold just the value the emulated modem reports, 85; on failure it
    // stays empty.
    EXPECT_EQ(run.out, c.status == 0 ? "modbus.address=85\n" : "");
    // A rejected option or setting must stop the run before any byte goes to the modem.
    if (c.status != 0) {
        EXPECT_TRUE(NothingReceived());
    }
}

// Expected with status 0 whenever RS-485 ends up on, even under -q, since the pty switches
// direction by itself.
constexpr const char *kByItself = "lora-modem: %P: this port switches direction by itself\n";

// Settings errors name file, section and key and exit 2; option errors add a --help hint. --rs485
// keep on the command line overrides rs485=on from the settings, and both "rs485 = on" and
// "rs485=on" are read.
INSTANTIATE_TEST_SUITE_P(
    Cli, Rs485OptionTest,
    ::testing::Values(
        Rs485Case{"NothingAsked", "", {}, 0, ""},
        Rs485Case{"OnFromTheCommandLine", "", {"--rs485", "on", "--rts-on-send", "low", "--delay-before-send", "2"}, 0, kByItself},
        Rs485Case{"OnFromTheSettings", "rs485 = on\nrts_on_send = high\n", {}, 0, kByItself},
        Rs485Case{"CommandLineOverTheSettings", "rs485=on\n", {"--rs485", "keep"}, 0, ""},
        Rs485Case{"OffSaysNothing", "", {"--rs485", "off"}, 0, ""},
        Rs485Case{"QuietStillSaysIt", "", {"-q", "--rs485", "on"}, 0, kByItself},
        Rs485Case{"MisspeltSetting", "rs485=yes\n", {}, 2,
                  "lora-modem: configurator.ini [line] rs485: keep, on or off, not \"yes\"\n"},
        Rs485Case{"DelaySettingTooLong", "rs485=on\ndelay_after_send_ms=5000\n", {}, 2,
                  "lora-modem: configurator.ini [line] delay_after_send_ms: 0 to 1000 ms, not \"5000\"\n"},
        Rs485Case{"MisspeltOption", "", {"--rs485", "yes"}, 2,
                  "--rs485: keep, on or off, not \"yes\"\nRun with --help for more information.\n"},
        Rs485Case{"LevelOption", "", {"--rts-on-send", "up"}, 2,
                  "--rts-on-send: high or low, not \"up\"\nRun with --help for more information.\n"},
        Rs485Case{"DelayOption", "", {"--delay-before-send", "-3"}, 2,
                  "--delay-before-send: 0 to 1000 ms, not \"-3\"\nRun with --help for more information.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
