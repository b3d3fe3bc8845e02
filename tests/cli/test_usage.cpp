// How lora-modem takes its command line: unknown commands, help, numbers, the JSON every command
// gives, and the texts of its refusals.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <ostream>

#include "tests/cli/climodem.h"

namespace {

// A command line refused before anything is sent: exit 2, stdout and stderr exactly.
struct UsageCase {
    // Case label only; the operator<< below prints it so a failing parameter is named in the test
    // output.
    const char *name;
    std::vector<std::string> args; // run without --port unless they give it
    // Expected stdout, compared whole; most cases expect it empty, and only the --json cases
    // expect an error object here.
    std::string out;
    // Expected stderr, compared whole, trailing newline included.
    std::string err;
};

// GoogleTest prints a parameter through operator<< when one is found, so a failure shows the
// case's name rather than the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const UsageCase &c) { return out << c.name; }

// Takes the pty and the NothingReceived check from CliModemTest, and GetParam from
// WithParamInterface.
class UsageTest : public CliModemTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, ExitsTwoWithItsText)
{
    // A copy, because GetParam() is const and "%P" must be swapped for the pty's slave path, so a
    // case can give a real port and still be refused.
    std::vector<std::string> args = GetParam().args;
    for (std::string &arg : args)
        if (arg == "%P") arg = pty.slavePath;
    // RunLoraModem takes the arguments exactly as given; no --port is added, which is why most
    // cases run portless.
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
    // The emulated modem must have seen no frame, so each refusal happens before anything reaches
    // the port.
    EXPECT_TRUE(NothingReceived());
}

// Tail of every unknown-command text; the unknown-option text has its own tail that points to the
// options.
const std::string kList = " (lora-modem --help lists the commands)\n";

// HelpOfNothing shows "help reed" refused as "reed" alone; the --json cases still write the plain
// text to stderr, while the JSON message drops the "lora-modem: " prefix and the newline;
// JsonMissingArgument shows --json counting after the command; the last two cases refuse "$55" and
// "0b1" by their prefixes.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageTest,
    ::testing::Values(
        UsageCase{"Typo", {"reed"}, "", "lora-modem: unknown command 'reed'; did you mean 'read'?" + kList},
        UsageCase{"TypoAfterOptions", {"--port", "%P", "-q", "sett", "lorawan.pin=1"}, "",
                  "lora-modem: unknown command 'sett'; did you mean 'set'?" + kList},
        UsageCase{"NothingClose", {"frobnicate"}, "", "lora-modem: unknown command 'frobnicate'" + kList},
        UsageCase{"SecondWord", {"ns", "sned"}, "", "lora-modem: unknown command 'ns sned'; did you mean 'ns send'?" + kList},
        UsageCase{"HelpOfNothing", {"help", "reed"}, "", "lora-modem: unknown command 'reed'; did you mean 'read'?" + kList},
        UsageCase{"UnknownOption", {"-V"}, "", "lora-modem: unknown option '-V' (lora-modem --help lists the options)\n"},
        UsageCase{"JsonTypo", {"--json", "reed"},
                  "{\n  \"error\": {\n    \"exit\": 2,\n    \"message\": \"unknown command 'reed'; did you mean 'read'? "
                  "(lora-modem --help lists the commands)\"\n  }\n}\n",
                  "lora-modem: unknown command 'reed'; did you mean 'read'?" + kList},
        UsageCase{"JsonOptionError", {"--json", "--address", "300", "read"},
                  "{\n  \"error\": {\n    \"exit\": 2,\n    \"message\": \"--address: Value 300 not in range 0 to 255\"\n  }\n}\n",
                  "--address: Value 300 not in range 0 to 255\nRun with --help for more information.\n"},
        UsageCase{"JsonMissingArgument", {"get", "--json"},
                  "{\n  \"error\": {\n    \"exit\": 2,\n    \"message\": \"NAME is required\"\n  }\n}\n",
                  "NAME is required\nRun with --help for more information.\n"},
        UsageCase{"EmptyPort", {"--port", "", "read"}, "",
                  "--port: an empty path names no port\nRun with --help for more information.\n"},
        UsageCase{"ProvisionPortBeforeTheCommand", {"--port", "%P", "provision", "--config", "/dev/null", "--ids", "/dev/null"},
                  "", "lora-modem: provision takes its ports after the command: lora-modem provision --port PATH ...\n"},
        UsageCase{"OctalLooksAreNoNumber", {"--address", "$55", "read"}, "",
                  "--address: must be a decimal number or hex after 0x, not $55\nRun with --help for more information.\n"},
        UsageCase{"ScanRangeBinary", {"scan", "--from", "0b1"}, "",
                  "--from: must be a decimal number or hex after 0x, not 0b1\nRun with --help for more information.\n"}));

