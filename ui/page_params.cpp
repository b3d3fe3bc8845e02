#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

#include "device/hextext.h"
#include "device/integerrule.h"
#include "device/modemaccess.h"
#include "device/modemdata.h"
#include "link/kernelunit_v2.h"
#include "ui/munit.h"
#include "ui/pagesupport.h"
#include "ui/radiogroup.h"
#include "ui_munit.h"

namespace {

// How a typed value becomes the data of a write.
struct ParamRule {
    bool hex = false;   // hex text of exactly `size` bytes; otherwise an integer
    size_t size = 0;    // bytes sent
    int32_t max = 0;    // integers: the largest value allowed (the smallest is 0)
    int32_t scale = 1;  // integers: the typed value times this is sent
};

constexpr ParamRule kByte{false, 1, 255};
constexpr ParamRule kWord{false, 2, 65535};
constexpr ParamRule kNonNegative{false, 4, std::numeric_limits<int32_t>::max()};
// Seconds typed, milliseconds sent; the product must stay a signed 32-bit value.
constexpr ParamRule kSecondsAsMs{false, 4, std::numeric_limits<int32_t>::max() / 1000, 1000};
constexpr ParamRule HexBytes(size_t size) { return {true, size}; }

bool ApplyRule(const ParamRule &rule, const std::string &text, bytes &data)
{
    if (rule.hex) {
        bytes parsed;
        if (!HexTextToBytes(text, parsed) || parsed.size() != rule.size) return false;
        data = std::move(parsed);
        return true;
    }
    int32_t value = 0;
    if (!ParseInteger(text, value) || value < 0 || value > rule.max) return false;
    const auto scaled = static_cast<uint32_t>(value) * static_cast<uint32_t>(rule.scale);
    data.resize(rule.size);
    for (size_t i = 0; i < rule.size; ++i) data[i] = static_cast<uint8_t>(scaled >> (8 * i));
    return true;
}

template <size_t N>
QString HexText(const std::array<uint8_t, N> &data)
{
    return ::HexText(bytes(data.begin(), data.end()));
}

// A value the list has no item for shows no selection.
void SelectItem(QComboBox *list, int index)
{
    list->setCurrentIndex(index < list->count() ? index : -1);
}

// Milliseconds as whole seconds, a half going to the even neighbour (2500 gives 2, 3500 gives 4).
QString SecondsText(int32_t milliseconds)
{
    return QString::number(static_cast<long long>(std::nearbyint(milliseconds / 1000.0)));
}

void ShowLoraWanParams(Ui::TmForm &ui)
{
    const tp_LoraWan_Params_RW params = ModemData.Eeprom.LoraWan;
    ui.LM_lbe_tx_duty->setText(SecondsText(params.TxInterval));
    ui.lb_LM_lbe_Pin->setText(QString::number(params.Pin));
    ui.LM_lbe_net_id->setText(QString::number(params.NetId));
    SelectItem(ui.LM_Cmb_TypeAct, params.Activation);
    SelectItem(ui.LM_Cmb_Class, params.DevClass);
    ui.LM_lbe_dev_addr->setText(
        QStringLiteral("%1").arg(static_cast<uint32_t>(params.DevAdr), 8, 16, QLatin1Char('0')).toUpper());
    ui.LM_lbe_DevEui->setText(HexText(params.DevEui));
    ui.LM_lbe_JoinEui->setText(HexText(params.JoinEui));
    ui.LM_lbe_APP_KEY->setText(HexText(params.AppKey));
    ui.LM_lbe_NWK_KEY->setText(HexText(params.NwkKey));
}

void ShowModbusAddresses(Ui::TmForm &ui)
{
    ui.LM_lbe_modbus_sram->setText(QString::number(ModemData.Sram.Params.ModbusAddress));
    ui.LM_lbe_modbus_eeprom->setText(QString::number(ModemData.Eeprom.Params.ModbusAddress));
}

void ShowAddParams(Ui::TmForm &ui)
{
    const tp_AddParams params = ModemData.Eeprom.AddParams;
    ui.LM_lbe_checklink->setText(QString::number(params.CheckLink));
    ui.LM_check_checklinkreset->setChecked(params.CheckLinkReset == 1);
}

// A switch value the group has no item for leaves it without a selection.
void ShowScriptSwitches(Ui::TmForm &ui)
{
    SelectRadio(ui.LM_RG_SRAM_script_enable, ModemData.Sram.Params.ScriptsEnable);
    SelectRadio(ui.LM_RG_EEPROM_script_enable, ModemData.Eeprom.Params.ScriptsEnable);
}

} // namespace

