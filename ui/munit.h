#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "ui/installsettings.h"

namespace Ui {
class TmForm;
}
class QButtonGroup;
class QCheckBox;
class QTimer;

// Replaceable ways out of the window, so tests never open a real dialog or browser.
struct TmFormHooks {
    // Returns the chosen path, empty when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &filter,
                          const QString &defaultSuffix)>
        openFileDialog;
    std::function<bool(const QUrl &)> openHelp; // a local help page
    std::function<bool(const QUrl &)> openUrl;  // a web address
    std::function<void(const QString &title, const QString &text)> showMessage;
};

struct TmFormOptions {
    QString portFolder = QStringLiteral("/dev"); // where ListPorts looks for device nodes
    QString versionFile;                         // whose version block goes into the title
    QStringList helpFolders;                     // searched in order for <name>.html
    InstallSettings settings;
    TmFormHooks hooks; // empty members fall back to the real dialog and desktop services
};

class TmForm : public QWidget {
    Q_OBJECT

public:
    explicit TmForm(TmFormOptions options, QWidget *parent = nullptr);
    ~TmForm() override;

    void ShowStatus(const QString &text, int panel);
    QString GetFileVersion() const;

    // Where help pages are looked for by default: beside the executable, then the data folder.
    static QStringList DefaultHelpFolders();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Start-up and window (munit.cpp)
    void FormCreate();
    void FormClose();
    void FormKeyUp(int key);
    void ApplyFonts();
    void AssignTags();
    void OpenHelpPage(const QString &name);
    void Image1Click();
    void flashfilebtn1Click();
    QButtonGroup *RadioGroup(const QString &groupName);

    // Port panel (portpanel.cpp)
    void FillPortList();
    void SetLinkControlsEnabled(bool enabled);
    void OpenBtnClick();
    void ClosePortBtnClick();
    void RefreshBtnClick();

    // Scripts page (page_scripts.cpp)
    void CreateScriptRowChecks();

    std::unique_ptr<Ui::TmForm> ui;
    TmFormOptions options;
    QTimer *ListenPortTimer; // the port listener's tick
};

// Numeric command code carried by a button (kept as a dynamic property of the widget).
void SetTag(QObject *object, int tag);
int Tag(const QObject *object);
