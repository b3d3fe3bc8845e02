// read, get and set of the lora-modem binary, and the input it refuses before sending anything.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ostream>

#include "tests/cli/climodem.h"
#include "tests/fixtures/timingcase.h"

namespace {

using ItemWrites = std::vector<std::pair<uint8_t, bytes>>;

// Item 196 is preloaded with four bytes, and the JSON shows them as dev_addr "26011234": the bytes
// 0x34 0x12 0x01 0x26 are read from the last to the first. This proves that read takes the value
// from the modem and not from a default.
TEST_F(CliModemTest, ReadAsksForEveryBlockOnceAndPrintsTheConfiguration)
{
    modem.SetItem(196, {0x34, 0x12, 0x01, 0x26});
    // With --json, all output on stdout must parse as one JSON document; a stray line would make
    // the parse below throw and fail the test.
    const CliRun run = Run({"--json", "read"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["about"], "LoRaWAN RS-485 modem v1.0");
    EXPECT_EQ(json["lorawan"]["dev_addr"], "26011234");
    EXPECT_EQ(json["lorawan"]["activation"], "OTAA");
    EXPECT_EQ(json["lorawan"]["tx_interval_s"], 60);
    EXPECT_EQ(json["modbus"]["current_address"], 85);
    EXPECT_EQ(json["scripts"]["eeprom_enabled"], false);
    // The JSON has exactly eight script rows, which matches the eight row requests 206 to 213
    // checked below.
    EXPECT_EQ(json["scripts"]["row"].size(), 8u);
    EXPECT_EQ(json["scripts"]["row"][0]["payload"], "01030000000AC5CD");
    // about, LWParam, SRAM.Block, EEPROM.Block, AddParams, the test value, eight script rows.
    std::vector<int> items;
    // Byte 5 of each frame sent to the modem is taken as the item it asks for. at() throws on a
    // frame shorter than six bytes, so a malformed request fails the test rather than reading past
    // the end.
    for (const bytes &frame : modem.ReceivedFrames()) items.push_back(frame.at(5));
    // The list is compared in order and in full, so a block asked twice, skipped or asked out of
    // this sequence fails. 196 is absent because its value comes back inside another block.
    EXPECT_EQ(items, (std::vector<int>{4, 192, 68, 202, 214, 64, 206, 207, 208, 209, 210, 211, 212, 213}));
}

TEST_F(CliModemTest, GetPrintsNameValueLines)
{
    // Names are printed in the order given, mixing the lorawan and modbus groups. This checks that
    // get does not reorder them by table.
    const CliRun run = Run({"get", "lorawan.dev_addr", "lorawan.class", "modbus.address", "lorawan.app_key"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "lorawan.dev_addr=26011F2A\nlorawan.class=A\nmodbus.address=85\n"
                       "lorawan.app_key=2B96DC16D895EAC5D16AA9E46EF442DD\n");
    // get only reads: no write may reach the modem.
    EXPECT_TRUE(Writes().empty());
}

// setenv changes the whole test process, so the variable is unset at the end before any assertion
// can return early.
TEST_F(CliModemTest, PortComesFromTheEnvironmentUnlessGiven)
{
    ::setenv("LORA_MODEM_PORT", pty.slavePath.c_str(), 1);
    // RunLoraModem passes no port, so this run succeeds only by taking the port from
    // LORA_MODEM_PORT.
    const CliRun fromEnvironment = RunLoraModem({"get", "modbus.address"});
    ::setenv("LORA_MODEM_PORT", "/nonexistent/ttyUSB9", 1);
    // Run still reaches the modem while the variable names a path that does not exist, so a port
    // that Run passes itself wins over the environment.
    const CliRun given = Run({"get", "modbus.address"});
    // With no port given and the variable naming a missing path, the binary exits 1 and names that
    // path.
    const CliRun missing = RunLoraModem({"get", "modbus.address"});
    ::unsetenv("LORA_MODEM_PORT");
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    EXPECT_EQ(fromEnvironment.out, "modbus.address=85\n");
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.out, "modbus.address=85\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "lora-modem: /nonexistent/ttyUSB9 does not exist\n");
}

TEST_F(CliModemTest, SetWritesInTableOrderAndReadsBack)
{
    // The parameters are given out of table order, and --quiet must leave both stdout and stderr
    // empty.
    const CliRun run = Run({"--quiet", "set", "modbus.address=17", "lorawan.dev_addr=26011234", "lorawan.class=C",
                            "lorawan.join_eui=01:02:03:04:05:06:07:08", "scripts.sram_enabled=true"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // Writes follow table order, not argument order. The class, item 195, gets 0x02 for C.
    // dev_addr is written from the last byte to the first. The colon-separated join_eui is written
    // in the order given. modbus.address, item 203, comes last.
    EXPECT_EQ(Writes(), (ItemWrites{{195, {0x02}},
                                {196, {0x34, 0x12, 0x01, 0x26}},
                                {198, {1, 2, 3, 4, 5, 6, 7, 8}},
                                {71, {0x01}},
                                {203, {17}}}));
    // After the run the emulated modem holds the new dev_addr, so the write really landed and was
    // not only recorded.
    EXPECT_EQ(modem.Item(196), (bytes{0x34, 0x12, 0x01, 0x26}));
}

// Every unit address set takes, and what --force lets through.
struct AddressCase {
    // The case's name, printed by operator<< below so gtest labels each instance.
    const char *name;
    // Arguments placed after "--quiet set".
    std::vector<std::string> args;
    // The single byte expected in the write to item 203.
    uint8_t written;
    // Exact stderr expected: empty for addresses 1 to 247, a warning for those let through by
    // --force.
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const AddressCase &c) { return out << c.name; }

class AddressTest : public CliModemTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTest, WritesTheAddress)
{
    std::vector<std::string> args = {"--quiet", "set"};
    // Each case's arguments are appended after the fixed prefix, so --force may sit before or
    // after the NAME=VALUE pair.
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, GetParam().err);
    // Exactly one write, to item 203, holding the address byte; no other item is touched.
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint8_t, bytes>>{{203, {GetParam().written}}}));
}

// 1 and 247 bound the range taken without warning. 250 and 0 are written only with --force and
// still warned about. 250 is told to need "scan --to 250". The broadcast case puts --force last,
// to show its position does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cli, AddressTest,
    ::testing::Values(AddressCase{"First", {"modbus.address=1"}, 1, ""},
                      AddressCase{"Last", {"modbus.address=247"}, 247, ""},
                      AddressCase{"ReservedWithForce", {"--force", "modbus.address=250"}, 250,
                                  "lora-modem: modbus.address=250 is outside the unit addresses 1 to 247; scan finds the "
                                  "modem only with --to 250\n"},
                      AddressCase{"BroadcastWithForce", {"modbus.address=0", "--force"}, 0,
                                  "lora-modem: modbus.address=0 is the broadcast address, which no modem answers\n"}));

