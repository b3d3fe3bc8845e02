/*
 * Tests the Scripts page: reading the eight stored script rows into its grid, writing the ticked
 * rows with checks on each cell, the grid's layout and cell editors, and the Modbus CRC
 * calculator. ScriptsPageTest starts from a form whose port is open to a modem emulator and clears
 * the emulator's log, so each test sees only its own frames. Row n is stored as item 206 + n - 1,
 * 64 bytes each. Writes are checked by decoding the write frames the emulator received.
 * ScriptsGridTest builds the form without a port, since layout, editing and the CRC need none.
 */
#include <QAbstractItemView>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include <array>
#include <map>
#include <vector>

#include "link/kernelunit_v2.h"
#include "link/protocol.h"
#include "tests/ui/connectedfixture.h"

namespace {

// Row 1 is item 206, so row 5 is 210 and row 8 is 213.
constexpr uint8_t kFirstScriptItem = 206;

// The 64 bytes of one script row as the modem stores them.
bytes ScriptRowBytes(uint16_t period, uint8_t timeout, uint8_t length, uint8_t offset, uint8_t subLen,
                     uint8_t marker, const bytes &payload)
{
    bytes row{static_cast<uint8_t>(period), static_cast<uint8_t>(period >> 8), timeout, length, offset, subLen, marker};
    row.insert(row.end(), payload.begin(), payload.end());
    // Also cuts off any payload bytes beyond 57.
    row.resize(64, 0);
    return row;
}

bytes Sequence(size_t count, uint8_t first = 0)
{
    // Counting up from first and wrapping modulo 256; for example, count 3 with first 0xFE gives
    // FE FF 00.
    bytes data(count);
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(first + i);
    return data;
}

QString HexList(const bytes &data)
{
    QStringList parts;
    // Two upper-case digits per byte, joined by single spaces, as the grid shows payloads: {0x0A,
    // 0xFF} becomes "0A FF".
    for (uint8_t b : data) parts << QStringLiteral("%1").arg(b, 2, 16, QChar('0')).toUpper();
    return parts.join(' ');
}

// What the device was asked to write: item -> data of every write request it received.
std::map<uint8_t, bytes> WrittenItems(const emu::ModemEmulator &modem)
{
    std::map<uint8_t, bytes> written;
    for (const bytes &frame : modem.ReceivedFrames()) {
        // address, function, C0, command, length, item, count, data..., sum, CRC low, CRC high
        if (frame.size() < 10 || frame[3] != kWriteCommand) continue;
        // Data runs from index 7 up to the last three bytes (sum and CRC), so 10 bytes is the
        // shortest frame. A later write to the same item overwrites the earlier one.
        written[frame[5]] = bytes(frame.begin() + 7, frame.end() - 3);
    }
    return written;
}

// Texts of one grid row, columns 1 to 7.
using RowCells = std::array<QString, 7>;

const RowCells kValidRow2 = {"10", "100", "6", "3", "2", "1", "01 03 00 00 00 01"};
const RowCells kValidRow5 = {"$1234", "5", "8", "0", "0", "255", "11-03-00-6B"};
// Row 2's cells as written: period 10 becomes 0A 00 (low byte first), then 100, 6, 3, 2 and 1,
// then the six payload bytes. Only the typed payload is sent, with no padding to 64.
const bytes kValidRow2Bytes = {0x0A, 0x00, 0x64, 0x06, 0x03, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
// "$1234" is read as hex and sent 34 12; the dashes in the payload are skipped. Length 8 is sent
// as typed, although the payload holds 4 bytes.
const bytes kValidRow5Bytes = {0x34, 0x12, 0x05, 0x08, 0x00, 0x00, 0xFF, 0x11, 0x03, 0x00, 0x6B};

class ScriptsPageTest : public ConnectedFormFixture {
protected:
    void SetUp() override
    {
        ConnectedFormFixture::SetUp();
        // Clears the frames sent while the fixture connected, so tests can expect an empty log.
        modem->ClearLog();
    }

    QTableWidget *Grid() { return Find<QTableWidget>("LM_ScriptsGrid"); }
    // Rows are numbered as the check boxes show them, 1 to 8.
    QString Cell(int row, int column) { return Grid()->item(row - 1, column)->text(); }
    void SetRow(int row, const RowCells &cells)
    {
        for (int column = 1; column <= 7; ++column)
            Grid()->item(row - 1, column)->setText(cells[static_cast<size_t>(column - 1)]);
    }
    // The check boxes are named ScriptRowCheck1 to ScriptRowCheck8, matching the row numbers.
    void TickRow(int row) { Find<QCheckBox>("ScriptRowCheck" + QString::number(row))->setChecked(true); }
};

TEST_F(ScriptsPageTest, ReadFillsTheGridFromTheDevice)
{
    // Row 1 has length 0, so its two payload bytes must not be shown: the shown payload is limited
    // by the length field.
    modem->SetItem(kFirstScriptItem + 0, ScriptRowBytes(1, 2, 0, 4, 5, 6, {0xAA, 0xBB}));
    // Length 3 shows "01 03 0A" and drops the fourth byte.
    modem->SetItem(kFirstScriptItem + 1, ScriptRowBytes(4660, 200, 3, 1, 2, 255, {0x01, 0x03, 0x0A, 0xFF}));
    // Length 60 exceeds the 57-byte field, so only 57 bytes are shown.
    modem->SetItem(kFirstScriptItem + 2, ScriptRowBytes(65535, 0, 60, 0, 0, 0, Sequence(57, 0x80)));
    // Rows 5 to 7 get no item except row 8; row 4 is expected to read back as all zeros.
    modem->SetItem(kFirstScriptItem + 7, ScriptRowBytes(300, 9, 1, 0, 0, 7, {0x5A}));

    Click("LM_Read_Scripts");

    EXPECT_EQ(Status(1), "Reading done");
    const std::vector<std::pair<int, QStringList>> expected = {
        {1, {"1", "2", "0", "4", "5", "6", ""}},
        {2, {"4660", "200", "3", "1", "2", "255", "01 03 0A"}},
        {3, {"65535", "0", "60", "0", "0", "0", HexList(Sequence(57, 0x80))}}, // the field holds 57
        {4, {"0", "0", "0", "0", "0", "0", ""}},
        {8, {"300", "9", "1", "0", "0", "7", "5A"}},
    };
    for (const auto &[row, texts] : expected)
        for (int column = 1; column <= 7; ++column)
            EXPECT_EQ(Cell(row, column), texts[column - 1]) << "row " << row << " column " << column;
    EXPECT_FALSE(Kernel->Busy);
}

TEST_F(ScriptsPageTest, FailedReadShowsTheReasonAndKeepsTheGrid)
{
    for (int row = 1; row <= 8; ++row) SetRow(row, {"1", "2", "3", "4", "5", "6", "07"});
    emu::Fault shortRow;
    shortRow.kind = emu::Fault::ShortPayload;
    // The fourth read (zero-based row 3) comes back short; the message gives that zero-based
    // index.
    shortRow.skip = 3; // rows 0 to 2 answer normally
    shortRow.count = 1;
    modem->SetFault(shortRow);

    Click("LM_Read_Scripts");

    EXPECT_EQ(Status(1), "Received data_size error #SCRIPTS[3]!");
    // Rows 1 to 3 were read without fault yet keep their old text, so the grid is filled only when
    // all eight rows arrive.
    for (int row = 1; row <= 8; ++row)
        for (int column = 1; column <= 7; ++column)
            EXPECT_EQ(Cell(row, column), (QStringList{"1", "2", "3", "4", "5", "6", "07"}[column - 1]));
    EXPECT_FALSE(Kernel->Busy);
}

// A busy kernel makes Read do nothing: no frame is sent, the status keeps the connection text and
// the grid stays empty.
TEST_F(ScriptsPageTest, ReadWhileBusyDoesNothing)
{
    Kernel->SetBusy(true);
    Click("LM_Read_Scripts");
    EXPECT_TRUE(modem->ReceivedFrames().empty());
    EXPECT_EQ(Status(1), "Port (device) opened");
    EXPECT_EQ(Cell(1, 1), "");
    // Clears the busy flag this test set.
    Kernel->SetBusy(false);
}

// One write case: a name for the test suffix, the rows to tick with their cells, the expected
// status text, and the item-to-data map the emulator must receive.
struct WriteCase {
    const char *name;
    std::vector<std::pair<int, RowCells>> rows; // ticked rows and their cells
    QString message;
    std::map<uint8_t, bytes> written;
};

class ScriptsWriteTest : public ScriptsPageTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ScriptsWriteTest, WritesTickedRowsAndReports)
{
    // Rows that are filled but not ticked must stay unsent.
    for (int row = 1; row <= 8; ++row) SetRow(row, kValidRow2);
    for (const auto &[row, cells] : GetParam().rows) {
        SetRow(row, cells);
        TickRow(row);
    }

