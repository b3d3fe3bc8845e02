#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "firmware/bootdownload.h"
#include "link/bytes.h"
#include "link/uartports.h"
#include "netserver/restrequest.h"
#include "ui/desktophelp.h"
#include "ui/installsettings.h"
#include "ui/serverversions.h"
#include "ui/windowlanguage.h"

namespace Ui {
class TmForm;
}
class AdapterReturn;
class HelpViewer;
class QCheckBox;
class QScreen;
class QTimer;

// Replaceable ways out of the window, so tests never open a real dialog or browser.
struct TmFormHooks {
    // Returns the chosen path, empty when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &filter,
                          const QString &defaultSuffix)>
        openFileDialog;
    // A local help page; calls refused when the desktop cannot show it (the window then does).
    std::function<void(const QUrl &, const HelpRefusal &refused)> openHelp;
    std::function<bool(const QUrl &)> openUrl;  // a web address
    std::function<void(const QString &title, const QString &text)> showMessage;
};

struct TmFormOptions {
    QString portFolder = QStringLiteral("/dev"); // where ListPorts looks for device nodes
    UartTypeProbe uartTypeOf = ReportedUartType;  // which UART a node's driver reports
    QString versionFile;                         // whose version block goes into the title
    QStringList helpFolders;                     // searched in order for <name>.html
    QString language = kSourceLanguage;          // the window's: its help pages are looked for first
    InstallSettings settings;
    // The first look for an answer and the silence that ends it. The modem's own is 30 ms; a
    // test that is not about timing gives more, so that a busy machine cannot make it late.
    int answerWaitMs = 30;
    // The same for the network server's answers (the event stream's silences).
    RestLimits restLimits;
    TmFormHooks hooks; // empty members fall back to the real dialog, xdg-open and desktop services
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
    void showEvent(QShowEvent *event) override;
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
    void ShowHelpHere(const QUrl &page, const QString &why); // when the desktop cannot
    // Where the screen's available area cannot hold the window and its frame, the pages go into a
    // scroll area and the window shrinks to the room there is.
    void FitOntoScreen(const QScreen &screen);
    void Image1Click();
    void flashfilebtn1Click();

    // Port panel (portpanel.cpp)
    void FillPortList();
    void ShowPortPanel(const QString &path); // the open port in the status bar, empty: none
    void SetLinkControlsEnabled(bool enabled);
    void OpenBtnClick();
    void ClosePortBtnClick();
    void RefreshBtnClick();
    // The open port's adapter went away, and came back (portpanel.cpp)
    void PortLostWhileOpen(const QString &text);
    void PortBack(const QString &was, const QString &now);

    // Parameters page (page_params.cpp)
    void SetupParametersPage();
    void ReadBtnClick();
    void LM_btn_IVClick(QObject *sender);
    void ReadParameters();
    // Writes the item a Tag selects; true when the device confirmed the write.
    bool WriteParameter(uint16_t tag);
    // Re-reads item 64 or 203 into ModemData; true when it was read.
    bool ReadBackParameter(uint8_t item);
    // The item and data a Tag writes, from the page's controls; false when the value breaks its rule.
    bool ParseParameter(uint16_t tag, uint16_t &item, bytes &data);
    // Takes the typed current address into the kernel; false (with a message) when it is no address.
    bool CheckModbusAddress();

    // Scripts page (page_scripts.cpp)
    void SetupScriptsPage();
    void CreateScriptRowChecks();
    static QString LM_ScriptsGridGetEditMask(int column, int row); // input mask, empty: free text
    void LM_ScriptsGridSelectCell(int column, int row);
    void LM_Read_ScriptsClick();
    void ShowScriptRows(); // ModemData.Eeprom.Scripts into the grid
    void LM_Write_ScriptsClick();
    void LM_btn_CalcCRC16Click();

    // Service page (page_service.cpp)
    void SetupServicePage();
    void LM_btn_testClick();
    void LM_btn_listenportClick();
    void ListenPortTimerTimer();
    void LM_ECHOModCheckClick();
    void LM_btn_listenport1Click();
    void AddListenLine(const QString &line); // at the top, the oldest dropped beyond the cap

    // Firmware group of the Service page (page_firmware.cpp)
    void SetupFirmwareGroup();
    void LM_FlashOpenFileMouseDown(Qt::KeyboardModifiers shift);
    void LM_FlashOpenFileClick();
    void LM_FlashWriteClick();
    DownloadEvents FlashDownloadEvents();
    // "Сохранить настройки" (keepdownload.cpp): every setting read and saved, boot mode, the
    // download, the new firmware waited for, the settings written back and checked; the
    // status line text that says what came back.
    QString DownloadKeepingSettings(const FlashRows &rows);
    bool AwaitBootLoader();
    bool AwaitNewFirmware(std::string &about);
    QString FlashFileName;     // the current firmware file; set only by a confirmed "Open" dialog
    bool RootMode = false;     // the last press on "Open" held Shift and Ctrl
    bool RecreateMode = false; // ... and Alt as well: the chosen HEX file gets its .xeh twin
    bool FormClosing = false;  // set by FormClose before the kernel goes; a running download stops

    // Integrations page (page_integrations.cpp); the field texts are read at each request
    void SetupIntegrationsPage();
    void ShowBaseUrl(const QString &url); // the configured base URL, never cut to fit the field
    void LM_REST_btn_GetLoraDevicesClick();
    void LM_REST_btn_senddataClick();
    void LM_REST_btn_readdataClick();
    // The server the fields name: its base URL, the API version to speak to it and the token as
    // that version takes it; found: the v4 server a probe found just now, to be said after the
    // request.
    struct NetServerAccess {
        std::string base;
        std::string token;
        NetApi api = NetApi::V3;
        std::string found;
    };
    // None when the version cannot be told (the reason shown).
    std::optional<NetServerAccess> NetServerOfFields();
    void TellFoundApi(const std::string &found);
    void ReadBrokerEventsOf(const std::string &devEui);
    ServerVersions serverVersions;

    std::unique_ptr<Ui::TmForm> ui;
    TmFormOptions options;
    bool placed = false; // the window has been fitted onto its screen
    HelpViewer *helpViewer = nullptr; // made when first needed
    QTimer *ListenPortTimer; // the port listener's tick
    AdapterReturn *adapterReturn; // waits for the open port's adapter after it went away
};

// Numeric command code carried by a button (kept as a dynamic property of the widget).
void SetTag(QObject *object, int tag);
int Tag(const QObject *object);