// help, help COMMAND and COMMAND --help say the same.
struct HelpCase {
    const char *name;
    // The help-command form, such as {"help", "set"}.
    std::vector<std::string> help;
    // The --help form, whose stdout must equal the help form's; its status and stderr are not
    // checked.
    std::vector<std::string> same;
};

std::ostream &operator<<(std::ostream &out, const HelpCase &c) { return out << c.name; }

// No modem fixture: help needs no port.
class HelpTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpTest, GivesTheCommandsHelp)
{
    const CliRun help = RunLoraModem(GetParam().help);
    const CliRun same = RunLoraModem(GetParam().same);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // "Usage: " may open the output or a later line, so help may print text before the usage line.
    EXPECT_TRUE(help.out.starts_with("Usage: ") || help.out.find("\nUsage: ") != std::string::npos) << help.out;
    EXPECT_EQ(help.out, same.out);
}

INSTANTIATE_TEST_SUITE_P(Cli, HelpTest,
                         ::testing::Values(HelpCase{"Top", {"help"}, {"--help"}},
                                           HelpCase{"Command", {"help", "set"}, {"set", "--help"}},
                                           HelpCase{"SecondLevel", {"help", "ns", "send"}, {"ns", "send", "--help"}}));

// Texts the help must hold, where it once said something untrue or nothing at all.
struct HelpTextCase {
    // Label printed by operator<<.
    const char *name;
    std::vector<std::string> args;
    // Each text must appear somewhere in stdout; order and position are not checked.
    std::vector<std::string> holds;
};

std::ostream &operator<<(std::ostream &out, const HelpTextCase &c) { return out << c.name; }

// No modem: every case asks only for help.
class HelpTextTest : public ::testing::TestWithParam<HelpTextCase> {};

TEST_P(HelpTextTest, SaysIt)
{
    const CliRun run = RunLoraModem(GetParam().args);
    EXPECT_EQ(run.status, 0);
    // Each text is searched for separately, and a miss prints that text and the whole output.
    for (const std::string &text : GetParam().holds) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

// ScanTiming pins the timing figures in scan's help, the ns cases require "--dev-eui EUI REQUIRED"
// and an Examples section, and JsonSchema requires the error object's shape to be spelled out.
INSTANTIATE_TEST_SUITE_P(
    Cli, HelpTextTest,
    ::testing::Values(
        HelpTextCase{"ScanTiming", {"scan", "--help"}, {"about 30 ms", "about 7.5 seconds"}},
        HelpTextCase{"SendDevEui", {"ns", "send", "--help"}, {"--dev-eui EUI REQUIRED", "Examples:\n  lora-modem ns send "}},
        HelpTextCase{"EventsDevEui", {"ns", "events", "--help"}, {"--dev-eui EUI REQUIRED", "Examples:\n  lora-modem ns events "}},
        HelpTextCase{"Numbers", {"--help"}, {"Numbers are decimal or hex after 0x"}},
        HelpTextCase{"SetNumbers", {"set", "--help"}, {"Numbers are decimal or hex after 0x"}},
        HelpTextCase{"JsonSchema", {"--help"}, {"{\"error\": {\"message\": TEXT, \"exit\": STATUS}}"}},
        HelpTextCase{"ReadNoKeys", {"read", "--help"}, {"--no-keys"}}));

// Numbers: decimal and 0x hex are taken, the window's other prefixes refused; a key's value is
// never repeated in a refusal.
struct NumberCase {
    const char *name;
    // One NAME=VALUE argument for set.
    std::string assignment;
    // 0 when taken, 2 when refused.
    int status;
    std::string err;
    // Expected (item, bytes) writes seen by the modem; pin 31 is item 199 with {31, 0, 0, 0}, the
    // lowest byte first, and a refused case expects none.
    std::vector<std::pair<uint8_t, bytes>> writes;
};

std::ostream &operator<<(std::ostream &out, const NumberCase &c) { return out << c.name; }

// Needs the modem fixture, because the taken cases must reach it and their writes are checked.
class NumberTest : public CliModemTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberTest, TakesDecimalAndHexOnly)
{
    // --quiet keeps stdout empty in every case, so stdout is checked against "" and only stderr
    // varies.
    const CliRun run = Run({"--quiet", "set", GetParam().assignment});
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err);
    // An empty vector for a refused case proves the bad value stopped the command before any
    // write.
    EXPECT_EQ(Writes(), GetParam().writes);
}

