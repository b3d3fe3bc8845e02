// lora-modem on a line that hands back each request before its answer, as two-wire adapters do:
// each operation sends the modem what it sends on a clean line and comes to the same result,
// unless the echo is switched off.
#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "emulator/lineecho.h"
#include "tests/cli/climodem.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/sevenrows.h"

namespace {

struct EchoLine {
    const char *name;
    emu::EchoKind echo;
    const char *offFailure; // the kernel's text with --echo off: the echo taken for the answer
};

struct Operation {
    const char *name;
    std::vector<std::string> args; // "%F" stands for the firmware file
    std::string offErr;            // with --echo off on an echoing line: "%K" the kernel's text, "%P" the port
};

const std::vector<EchoLine> kLines = {
    {"Clean", {}, ""},
    {"Whole", {emu::EchoKind::Whole}, "Wrong CRC16 (modbus)"},
    {"OneLost", {emu::EchoKind::Partial, 1}, "Wrong received adress (modbus)"},
    {"TwoLost", {emu::EchoKind::Partial, 2}, "Wrong received adress (modbus)"},
    {"ThreeLost", {emu::EchoKind::Partial, 3}, "Wrong received adress (modbus)"},
    {"SpoiltLast", {emu::EchoKind::SpoiltLast}, "Wrong CRC16 (modbus)"},
};

const std::vector<Operation> kOperations = {
    {"Read", {"read"}, "lora-modem: %K (%P, address 85)\n"},
    // The modem takes the first value; its answer is lost behind the echo.
    {"Set", {"set", "lorawan.class=C", "lorawan.tx_interval_s=300"},
     "lora-modem: lorawan.class: %K (%P, address 85)\nlora-modem: not written: lorawan.class, lorawan.tx_interval_s\n"},
    {"Scan", {"scan", "--from", "84", "--to", "86", "--all"}, "lora-modem: no modem answered at addresses 84 to 86\n"},
    {"Flash", {"flash", "--boot", "%F"}, "lora-modem: %K (%P, address 85)\n"},
};

std::string Filled(std::string text, const std::string &kernelText, const std::string &port)
{
    for (size_t at = text.find("%K"); at != std::string::npos; at = text.find("%K")) text.replace(at, 2, kernelText);
    for (size_t at = text.find("%P"); at != std::string::npos; at = text.find("%P")) text.replace(at, 2, port);
    return text;
}

const std::vector<std::string> kSettings = {"auto", "on", "off"};

using EchoCase = std::tuple<EchoLine, Operation, std::string>;

class EchoLineTest : public CliModemTest, public ::testing::WithParamInterface<EchoCase> {
protected:
    std::vector<std::string> Args() const
    {
        std::vector<std::string> args = {"--quiet", "--echo", std::get<2>(GetParam())};
        for (const std::string &arg : std::get<1>(GetParam()).args)
            args.push_back(arg == "%F" ? folder.Path("fw.hex") : arg);
        return args;
    }

    void SetUp() override
    {
        folder.Write("fw.hex", HexFileContent(kSevenRows));
        CliModemTest::SetUp();
    }
};

// The same command against a modem of its own on a clean line.
struct CleanRun {
    CliRun run;
    std::vector<bytes> received;
    std::vector<bytes> bootRows;
};

CleanRun RunOnACleanLine(const std::vector<std::string> &args)
{
    PtyPair line;
    emu::ModemEmulator modem(line.master);
    modem.Start();
    std::vector<std::string> all = {"--port", line.slavePath, "--answer-wait", std::to_string(kPatientAnswerWaitMs)};
    all.insert(all.end(), args.begin(), args.end());
    CleanRun clean{RunLoraModem(all), {}, {}};
    modem.Stop();
    clean.received = modem.ReceivedFrames();
    clean.bootRows = modem.BootRows();
    return clean;
}

TEST_P(EchoLineTest, SendsWhatACleanLineCarriesAndEndsTheSame)
{
    const auto &[line, operation, setting] = GetParam();
    const CleanRun clean = RunOnACleanLine(Args());
    ASSERT_EQ(clean.run.status, 0) << clean.run.err;
    modem.SetEcho(line.echo);

    const CliRun run = Run(Args());

    if (setting == "off" && line.echo.kind != emu::EchoKind::None) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, Filled(operation.offErr, line.offFailure, pty.slavePath));
        return;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, clean.run.out);
    EXPECT_EQ(run.err, clean.run.err);
    EXPECT_EQ(modem.ReceivedFrames(), clean.received);
    EXPECT_EQ(modem.BootRows(), clean.bootRows);
}

std::string CaseName(const ::testing::TestParamInfo<EchoCase> &info)
{
    const auto &[line, operation, setting] = info.param;
    std::string name = std::string(line.name) + operation.name + setting;
    name[name.size() - setting.size()] = static_cast<char>(std::toupper(name[name.size() - setting.size()]));
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cli, EchoLineTest,
                         ::testing::Combine(::testing::ValuesIn(kLines), ::testing::ValuesIn(kOperations),
                                            ::testing::ValuesIn(kSettings)),
                         CaseName);

} // namespace
