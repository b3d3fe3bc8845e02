/*
 * Tests of the modem read and write routines against a modem emulator on the far end of a
 * pseudo-terminal. The routines without a context argument work through two globals, Kernel and
 * ModemData. The fixture points Kernel at its own exchange kernel, zeroes ModemData before each
 * test, and clears Kernel afterwards. Each test seeds emulator items, may arm one faulted answer,
 * calls a routine, then checks both the bytes that landed in ModemData and the request frames the
 * emulator received. The last test passes a ModemContext instead, so two ports are read at once
 * without the globals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/modemaccess.h"
#include "device/modemdata.h"
#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/ptypair.h"

namespace {

constexpr uint8_t kStale = 0xA5; // what ModemData holds before a read that must not touch it

template <typename Record>
bytes Image(const Record &record)
{
    const auto *begin = reinterpret_cast<const uint8_t *>(&record);
    return bytes(begin, begin + sizeof(Record));
}

// size bytes counting up from first and wrapping past 0xFF; for example, Pattern(4, 0x20) is 20 21
// 22 23. A counting run makes a shifted or swapped field show up.
bytes Pattern(size_t size, uint8_t first)
{
    bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(first + i);
    return data;
}

// The modem emulator on the master side of a pty, the program's kernel on the slave side.
class ModemAccessTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every expected frame in this file opens with the address 0x55 set here.
        emulator.SetModbusAddress(0x55);
        emulator.Start();
        ASSERT_TRUE(kernel.Open(pty.slavePath)) << kernel.GetLastError();
        kernel.AnswerWaitMs = kPatientAnswerWaitMs;
        // Routines without a context read these globals, so each test starts from this fixture's
        // kernel and a zeroed image.
        Kernel = &kernel;
        ModemData = tp_LORAMODEM{};
    }

    // The kernel is destroyed with the fixture, so the global must not keep pointing at it.
    void TearDown() override { Kernel = nullptr; }

    void SetItems(const std::vector<std::pair<uint8_t, bytes>> &items)
    {
        for (const auto &[item, value] : items) emulator.SetItem(item, value);
    }

    // Fills both halves of the image with one value, so bytes a routine writes, and bytes it must
    // leave alone, can both be checked.
    static void FillImage(uint8_t value)
    {
        std::memset(&ModemData.Sram, value, sizeof ModemData.Sram);
        std::memset(&ModemData.Eeprom, value, sizeof ModemData.Eeprom);
    }

    // Arms a fault for a single answer. The first skip answers pass untouched, so skip 3 spoils
    // the answer to the fourth request. value is handed to the emulator with the fault, as with
    // the device error code below.
    void FaultAnswer(emu::Fault::Kind kind, int skip, int value = 0)
    {
        emu::Fault fault;
        fault.kind = kind;
        fault.value = value;
        fault.skip = skip;
        fault.count = 1;
        emulator.SetFault(fault);
    }

    // Must be declared before emulator: members are built in declaration order, and emulator is
    // built on pty.master.
    PtyPair pty;
    emu::ModemEmulator emulator{pty.master};
    TExchangeKernel kernel;
};

// One block: the items the modem holds, and the bytes of ModemData where the block lands.
struct BlockCase {
    const char *name;
    // The routine under test; it takes no arguments, so it works through the globals.
    void (*read)();
    int answer; // which answer of the routine carries this block
    uint8_t firstItem;
    uint8_t count;
    std::vector<std::pair<uint8_t, bytes>> items;
    // A function rather than a value, so it captures the destination's bytes at the moment it is
    // called: before the read or after it.
    bytes (*destination)();
};

void PrintTo(const BlockCase &c, std::ostream *os) { *os << c.name; }

// Items 192 to 201 in order, 66 bytes in all. Multi-byte numbers are little-endian: 10 27 is
// 0x2710 = 10000, and D2 04 is 0x04D2 = 1234.
std::vector<std::pair<uint8_t, bytes>> LoraWanItems()
{
    return {{192, {0x10, 0x27, 0x00, 0x00}}, {193, {0x13, 0x00, 0x00, 0x00}}, {194, {0x01}}, {195, {0x02}},
            {196, {0x78, 0x56, 0x34, 0x12}}, {197, Pattern(8, 0x01)},   {198, Pattern(8, 0x11)},
            {199, {0xD2, 0x04, 0x00, 0x00}}, {200, Pattern(16, 0x20)}, {201, Pattern(16, 0x30)}};
}

std::vector<BlockCase> Blocks()
{
    // ReadSramEepromBlocks sends two requests: SRAM items 68 to 71 first, then EEPROM items 202 to
    // 205, hence answers 0 and 1. ReadBack reads single items 64 and 203 into their own places.
    return {
        {"LWParam", ReadLoraWanParams, 0, 192, 10,
         LoraWanItems(),
         [] { return Image(ModemData.Eeprom.LoraWan); }},
        {"SRAM.Block", ReadSramEepromBlocks, 0, 68, 4,
         {{68, {0x11}}, {69, {0x55}}, {70, {0x22}}, {71, {0x01}}},
         [] { return Image(ModemData.Sram.Params); }},
        {"EEPROM.Block", ReadSramEepromBlocks, 1, 202, 4,
         {{202, {0x33}}, {203, {0x56}}, {204, {0x44}}, {205, {0x01}}},
         [] { return Image(ModemData.Eeprom.Params); }},
        {"AddParams", ReadAddParams, 0, 214, 2,
         {{214, {0x3C, 0x01}}, {215, {0x01}}},
         [] { return Image(ModemData.Eeprom.AddParams); }},
        {"SRAM.Test", [] { ReadBack(64); }, 0, 64, 1,
         {{64, {0x34, 0x12}}},
         [] {
             bytes image = Image(ModemData.Sram);
             image.resize(sizeof(uint16_t)); // TestValue comes first
             return image;
         }},
        {"EEPROM.modbus", [] { ReadBack(203); }, 0, 203, 1,
         {{203, {0x56}}},
         [] { return bytes{ModemData.Eeprom.Params.ModbusAddress}; }},
    };
}

class BlockReadTest : public ModemAccessTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(BlockReadTest, CopiesTheAnswerIntoModemData)
{
    const BlockCase &c = GetParam();
    SetItems(c.items);
    FillImage(kStale);

    ASSERT_NO_THROW(c.read()) << kernel.GetLastError();

    bytes expected;
    // The destination must equal the item values laid end to end in item order, so the record's
    // layout and the item order have to agree.
    for (const auto &item : c.items) expected.insert(expected.end(), item.second.begin(), item.second.end());
    EXPECT_EQ(c.destination(), expected);

    const auto frames = emulator.ReceivedFrames();
    // The request at index c.answer is the one this block's answer replies to. Each read request
    // is ten bytes, with the command at byte 3, the first item at byte 5 and the count at byte 6.
    ASSERT_GT(frames.size(), static_cast<size_t>(c.answer));
    const bytes &request = frames[static_cast<size_t>(c.answer)];
    ASSERT_EQ(request.size(), 10u);
    EXPECT_EQ(request[3], 0x04); // read command
    EXPECT_EQ(request[5], c.firstItem);
    EXPECT_EQ(request[6], c.count);
}

TEST_P(BlockReadTest, ShortAnswerIsSizeErrorAndKeepsDestination)
{
    const BlockCase &c = GetParam();
    SetItems(c.items);
    FillImage(kStale);
    const bytes before = c.destination();
    FaultAnswer(emu::Fault::ShortPayload, c.answer);

    EXPECT_THROW(c.read(), TModemError);
    // A wrong-sized answer throws and puts the block's name into the kernel's error text. The
    // destination must not receive even part of the answer.
    EXPECT_EQ(kernel.GetLastError(), std::string("Received data_size error #") + c.name + "!");
    EXPECT_EQ(c.destination(), before);
}

TEST_P(BlockReadTest, LongAnswerIsSizeErrorAndKeepsDestination)
{
    const BlockCase &c = GetParam();
    SetItems(c.items);
    FillImage(kStale);
    const bytes before = c.destination();
    FaultAnswer(emu::Fault::ExtraPayload, c.answer);

    EXPECT_THROW(c.read(), TModemError);
    EXPECT_EQ(kernel.GetLastError(), std::string("Received data_size error #") + c.name + "!");
    EXPECT_EQ(c.destination(), before);
}

TEST_P(BlockReadTest, DeviceErrorKeepsKernelTextAndDestination)
{
    const BlockCase &c = GetParam();
    SetItems(c.items);
    FillImage(kStale);
    const bytes before = c.destination();
    FaultAnswer(emu::Fault::DeviceError, c.answer, -9);

    EXPECT_THROW(c.read(), TModemError);
    // A device error keeps the kernel's own text instead of a size message.
    EXPECT_EQ(kernel.GetLastError(), "Bad address");
    EXPECT_EQ(c.destination(), before);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockReadTest, testing::ValuesIn(Blocks()),
                         [](const testing::TestParamInfo<BlockCase> &info) {
                             std::string name = info.param.name;
                             // Test names allow only letters, digits and underscores, so the dot
                             // is dropped from names like SRAM.Block; the expected error texts
                             // still use the dotted name.
                             std::erase(name, '.');
                             return name;
                         });

TEST_F(ModemAccessTest, LoraWanFieldsAreLittleEndian)
{
    SetItems(LoraWanItems());

    ReadLoraWanParams();

    // Copies, not references: the record is packed.
    const tp_LoraWan_Params_RW lw = ModemData.Eeprom.LoraWan;
    const int32_t txInterval = lw.TxInterval, netId = lw.NetId, devAdr = lw.DevAdr, pin = lw.Pin;
    EXPECT_EQ(txInterval, 10000);
    EXPECT_EQ(netId, 19);
    EXPECT_EQ(lw.Activation, 1);
    EXPECT_EQ(lw.DevClass, 2);
    EXPECT_EQ(devAdr, 0x12345678);
    EXPECT_EQ(pin, 1234);
    EXPECT_EQ(bytes(lw.DevEui.begin(), lw.DevEui.end()), Pattern(8, 0x01));
    EXPECT_EQ(bytes(lw.JoinEui.begin(), lw.JoinEui.end()), Pattern(8, 0x11));
    EXPECT_EQ(bytes(lw.AppKey.begin(), lw.AppKey.end()), Pattern(16, 0x20));
    EXPECT_EQ(bytes(lw.NwkKey.begin(), lw.NwkKey.end()), Pattern(16, 0x30));
    // One read request for 10 items starting at item 192; bytes 5 and 6 are 0xC0 and 0x0A.
    EXPECT_EQ(emulator.ReceivedFrames(),
              (std::vector<bytes>{{0x55, 0x2B, 0xC0, 0x04, 0x06, 0xC0, 0x0A, 0x94, 0xF9, 0x71}}));
}

TEST_F(ModemAccessTest, MissingKernelThrows)
{
    Kernel = nullptr;
    // With no kernel, every routine throws before sending anything.
    EXPECT_THROW(ReadLoraWanParams(), TModemError);
    EXPECT_THROW(WriteItem(200, Pattern(16, 0)), TModemError);
    EXPECT_THROW(ReadAboutText(), TModemError);
    EXPECT_TRUE(emulator.ReceivedFrames().empty());
}

bytes ScriptRow(size_t row)
{
    // A full tp_SCRIPTS row of counting bytes with a different start per row: row 0 starts at 0x01
    // and row 1 at 0x41.
    return Pattern(sizeof(tp_SCRIPTS), static_cast<uint8_t>(0x40 * row + 1));
}

TEST_F(ModemAccessTest, ReadScriptsReadsEightRowsInOrder)
{
    // Script row r lives in item 206 + r, and each row is fetched with its own one-item request.
    for (size_t row = 0; row < kScriptRows; ++row)
        emulator.SetItem(static_cast<uint8_t>(206 + row), ScriptRow(row));

    ReadScripts();

    const auto frames = emulator.ReceivedFrames();
    ASSERT_EQ(frames.size(), kScriptRows);
    for (size_t row = 0; row < kScriptRows; ++row) {
        EXPECT_EQ(Image(ModemData.Eeprom.Scripts[row]), ScriptRow(row)) << "row " << row;
        EXPECT_EQ(frames[row][5], 206 + row);
        EXPECT_EQ(frames[row][6], 1);
    }
    const tp_SCRIPTS first = ModemData.Eeprom.Scripts[0];
    const uint16_t period = first.Period;
    // Row 0 is 01 02 03 and so on. Period reads 01 02 little-endian as 0x0201, and Marker and
    // Payload[0] sit at offsets 6 and 7 of the row.
    EXPECT_EQ(period, 0x0201);
    EXPECT_EQ(first.Marker, 0x07);
    EXPECT_EQ(first.Payload[0], 0x08);
}

struct ScriptFailureCase {
    const char *name;
    int row;
    emu::Fault::Kind kind;
    int value;
    std::string error;
};

void PrintTo(const ScriptFailureCase &c, std::ostream *os) { *os << c.name; }

class ScriptFailureTest : public ModemAccessTest, public testing::WithParamInterface<ScriptFailureCase> {};

TEST_P(ScriptFailureTest, FreshRowsBeforeZeroRowsFrom)
{
    const ScriptFailureCase &c = GetParam();
    for (size_t row = 0; row < kScriptRows; ++row)
        emulator.SetItem(static_cast<uint8_t>(206 + row), ScriptRow(row));
    FillImage(kStale);
    FaultAnswer(c.kind, c.row, c.value);

    EXPECT_THROW(ReadScripts(), TModemError);

    EXPECT_EQ(kernel.GetLastError(), c.error);
    for (size_t row = 0; row < kScriptRows; ++row) {
        // When row c.row fails, the rows before it keep what was read. That row and every later
        // one are zeroed, not left at the stale fill.
        const bytes expected = static_cast<int>(row) < c.row ? ScriptRow(row) : bytes(sizeof(tp_SCRIPTS), 0);
        EXPECT_EQ(Image(ModemData.Eeprom.Scripts[row]), expected) << "row " << row;
    }
    EXPECT_EQ(emulator.ReceivedFrames().size(), static_cast<size_t>(c.row + 1)); // nothing after the failure
    // The neighbours of the script table are left alone.
    EXPECT_EQ(Image(ModemData.Eeprom.Params), bytes(4, kStale));
    EXPECT_EQ(Image(ModemData.Eeprom.AddParams), bytes(3, kStale));
}

// The faults hit the first, a middle and the last row, and cover both wrong sizes, a device error
// and no answer at all, which the kernel reports as "No device data".
INSTANTIATE_TEST_SUITE_P(
    Rows, ScriptFailureTest,
    testing::Values(
        ScriptFailureCase{"ShortRow3", 3, emu::Fault::ShortPayload, 0, "Received data_size error #SCRIPTS[3]!"},
        ScriptFailureCase{"LongRow0", 0, emu::Fault::ExtraPayload, 0, "Received data_size error #SCRIPTS[0]!"},
        ScriptFailureCase{"ShortRow7", 7, emu::Fault::ShortPayload, 5, "Received data_size error #SCRIPTS[7]!"},
        ScriptFailureCase{"DeviceErrorRow5", 5, emu::Fault::DeviceError, -9, "Bad address"},
        ScriptFailureCase{"SilenceRow2", 2, emu::Fault::Silence, 0, "No device data"}),
    [](const testing::TestParamInfo<ScriptFailureCase> &info) { return std::string(info.param.name); });

class ReadBackIgnoredTest : public ModemAccessTest, public testing::WithParamInterface<uint16_t> {};

TEST_P(ReadBackIgnoredTest, SendsNothingAndSucceeds)
{
    FillImage(kStale);
    // ReadBack acts only on some items. For these it must send nothing, succeed, and leave both
    // halves of the image at their fill.
    EXPECT_NO_THROW(ReadBack(GetParam()));
    EXPECT_TRUE(emulator.ReceivedFrames().empty());
    EXPECT_EQ(Image(ModemData.Sram), bytes(sizeof(tp_SRAM_RW_DATA_RW), kStale));
    EXPECT_EQ(Image(ModemData.Eeprom), bytes(sizeof(tp_EEPROM_DATA), kStale));
}

// 320 and 459 share their low byte with 64 and 203, but are other item numbers.
INSTANTIATE_TEST_SUITE_P(Items, ReadBackIgnoredTest, testing::Values<uint16_t>(0, 4, 65, 192, 202, 320, 459));

class WriteItemTest : public ModemAccessTest, public testing::WithParamInterface<uint16_t> {};

TEST_P(WriteItemTest, SixteenBytesGoAsOneItemToTheLowByte)
{
    const bytes key = Pattern(16, 0x10);
    // 0x01C8 is 456, whose low byte is 0xC8 = 200. Both parameters must therefore give the same
    // single write frame and set item 200.
    ASSERT_NO_THROW(WriteItem(GetParam(), key)) << kernel.GetLastError();

    EXPECT_EQ(emulator.ReceivedFrames(),
              (std::vector<bytes>{{0x55, 0x2B, 0xC0, 0x05, 0x16, 0xC8, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                   0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x1C, 0x74, 0x65}}));
    EXPECT_EQ(emulator.Item(200), key);
}

INSTANTIATE_TEST_SUITE_P(Items, WriteItemTest, testing::Values<uint16_t>(200, 0x01C8));

TEST_F(ModemAccessTest, WriteDoesNotTouchModemData)
{
    FillImage(kStale);
    // A write changes only the modem's item; the local image keeps its fill.
    WriteItem(203, {0x56});
    EXPECT_EQ(emulator.Item(203), bytes{0x56});
    EXPECT_EQ(Image(ModemData.Eeprom), bytes(sizeof(tp_EEPROM_DATA), kStale));
}

TEST_F(ModemAccessTest, RefusedWriteThrowsWithDeviceText)
{
    FaultAnswer(emu::Fault::DeviceError, 0, -9);
    EXPECT_THROW(WriteItem(200, Pattern(16, 0)), TModemError);
    EXPECT_EQ(kernel.GetLastError(), "Bad address");
}

struct AboutCase {
    const char *name;
    bytes item;
    std::string text;
};

void PrintTo(const AboutCase &c, std::ostream *os) { *os << c.name; }

class AboutTextTest : public ModemAccessTest, public testing::WithParamInterface<AboutCase> {};

TEST_P(AboutTextTest, OneCharacterPerByte)
{
    const AboutCase &c = GetParam();
    emulator.SetItem(4, c.item);

    // Item 4 is read with one one-item request. Each byte becomes one character: zero bytes are
    // kept, and bytes above 0x7F come out as the UTF-8 form of the same Latin-1 code, such as 0xE9
    // as C3 A9.
    EXPECT_EQ(ReadAboutText(), c.text);
    EXPECT_EQ(emulator.ReceivedFrames(),
              (std::vector<bytes>{{0x55, 0x2B, 0xC0, 0x04, 0x06, 0x04, 0x01, 0xCF, 0xFE, 0x47}}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AboutTextTest,
    testing::Values(AboutCase{"Ascii", {'L', 'o', 'R', 'a', ' ', 'v', '1', '.', '5'}, "LoRa v1.5"},
                    AboutCase{"Empty", {}, ""},
                    AboutCase{"ZeroByteKept", {'A', 0x00, 'B'}, std::string("A\0B", 3)},
                    AboutCase{"HighBytesAsLatin1", {'A', 0xE9, 0xFF}, "A\xC3\xA9\xC3\xBF"}),
    [](const testing::TestParamInfo<AboutCase> &info) { return std::string(info.param.name); });

TEST_F(ModemAccessTest, AboutTextFailureThrowsWithKernelText)
{
    FaultAnswer(emu::Fault::Silence, 0);
    EXPECT_THROW(ReadAboutText(), TModemError);
    EXPECT_EQ(kernel.GetLastError(), "No device data");
}

} // namespace

namespace {

// One worker per port: each reads through its own kernel into its own image, side by side,
// and the window's globals stay as they were.
TEST(ModemContextTest, TwoModemsReadAtOnceIntoTheirOwnImages)
{
    // Everything one modem needs. Each worker touches only its own Port, so no state is shared
    // between the threads.
    struct Port {
        PtyPair pty;
        emu::ModemEmulator emulator{pty.master};
        TExchangeKernel kernel;
        tp_LORAMODEM image{};
        bytes receive;
    };
    Port ports[2];
    for (int i = 0; i < 2; ++i) {
        // Item 199 is the Pin. Each port gets its own value, so a read that landed in the wrong
        // image would show.
        ports[i].emulator.SetItem(199, {uint8_t(0x10 + i), 0, 0, 0});
        ports[i].emulator.Start();
        ASSERT_TRUE(ports[i].kernel.Open(ports[i].pty.slavePath)) << ports[i].kernel.GetLastError();
        ports[i].kernel.AnswerWaitMs = kPatientAnswerWaitMs;
    }
    // The globals are cleared and zeroed, so any use of them by the context routines would either
    // throw or leave a mark in ModemData.
    Kernel = nullptr;
    ModemData = tp_LORAMODEM{};
    std::vector<std::thread> workers;
    std::string failures[2];
    for (int i = 0; i < 2; ++i)
        workers.emplace_back([&port = ports[i], &failure = failures[i]] {
            const ModemContext modem{port.kernel, port.image, port.receive};
            try {
                // Five rounds per worker make the two readers overlap. A failure is stored as the
                // kernel's text, so no exception escapes the thread.
                for (int round = 0; round < 5; ++round) ReadLoraWanParams(modem);
            } catch (const TModemError &) {
                failure = port.kernel.GetLastError();
            }
        });
    // Results are read only after both workers have finished.
    for (std::thread &worker : workers) worker.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    // Packed fields are copied out, never bound to a reference.
    const int32_t pins[] = {ports[0].image.Eeprom.LoraWan.Pin, ports[1].image.Eeprom.LoraWan.Pin,
                            ModemData.Eeprom.LoraWan.Pin};
    EXPECT_EQ(pins[0], 0x10);
    EXPECT_EQ(pins[1], 0x11);
    EXPECT_EQ(pins[2], 0) << "the window's image";
    // Without a context, the read falls back to the global Kernel, which is still null here.
    EXPECT_THROW(ReadLoraWanParams(), TModemError) << "no window kernel";
}

} // namespace