// Ends with "not " so that each case appends its own text and newline, which echoes the bad value
// back.
const std::string kPinRule = "lora-modem: lorawan.pin must be an integer from 0 to 2147483647, not ";

// LeadingZeroIsDecimal gives 10, not 8; ChoiceByHexIndex picks class index 0x2 and writes {2} to
// item 195; Blank refuses " 5" for its leading space; the key cases check that the given hex is
// never echoed.
INSTANTIATE_TEST_SUITE_P(
    Cli, NumberTest,
    ::testing::Values(
        NumberCase{"Decimal", "lorawan.pin=31", 0, "", {{199, {31, 0, 0, 0}}}},
        NumberCase{"LeadingZeroIsDecimal", "lorawan.pin=010", 0, "", {{199, {10, 0, 0, 0}}}},
        NumberCase{"Hex", "lorawan.pin=0x1F", 0, "", {{199, {31, 0, 0, 0}}}},
        NumberCase{"HexUpper", "lorawan.pin=0X1f", 0, "", {{199, {31, 0, 0, 0}}}},
        NumberCase{"ChoiceByHexIndex", "lorawan.class=0x2", 0, "", {{195, {2}}}},
        NumberCase{"Dollar", "lorawan.pin=$1F", 2, kPinRule + "$1F\n", {}},
        NumberCase{"BareX", "lorawan.pin=x1F", 2, kPinRule + "x1F\n", {}},
        NumberCase{"Percent", "lorawan.pin=%101", 2, kPinRule + "%101\n", {}},
        NumberCase{"Ampersand", "lorawan.pin=&17", 2, kPinRule + "&17\n", {}},
        NumberCase{"Binary", "lorawan.pin=0b101", 2, kPinRule + "0b101\n", {}},
        NumberCase{"Blank", "lorawan.pin= 5", 2, kPinRule + " 5\n", {}},
        NumberCase{"FlagByDollar", "link_check.reset=$1", 2, "lora-modem: link_check.reset must be true or false, not $1\n", {}},
        NumberCase{"KeyNotEchoed", "lorawan.app_key=2B7E1516", 2,
                   "lora-modem: lorawan.app_key must be 16 hex bytes (the value given is not shown)\n", {}},
        NumberCase{"KeyWithoutEqualsNotEchoed", "lorawan.nwk_key:2B7E151628AED2A6ABF7158809CF4F3C", 2,
                   "lora-modem: expected NAME=VALUE, not lorawan.nwk_key and a value without =\n", {}}));

TEST_F(CliModemTest, KeyInAFileIsNotEchoed)
{
    // The key holds 3 bytes, not 16, and sits on the file's second line, after "[lorawan]", hence
    // "%F:2" in the refusal.
    const std::string path = folder.Write("site.toml", "[lorawan]\nnwk_key = \"2B7E15\"\n");
    // "%F" stands for the written file's path, both among the arguments and in the expected text.
    ExpectRefused({"apply", "%F"}, "lora-modem: %F:2: lorawan.nwk_key must be 16 hex bytes (the value given is not shown)\n",
                  path);
}

