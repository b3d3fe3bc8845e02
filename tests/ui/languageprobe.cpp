// Starts the window as the program does, in the language this process's locale and the setting
// (first argument) choose, with the help pages of the folder in the second argument, and prints
// what a reader sees there, one "key<TAB>text" a line: each page's caption, a few captions of
// the pages, the status a refused ECHO setting gives, a button of Qt's own file dialog, and the
// help page F1 opens (relative to the folder). The window locale tests compare these lines.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include "ui/munit.h"
#include "ui/windowtranslation.h"

namespace {

QString CaptionOf(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget)) return label->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget)) return group->title();
    return QStringLiteral("(no caption)");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 3) return 2;
    const WindowLanguage language = DesktopWindowLanguage(QString::fromLocal8Bit(argv[1]));
    const WindowTranslation translation(language);
    const QDir helpFolder(QString::fromLocal8Bit(argv[2]));

    const QTemporaryDir noPorts;
    QString openedHelp;
    TmFormOptions options;
    options.portFolder = noPorts.path();
    options.language = language.name;
    options.helpFolders = {helpFolder.path()};
    options.hooks.openHelp = [&](const QUrl &url, const HelpRefusal &) { openedHelp = url.toLocalFile(); };
    options.hooks.showMessage = [](const QString &, const QString &) {};
    options.hooks.openFileDialog = [](QWidget *, const QString &, const QString &, const QString &) { return QString(); };
    TmForm form(options);
    form.show();

    QTextStream out(stdout);
    const auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    for (int page = 0; page < pages->count(); ++page) out << "page" << page << '\t' << pages->tabText(page) << '\n';
    for (const char *name : {"GroupBox1", "OpenBtn", "ReadBtn", "LM_lbe_net_idLabel", "LM_RG_SRAM_script_enable_1",
                             "GroupBox18", "LM_btn_listenport1", "PanHead3"})
        out << name << '\t' << CaptionOf(form.findChild<QWidget *>(QString::fromLatin1(name))) << '\n';

    form.findChild<QLineEdit *>(QStringLiteral("LM_Edit_ECHO_TOut"))->setText(QStringLiteral("1"));
    form.findChild<QCheckBox *>(QStringLiteral("LM_ECHOModCheck"))->click();
    out << "status\t" << form.findChild<QLabel *>(QStringLiteral("StatusPanel1"))->text() << '\n';

    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    out << "dialog\t" << dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->text() << '\n';

    QKeyEvent f1(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &f1);
    out << "help\t" << helpFolder.relativeFilePath(openedHelp) << '\n';
    return 0;
}