    Click("LM_Write_Scripts1");

    EXPECT_EQ(Status(1), GetParam().message);
    // The exact map proves that only ticked, valid rows were sent: every unticked row holds valid
    // data too.
    EXPECT_EQ(WrittenItems(*modem), GetParam().written);
    EXPECT_FALSE(Kernel->Busy);
}

// Each written row adds "Rows Done: [r]" and each bad row "Errors Cells: [row x column]" for its
// first bad cell only. "No Data for writing!" ends the text when no row is valid. Bytes stop at
// 255, the period at 65535, and signs and empty payloads are refused. In SeparatorsIgnored, $FF is
// read as 255, %11 as 3, &17 as 15 and x10 as 16, and the leading space and colon are skipped.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptsWriteTest,
    ::testing::Values(
        WriteCase{"TwoValidRows",
                  {{2, kValidRow2}, {5, kValidRow5}},
                  "Rows Done: [2][5] ",
                  {{207, kValidRow2Bytes}, {210, kValidRow5Bytes}}},
        WriteCase{"BadPayloadBesideAValidRow",
                  {{1, {"1", "1", "1", "1", "1", "1", "abc"}}, {3, kValidRow2}},
                  "Rows Done: [3] Errors Cells: [1x7]  ",
                  {{208, kValidRow2Bytes}}},
        WriteCase{"NothingTicked", {}, "No Data for writing! ", {}},
        WriteCase{"ByteFieldTooBig",
                  {{4, {"1", "1", "300", "1", "1", "1", "01"}}},
                  "Errors Cells: [4x3]  No Data for writing! ",
                  {}},
        WriteCase{"PeriodTooBig",
                  {{1, {"65536", "1", "1", "1", "1", "1", "01"}}},
                  "Errors Cells: [1x1]  No Data for writing! ",
                  {}},
        WriteCase{"NegativeValue",
                  {{6, {"1", "1", "1", "1", "1", "-1", "01"}}},
                  "Errors Cells: [6x6]  No Data for writing! ",
                  {}},
        WriteCase{"FirstFailingCellOnly",
                  {{2, {"x", "y", "1", "1", "1", "1", "zz"}}},
                  "Errors Cells: [2x1]  No Data for writing! ",
                  {}},
        WriteCase{"PayloadAsTypedLengthAsTyped",
                  {{1, {"10", "100", "3", "0", "0", "0", "01 02 0A"}}},
                  "Rows Done: [1] ",
                  {{206, {0x0A, 0x00, 0x64, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x0A}}}},
        WriteCase{"SeparatorsIgnored",
                  {{8, {"65535", "$FF", "%11", "&17", "x10", " 7", "01:03"}}},
                  "Rows Done: [8] ",
                  {{213, {0xFF, 0xFF, 0xFF, 0x03, 0x0F, 0x10, 0x07, 0x01, 0x03}}}},
        WriteCase{"EmptyPayloadIsAnError",
                  {{1, {"0", "0", "0", "0", "0", "0", ""}}},
                  "Errors Cells: [1x7]  No Data for writing! ",
                  {}},
        WriteCase{"FullPayload",
                  {{1, {"1", "2", "57", "4", "5", "6", HexList(Sequence(57))}}},
                  "Rows Done: [1] ",
                  {{206, [] {
                        // Length 57 is 0x39, and a payload that fills the whole field is accepted;
                        // 58 bytes are refused in the next case.
                        bytes row{0x01, 0x00, 0x02, 0x39, 0x04, 0x05, 0x06};
                        const bytes payload = Sequence(57);
                        // Seven header bytes plus 57 payload bytes make exactly the 64-byte row.
                        row.insert(row.end(), payload.begin(), payload.end());
                        return row;
                    }()}}},
        WriteCase{"PayloadBeyondTheField",
                  {{1, {"1", "2", "58", "4", "5", "6", HexList(Sequence(58))}}},
                  "Errors Cells: [1x7]  No Data for writing! ",
                  {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptsPageTest, RefusedRowStopsTheWriteAndEndsTheMessage)
{
    SetRow(2, kValidRow2);
    SetRow(5, kValidRow5);
    SetRow(7, kValidRow2);
    for (int row : {2, 5, 7}) TickRow(row);
    emu::Fault refuse;
    refuse.kind = emu::Fault::DeviceError;
    refuse.value = -9;
    // Lets the first write pass and refuses only the second, row 5's.
    refuse.skip = 1; // row 2 goes through
    refuse.count = 1;
    modem->SetFault(refuse);

    Click("LM_Write_Scripts1");

    // The device's error text ends the message, and writing stops at the first refusal.
    EXPECT_EQ(Status(1), "Rows Done: [2] Writing Error [5]Bad address");
    // Row 5 was asked for and refused; row 7 was never tried.
    EXPECT_EQ(WrittenItems(*modem), (std::map<uint8_t, bytes>{{207, kValidRow2Bytes}, {210, kValidRow5Bytes}}));
    EXPECT_FALSE(Kernel->Busy);
}

TEST_F(ScriptsPageTest, OnlyRowRefused)
{
    SetRow(1, kValidRow2);
    TickRow(1);
    emu::Fault refuse;
    refuse.kind = emu::Fault::DeviceError;
    refuse.value = -9;
    modem->SetFault(refuse);

    Click("LM_Write_Scripts1");

    // With no row completed, the no-data text comes first, followed by the refusal.
    EXPECT_EQ(Status(1), "No Data for writing! Writing Error [1]Bad address");
}

TEST_F(ScriptsPageTest, WriteWithThePortClosedDoesNothing)
{
    SetRow(1, kValidRow2);
    TickRow(1);
    Click("ClosePortBtn");
    Click("LM_Write_Scripts1");
    // The status still shows the close message, and no frame reaches the modem.
    EXPECT_EQ(Status(1), "Port(device) closed");
    EXPECT_TRUE(modem->ReceivedFrames().empty());
}

class ScriptsGridTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        CreateForm();
    }
    QTableWidget *Grid() { return Find<QTableWidget>("LM_ScriptsGrid"); }
    // Opens the editor of a cell as the user would and types into it; the editor or null.
    QLineEdit *TypeIntoCell(int row, int column, const QString &keys)
    {
        QTableWidget *grid = Grid();
        grid->setCurrentCell(row, column);
        // Opens the editor the way a user would; a cell that cannot be edited leaves no QLineEdit
        // under the viewport, so null is returned.
        grid->editItem(grid->item(row, column));
        auto *editor = grid->viewport()->findChild<QLineEdit *>();
        if (editor) QTest::keyClicks(editor, keys);
        return editor;
    }
};

TEST_F(ScriptsGridTest, HasTheTitleRowEightScriptRowsAndFixedSizes)
{
    QTableWidget *grid = Grid();
    // Column 0 holds the row check boxes under the "#" title; columns 1 to 7 hold the script
    // fields.
    ASSERT_EQ(grid->columnCount(), 8);
    ASSERT_EQ(grid->rowCount(), 8);
    const QStringList titles = {"#",         "Period,s",  "TimeOut,ms", "Length,bt",
                                "Offset,bt", "SubLen,bt", "Marker,bt",  "Payload (hex: FF FF FF ..)"};
    const int widths[] = {40, 80, 90, 80, 80, 80, 80, 350};
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(grid->horizontalHeaderItem(column)->text(), titles[column]);
        EXPECT_EQ(grid->columnWidth(column), widths[column]);
    }
    EXPECT_EQ(grid->horizontalHeader()->height(), 26);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(grid->rowHeight(row), 26);
        auto *check = qobject_cast<QCheckBox *>(grid->cellWidget(row, 0));
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), QString::number(row + 1));
        EXPECT_FALSE(check->isChecked());
    }
    // With both scroll bars off, every column must fit, which the next test checks.
    EXPECT_EQ(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// With no scroll bars, every column must be whole inside the grid, and the grid inside its group.
TEST_F(ScriptsGridTest, EveryColumnIsWhollyShown)
{
    QTableWidget *grid = Grid();
    // Lets the pending layout run so positions and sizes are final.
    QCoreApplication::processEvents();
    const int payloadRight = grid->columnViewportPosition(7) + grid->columnWidth(7);
    // The column widths before the payload add up to 530 (40 + 80 + 90 + 80 + 80 + 80 + 80);
    // adding 350 gives 880.
    EXPECT_EQ(payloadRight, 880);
    EXPECT_GE(grid->viewport()->width(), payloadRight);
    EXPECT_GE(grid->viewport()->height(), 8 * 26);
    const QWidget *group = grid->parentWidget();
    EXPECT_TRUE(group->contentsRect().contains(grid->geometry())) << "the grid leaves its group";
}

// Each row's check box: 20 wide, 3 from the grid's left edge and 3 below the top of its row,
// the title row being row 0.
TEST_F(ScriptsGridTest, RowChecksSitInTheCornerOfTheirRow)
{
    QTableWidget *grid = Grid();
    QCoreApplication::processEvents();
    // Positions are measured from inside the grid's frame, so the frame width is taken off.
    const QPoint clientOrigin(grid->frameWidth(), grid->frameWidth());
    for (int row = 0; row < 8; ++row) {
        auto *check = qobject_cast<QCheckBox *>(grid->cellWidget(row, 0));
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->width(), 20) << "row " << row + 1;
        // The 26-pixel title row comes first, so row 0's box sits at y 29 and row 7's at y 211.
        EXPECT_EQ(check->mapTo(grid, QPoint(0, 0)) - clientOrigin, QPoint(3, (row + 1) * 26 + 3)) << "row " << row + 1;
        EXPECT_LE(check->height(), 26 - 3) << "row " << row + 1;
    }
}