// A modem at the last address set takes without --force is found by a scan without options.
// 246 silent addresses first: at the modem's own answer wait, a case that a stall can spoil.
TEST_F(CliModemTest, ScanReachesTheLastAddressSetTakes)
{
    // This turns off the fixture's long answer wait, so the scan runs at the modem's own answer
    // wait, as the comment above requires.
    patientAnswerWait = false;
    modem.SetModbusAddress(247);
    modem.SetAboutText("LM-485 v1.4");
    // The scan is run inside RunTimingCase with a 20 ms figure and the emulator's stalls. The
    // assertions must hold in each run it makes.
    RunTimingCase(std::chrono::milliseconds(20), [&] {
        const CliRun run = Run({"--quiet", "scan"});
        EXPECT_EQ(run.status, 0) << run.err;
        // Only the answering address, 247, is printed, followed by the about text.
        EXPECT_EQ(run.out, "247 LM-485 v1.4\n");
    }, StallsOf(modem));
}

TEST_F(CliModemTest, SetNamesAValueTheModemDidNotKeep)
{
    // The modem confirms the write of the PIN and still holds the old one when read back.
    modem.SetTrace([this](char direction, const bytes &frame) {
        // The trigger is an incoming frame with 0x04 at byte 3 and item 192 at byte 5, the block
        // read after writing. At that moment item 199 is reset to 0xD2 0x04 0x00 0x00, which read
        // from the last byte to the first is 1234, the old PIN named in the message.
        if (direction == '<' && frame.size() > 5 && frame[3] == 0x04 && frame[5] == 192)
            modem.SetItem(199, {0xD2, 0x04, 0x00, 0x00});
    });
    // Two parameters are set; only the PIN is undone by the trace.
    const CliRun run = Run({"--quiet", "set", "lorawan.pin=7", "lorawan.class=B"});
    // A value that reads back differently is exit 1, with old and new values in "name: old -> new"
    // form.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "lora-modem: did not take: lorawan.pin: 1234 -> 7\n");
    // Item 195, the class item in the write order above, holds 0x01 after the run, even though the
    // PIN was not kept.
    EXPECT_EQ(modem.Item(195), bytes{0x01});
}

