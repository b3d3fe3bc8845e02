// The window under its English translation: no Russian left anywhere a reader looks, and no
// caption wider than its control.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "tests/ui/formfixture.h"
#include "ui/windowtranslation.h"

namespace {

// Each UTF-16 unit is checked on its own; Cyrillic letters lie in the Basic Multilingual Plane, so
// each is a single unit.
bool HasCyrillic(const QString &text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Cyrillic) return true;
    return false;
}

// Every text the widget shows or shows on hovering, as "name: text".
QStringList TextsOf(const QWidget *widget)
{
    // A window title counts only for top-level widgets, since a child's title is never shown.
    QStringList texts{widget->toolTip(), widget->whatsThis(), widget->isWindow() ? widget->windowTitle() : QString()};
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) texts << button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget)) texts << label->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget)) texts << group->title();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) texts << edit->text() << edit->placeholderText();
    if (const auto *tabs = qobject_cast<const QTabWidget *>(widget))
        for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i) << tabs->tabToolTip(i);
    if (const auto *list = qobject_cast<const QComboBox *>(widget))
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    // Header items are null where no header text was set, hence the checks before reading them.
    if (const auto *table = qobject_cast<const QTableWidget *>(widget)) {
        for (int i = 0; i < table->columnCount(); ++i)
            if (table->horizontalHeaderItem(i)) texts << table->horizontalHeaderItem(i)->text();
        for (int i = 0; i < table->rowCount(); ++i)
            if (table->verticalHeaderItem(i)) texts << table->verticalHeaderItem(i)->text();
    }
    // Empty texts are dropped, so a widget without any text adds nothing.
    QStringList named;
    for (const QString &text : texts)
        if (!text.isEmpty()) named << widget->objectName() + ": " + text;
    return named;
}

// The width a button has for its caption: what its style leaves beside the frame, the check
// box's or radio button's indicator, or the tool button's margins.
int CaptionRoom(const QAbstractButton &button)
{
    // The option carries the button's state and its text, so the style measures the rectangle for
    // this very caption.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QStyle &style = *button.style();
    if (qobject_cast<const QCheckBox *>(&button))
        return style.subElementRect(QStyle::SE_CheckBoxContents, &option, &button).width();
    if (qobject_cast<const QRadioButton *>(&button))
        return style.subElementRect(QStyle::SE_RadioButtonContents, &option, &button).width();
    // Tool buttons get their contents width less the style's button margin on both sides.
    if (qobject_cast<const QToolButton *>(&button))
        return button.contentsRect().width() - 2 * style.pixelMetric(QStyle::PM_ButtonMargin, &option, &button);
    // Any other button is measured as a push button.
    return style.subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
}

class EnglishWindowTest : public FormFixture {
protected:
    void SetUp() override
    {
        // The base set-up fills options and hooks first; the English translation is installed
        // before CreateForm so the window builds its texts already translated.
        FormFixture::SetUp();
        translation = std::make_unique<WindowTranslation>(WindowLanguage{"en", true});
        options.language = QStringLiteral("en");
        CreateForm();
    }
    void TearDown() override
    {
        // The window is destroyed before the translation is removed, so it never outlives the
        // translation it was built under.
        FormFixture::TearDown();
        translation.reset();
    }

    std::unique_ptr<WindowTranslation> translation;
};

TEST_F(EnglishWindowTest, NoRussianTextIsLeft)
{
    // The firmware dialog's title and filter, and a refused ECHO setting's status, too.
    Click("LM_FlashOpenFile");
    // A timeout of 1 with the ECHO box clicked gives the refusal status, which the scan then reads
    // from the status label.
    Find<QLineEdit>("LM_Edit_ECHO_TOut")->setText("1");
    Click("LM_ECHOModCheck");

    QStringList russian;
    QList<QWidget *> widgets = form->findChildren<QWidget *>();
    // findChildren leaves out the form itself, so it is added for its window title.
    widgets.prepend(form.get());
    for (const QWidget *widget : widgets)
        for (const QString &text : TextsOf(widget))
            if (HasCyrillic(text)) russian << text;
    // The dialog is never shown, so its title and filter exist only in the requests the hook
    // recorded.
    for (const QString &request : dialogRequests)
        if (HasCyrillic(request)) russian << "file dialog: " + request;
    EXPECT_TRUE(russian.isEmpty()) << "untranslated:\n" << russian.join('\n').toStdString();
    // Without a recorded request the dialog check above would pass on nothing.
    EXPECT_FALSE(dialogRequests.isEmpty());
}

TEST_F(EnglishWindowTest, EveryCaptionFitsItsButtonOrLabel)
{
    QStringList cut;
    const auto check = [&cut](const QWidget &widget, const QString &text, int room) {
        // Each caption is measured in the widget's own font and compared with the room the widget
        // gives it.
        const int needed = widget.fontMetrics().horizontalAdvance(text);
        if (needed > room)
            cut << QStringLiteral("%1 \"%2\": %3 px in %4").arg(widget.objectName(), text).arg(needed).arg(room);
    };
    for (const QAbstractButton *button : form->findChildren<QAbstractButton *>())
        if (!button->text().isEmpty() && !button->objectName().startsWith("ScriptRowCheck"))
            check(*button, button->text(), CaptionRoom(*button));
    for (const QLabel *label : form->findChildren<QLabel *>())
        if (!label->wordWrap() && !label->text().isEmpty()) check(*label, label->text(), label->contentsRect().width());
    EXPECT_TRUE(cut.isEmpty()) << "cut off:\n" << cut.join('\n').toStdString();
}

TEST_F(EnglishWindowTest, F1OpensTheEnglishPageOfThePageInFront)
{
    // Tab 3 is brought to the front; its English help page is en/vintegra.html under the help
    // folder beside the test program.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(3);
    QTest::keyClick(form.get(), Qt::Key_F1);
    // A single key click must ask for exactly one help page.
    ASSERT_EQ(openedHelp.size(), 1);
    EXPECT_EQ(openedHelp.front(), QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/help/en/vintegra.html"));
}

} // namespace