TEST_F(CliModemTest, AddressTakesHex)
{
    // 0x55 is 85, and get prints it back in decimal.
    const CliRun run = Run({"--address", "0x55", "get", "modbus.address"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "modbus.address=85\n");
}

// Each command's JSON: an object, keys as in a configuration file, numbers as numbers.
struct JsonCase {
    const char *name;
    // The value and the key are on the same line, and "%F" is swapped for the path in the test
    // below.
    std::vector<std::string> args; // "%F" is the file site.toml
    // Contents of site.toml; empty means no file is written.
    std::string file;
    // diff exits 1 when the file and the modem differ; an error exits 2.
    int status;
    std::string out; // compact JSON
};

std::ostream &operator<<(std::ostream &out, const JsonCase &c) { return out << c.name; }

// Uses the modem fixture, since each command runs against the emulated modem.
class JsonSchemaTest : public CliModemTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonSchemaTest, GivesOneObject)
{
    // The path is computed even when no file is written, so "%F" always has something to stand
    // for.
    const std::string path = folder.Path("site.toml");
    if (!GetParam().file.empty()) folder.Write("site.toml", GetParam().file);
    // Every case runs with --json and --quiet.
    std::vector<std::string> args = {"--json", "--quiet"};
    for (const std::string &arg : GetParam().args) args.push_back(arg == "%F" ? path : arg);
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    // nlohmann::json::parse throws on output that is not one JSON document, and GoogleTest reports
    // the thrown exception as a failure.
    const nlohmann::json json = nlohmann::json::parse(run.out);
    // dump() gives compact text with object keys in sorted order, so "class" comes before
    // "tx_interval_s"; arrays keep the CLI's order, as "written" shows with pin before class.
    EXPECT_EQ(json.dump(), GetParam().out);
}

// Differences list file and modem values with their types kept, such as 7 against 1234 for pin; a
// row compares as a whole object under "scripts.row[1]"; a key's difference carries "secret": true
// with no values; Failure puts the error object on stdout with exit 2.
INSTANTIATE_TEST_SUITE_P(
    Cli, JsonSchemaTest,
    ::testing::Values(
        JsonCase{"GetNested", {"get", "lorawan.class", "modbus.address", "lorawan.tx_interval_s"}, "", 0,
                 R"({"lorawan":{"class":"A","tx_interval_s":60},"modbus":{"address":85}})"},
        JsonCase{"SetWritten", {"set", "lorawan.class=C", "lorawan.pin=5"}, "", 0,
                 R"({"written":["lorawan.pin","lorawan.class"]})"},
        JsonCase{"DiffNumbersAsNumbers", {"diff", "%F"}, "[lorawan]\npin = 7\nclass = \"B\"\n", 1,
                 R"({"differences":[{"file":7,"key":"lorawan.pin","modem":1234},{"file":"B","key":"lorawan.class","modem":"A"}]})"},
        JsonCase{"DiffRowAsObject", {"diff", "%F"},
                 "[[scripts.row]]\nperiod_s = 1\ntimeout_ms = 2\nlength = 1\noffset = 0\nsublen = 0\nmarker = 0\n"
                 "payload = \"01\"\n",
                 1,
                 R"({"differences":[{"file":{"length":1,"marker":0,"offset":0,"payload":"01","period_s":1,"sublen":0,"timeout_ms":2},)"
                 R"("key":"scripts.row[1]","modem":{"length":8,"marker":0,"offset":0,"payload":"01030000000AC5CD","period_s":60,"sublen":0,"timeout_ms":100}}]})"},
        JsonCase{"ApplyDryRun", {"apply", "--dry-run", "%F"}, "[lorawan]\npin = 7\n", 0,
                 R"({"differences":[{"file":7,"key":"lorawan.pin","modem":1234}],"written":[]})"},
        JsonCase{"Apply", {"apply", "%F"}, "[lorawan]\npin = 7\n", 0,
                 R"({"differences":[{"file":7,"key":"lorawan.pin","modem":1234}],"written":["lorawan.pin"]})"},
        JsonCase{"ApplyKeyNotShown", {"apply", "--dry-run", "%F"}, "[lorawan]\napp_key = \"00000000000000000000000000000000\"\n",
                 0, R"({"differences":[{"key":"lorawan.app_key","secret":true}],"written":[]})"},
        JsonCase{"Test", {"test", "7"}, "", 0, R"({"ok":true,"read_back":7,"value":7})"},
        JsonCase{"Restart", {"restart"}, "", 0, R"({"sent":"restart"})"},
        JsonCase{"Scan", {"scan", "--from", "85", "--to", "85"}, "", 0,
                 R"({"found":[{"about":"LoRaWAN RS-485 modem v1.0","address":85}]})"},
        JsonCase{"Failure", {"get", "lorawan.colour"}, "", 2,
                 R"({"error":{"exit":2,"message":"unknown parameter lorawan.colour"}})"}));