TEST_F(CliModemTest, SetNamesAWriteTheModemRefuses)
{
    // The emulator answers with a device error carrying the value -3.
    emu::Fault fault;
    fault.kind = emu::Fault::DeviceError;
    fault.value = -3;
    modem.SetFault(fault);
    const CliRun run = Run({"--quiet", "set", "lorawan.pin=5"});
    EXPECT_EQ(run.status, 1);
    // Only the prefix and the final line are pinned; the text between them, which renders the
    // device error, is left free.
    EXPECT_TRUE(run.err.starts_with("lora-modem: lorawan.pin: ")) << run.err;
    // Exit 1, and a closing line naming the parameter that was not written.
    EXPECT_TRUE(run.err.ends_with("\nlora-modem: not written: lorawan.pin\n")) << run.err;
}

// Input refused before the port is touched: exit 2, one line, nothing sent. "%F" stands for the
// file's path.
struct RefusalCase {
    const char *name;
    std::vector<std::string> args;
    // When empty, no file is created, and "%F" still stands for the path.
    std::string file; // written to the file when not empty
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const RefusalCase &c) { return out << c.name; }

class RefusalTest : public CliModemTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ExitsTwoAndSendsNothing)
{
    const std::string path = folder.Path("site.toml");
    // The path is computed for every case, but the file exists only for cases that bring content.
    if (!GetParam().file.empty()) folder.Write("site.toml", GetParam().file);
    // ExpectRefused runs the arguments against the path and checks the message, exit 2, and that
    // nothing was sent.
    ExpectRefused(GetParam().args, GetParam().err, path);
}

const std::string kRowStart = "[[scripts.row]]\nperiod_s = 1\ntimeout_ms = 2\nlength = 2\noffset = 0\nsublen = 0\n";