void TmForm::SetupParametersPage()
{
    connect(ui->ReadBtn, &QPushButton::clicked, this, &TmForm::ReadBtnClick);
    QPushButton *const tagButtons[] = {
        ui->LM_btn_IV,          ui->LM_btn_NID,           ui->LM_btn_Act,
        ui->LM_btn_Class,       ui->LM_btn_DevAdr,        ui->LM_btn_DevEUI,
        ui->LM_btn_JoinEUI,     ui->LM_btn_pin,           ui->LM_btn_AppKey,
        ui->LM_btn_NwkKey,      ui->LM_btn_eeprom_modbus, ui->LM_btn_CL,
        ui->LM_btn_CLR,         ui->LM_btn_sram_sriptssw, ui->LM_btn_eeprom_sriptssw,
        ui->LM_btn_resetdevice, ui->LM_btn_bootmode,
    };
    for (QPushButton *button : tagButtons)
        connect(button, &QPushButton::clicked, this, [this, button] { LM_btn_IVClick(button); });
}

void TmForm::ReadBtnClick()
{
    ReadParameters();
}

void TmForm::LM_btn_IVClick(QObject *sender)
{
    WriteParameter(static_cast<uint16_t>(Tag(sender)));
}

void TmForm::ReadParameters()
{
    if (!LinkReady() || !CheckModbusAddress()) return;
    BusyGuard busy;
    try {
        ui->LM_lb_about->setText(QString::fromStdString(ReadAboutText()));
        ReadLoraWanParams();
        ShowLoraWanParams(*ui);
        ReadSramEepromBlocks();
        ShowModbusAddresses(*ui);
        ReadAddParams();
        ShowAddParams(*ui);
        ShowScriptSwitches(*ui);
        ReadBack(kItemTestValue);
        ui->LM_lbe_test_byte->setText(QString::number(ModemData.Sram.TestValue));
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
    ParamRule rule;
    switch (tag) {
    case 64: text = ui->LM_lbe_test_byte->text(); rule = kWord; break;
    case 71: text = index(RadioIndex(ui->LM_RG_SRAM_script_enable)); rule = kByte; break;
    case 72: text = QStringLiteral("$AA55"); rule = kWord; break; // restart
    case 192: text = ui->LM_lbe_tx_duty->text(); rule = kSecondsAsMs; break;
    case 193: text = ui->LM_lbe_net_id->text(); rule = kNonNegative; break;
    case 194: text = index(ui->LM_Cmb_TypeAct->currentIndex()); rule = kByte; break;
    case 195: text = index(ui->LM_Cmb_Class->currentIndex()); rule = kByte; break;
    case 196: text = ui->LM_lbe_dev_addr->text(); rule = HexBytes(4); break;
    case 197: text = ui->LM_lbe_DevEui->text(); rule = HexBytes(8); break;
    case 198: text = ui->LM_lbe_JoinEui->text(); rule = HexBytes(8); break;
    case 199: text = ui->lb_LM_lbe_Pin->text(); rule = kNonNegative; break;
    case 200: text = ui->LM_lbe_APP_KEY->text(); rule = HexBytes(16); break;
    case 201: text = ui->LM_lbe_NWK_KEY->text(); rule = HexBytes(16); break;
    case 203: text = ui->LM_lbe_modbus_eeprom->text(); rule = kByte; break;
    case 205: text = index(RadioIndex(ui->LM_RG_EEPROM_script_enable)); rule = kByte; break;
    case 214: text = ui->LM_lbe_checklink->text(); rule = kWord; break;
    case 215: text = index(ui->LM_check_checklinkreset->isChecked() ? 1 : 0); rule = kByte; break;
    case 0xFF48: text = QStringLiteral("$55AA"); rule = kWord; break; // boot mode
    default: return false;
    }
    if (!ApplyRule(rule, text.toStdString(), data)) return false;
    // The boot-mode Tag writes item 72, its low byte; every other Tag is its own item.
    item = tag & 0xFF;
    return true;
}

bool TmForm::CheckModbusAddress()
{
    if (!Kernel) return false;
    const QString text = ui->LM_lbe_modbus_sram->text();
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
    if (!ParseParameter(tag, item, data)) {
        ShowStatus(QStringLiteral("Wrong param!"), 1);
        return false;
    }
    if (!LinkReady() || !CheckModbusAddress()) return false;
    BusyGuard busy;
    try {
        WriteItem(item, data);
        ShowStatus(QStringLiteral("Writing done"), 1);
        return true;
    } catch (const TModemError &) {
        if (item == kItemEepromModbusAddress) ConfirmAddressChange(data.at(0));
        else ShowStatus(LastErrorText(), 1);
        return false;
    }
}

// A modem may take a new permanent address and still fail to confirm the write; only what it
// reports back decides whether the following requests go to the new address.
void TmForm::ConfirmAddressChange(uint8_t written)
{
    bool confirmed = false;
    try {
        ReadBack(kItemEepromModbusAddress);
        confirmed = ModemData.Eeprom.Params.ModbusAddress == written;
    } catch (const TModemError &) {
        // An unread address proves nothing: the image still holds whatever was read before.
    }
    if (!confirmed) {
        ShowStatus(QStringLiteral("MODBUS adress changing error!"), 1);
        return;
    }
    Kernel->SetModbusAddress(written);
    ShowStatus(QStringLiteral("MODBUS adress was changed"), 1);
    ui->LM_lbe_modbus_sram->setText(QString::number(Kernel->ModbusAddress));
}

bool TmForm::ReadBackParameter(uint8_t item)
{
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
