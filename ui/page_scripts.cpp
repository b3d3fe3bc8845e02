#include <QCheckBox>
#include <QHeaderView>
#include <QTableWidget>

#include "ui/munit.h"
#include "ui_munit.h"

namespace {

constexpr int kScriptRows = 8;
constexpr int kScriptRowHeight = 26;
constexpr int kColumnWidths[] = {40, 80, 90, 80, 80, 80, 80, 350};

} // namespace

// One check box per script row in column 0; the write finds it again through that cell.
void TmForm::CreateScriptRowChecks()
{
    QTableWidget *grid = ui->LM_ScriptsGrid;
    grid->setRowCount(kScriptRows);
    grid->verticalHeader()->setDefaultSectionSize(kScriptRowHeight);
    for (int column = 0; column < grid->columnCount(); ++column)
        grid->setColumnWidth(column, kColumnWidths[column]);
    for (int row = 0; row < kScriptRows; ++row) {
        auto *check = new QCheckBox(QString::number(row + 1), grid);
        check->setObjectName("ScriptRowCheck" + QString::number(row + 1));
        check->setContentsMargins(3, 0, 0, 0);
        check->setFont(grid->font());
        grid->setCellWidget(row, 0, check);
    }
}
