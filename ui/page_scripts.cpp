/*
 * Fills the script grid from the modem's stored script rows and writes chosen rows back. Each grid
 * row stands for one script. Column 0 holds a check box that picks the row for writing, columns 1
 * to 6 hold numeric fields and column 7 holds the payload as hex text. The delegate gives cell
 * editors a per-column input mask and places the check boxes. SetupScriptsPage must create the
 * cells before reads fill them, and CreateScriptRowChecks adds the check boxes the write looks
 * for. Writes parse each checked row, send it as its own item and report cells and rows in panel
 * 1.
 */
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <string>

#include "device/modemaccess.h"
#include "device/modemdata.h"
#include "device/scriptrow.h"
#include "link/kernelunit_v2.h"
#include "link/protocol.h"
#include "ui/munit.h"
#include "ui/pagesupport.h"
#include "ui_munit.h"

namespace {

// Rows and the header share this height.
constexpr int kScriptRowHeight = 26;
constexpr int kRowCheckInset = 3; // from the left edge and the top of the row
constexpr int kRowCheckWidth = 20;
// There is one width per grid column. CreateScriptRowChecks reads one entry per grid column, so
// the grid must have at most eight.
constexpr int kColumnWidths[] = {40, 80, 90, 80, 80, 80, 80, 350};
constexpr int kCheckColumn = 0;
constexpr int kPeriodColumn = 1;
constexpr int kPayloadColumn = 7;
constexpr int kScriptColumns = 8;
// Typing starts an edit. These triggers are kept here so LM_ScriptsGridSelectCell can restore
// them.
constexpr auto kScriptEditTriggers = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed;

// Cell editors of the script grid: a line edit held to the column's mask, none for column 0,
// whose row check boxes sit small in the corner of their cell instead of filling it.
class ScriptsGridEditMaskDelegate : public QStyledItemDelegate {
public:
    using EditMask = QString (*)(int column, int row);

    // editMask is called with the column first, then the row.
    ScriptsGridEditMaskDelegate(EditMask editMask, QObject *parent)
        : QStyledItemDelegate(parent), editMask(editMask)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // A null editor keeps column 0 cells from being edited even when a trigger fires.
        if (index.column() == kCheckColumn) return nullptr;
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        const QString mask = editMask(index.column(), index.row());
        // A mask is set only on line editors and only when the column has one, so the payload
        // stays free text.
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && !mask.isEmpty()) line->setInputMask(mask);
        return editor;
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        if (index.column() != kCheckColumn) return QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        // The column-0 widget sits 3 px from the cell's left and top and is 20 px wide. In a 26 px
        // row its height is the smaller of its size hint and 23 px.
        const int height = std::min(editor->sizeHint().height(), option.rect.height() - kRowCheckInset);
        editor->setGeometry(option.rect.x() + kRowCheckInset, option.rect.y() + kRowCheckInset, kRowCheckWidth, height);
    }

private:
    EditMask editMask;
};

} // namespace

void TmForm::SetupScriptsPage()
{
    QTableWidget *grid = ui->LM_ScriptsGrid;
    // The row count is fixed to the number of stored scripts.
    grid->setRowCount(static_cast<int>(kScriptRows));
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(kScriptRowHeight);
    grid->horizontalHeader()->setFixedHeight(kScriptRowHeight); // the title row is a row like the others
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->setEditTriggers(kScriptEditTriggers);
    // The mask function is passed as a plain function pointer, so LM_ScriptsGridGetEditMask takes
    // no object.
    grid->setItemDelegate(new ScriptsGridEditMaskDelegate(&TmForm::LM_ScriptsGridGetEditMask, grid));
    // Every cell gets an item, so later item() calls on the grid find one. Column 0 items are made
    // read-only.
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < kScriptColumns; ++column) {
            auto *cell = new QTableWidgetItem;
            if (column == kCheckColumn) cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            grid->setItem(row, column, cell);
        }

    // currentCellChanged passes the row first, while the handler takes the column first.
    connect(grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { LM_ScriptsGridSelectCell(column, row); });
    connect(ui->LM_Read_Scripts, &QPushButton::clicked, this, &TmForm::LM_Read_ScriptsClick);
    connect(ui->LM_Write_Scripts1, &QPushButton::clicked, this, &TmForm::LM_Write_ScriptsClick);
    connect(ui->LM_btn_CalcCRC16, &QPushButton::clicked, this, &TmForm::LM_btn_CalcCRC16Click);
}

// One check box per script row in column 0; the write finds it again through that cell.
void TmForm::CreateScriptRowChecks()
{
    QTableWidget *grid = ui->LM_ScriptsGrid;
    for (int column = 0; column < grid->columnCount(); ++column)
        grid->setColumnWidth(column, kColumnWidths[column]);
    for (int row = 0; row < grid->rowCount(); ++row) {
        // The label is 1-based, so row 0 shows "1".
        auto *check = new QCheckBox(QString::number(row + 1), grid);
        check->setObjectName("ScriptRowCheck" + QString::number(row + 1));
        check->setFont(grid->font());
        grid->setCellWidget(row, kCheckColumn, check);
    }
}

