/*
 * Reads the modem's parameters into the Parameters page and writes single parameters back from it.
 * kParameterEdits ties each text edit to its item, so the same table serves both showing stored
 * values and parsing typed ones. Every write button carries a Tag. ParseParameter turns the widget
 * behind that Tag into an item and encoded bytes. WriteParameter sends them once the link is ready
 * and the MODBUS address in the SRAM edit has been checked. Reads fill ModemData and then copy it
 * into the widgets; reads and writes run under BusyGuard and report in status panel 1.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <initializer_list>

#include "device/integerrule.h"
#include "device/modemaccess.h"
#include "device/modemcommand.h"
#include "device/modemdata.h"
#include "device/parameters.h"
#include "device/parameterwrite.h"
#include "device/valuerule.h"
#include "link/kernelunit_v2.h"
#include "ui/munit.h"
#include "ui/pagesupport.h"
#include "ui/radiogroup.h"
#include "ui_munit.h"

namespace {

// The boot-mode button's Tag.
constexpr uint16_t kTagBootMode = 0xFF48;

// The restart and boot-mode buttons write no parameter but a command into the command item.
bool CommandWrite(ModemCommand command, uint16_t &item, bytes &data)
{
    // This always succeeds, so a command Tag is never reported as a wrong parameter.
    item = kItemCommand;
    data = ModemCommandData(command);
    return true;
}

// The edits that show a parameter as text and give the text its Tag's write takes.
struct ParameterEdit {
    // A pointer to member keeps the table constexpr; it is resolved against whichever Ui object is
    // passed in.
    QLineEdit *Ui::TmForm::*edit;
    uint16_t item;
};

// Both ShowItems and ParseParameter look edits up here, so an item missing from this table has no
// edit.
constexpr ParameterEdit kParameterEdits[] = {
    {&Ui::TmForm::LM_lbe_tx_duty, kItemTxInterval},   {&Ui::TmForm::LM_lbe_net_id, kItemNetId},
    {&Ui::TmForm::LM_lbe_dev_addr, kItemDevAdr},      {&Ui::TmForm::LM_lbe_DevEui, kItemDevEui},
    {&Ui::TmForm::LM_lbe_JoinEui, kItemJoinEui},      {&Ui::TmForm::lb_LM_lbe_Pin, kItemPin},
    {&Ui::TmForm::LM_lbe_APP_KEY, kItemAppKey},       {&Ui::TmForm::LM_lbe_NWK_KEY, kItemNwkKey},
    {&Ui::TmForm::LM_lbe_modbus_eeprom, kItemEepromModbusAddress},
    {&Ui::TmForm::LM_lbe_checklink, kItemCheckLink},  {&Ui::TmForm::LM_lbe_test_byte, kItemTestValue},
    {&Ui::TmForm::LM_lbe_modbus_sram, kItemCurrentModbusAddress},
};

QLineEdit *EditOfItem(Ui::TmForm &ui, uint16_t item)
{
    // This is a linear search where the first match wins. A nullptr means the item has no edit,
    // and ParseParameter then looks at the other widgets.
    for (const ParameterEdit &entry : kParameterEdits)
        if (entry.item == item) return ui.*entry.edit;
    return nullptr;
}

uint32_t ItemNumber(uint16_t item)
{
    // The item must be one ParameterOfItem finds, since its result is dereferenced. The value
    // comes from the copy in ModemData, not from the device.
    return StoredNumber(StoredValue(*ParameterOfItem(item), ModemData));
}

void ShowItems(Ui::TmForm &ui, std::initializer_list<uint16_t> items)
{
    // Each listed item needs both a Parameter and an entry in kParameterEdits. The edit gets the
    // rule's text for the stored value, with " " as the separator.
    for (uint16_t item : items) {
        const Parameter &parameter = *ParameterOfItem(item);
        EditOfItem(ui, item)->setText(
            QString::fromStdString(ValueText(parameter.rule, StoredValue(parameter, ModemData), " ")));
    }
}

// A value the list has no item for shows no selection.
void SelectItem(QComboBox *list, uint32_t index)
{
    // For example, a list of 3 entries and a stored 5 gives -1. The value is unsigned, so the
    // count is compared as unsigned too.
    list->setCurrentIndex(index < static_cast<uint32_t>(list->count()) ? static_cast<int>(index) : -1);
}

void ShowLoraWanParams(Ui::TmForm &ui)
{
    ShowItems(ui, {kItemTxInterval, kItemPin, kItemNetId});
    // Activation type and device class are stored as numbers that serve directly as combo box
    // indices.
    SelectItem(ui.LM_Cmb_TypeAct, ItemNumber(kItemActivation));
    SelectItem(ui.LM_Cmb_Class, ItemNumber(kItemDevClass));
    ShowItems(ui, {kItemDevAdr, kItemDevEui, kItemJoinEui, kItemAppKey, kItemNwkKey});
}

void ShowAddParams(Ui::TmForm &ui)
{
    ShowItems(ui, {kItemCheckLink});
    // Only a stored 1 checks the box; any other number leaves it clear.
    ui.LM_check_checklinkreset->setChecked(ItemNumber(kItemCheckLinkReset) == 1);
}

// A switch value the group has no item for leaves it without a selection.
void ShowScriptSwitches(Ui::TmForm &ui)
{
    SelectRadio(ui.LM_RG_SRAM_script_enable, static_cast<int>(ItemNumber(kItemSramScripts)));
    SelectRadio(ui.LM_RG_EEPROM_script_enable, static_cast<int>(ItemNumber(kItemEepromScripts)));
}

} // namespace

void TmForm::SetupParametersPage()
{
    connect(ui->ReadBtn, &QPushButton::clicked, this, &TmForm::ReadBtnClick);
    // The buttons are told apart only by their Tag, which LM_btn_IVClick turns into the item to
    // write.
    QPushButton *const tagButtons[] = {
        ui->LM_btn_IV,          ui->LM_btn_NID,           ui->LM_btn_Act,
        ui->LM_btn_Class,       ui->LM_btn_DevAdr,        ui->LM_btn_DevEUI,
        ui->LM_btn_JoinEUI,     ui->LM_btn_pin,           ui->LM_btn_AppKey,
        ui->LM_btn_NwkKey,      ui->LM_btn_eeprom_modbus, ui->LM_btn_CL,
        ui->LM_btn_CLR,         ui->LM_btn_sram_sriptssw, ui->LM_btn_eeprom_sriptssw,
        ui->LM_btn_resetdevice, ui->LM_btn_bootmode,
    };
    // The lambda captures the button and passes it on as the sender.
    for (QPushButton *button : tagButtons)
        connect(button, &QPushButton::clicked, this, [this, button] { LM_btn_IVClick(button); });
}

void TmForm::ReadBtnClick()
{
    ReadParameters();
}

void TmForm::LM_btn_IVClick(QObject *sender)
{
    // The Tag is cut to 16 bits; kTagBootMode is such a value, with no parameter of its own.
    WriteParameter(static_cast<uint16_t>(Tag(sender)));
}

void TmForm::ReadParameters()
{
    if (!LinkReady() || !CheckModbusAddress()) return;
    BusyGuard busy;
    // Each read fills ModemData and the show after it copies the values. A TModemError stops the
    // sequence, so fields shown before the failing read are new and the rest keep old values.
    try {
        ui->LM_lb_about->setText(QString::fromStdString(ReadAboutText()));
        ReadLoraWanParams();
        ShowLoraWanParams(*ui);
        ReadSramEepromBlocks();
        ShowItems(*ui, {kItemCurrentModbusAddress, kItemEepromModbusAddress});
        ReadAddParams();
        ShowAddParams(*ui);
        ShowScriptSwitches(*ui);
        ReadBack(kItemTestValue);
        ShowItems(*ui, {kItemTestValue});
        ShowStatus(QStringLiteral("Reading done"), 1);
    } catch (const TModemError &) {
        ShowStatus(LastErrorText(), 1);
    }
}

bool TmForm::ParseParameter(uint16_t tag, uint16_t &item, bytes &data)
{
    // Selections and check states go through the same rules as typed text; -1 is "nothing selected".
    const auto index = [](int i) { return QString::number(i); };
    QString text;
    // The current MODBUS address edit sets the link's address, not a value to write, so that tag
    // skips the edit path.
    if (QLineEdit *edit = EditOfItem(*ui, tag); edit && tag != kItemCurrentModbusAddress) {
        text = edit->text();
    } else {
        switch (tag) {
        case kItemSramScripts: text = index(RadioIndex(ui->LM_RG_SRAM_script_enable)); break;
        case kItemActivation: text = index(ui->LM_Cmb_TypeAct->currentIndex()); break;
        case kItemDevClass: text = index(ui->LM_Cmb_Class->currentIndex()); break;
        case kItemEepromScripts: text = index(RadioIndex(ui->LM_RG_EEPROM_script_enable)); break;
        case kItemCheckLinkReset: text = index(ui->LM_check_checklinkreset->isChecked() ? 1 : 0); break;
        case kItemCommand: return CommandWrite(ModemCommand::Restart, item, data);
        case kTagBootMode: return CommandWrite(ModemCommand::BootMode, item, data);
        default: return false;
        }
    }
    const Parameter *parameter = ParameterOfItem(tag);
    // This fails for a tag with no Parameter or for text the rule rejects; item is set only on
    // success.
    if (!parameter || !EncodeValue(parameter->rule, text.toStdString(), data)) return false;
    item = tag;
    return true;
}

bool TmForm::CheckModbusAddress()
{
    if (!Kernel) return false;
    const QString text = ui->LM_lbe_modbus_sram->text();
    // Unchanged text needs no work. Otherwise, text such as "12" with the kernel at 5 is parsed,
    // checked against 0..255 and becomes the kernel's address before any request.
    if (text == QString::number(Kernel->ModbusAddress)) return true;
    int32_t address = 0;
    if (ParseInteger(text.toStdString(), address) && address >= 0 && address <= 255) {
        Kernel->SetModbusAddress(static_cast<uint8_t>(address));
        return true;
    }
    ShowStatus(QStringLiteral("Incorrect MODBUS adress!"), 1);
    return false;
}

bool TmForm::WriteParameter(uint16_t tag)
{
    uint16_t item = 0;
    bytes data;
    // Parsing comes before the link check, so bad input is reported even without a link.
    if (!ParseParameter(tag, item, data)) {
        ShowStatus(QStringLiteral("Wrong param!"), 1);
        return false;
    }
    if (!LinkReady() || !CheckModbusAddress()) return false;
    BusyGuard busy;
    switch (WriteParameterItem(GlobalModem(), item, data)) {
    case WriteOutcome::Written:
        ShowStatus(QStringLiteral("Writing done"), 1);
        return true;
    case WriteOutcome::AddressChanged:
        ShowStatus(QStringLiteral("MODBUS adress was changed"), 1);
        // The edit is refreshed from the kernel's address, and the call still returns false.
        ui->LM_lbe_modbus_sram->setText(QString::number(Kernel->ModbusAddress));
        return false;
    case WriteOutcome::AddressNotChanged:
        ShowStatus(QStringLiteral("MODBUS adress changing error!"), 1);
        return false;
    case WriteOutcome::Failed:
        break;
    }
    ShowStatus(LastErrorText(), 1);
    return false;
}

bool TmForm::ReadBackParameter(uint8_t item)
{
    // Unlike ReadParameters, this read does not check the MODBUS address edit.
    if (!LinkReady()) return false;
    BusyGuard busy;
    try {
        ReadBack(item);
        ShowStatus(QStringLiteral("Reading done"), 1);
        return true;
    } catch (const TModemError &) {
        ShowStatus(LastErrorText(), 1);
        return false;
    }
}