// read --no-keys, and a warning when read writes the keys into a file others may read.
struct ReadFileCase {
    const char *name;
    // Command and options, placed after --port.
    std::vector<std::string> args;
    // Permission bits given to the file before the run; any group or other bit counts as readable
    // by others.
    mode_t mode;
    // Expected stderr: the warning, or nothing.
    std::string err;
    // Whether the key's hex text must end up in the file.
    bool keysInFile;
};

std::ostream &operator<<(std::ostream &out, const ReadFileCase &c) { return out << c.name; }

// Uses the modem fixture for its pty and its stored keys.
class ReadFileTest : public CliModemTest, public ::testing::WithParamInterface<ReadFileCase> {};

TEST_P(ReadFileTest, WarnsOnlyWhenKeysReachOthers)
{
    // The file is created empty and its mode set before the run, so the CLI writes into a file
    // that already carries the case's permissions.
    const std::string path = folder.Write("backup.toml", "");
    ::chmod(path.c_str(), GetParam().mode);
    // --port is given here by hand, because RunLoraModem adds none.
    std::vector<std::string> args = {"--port", pty.slavePath};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = RunLoraModem(args, {}, {}, path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, GetParam().err);
    const std::string text = folder.Read("backup.toml");
    // The key's hex must be in the file exactly when keysInFile is true.
    EXPECT_EQ(text.find("2B7E151628AED2A6ABF7158809CF4F3C") != std::string::npos, GetParam().keysInFile) << text;
    // This value must be written in every case, so --no-keys and a keyless get drop only the keys
    // and keep the rest.
    EXPECT_NE(text.find("26011F2A"), std::string::npos) << text;
}

// The single warning every leaking case expects; it names both remedies.
const std::string kOthersWarning =
    "lora-modem: warning: the keys go to a file that others may read; chmod 600 it, or read --no-keys\n";

// 0600 stays silent; 0640 and 0644 warn; --no-keys stays silent even at 0644; get warns only when
// a key is asked for, as in GetKey against GetNoKey.
INSTANTIATE_TEST_SUITE_P(
    Cli, ReadFileTest,
    ::testing::Values(ReadFileCase{"PrivateFile", {"read"}, 0600, "", true},
                      ReadFileCase{"GroupReadable", {"read"}, 0640, kOthersWarning, true},
                      ReadFileCase{"WorldReadable", {"read"}, 0644, kOthersWarning, true},
                      ReadFileCase{"NoKeys", {"read", "--no-keys"}, 0644, "", false},
                      ReadFileCase{"JsonKeys", {"--json", "read"}, 0644, kOthersWarning, true},
                      ReadFileCase{"GetKey", {"get", "lorawan.app_key", "lorawan.dev_addr"}, 0644, kOthersWarning, true},
                      ReadFileCase{"GetNoKey", {"get", "lorawan.dev_addr"}, 0644, "", false}));

} // namespace
