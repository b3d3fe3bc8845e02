#include "tests/faults/paramspage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "tests/faults/knowntexts.h"

namespace {

const char *const kValueControls[] = {
    "LM_lb_about",     "LM_lbe_tx_duty",    "lb_LM_lbe_Pin",       "LM_lbe_net_id",    "LM_Cmb_TypeAct",
    "LM_Cmb_Class",    "LM_lbe_dev_addr",   "LM_lbe_DevEui",       "LM_lbe_JoinEui",   "LM_lbe_APP_KEY",
    "LM_lbe_NWK_KEY",  "LM_lbe_modbus_sram", "LM_lbe_modbus_eeprom", "LM_lbe_checklink", "LM_lbe_test_byte",
};

const char *const kReadBlocks[] = {"LWParam", "SRAM.Block", "EEPROM.Block", "AddParams", "SRAM.Test"};

QString ShownText(const QWidget *control)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(control)) return edit->text();
    if (const auto *label = qobject_cast<const QLabel *>(control)) return label->text();
    if (const auto *list = qobject_cast<const QComboBox *>(control)) return list->currentText();
    return QStringLiteral("<no such control>");
}

} // namespace

QMap<QString, QString> ShownParameters(const QWidget &form)
{
    QMap<QString, QString> shown;
    for (const char *name : kValueControls) shown[name] = ShownText(form.findChild<QWidget *>(name));
    return shown;
}

std::set<std::string> ParameterOutcomeTexts(const std::string &portName)
{
    std::set<std::string> texts = ExchangeFailureTexts(portName);
    texts.insert({"Reading done", "Writing done"});
    for (const char *block : kReadBlocks) texts.insert(DataSizeErrorText(block));
    return texts;
}

void ReadPageFixture::SetUp()
{
    ConnectedFormFixture::SetUp();
    Click("ReadBtn");
    ASSERT_EQ(Status(1).toStdString(), "Reading done");
    modemValues = ShownParameters(*form);
}
