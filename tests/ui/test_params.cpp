/*
 * Drives the parameter page of the real window against the modem emulator and checks, byte for
 * byte, the frames that leave the host. Request, WriteRequest and ReadRequest build the frames a
 * test expects, and ReadFlowRequests lists the six reads of one "Считать" in order. ParamsTest
 * puts values into controls with Enter, clicks buttons, and then reads texts, list indexes and
 * radio choices back. Table-driven cases cover write buttons with accepted and refused input.
 * Fixed tests cover kernel error texts, the current and permanent MODBUS addresses, the read flow
 * and where it stops, a busy kernel, a closed port and markup in the about text.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <numeric>
#include <string>
#include <vector>

#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "link/protocol.h"
#include "tests/fixtures/modemfault.h"
#include "tests/ui/connectedfixture.h"
#include "ui/radiogroup.h"

namespace {

// The address the kernel is expected to use until a test changes it. Several tests check it is
// still 85 after a refused change.
constexpr uint8_t kDefaultAddress = 85;

// A request as it must leave the host: address, 2B, C0, command, length, item, count, data, sum, CRC.
bytes Request(uint8_t address, uint8_t command, uint8_t item, uint8_t count, const bytes &data)
{
    // The length is the data plus six: C0, command, length, item, count and the sum byte. For
    // example, WriteRequest(214, {0x3C, 0x00}) gives a length of 8.
    bytes packet = {0xC0, command, uint8_t(data.size() + 6), item, count};
    packet.insert(packet.end(), data.begin(), data.end());
    // The sum byte is the low 8 bits of the sum of every packet byte from C0 through the data.
    packet.push_back(uint8_t(std::accumulate(packet.begin(), packet.end(), 0u)));
    // The address and 0x2B lead the frame but stay outside the sum. The CRC covers them and the
    // packet.
    bytes frame = {address, 0x2B};
    frame.insert(frame.end(), packet.begin(), packet.end());
    const uint16_t crc = Crc16Modbus(frame);
    // The CRC goes low byte first.
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

bytes WriteRequest(uint8_t item, const bytes &data, uint8_t address = kDefaultAddress)
{
    // A write carries count 1 in these frames, and the data's length alone gives the item's width.
    return Request(address, 0x05, item, 1, data);
}

bytes ReadRequest(uint8_t item, uint8_t count, uint8_t address = kDefaultAddress)
{
    return Request(address, 0x04, item, count, {});
}

// The requests of one "Считать", in order.
std::vector<bytes> ReadFlowRequests()
{
    // The order matters: tests compare the modem's log with this list, and a read that fails is
    // expected to stop after a prefix of it.
    return {ReadRequest(4, 1),   ReadRequest(192, 10), ReadRequest(68, 4),
            ReadRequest(202, 4), ReadRequest(214, 2),  ReadRequest(64, 1)};
}

// What the user puts into one control before pressing a button.
struct Input {
    const char *control = nullptr; // none: the button needs no input
    QString value;                 // text, or the index / check state as a number
};

class ParamsTest : public ConnectedFormFixture {
protected:
    void Enter(const Input &input)
    {
        // Cases without a control, such as Restart and BootMode, just click.
        if (!input.control) return;
        QWidget *control = Find<QWidget>(input.control);
        ASSERT_NE(control, nullptr);
        // QLineEdit cuts text beyond its maxLength, so the ASSERT catches a case value that the
        // control cannot hold. The other controls take the value as a number: a list index, "1"
        // for checked, or a radio index.
        if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            edit->setText(input.value);
            ASSERT_EQ(edit->text(), input.value) << "longer than " << input.control << " takes";
        }
        else if (auto *list = qobject_cast<QComboBox *>(control)) list->setCurrentIndex(input.value.toInt());
        else if (auto *check = qobject_cast<QCheckBox *>(control)) check->setChecked(input.value == "1");
        else if (auto *group = qobject_cast<QGroupBox *>(control)) SelectRadio(group, input.value.toInt());
        else FAIL() << "no way to enter a value into " << input.control;
    }
    // Lets a test tell a fresh status from one that an earlier click with the same text left
    // behind.
    void ClearStatus() { Find<QLabel>("StatusPanel1")->clear(); }
    QString Text(const char *edit) { return Find<QLineEdit>(edit)->text(); }
    int Selected(const char *list) { return Find<QComboBox>(list)->currentIndex(); }
    int Checked(const char *group) { return RadioIndex(Find<QGroupBox>(group)); }
};

// ---- Tag writes -------------------------------------------------------------------------------

struct WriteCase {
    const char *name;
    const char *button;
    Input input;
    uint8_t item;
    bytes data;
    int tag = 0; // non-zero: the button carries this Tag instead of its own
};

// Names the case in gtest output instead of dumping the struct's bytes.
void PrintTo(const WriteCase &c, std::ostream *out) { *out << c.name; }

class ParamWriteTest : public ParamsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ParamWriteTest, SendsTheItemWithTheValueOfItsControl)
{
    const WriteCase &c = GetParam();
    // Retagging makes LM_btn_IV act as the button with that Tag. This is how the item-64 write is
    // reached through the shared write path.
    if (c.tag) SetTag(Find<QPushButton>(c.button), c.tag);
    Enter(c.input);
    // The log is cleared after Enter, so it holds only what the click sent.
    modem->ClearLog();

    Click(c.button);

    EXPECT_EQ(Status(1), "Writing done");
    // Exactly one frame is expected, addressed to kDefaultAddress.
    EXPECT_EQ(modem->ReceivedFrames(), std::vector<bytes>{WriteRequest(c.item, c.data)});
    EXPECT_FALSE(Kernel->Busy);
}

// The same 16 bytes are typed spaced and unspaced, and also read back.
const bytes kKey = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                    0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

// The interval is typed in seconds and sent as milliseconds in 4 bytes, least significant first.
// For example, 60 gives 60000 = 0xEA60, sent as 60 EA 00 00; "$3C" is hex 60. 99999 gives 99999000
// = 0x05F5DD18, sent as 18 DD F5 05. Pin 1234 = 0x04D2 is sent as D2 04 00 00, and test value 300
// = 0x012C as 2C 01. DevAdr is typed most significant first and sent reversed. EUIs and keys keep
// their typed order, whatever the separators or letter case.
INSTANTIATE_TEST_SUITE_P(
    Param, ParamWriteTest,
    ::testing::Values(
        WriteCase{"IntervalSeconds", "LM_btn_IV", {"LM_lbe_tx_duty", "60"}, 192, {0x60, 0xEA, 0x00, 0x00}},
        WriteCase{"IntervalHexSeconds", "LM_btn_IV", {"LM_lbe_tx_duty", "$3C"}, 192, {0x60, 0xEA, 0x00, 0x00}},
        WriteCase{"IntervalZero", "LM_btn_IV", {"LM_lbe_tx_duty", "0"}, 192, {0x00, 0x00, 0x00, 0x00}},
        WriteCase{"IntervalLargest", "LM_btn_IV", {"LM_lbe_tx_duty", "99999"}, 192, {0x18, 0xDD, 0xF5, 0x05}},
        WriteCase{"NetId", "LM_btn_NID", {"LM_lbe_net_id", "19"}, 193, {0x13, 0x00, 0x00, 0x00}},
        WriteCase{"NetIdLargest", "LM_btn_NID", {"LM_lbe_net_id", "$7FFFFFFF"}, 193, {0xFF, 0xFF, 0xFF, 0x7F}},
        WriteCase{"ActivationOtaa", "LM_btn_Act", {"LM_Cmb_TypeAct", "1"}, 194, {0x01}},
        WriteCase{"ActivationAbp", "LM_btn_Act", {"LM_Cmb_TypeAct", "0"}, 194, {0x00}},
        WriteCase{"ClassC", "LM_btn_Class", {"LM_Cmb_Class", "2"}, 195, {0x02}},
        WriteCase{"DevAdrLeastSignificantByteFirst", "LM_btn_DevAdr", {"LM_lbe_dev_addr", "26011234"}, 196,
                  {0x34, 0x12, 0x01, 0x26}},
        WriteCase{"DevEuiWithDashes", "LM_btn_DevEUI", {"LM_lbe_DevEui", "01-02-03-04-05-06-07-08"}, 197,
                  {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        WriteCase{"JoinEuiLowerCase", "LM_btn_JoinEUI", {"LM_lbe_JoinEui", "70 b3 d5 7e d0 00 ab cd"}, 198,
                  {0x70, 0xB3, 0xD5, 0x7E, 0xD0, 0x00, 0xAB, 0xCD}},
        WriteCase{"Pin", "LM_btn_pin", {"lb_LM_lbe_Pin", "1234"}, 199, {0xD2, 0x04, 0x00, 0x00}},
        WriteCase{"AppKey", "LM_btn_AppKey", {"LM_lbe_APP_KEY", "2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C"},
                  200, kKey},
        WriteCase{"NwkKeyWithoutSeparators", "LM_btn_NwkKey", {"LM_lbe_NWK_KEY", "2B9DA4C0B89CBA56CA27AE325287133C"},
                  201, kKey},
        WriteCase{"PermanentAddress", "LM_btn_eeprom_modbus", {"LM_lbe_modbus_eeprom", "17"}, 203, {0x11}},
        WriteCase{"CheckLink", "LM_btn_CL", {"LM_lbe_checklink", "60"}, 214, {0x3C, 0x00}},
        WriteCase{"CheckLinkLargest", "LM_btn_CL", {"LM_lbe_checklink", "65535"}, 214, {0xFF, 0xFF}},
        WriteCase{"CheckLinkResetOn", "LM_btn_CLR", {"LM_check_checklinkreset", "1"}, 215, {0x01}},
        WriteCase{"CheckLinkResetOff", "LM_btn_CLR", {"LM_check_checklinkreset", "0"}, 215, {0x00}},
        WriteCase{"SramScriptsOn", "LM_btn_sram_sriptssw", {"LM_RG_SRAM_script_enable", "1"}, 71, {0x01}},
        WriteCase{"EepromScriptsOff", "LM_btn_eeprom_sriptssw", {"LM_RG_EEPROM_script_enable", "0"}, 205, {0x00}},
        WriteCase{"Restart", "LM_btn_resetdevice", {}, 72, {0x55, 0xAA}},
        WriteCase{"BootMode", "LM_btn_bootmode", {}, 72, {0xAA, 0x55}},
        // The exchange test's button has its own handler; any button carrying Tag 64 writes the same.
        WriteCase{"TestValue", "LM_btn_IV", {"LM_lbe_test_byte", "300"}, 64, {0x2C, 0x01}, 64},
        WriteCase{"TestValueLargest", "LM_btn_IV", {"LM_lbe_test_byte", "$FFFF"}, 64, {0xFF, 0xFF}, 64}),
    [](const auto &info) { return std::string(info.param.name); });

struct WrongCase {
    const char *name;
    const char *button;
    Input input;
    int tag = 0;
};

void PrintTo(const WrongCase &c, std::ostream *out) { *out << c.name; }

class ParamWrongValueTest : public ParamsTest, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(ParamWrongValueTest, ShowsWrongParamAndSendsNothing)
{
    const WrongCase &c = GetParam();
    // Same retagging as in the write cases. The TagNotInTheTable case puts LM_btn_IV on Tag 202.
    if (c.tag) SetTag(Find<QPushButton>(c.button), c.tag);
    Enter(c.input);
    // Cleared after Enter, so an empty log shows that the click itself sent nothing.
    modem->ClearLog();

    Click(c.button);

    EXPECT_EQ(Status(1), "Wrong param!");
    EXPECT_TRUE(modem->ReceivedFrames().empty());
    EXPECT_FALSE(Kernel->Busy);
}

// These values are refused before anything is sent. 256 does not fit one byte, 65536 does not fit
// the two-byte check-link and 70000 does not fit the two-byte test value. Odd digit counts and
// wrong byte counts are refused, and so is -1, which leaves a list or radio group with nothing
// selected. Tag 202 has no write entry, although item 202 is read in the read flow.
INSTANTIATE_TEST_SUITE_P(
    Param, ParamWrongValueTest,
    ::testing::Values(
        WrongCase{"IntervalDash", "LM_btn_IV", {"LM_lbe_tx_duty", "-"}},
        WrongCase{"IntervalEmpty", "LM_btn_IV", {"LM_lbe_tx_duty", ""}},
        WrongCase{"IntervalNegative", "LM_btn_IV", {"LM_lbe_tx_duty", "-1"}},
        WrongCase{"IntervalWithUnit", "LM_btn_IV", {"LM_lbe_tx_duty", "60s"}},
        WrongCase{"NetIdNegative", "LM_btn_NID", {"LM_lbe_net_id", "-1"}},
        WrongCase{"NetIdInitialDash", "LM_btn_NID", {"LM_lbe_net_id", "-"}},
        WrongCase{"PinNotANumber", "LM_btn_pin", {"lb_LM_lbe_Pin", "abc"}},
        WrongCase{"ActivationNothingSelected", "LM_btn_Act", {"LM_Cmb_TypeAct", "-1"}},
        WrongCase{"ClassNothingSelected", "LM_btn_Class", {"LM_Cmb_Class", "-1"}},
        WrongCase{"DevAdrOddDigits", "LM_btn_DevAdr", {"LM_lbe_dev_addr", "2601123"}},
        WrongCase{"DevAdrThreeBytes", "LM_btn_DevAdr", {"LM_lbe_dev_addr", "26 01 12"}},
        WrongCase{"DevEuiFifteenDigits", "LM_btn_DevEUI", {"LM_lbe_DevEui", "010203040506070"}},
        WrongCase{"DevEuiTenBytes", "LM_btn_DevEUI", {"LM_lbe_DevEui", "0102030405060708090A"}},
        WrongCase{"JoinEuiNotHex", "LM_btn_JoinEUI", {"LM_lbe_JoinEui", "0G02030405060708"}},
        WrongCase{"AppKeyFifteenBytes", "LM_btn_AppKey", {"LM_lbe_APP_KEY", "2B9DA4C0B89CBA56CA27AE32528713"}},
        WrongCase{"NwkKeyInitialDash", "LM_btn_NwkKey", {"LM_lbe_NWK_KEY", "-"}},
        WrongCase{"PermanentAddressTooBig", "LM_btn_eeprom_modbus", {"LM_lbe_modbus_eeprom", "256"}},
        WrongCase{"CheckLinkTooBig", "LM_btn_CL", {"LM_lbe_checklink", "65536"}},
        WrongCase{"SramScriptsNothingSelected", "LM_btn_sram_sriptssw", {"LM_RG_SRAM_script_enable", "-1"}},
        WrongCase{"EepromScriptsNothingSelected", "LM_btn_eeprom_sriptssw", {"LM_RG_EEPROM_script_enable", "-1"}},
        WrongCase{"TestValueTooBig", "LM_btn_IV", {"LM_lbe_test_byte", "70000"}, 64},
        WrongCase{"TagNotInTheTable", "LM_btn_IV", {"LM_lbe_tx_duty", "60"}, 202}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ParamsTest, ParamWriteFailureShowsTheKernelText)
{
    Enter({"LM_lbe_checklink", "60"});
    // The kernel's error text reaches the status line as it stands. A silent modem gives "No
    // device data" instead.
    modem->SetFault(ModemFault(emu::Fault::DeviceError, -8));
    Click("LM_btn_CL");
    EXPECT_EQ(Status(1), "Invalid argument");
    EXPECT_FALSE(Kernel->Busy);

    modem->SetFault(ModemFault(emu::Fault::Silence));
    Click("LM_btn_CL");
    EXPECT_EQ(Status(1), "No device data");
    EXPECT_FALSE(Kernel->Busy);
}

// ---- Current MODBUS address -------------------------------------------------------------------

TEST_F(ParamsTest, ParamTypedCurrentAddressIsTakenBeforeTheRequest)
{
    // The modem answers at 32. The typed "$20" (hex 32) must reach Kernel->ModbusAddress before
    // the frame is built, because the frame is expected to carry 32, not 85.
    modem->SetModbusAddress(32);
    Enter({"LM_lbe_modbus_sram", "$20"});
    Enter({"LM_lbe_checklink", "60"});
    modem->ClearLog();

    Click("LM_btn_CL");

    EXPECT_EQ(Kernel->ModbusAddress, 32);
    EXPECT_EQ(modem->ReceivedFrames(), std::vector<bytes>{WriteRequest(214, {0x3C, 0x00}, 32)});
    EXPECT_EQ(Status(1), "Writing done");
}

TEST_F(ParamsTest, ParamCurrentAddressOutOfRangeSendsNothing)
{
    // The cases are a value over one byte, a negative number, an empty field and a non-number.
    for (const char *text : {"300", "-1", "", "x"}) {
        SCOPED_TRACE(text);
        Enter({"LM_lbe_modbus_sram", text});
        Enter({"LM_lbe_checklink", "60"});
        modem->ClearLog();
        // The same status repeats on every pass, so it is cleared to prove that this pass set it.
        ClearStatus();

        Click("LM_btn_CL");
        EXPECT_EQ(Status(1), "Incorrect MODBUS adress!");
        // The read button checks the same field before it sends anything.
        Click("ReadBtn");
        EXPECT_EQ(Status(1), "Incorrect MODBUS adress!");

        EXPECT_TRUE(modem->ReceivedFrames().empty());
        // A refused address leaves the kernel's previous one in place.
        EXPECT_EQ(Kernel->ModbusAddress, kDefaultAddress);
        EXPECT_FALSE(Kernel->Busy);
    }
}

// ---- Permanent MODBUS address -----------------------------------------------------------------

TEST_F(ParamsTest, ParamConfirmedPermanentAddressChangesNothingElse)
{
    Enter({"LM_lbe_modbus_eeprom", "17"});
    Click("LM_btn_eeprom_modbus");
    EXPECT_EQ(Status(1), "Writing done");
    // A confirmed write changes only item 203. The current address and its field stay at 85.
    EXPECT_EQ(modem->Item(203), bytes{17});
    EXPECT_EQ(Kernel->ModbusAddress, kDefaultAddress);
    EXPECT_EQ(Text("LM_lbe_modbus_sram"), "85");
}

TEST_F(ParamsTest, ParamUnconfirmedPermanentAddressIsTakenWhenTheModemReportsIt)
{
    Enter({"LM_lbe_modbus_eeprom", "17"});
    // The modem stores the address but its answer to the write is spoilt.
    modem->SetFault(ModemFault(emu::Fault::DeviceError, -3, 0, 1));
    modem->ClearLog();
    // The slot records Busy when the field changes. This proves the new address is shown before
    // the operation frees the link.
    bool busyWhileShown = false;
    QObject::connect(Find<QLineEdit>("LM_lbe_modbus_sram"), &QLineEdit::textChanged,
                     [&] { busyWhileShown = Kernel->Busy; });

    Click("LM_btn_eeprom_modbus");

    EXPECT_EQ(Status(1), "MODBUS adress was changed");
    EXPECT_EQ(Kernel->ModbusAddress, 17);
    EXPECT_EQ(Text("LM_lbe_modbus_sram"), "17");
    // After the spoilt answer, the host reads item 203 back, still at address 85. Finding 17
    // there, it adopts 17 as the current address and shows it.
    EXPECT_EQ(modem->ReceivedFrames(), (std::vector<bytes>{WriteRequest(203, {17}), ReadRequest(203, 1)}));
    EXPECT_TRUE(busyWhileShown);
    EXPECT_FALSE(Kernel->Busy);
}

TEST_F(ParamsTest, ParamPermanentAddressNotReadBackIsAnError)
{
    // A read fills the image with 85: a failed read-back must not pass that off as confirmation.
    Click("ReadBtn");
    ASSERT_EQ(Status(1), "Reading done");
    Enter({"LM_lbe_modbus_eeprom", "85"});
    // The fault spoils the answers to both the write and its read-back. 85 is chosen to equal what
    // the earlier read put in the image.
    modem->SetFault(ModemFault(emu::Fault::DeviceError, -3, 0, 2));
    modem->ClearLog();

    Click("LM_btn_eeprom_modbus");

    EXPECT_EQ(Status(1), "MODBUS adress changing error!");
    EXPECT_EQ(modem->ReceivedFrames(), (std::vector<bytes>{WriteRequest(203, {85}), ReadRequest(203, 1)}));
    EXPECT_EQ(Kernel->ModbusAddress, kDefaultAddress);
    EXPECT_FALSE(Kernel->Busy);
}

TEST_F(ParamsTest, ParamPermanentAddressReadBackOfAnotherValueIsAnError)
{
    Enter({"LM_lbe_modbus_eeprom", "17"});
    // The modem refuses the value: it keeps 85 and answers the write with an error.
    modem->SetTrace([this](char direction, const bytes &) {
        // Every frame traced with direction '>' resets item 203 to 85. Whatever the write stored,
        // the read-back then finds 85 instead of 17.
        if (direction == '>') modem->SetItem(203, {kDefaultAddress});
    });
    modem->SetFault(ModemFault(emu::Fault::DeviceError, -8, 0, 1));
    modem->ClearLog();

    Click("LM_btn_eeprom_modbus");

    EXPECT_EQ(Status(1), "MODBUS adress changing error!");
    EXPECT_EQ(modem->ReceivedFrames(), (std::vector<bytes>{WriteRequest(203, {17}), ReadRequest(203, 1)}));
    EXPECT_EQ(Kernel->ModbusAddress, kDefaultAddress);
    EXPECT_EQ(Text("LM_lbe_modbus_sram"), "85");
    EXPECT_FALSE(Kernel->Busy);
}

// ---- Read flow --------------------------------------------------------------------------------

TEST_F(ParamsTest, ParamReadShowsEveryValue)
{
    modem->SetAboutText("LRW485 test unit");
    modem->SetItem(192, {0xAC, 0x0D, 0x00, 0x00}); // 3500 ms
    modem->SetItem(193, {0xFB, 0xFF, 0xFF, 0xFF}); // -5
    modem->SetItem(194, {0});
    modem->SetItem(195, {2});
    modem->SetItem(196, {0x34, 0x12, 0x01, 0x26});
    modem->SetItem(197, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    modem->SetItem(198, {0x70, 0xB3, 0xD5, 0x7E, 0xD0, 0x00, 0xAB, 0xCD});
    modem->SetItem(199, {0x2E, 0xFB, 0xFF, 0xFF}); // -1234
    modem->SetItem(200, kKey);
    modem->SetItem(201, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    modem->SetItem(203, {17});
    modem->SetItem(71, {1});
    modem->SetItem(205, {1});
    modem->SetItem(214, {0x1E, 0x00});
    modem->SetItem(215, {1});
    // 0x3039 is 12345, and the read flow shows it in the test-value field.
    modem->SetItem(64, {0x39, 0x30});
    modem->ClearLog();
    bool busyWhileShown = false;
    // As in the permanent-address test: the value must be shown while the kernel still holds the
    // link.
    QObject::connect(Find<QLineEdit>("LM_lbe_tx_duty"), &QLineEdit::textChanged,
                     [&] { busyWhileShown = Kernel->Busy; });

    Click("ReadBtn");

    EXPECT_EQ(Status(1), "Reading done");
    EXPECT_EQ(Find<QLabel>("LM_lb_about")->text(), "LRW485 test unit");
    // 3500 ms is 3.5 s, which rounds half to even, giving 4.
    EXPECT_EQ(Text("LM_lbe_tx_duty"), "4");
    EXPECT_EQ(Text("LM_lbe_net_id"), "-5");
    // Net ID and pin are read as signed: FB FF FF FF is -5 and 2E FB FF FF is -1234.
    EXPECT_EQ(Text("lb_LM_lbe_Pin"), "-1234");
    EXPECT_EQ(Selected("LM_Cmb_TypeAct"), 0);
    EXPECT_EQ(Selected("LM_Cmb_Class"), 2);
    EXPECT_EQ(Text("LM_lbe_dev_addr"), "26011234");
    EXPECT_EQ(Text("LM_lbe_DevEui"), "01 02 03 04 05 06 07 08");
    EXPECT_EQ(Text("LM_lbe_JoinEui"), "70 B3 D5 7E D0 00 AB CD");
    EXPECT_EQ(Text("LM_lbe_APP_KEY"), "2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C");
    EXPECT_EQ(Text("LM_lbe_NWK_KEY"), "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    // This field shows the kernel's current address, not item 203, which appears as 17 in the
    // EEPROM field.
    EXPECT_EQ(Text("LM_lbe_modbus_sram"), "85");
    EXPECT_EQ(Text("LM_lbe_modbus_eeprom"), "17");
    EXPECT_EQ(Text("LM_lbe_checklink"), "30");
    EXPECT_TRUE(Find<QCheckBox>("LM_check_checklinkreset")->isChecked());
    EXPECT_EQ(Checked("LM_RG_SRAM_script_enable"), 1);
    EXPECT_EQ(Checked("LM_RG_EEPROM_script_enable"), 1);
    EXPECT_EQ(Text("LM_lbe_test_byte"), "12345");
    EXPECT_EQ(modem->ReceivedFrames(), ReadFlowRequests());
    EXPECT_TRUE(busyWhileShown);
    EXPECT_FALSE(Kernel->Busy);
}

TEST_F(ParamsTest, ParamReadThenWriteBackLeavesTheDeviceAddressUnchanged)
{
    // Round trip: shown as "26011234" and written back reversed, so the bytes end unchanged.
    modem->SetItem(196, {0x34, 0x12, 0x01, 0x26});
    Click("ReadBtn");
    ASSERT_EQ(Text("LM_lbe_dev_addr"), "26011234");
    modem->ClearLog();
    Click("LM_btn_DevAdr");
    EXPECT_EQ(Status(1), "Writing done");
    EXPECT_EQ(modem->ReceivedFrames(), std::vector<bytes>{WriteRequest(196, {0x34, 0x12, 0x01, 0x26})});
    EXPECT_EQ(modem->Item(196), (bytes{0x34, 0x12, 0x01, 0x26}));
}

struct IntervalCase {
    int32_t milliseconds;
    const char *shown;
};

void PrintTo(const IntervalCase &c, std::ostream *out) { *out << c.milliseconds << " ms"; }

class ParamIntervalTest : public ParamsTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(ParamIntervalTest, ShowsWholeSecondsWithHalvesToEven)
{
    // The cast keeps the bits, so -2500 = 0xFFFFF63C is stored as 3C F6 FF FF.
    const auto ms = static_cast<uint32_t>(GetParam().milliseconds);
    modem->SetItem(192, {uint8_t(ms), uint8_t(ms >> 8), uint8_t(ms >> 16), uint8_t(ms >> 24)});
    Click("ReadBtn");
    EXPECT_EQ(Status(1), "Reading done");
    EXPECT_EQ(Text("LM_lbe_tx_duty"), GetParam().shown);
}

// Halves go to the even neighbour: 1500 gives 2, 2500 gives 2, 3500 gives 4, 500 gives 0 and -2500
// gives -2. Other values round to the nearest: 400 gives 0 and 999 gives 1.
INSTANTIATE_TEST_SUITE_P(Param, ParamIntervalTest,
                         ::testing::Values(IntervalCase{1500, "2"}, IntervalCase{2500, "2"},
                                           IntervalCase{3500, "4"}, IntervalCase{400, "0"},
                                           IntervalCase{999, "1"}, IntervalCase{500, "0"},
                                           IntervalCase{60000, "60"}, IntervalCase{-2500, "-2"}));

TEST_F(ParamsTest, ParamValuesWithoutAListItemShowNoSelection)
{
    // Non-default choices are set first, so the test sees them cleared by the read and not just
    // left alone.
    Enter({"LM_Cmb_TypeAct", "1"});
    Enter({"LM_Cmb_Class", "1"});
    Enter({"LM_check_checklinkreset", "1"});
    // None of these values has a list entry or radio choice. 2 is also not 0 or 1 for the check
    // box, which ends up unchecked.
    modem->SetItem(194, {2});
    modem->SetItem(195, {3});
    modem->SetItem(71, {2});
    modem->SetItem(205, {255});
    modem->SetItem(215, {2});

    Click("ReadBtn");

    EXPECT_EQ(Status(1), "Reading done");
    EXPECT_EQ(Selected("LM_Cmb_TypeAct"), -1);
    EXPECT_EQ(Selected("LM_Cmb_Class"), -1);
    EXPECT_EQ(Checked("LM_RG_SRAM_script_enable"), -1);
    EXPECT_EQ(Checked("LM_RG_EEPROM_script_enable"), -1);
    EXPECT_FALSE(Find<QCheckBox>("LM_check_checklinkreset")->isChecked());

    modem->ClearLog();
    // With nothing selected after the read, the write is refused locally.
    Click("LM_btn_Act");
    EXPECT_EQ(Status(1), "Wrong param!");
    EXPECT_TRUE(modem->ReceivedFrames().empty());
}

TEST_F(ParamsTest, ParamReadStopsAtASizeErrorAndKeepsWhatWasShown)
{
    // 0x2710 is 10000 ms, shown as "10". It is read before the failing answer, so it stays on
    // screen.
    modem->SetItem(192, {0x10, 0x27, 0x00, 0x00}); // 10000 ms
    modem->SetFault(ModemFault(emu::Fault::ShortPayload, 1, 2, 1)); // the "SRAM.Block" answer
    modem->ClearLog();

    Click("ReadBtn");

    EXPECT_EQ(Status(1), "Received data_size error #SRAM.Block!");
    EXPECT_EQ(Find<QLabel>("LM_lb_about")->text(), "LoRaWAN RS-485 modem v1.0");
    EXPECT_EQ(Text("LM_lbe_tx_duty"), "10");
    // Fields the flow never reached show "-".
    EXPECT_EQ(Text("LM_lbe_modbus_eeprom"), "-");
    EXPECT_EQ(Text("LM_lbe_checklink"), "-");
    EXPECT_EQ(Text("LM_lbe_test_byte"), "-");
    std::vector<bytes> firstThree = ReadFlowRequests();
    // Only the first three requests go out: the size error in the third answer stops the rest.
    firstThree.resize(3);
    EXPECT_EQ(modem->ReceivedFrames(), firstThree);
    EXPECT_FALSE(Kernel->Busy);
}

TEST_F(ParamsTest, ParamReadStopsWhenTheModemIsSilent)
{
    modem->SetFault(ModemFault(emu::Fault::Silence, 0, 1));

    Click("ReadBtn");

    EXPECT_EQ(Status(1), "No device data");
    EXPECT_EQ(Find<QLabel>("LM_lb_about")->text(), "LoRaWAN RS-485 modem v1.0");
    // No answer arrived, so even the first value shows "-".
    EXPECT_EQ(Text("LM_lbe_tx_duty"), "-");
    EXPECT_EQ(Selected("LM_Cmb_TypeAct"), -1);
    EXPECT_FALSE(Kernel->Busy);
}

// ---- Link not usable --------------------------------------------------------------------------

TEST_F(ParamsTest, ParamNothingHappensWhileAnotherOperationHoldsTheLink)
{
    Enter({"LM_lbe_checklink", "60"});
    ClearStatus();
    modem->ClearLog();
    // Stands in for another operation that holds the link.
    Kernel->SetBusy(true);

    Click("LM_btn_CL");
    Click("ReadBtn");

    // ClearStatus before the clicks makes this empty status the result of these clicks.
    EXPECT_EQ(Status(1), "");
    EXPECT_TRUE(modem->ReceivedFrames().empty());
    EXPECT_TRUE(Kernel->Busy) << "the page must not clear a flag it did not set";
    // Releases the flag the test set itself.
    Kernel->SetBusy(false);
}

TEST_F(ParamsTest, ParamNothingIsSentOverAClosedPort)
{
    Click("ClosePortBtn");
    ASSERT_EQ(Status(1), "Port(device) closed");
    auto *read = Find<QPushButton>("ReadBtn");
    read->setEnabled(true); // the handler itself must refuse, not only the disabled button
    modem->ClearLog();

    Click("ReadBtn");
    Click("LM_btn_resetdevice");
    EXPECT_EQ(Status(1), "Port(device) closed");

    // "0102" is only two bytes, too short for an EUI, and the value is checked before the port.
    Enter({"LM_lbe_DevEui", "0102"});
    Click("LM_btn_DevEUI");
    EXPECT_EQ(Status(1), "Wrong param!") << "a wrong value is reported with or without a port";
    EXPECT_TRUE(modem->ReceivedFrames().empty());
    EXPECT_FALSE(Kernel->Busy);
}

// ---- Texts from the device ----------------------------------------------------------------------

TEST_F(ParamsTest, ParamAboutTextWithMarkupIsShownAsReceived)
{
    // Bold tags and entities would change the text's rendered size if the label treated them as
    // markup.
    const QString about = "Modem <b>v2</b> &lt;RS-485&gt;";
    modem->SetAboutText(about.toStdString());

    Click("ReadBtn");

    ASSERT_EQ(Status(1), "Reading done");
    auto *label = Find<QLabel>("LM_lb_about");
    EXPECT_EQ(label->text(), about);
    // Shown as the characters received, it takes the room of the same text in a plain label.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(label->font());
    plain.setText(about);
    // Equal size hints show the label lays the text out as plain characters.
    EXPECT_EQ(label->sizeHint(), plain.sizeHint()) << "the text was rendered as markup";
}

} // namespace