// Command-line errors start with "lora-modem:", while the --address option parser's own error has
// no prefix. A close misspelling gets a suggestion, but the read-only current_address does not.
// 2147483 is the largest count whose thousandfold stays at or below 2147483647. In a file, the
// byte range 0 to 255 is checked first, so 256 is refused with its line even under --dry-run,
// while 250 gets the unit-address message. "010203" has 3 bytes against length 2.
INSTANTIATE_TEST_SUITE_P(
    Cli, RefusalTest,
    ::testing::Values(
        RefusalCase{"ChoiceOutOfList", {"set", "lorawan.class=D"}, "",
                    "lora-modem: lorawan.class must be one of A B C, not D\n"},
        RefusalCase{"ShortEui", {"set", "lorawan.pin=1", "lorawan.dev_eui=0102"}, "",
                    "lora-modem: lorawan.dev_eui must be 8 hex bytes, not 0102\n"},
        RefusalCase{"SecondsOverflow", {"set", "lorawan.tx_interval_s=2147484"}, "",
                    "lora-modem: lorawan.tx_interval_s must be whole seconds from 0 to 2147483, not 2147484\n"},
        RefusalCase{"NegativeNumber", {"set", "lorawan.network_id=-1"}, "",
                    "lora-modem: lorawan.network_id must be an integer from 0 to 2147483647, not -1\n"},
        RefusalCase{"UnknownName", {"set", "lorawan.colour=red"}, "", "lora-modem: unknown parameter lorawan.colour\n"},
        RefusalCase{"MisspeltName", {"set", "lorawan.clas=C"}, "",
                    "lora-modem: unknown parameter lorawan.clas; did you mean lorawan.class?\n"},
        RefusalCase{"MisspeltNameToGet", {"get", "modbus.curent_adress"}, "",
                    "lora-modem: unknown parameter modbus.curent_adress; did you mean modbus.current_address?\n"},
        RefusalCase{"ReadOnlyName", {"set", "modbus.current_address=5"}, "",
                    "lora-modem: unknown parameter modbus.current_address\n"},
        RefusalCase{"NoEquals", {"set", "lorawan.pin"}, "", "lora-modem: expected NAME=VALUE, not lorawan.pin\n"},
        RefusalCase{"GivenTwice", {"set", "lorawan.pin=1", "lorawan.pin=2"}, "",
                    "lora-modem: lorawan.pin is given twice\n"},
        RefusalCase{"GetUnknown", {"get", "lorawan.nothing"}, "", "lora-modem: unknown parameter lorawan.nothing\n"},
        RefusalCase{"BroadcastAddress", {"set", "modbus.address=0"}, "",
                    "lora-modem: modbus.address=0 is the broadcast address, which no modem answers; --force writes it "
                    "all the same\n"},
        RefusalCase{"ReservedAddress", {"set", "lorawan.class=C", "modbus.address=248"}, "",
                    "lora-modem: modbus.address=248 is outside the unit addresses 1 to 247; --force writes it all the "
                    "same\n"},
        RefusalCase{"LastAddress", {"set", "modbus.address=255"}, "",
                    "lora-modem: modbus.address=255 is outside the unit addresses 1 to 247; --force writes it all the "
                    "same\n"},
        RefusalCase{"ReservedAddressInAFile", {"apply", "%F"}, "[modbus]\naddress = 250\n",
                    "lora-modem: modbus.address=250 is outside the unit addresses 1 to 247; --force writes it all the "
                    "same\n"},
        RefusalCase{"UnknownKey", {"apply", "%F"}, "[lorawan]\npin = 5\ncolour = 1\n",
                    "lora-modem: %F:3: unknown key lorawan.colour\n"},
        RefusalCase{"UnknownSection", {"diff", "%F"}, "[netserver]\napplication_id = 1\n[radio]\npower = 1\n",
                    "lora-modem: %F:3: unknown key radio\n"},
        RefusalCase{"UnknownServerKey", {"diff", "%F"}, "[netserver]\napplication_id = 1\nurl = \"x\"\n",
                    "lora-modem: %F:3: unknown key netserver.url\n"},
        RefusalCase{"UnknownLineKey", {"apply", "%F"}, "[line]\necho = \"on\"\nspeed = 9600\n",
                    "lora-modem: %F:3: unknown key line.speed\n"},
        RefusalCase{"EchoNotAMode", {"diff", "%F"}, "[line]\necho = true\n",
                    "lora-modem: %F:2: line.echo must be \"auto\", \"on\" or \"off\"\n"},
        RefusalCase{"ProfileNotUuid", {"apply", "%F"}, "[netserver]\ndevice_profile_id = \"6b7e8f60\"\n",
                    "lora-modem: %F:2: netserver.device_profile_id must be a UUID such as "
                    "\"6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f\"\n"},
        RefusalCase{"WrongType", {"apply", "%F"}, "[lorawan]\npin = \"5\"\n",
                    "lora-modem: %F:2: lorawan.pin must be an integer\n"},
        RefusalCase{"FlagAsNumber", {"apply", "%F"}, "[link_check]\nreset = 1\n",
                    "lora-modem: %F:2: link_check.reset must be true or false\n"},
        RefusalCase{"OutOfRange", {"apply", "--dry-run", "%F"}, "[modbus]\naddress = 256\n",
                    "lora-modem: %F:2: modbus.address must be an integer from 0 to 255, not 256\n"},
        RefusalCase{"PayloadNotHex", {"apply", "%F"}, kRowStart + "marker = 0\npayload = \"0G01\"\n",
                    "lora-modem: %F:8: scripts.row[1].payload must be hex bytes, not 0G01\n"},
        RefusalCase{"PayloadAgainstLength", {"apply", "%F"}, kRowStart + "marker = 0\npayload = \"010203\"\n",
                    "lora-modem: %F:8: scripts.row[1].payload has 3 bytes, length says 2\n"},
        RefusalCase{"RowFieldOutOfRange", {"apply", "%F"}, kRowStart + "marker = 256\npayload = \"0102\"\n",
                    "lora-modem: %F:7: scripts.row[1].marker must be from 0 to 255\n"},
        RefusalCase{"RowFieldMissing", {"apply", "%F"}, kRowStart + "payload = \"0102\"\n",
                    "lora-modem: %F:1: scripts.row[1].marker is missing\n"},
        RefusalCase{"BadAddressOption", {"--address", "300", "read"}, "",
                    "--address: Value 300 not in range 0 to 255\nRun with --help for more information.\n"}));

} // namespace
