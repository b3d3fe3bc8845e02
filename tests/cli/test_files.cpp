// save, diff and apply of the lora-modem binary against emulated modems.
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <ostream>

#include "tests/cli/climodem.h"

namespace {

// A modem set up on site: every configured item away from its factory value, and row 2 of the
// script table in use.
void Configure(emu::ModemEmulator &modem)
{
    // Each item gets a value different from the emulator's own, so save writes them all and apply
    // has something to send for each.
    modem.SetItem(193, {0x2A, 0x00, 0x00, 0x00});
    modem.SetItem(199, {0x39, 0x30, 0x00, 0x00});
    modem.SetItem(194, {0x00});
    modem.SetItem(195, {0x02});
    modem.SetItem(196, {0x34, 0x12, 0x01, 0x26});
    modem.SetItem(197, {0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03});
    modem.SetItem(198, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    modem.SetItem(200, bytes(16, 0xA5));
    modem.SetItem(201, bytes(16, 0x5A));
    modem.SetItem(192, {0xE0, 0x93, 0x04, 0x00}); // 300 s
    modem.SetItem(214, {0x1E, 0x00});
    modem.SetItem(215, {0x01});
    modem.SetItem(71, {0x01});
    modem.SetItem(205, {0x01});
    modem.SetItem(207, {0x0A, 0x00, 0x32, 0x03, 0x01, 0x02, 0x07, 0x01, 0x02, 0x03});
    modem.SetItem(203, {17});
}

// The part of a script row that a file holds: the fields and the payload in use.
bytes RowInUse(const bytes &row)
{
    // Keeps the 7 leading bytes plus as many payload bytes as byte 3 gives, capped at 57. For
    // example, byte 3 = 8 keeps 15 bytes, and byte 3 = 200 keeps 64. Item 207 below has byte 3 =
    // 3, so all 10 of its bytes are kept.
    return bytes(row.begin(), row.begin() + 7 + std::min<size_t>(row.at(3), 57));
}

class FilesTest : public CliModemTest {
protected:
    // Saves to site.toml and expects silence on stdout. It then clears the modem's log, so
    // Writes() and ReceivedFrames() afterwards only show what the next command sends.
    std::string Saved(const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = {"save", folder.Path("site.toml")};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        modem.ClearLog();
        return folder.Read("site.toml");
    }
};

TEST_F(FilesTest, SaveThenApplyToASecondModemGivesIdenticalModems)
{
    Configure(modem);
    Saved();
    struct stat status{};
    ASSERT_EQ(::stat(folder.Path("site.toml").c_str(), &status), 0);
    // The saved file is readable by its owner only, since it can hold app_key and nwk_key.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A second emulated modem on a pty of its own, still at its factory values.
    PtyPair secondPty;
    emu::ModemEmulator second{secondPty.master};
    second.Start();
    const CliRun run = RunLoraModem({"--port", secondPty.slavePath, "--quiet", "apply", folder.Path("site.toml")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // Only what differs, in the safe order: settings, rows, the switches that run them, the
    // permanent address last.
    std::vector<std::pair<uint8_t, bytes>> expected;
    // The order apply must send in. Settings come first, then the script row, then items 71 and
    // 205, and item 203 last.
    for (uint8_t item : {193, 199, 194, 195, 196, 197, 198, 200, 201, 192, 214, 215})
        expected.emplace_back(item, modem.Item(item));
    expected.emplace_back(207, RowInUse(modem.Item(207)));
    expected.emplace_back(71, bytes{1});
    expected.emplace_back(205, bytes{1});
    expected.emplace_back(203, bytes{17});
    std::vector<std::pair<uint8_t, bytes>> written;
    // Frames with byte 3 = 0x05 are taken as item writes. The item is at byte 5, and the value
    // lies between byte 7 and the last three bytes.
    for (const bytes &frame : second.ReceivedFrames())
        if (frame.at(3) == 0x05) written.emplace_back(frame.at(5), bytes(frame.begin() + 7, frame.end() - 3));
    EXPECT_EQ(written, expected);

    for (int item : {71, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 203, 205, 214, 215})
        EXPECT_EQ(second.Item(uint8_t(item)), modem.Item(uint8_t(item))) << "item " << item;
    // Script rows 206 to 213 are compared only on their in-use part, since a file holds no more
    // than that.
    for (int item = 206; item <= 213; ++item)
        EXPECT_EQ(RowInUse(second.Item(uint8_t(item))), RowInUse(modem.Item(uint8_t(item)))) << "row item " << item;
    // Item 203 was written as 17, yet the modem keeps answering at 85 until a restart.
    EXPECT_EQ(second.ModbusAddress(), 85) << "the new address waits for a restart";
}

TEST_F(FilesTest, SaveWithoutKeysLeavesTheKeysOutAndApplyLeavesThemAlone)
{
    const std::string text = Saved({"--no-keys"});
    EXPECT_EQ(text.find("app_key"), std::string::npos);
    EXPECT_EQ(text.find("nwk_key"), std::string::npos);
    EXPECT_NE(text.find("dev_eui = \"70B3D57ED0001234\""), std::string::npos);
    // Changes item 200 on the modem after a key-less save. Apply then sends no write at all, so
    // keys absent from the file are left as they are.
    modem.SetItem(200, bytes(16, 0x11));
    const CliRun run = Run({"apply", folder.Path("site.toml")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Writes().empty());
}

// One edit of a saved file and the lines diff prints for it.
struct DiffCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> edits; // line as saved -> line as edited
    std::string out;
};

std::ostream &operator<<(std::ostream &out, const DiffCase &c) { return out << c.name; }

class DiffTest : public FilesTest, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(DiffTest, ListsExactlyTheChangedKeysAndSendsNoWrite)
{
    std::string text = Saved();
    // Each edit replaces the first occurrence of the saved line that ends in a newline. Only the
    // line's own text is replaced, so the newline stays.
    for (const auto &[from, to] : GetParam().edits) {
        const size_t at = text.find(from + "\n");
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    folder.Write("site.toml", text);

    const CliRun run = Run({"diff", folder.Path("site.toml")});
    // Exit 0 when nothing differs and 1 when any key differs.
    EXPECT_EQ(run.status, GetParam().out.empty() ? 0 : 1) << run.err;
    EXPECT_EQ(run.out, GetParam().out);
    // Diff reads the modem, so frames were sent, but none of them are writes.
    EXPECT_FALSE(modem.ReceivedFrames().empty());
    EXPECT_TRUE(Writes().empty());
}

// Row 1 as diff prints it. The ScriptRow case drops its first 11 characters, "period_s=60", and
// puts "period_s=61" in their place.
const std::string kRow1 = "period_s=60 timeout_ms=100 length=8 offset=0 sublen=0 marker=0 payload=01030000000AC5CD";

INSTANTIATE_TEST_SUITE_P(
    Files, DiffTest,
    ::testing::Values(
        DiffCase{"Unchanged", {}, ""},
        DiffCase{"Pin", {{"pin = 1234", "pin = 99"}}, "lorawan.pin: 1234 -> 99\n"},
        DiffCase{"Class", {{"class = \"A\"", "class = \"C\""}}, "lorawan.class: A -> C\n"},
        DiffCase{"DevAddrWithSeparators", {{"dev_addr = \"26011F2A\"", "dev_addr = \"26-01-1F-2B\""}},
                 "lorawan.dev_addr: 26011F2A -> 26011F2B\n"},
        DiffCase{"KeyValueNotShown", {{"app_key = \"2B96DC16D895EAC5D16AA9E46EF442DD\"", "app_key = \"" + std::string(32, '0') + "\""}},
                 "lorawan.app_key: (key differs)\n"},
        DiffCase{"IntervalSeconds", {{"tx_interval_s = 60", "tx_interval_s = 61"}}, "lorawan.tx_interval_s: 60 -> 61\n"},
        DiffCase{"Flag", {{"reset = false", "reset = true"}}, "link_check.reset: false -> true\n"},
        DiffCase{"ScriptRow", {{"period_s = 60 # how often the row runs, seconds", "period_s = 61"}},
                 "scripts.row[1]: " + kRow1 + " -> period_s=61" + kRow1.substr(11) + "\n"},
        DiffCase{"AddressListedLast", {{"address = 85", "address = 17"}, {"pin = 1234", "pin = 1"}},
                 "lorawan.pin: 1234 -> 1\nmodbus.address: 85 -> 17\n"}));

// The modem goes away, or the user presses Ctrl-C, as it takes the write of lorawan.class.
class ApplyStopTest : public FilesTest {
protected:
    // Three edits, so apply has three writes to make, in order: pin, class, then tx_interval_s.
    // The stop comes at the second of these.
    void SetUp() override
    {
        FilesTest::SetUp();
        std::string text = Saved();
        for (const auto &[from, to] : {std::pair<std::string, std::string>{"pin = 1234", "pin = 7"},
                                       {"class = \"A\"", "class = \"B\""},
                                       {"tx_interval_s = 60", "tx_interval_s = 90"}})
            text.replace(text.find(from), from.size(), to);
        folder.Write("site.toml", text);
    }

    // Calls act as the modem receives the write of item 195.
    void AtClassWrite(std::function<void()> act)
    {
        // Runs act on a frame whose direction is '<', whose byte 3 is 0x05 and whose byte 5 is
        // 195, the class item.
        modem.SetTrace([act](char direction, const bytes &frame) {
            if (direction == '<' && frame.size() > 5 && frame[3] == 0x05 && frame[5] == 195) act();
        });
    }
};

TEST_F(ApplyStopTest, ModemPulledOutNamesTheKeyAndTheKeysNotWritten)
{
    // Hanging up at the class write makes that key fail. Class and the later tx_interval_s are
    // listed as not written.
    AtClassWrite([this] { pty.Hangup(); });
    const CliRun run = Run({"--quiet", "apply", folder.Path("site.toml")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: lorawan.class: Port \"" + pty.slavePath +
                           "\" lost (device disconnected)\n"
                           "lora-modem: not written: lorawan.class, lorawan.tx_interval_s\n");
}

TEST_F(ApplyStopTest, CtrlCStopsBetweenTwoWrites)
{
    // The pid is only known once Run starts the child, so it reaches the trace through a shared
    // atomic filled by Run's callback.
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    AtClassWrite([child] { ::kill(child->load(), SIGINT); });
    const CliRun run = Run({"--quiet", "apply", folder.Path("site.toml")}, [child](pid_t pid) { *child = pid; });
    // Exit 130 after SIGINT. The write in progress, class, completes, and only tx_interval_s is
    // reported not written.
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.err, "lora-modem: stopped by Ctrl-C\nlora-modem: not written: lorawan.tx_interval_s\n");
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint8_t, bytes>>{{199, {7, 0, 0, 0}}, {195, {1}}}));
}

} // namespace