struct MaskCase {
    const char *name;
    int column;
    QString typed;
    QString kept;
    // The text the editor reports while typing differs from the text it keeps.
    QString shown; // by the editor while typing: "*" where nothing is typed yet
};

class ScriptsEditMaskTest : public ScriptsGridTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(ScriptsEditMaskTest, EditorKeepsWhatTheColumnAllows)
{
    // Uses the third grid row; typed characters the mask does not allow are dropped.
    QLineEdit *editor = TypeIntoCell(2, GetParam().column, GetParam().typed);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->displayText(), GetParam().shown);
    EXPECT_EQ(editor->text(), GetParam().kept);
    // Return ends editing, and the value that was kept must reach the cell.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits through a queued call
    EXPECT_EQ(Grid()->item(2, GetParam().column)->text(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptsEditMaskTest,
                         ::testing::Values(MaskCase{"PeriodFiveDigits", 1, "12a3456", "12345", "12345"},
                                           MaskCase{"PeriodTwoDigits", 1, "12", "12", "12***"},
                                           MaskCase{"PeriodNothingTyped", 1, "", "", "*****"},
                                           MaskCase{"TimeoutThreeDigits", 2, "9x8765", "987", "987"},
                                           MaskCase{"LengthOneDigit", 3, "7", "7", "7**"},
                                           MaskCase{"MarkerNoSign", 6, "-+25", "25", "25*"},
                                           MaskCase{"PayloadFreeText", 7, "AB cd!$x", "AB cd!$x", "AB cd!$x"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptsGridTest, CheckColumnIsNotEditable)
{
    // TypeIntoCell also makes (0, 0) current, so the triggers read next belong to the check
    // column.
    EXPECT_EQ(TypeIntoCell(0, 0, "12"), nullptr);
    EXPECT_EQ(Grid()->editTriggers().toInt(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(Grid()->item(0, 0)->text(), "");
    Grid()->setCurrentCell(0, 3);
    // The edit triggers follow the current cell: none in the check column, some in a field column.
    EXPECT_NE(Grid()->editTriggers().toInt(), QAbstractItemView::NoEditTriggers);
}

struct CrcCase {
    const char *name;
    QString data;
    // An empty crc means the input must be refused.
    QString crc; // empty: the input is refused
};

class ScriptsCrcTest : public ScriptsGridTest, public ::testing::WithParamInterface<CrcCase> {};

// The calculator needs no port.
TEST_P(ScriptsCrcTest, ShowsTheCrcBytesInFrameOrder)
{
    auto *output = Find<QLineEdit>("LM_Edit_ModbusData_CRC");
    // "old" marks the output, so a refused input can be seen to leave it untouched.
    output->setText("old");
    Find<QLineEdit>("LM_Edit_ModbusData")->setText(GetParam().data);

    Click("LM_btn_CalcCRC16");

    if (GetParam().crc.isEmpty()) {
        EXPECT_EQ(Status(1), "Error MODBUS data");
        EXPECT_EQ(output->text(), "old");
    } else {
        EXPECT_EQ(output->text(), GetParam().crc);
        // A successful calculation clears the status line.
        EXPECT_EQ(Status(1), "");
    }
}

// Separators are skipped. Input of separators only gives no bytes, and the CRC of no bytes is the
// start value FF FF, but an empty field is refused. An odd number of digits or a non-hex digit is
// refused too.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptsCrcTest,
                         ::testing::Values(CrcCase{"ReadHoldingRegister", "01 03 00 00 00 01", "84 0A"},
                                           CrcCase{"PublishedExample", "11 03 00 6B 00 03", "76 87"},
                                           CrcCase{"WithSeparators", "11:03;00-6B.00,03", "76 87"},
                                           CrcCase{"SeparatorsOnly", "  ", "FF FF"},
                                           CrcCase{"OneCharacter", "1", ""},
                                           CrcCase{"Empty", "", ""},
                                           CrcCase{"OddDigits", "01 030", ""},
                                           CrcCase{"NotHex", "01 0G", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
