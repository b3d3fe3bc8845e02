// The bootloader's answers: identification, start, one answer per Intel HEX record.
#include "tests/emulator/emulatorline.h"

namespace {

using emu::Fault;

const char *const kAddressRow = "3A 02 00 00 04 08 00 F2";        // :020000040800F2
const char *const kDataRow = "3A 04 00 10 00 01 02 03 04 E2";    // :0400100001020304E2
const char *const kEndRow = "3A 00 00 00 01 FF";                  // :00000001FF

class Bootloader : public EmulatorLine {
protected:
    Bootloader() { modem.EnterBootloader(); }
    void Begin() { ASSERT_EQ(Exchange(Hex("50")), Text("Done..")); }
};

TEST_F(Bootloader, DownloadOfThreeRows)
{
    EXPECT_EQ(Exchange(Hex("49")), Text("BL v2.1"));
    Begin();
    EXPECT_EQ(Exchange(Hex(kAddressRow)), Text("Ok.."));
    EXPECT_EQ(Exchange(Hex(kDataRow)), Text("Ok.."));
    EXPECT_TRUE(modem.InBootloader());
    EXPECT_EQ(Exchange(Hex(kEndRow)), Text("Ok.."));
    EXPECT_EQ(modem.BootRows(), (std::vector<bytes>{Hex(kAddressRow), Hex(kDataRow), Hex(kEndRow)}));
    EXPECT_FALSE(modem.InBootloader());
    EXPECT_EQ(modem.RestartCount(), 1);
}

TEST_F(Bootloader, VersionTextIsSettable)
{
    modem.SetBootloaderVersion("BL 3");
    EXPECT_EQ(Exchange(Hex("49")), Text("BL 3"));
}

struct BadRow {
    const char *name;
    const char *frame;
};

class BadRows : public Bootloader, public ::testing::WithParamInterface<BadRow> {};

TEST_P(BadRows, AreRefused)
{
    Begin();
    EXPECT_EQ(Exchange(Hex(GetParam().frame)), Text("Err."));
    EXPECT_EQ(modem.BootRows(), std::vector<bytes>{});
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadRows,
    ::testing::Values(BadRow{"WrongChecksum", "3A 04 00 10 00 01 02 03 04 E3"},
                      BadRow{"ShorterThanItsCount", "3A 04 00 10 00 01 02 E2"},
                      BadRow{"UnknownType", "3A 00 00 00 06 FA"},
                      BadRow{"EmptyRow", "3A"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Bootloader, RowBeforeStartIsRefused)
{
    EXPECT_EQ(Exchange(Hex(kDataRow)), Text("Err."));
}

struct Case {
    const char *name;
    Fault fault;
    bytes answer;
};

class RowFaults : public Bootloader, public ::testing::WithParamInterface<Case> {};

TEST_P(RowFaults, SpoilTheRowAnswer)
{
    Begin();
    modem.SetFault(GetParam().fault);
    EXPECT_EQ(Exchange(Hex(kDataRow)), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Bootloader, RowFaults,
    ::testing::Values(Case{"Silence", MakeFault(Fault::Silence), {}},
                      Case{"Slow", MakeFault(Fault::Delay, 100), Text("Ok..")},
                      Case{"LineEnd", MakeFault(Fault::TrailingBytes, 0, Hex("0D 0A")), Text("Ok..\r\n")},
                      Case{"ZeroAndJunk", MakeFault(Fault::TrailingBytes, 0, Hex("00 41 42")), Hex("4F 6B 2E 2E 00 41 42")},
                      Case{"OtherText", MakeFault(Fault::RawAnswer, 0, Text("Bad!")), Text("Bad!")},
                      Case{"PacketFaultsDoNotApply", MakeFault(Fault::WrongSum), Text("Ok..")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