// The input mask of a cell editor: up to five digits for the period, three for the byte
// fields, each position "*" until typed; nothing for the check boxes and the free payload text.
QString TmForm::LM_ScriptsGridGetEditMask(int column, int /*row*/)
{
    // A '0' in a Qt input mask allows a digit without requiring one, and ";*" shows untyped
    // positions as "*".
    if (column == kPeriodColumn) return QStringLiteral("00000;*");
    if (column > kPeriodColumn && column < kPayloadColumn) return QStringLiteral("000;*");
    return {};
}

// Column 0 holds the check boxes, so selecting there must not start a cell editor.
void TmForm::LM_ScriptsGridSelectCell(int column, int /*row*/)
{
    // Triggers are switched on every cell change, so moving out of column 0 restores editing.
    ui->LM_ScriptsGrid->setEditTriggers(column == kCheckColumn ? QAbstractItemView::NoEditTriggers
                                                               : kScriptEditTriggers);
}

void TmForm::LM_Read_ScriptsClick()
{
    if (!LinkReady()) return;
    BusyGuard busy;
    try {
        // ReadScripts fills ModemData, and ShowScriptRows then copies from it.
        ReadScripts();
        ShowScriptRows();
        ShowStatus(QStringLiteral("Reading done"), 1);
    } catch (const TModemError &) {
        ShowStatus(LastErrorText(), 1);
    }
}

void TmForm::ShowScriptRows()
{
    QTableWidget *grid = ui->LM_ScriptsGrid;
    for (size_t r = 0; r < kScriptRows; ++r) {
        // Columns 1 to 6 take fields 0 to 5, and the payload column takes the payload bytes.
        const ScriptRow script = ScriptRowOf(ModemData.Eeprom.Scripts[r]);
        const int row = static_cast<int>(r);
        for (int column = kPeriodColumn; column < kPayloadColumn; ++column)
            grid->item(row, column)->setText(QString::number(script.fields[column - kPeriodColumn]));
        grid->item(row, kPayloadColumn)->setText(HexText(script.payload));
    }
}

void TmForm::LM_Write_ScriptsClick()
{
    QString errorCells, doneRows, writeError;
    if (!LinkReady()) return;
    BusyGuard busy;

    QTableWidget *grid = ui->LM_ScriptsGrid;
    for (int row = 0; row < static_cast<int>(kScriptRows); ++row) {
        const auto *check = qobject_cast<QCheckBox *>(grid->cellWidget(row, kCheckColumn));
        // Rows without a checked box are neither parsed nor reported.
        if (!check || !check->isChecked()) continue;

        bytes script;
        // 0 can mean "no failure" because column 0 is never parsed.
        int failedColumn = 0;
        for (int column = kPeriodColumn; column <= kPayloadColumn; ++column) {
            bytes cell;
            // The payload field holds 57 bytes; more would not fit the 64-byte row.
            if (!ParseScriptCell(grid->item(row, column)->text().toStdString(), column, cell)
                || (column == kPayloadColumn && cell.size() > kScriptPayloadBytes)) {
                failedColumn = column;
                break;
            }
            script.insert(script.end(), cell.begin(), cell.end());
        }
        if (failedColumn) {
            // For example, row index 2 failing in the period column adds "[3x1] ": the row is
            // 1-based and the column is the grid index.
            errorCells += QStringLiteral("[%1x%2] ").arg(row + 1).arg(failedColumn);
            continue;
        }
        try {
            // Each row is its own item, so row 0 goes to kItemScripts.
            WriteItem(static_cast<uint16_t>(kItemScripts + row), script);
            doneRows += QStringLiteral("[%1]").arg(row + 1);
        } catch (const TModemError &) {
            writeError = QStringLiteral("Writing Error [%1]").arg(row + 1) + LastErrorText();
            // The first write failure ends the loop; checked rows after it are neither written nor
            // listed.
            break;
        }
    }

    if (!errorCells.isEmpty()) errorCells = "Errors Cells: " + errorCells + " ";
    if (!doneRows.isEmpty()) doneRows = "Rows Done: " + doneRows + " ";
    else errorCells += QStringLiteral("No Data for writing! ");
    // Done rows come first, then cell errors, then the write error.
    ShowStatus(doneRows + errorCells + writeError, 1);
}

void TmForm::LM_btn_CalcCRC16Click()
{
    bytes data;
    // The data is parsed with the payload column's rules, but without the 57-byte limit the grid
    // applies.
    if (!ParseScriptCell(ui->LM_Edit_ModbusData->text().toStdString(), kPayloadColumn, data)) {
        ShowStatus(QStringLiteral("Error MODBUS data"), 1);
        return;
    }
    const uint16_t crc = Crc16Modbus(data);
    // Low byte first, as a MODBUS RTU frame carries it.
    ui->LM_Edit_ModbusData_CRC->setText(HexText({static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)}));
}
