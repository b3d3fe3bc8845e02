/*
 * Holds the main window's start-up and window-level behaviour. The constructor fills in the
 * default hooks and help folders, builds the UI, wires the buttons and each page, and ends in
 * FormCreate. An application-wide event filter sends F1 and clicks on the logo to help.
 * FindHelpPage finds the page and the openHelp hook opens it, with the window's own HelpViewer as
 * the fallback. Closing runs FormClose, which stops the listener timer and the adapter watch and
 * deletes the kernel. On first show the window is moved, and scrolled if need be, to fit its
 * screen.
 */
#include "ui/munit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include "link/kernelunit_v2.h"
#include "ui/adapterreturn.h"
#include "ui/fileversion.h"
#include "ui/helppage.h"
#include "ui/helpviewer.h"
#include "ui/logo.h"
#include "ui/pagesupport.h"
#include "ui/windowplacement.h"
#include "ui_munit.h"

namespace {

constexpr int kStatusPanel0Width = 120;
constexpr QPoint kWindowPosition{243, 112};

// Help page for each tab position; anything else opens the index.
QString HelpPageName(int tabIndex)
{
    switch (tabIndex) {
    case 0: return QStringLiteral("vparams");
    case 1: return QStringLiteral("vsystem");
    case 2: return QStringLiteral("vservice");
    case 3: return QStringLiteral("vintegra");
    default: return QStringLiteral("index");
    }
}

QFont MonoFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Nimbus Mono PS"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Each empty hook gets the real behaviour; a hook set by a test is kept as it is.
TmFormHooks WithDefaults(TmFormHooks hooks)
{
    if (!hooks.openFileDialog)
        hooks.openFileDialog = [](QWidget *parent, const QString &title, const QString &filter,
                                  const QString &defaultSuffix) {
            QFileDialog dialog(parent, title, QString(), filter);
            dialog.setDefaultSuffix(defaultSuffix);
            dialog.setFileMode(QFileDialog::ExistingFile);
            // Only the first selected file is returned; a cancelled dialog gives an empty string.
            return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
        };
    if (!hooks.openHelp) hooks.openHelp = OpenWithDesktop;
    if (!hooks.openUrl) hooks.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!hooks.showMessage)
        hooks.showMessage = [](const QString &title, const QString &text) {
            // The text may carry a file name, which is never markup.
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        };
    return hooks;
}

} // namespace

void SetTag(QObject *object, int tag)
{
    // The code is stored as a dynamic property. An object that was never tagged has no property,
    // and Tag reads it as 0.
    object->setProperty("Tag", tag);
}

int Tag(const QObject *object)
{
    return object->property("Tag").toInt();
}

// adapterReturn uses this->options, the member. The member is declared before adapterReturn, so it
// is already initialised from formOptions by then.
TmForm::TmForm(TmFormOptions formOptions, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TmForm>()),
      options(std::move(formOptions)),
      ListenPortTimer(new QTimer(this)), adapterReturn(new AdapterReturn(this->options.portFolder, this))
{
    ListenPortTimer->setObjectName(QStringLiteral("ListenPortTimer"));
    // Done before setupUi and the page setups, so every hook is filled before anything can call
    // it.
    options.hooks = WithDefaults(std::move(options.hooks));
    // Folders given in the options are kept; only an empty list gets the defaults.
    if (options.helpFolders.isEmpty()) options.helpFolders = DefaultHelpFolders();
    ui->setupUi(this);
    // Labels show device answers, server messages and file names exactly as received, never
    // as markup.
    for (QLabel *label : findChildren<QLabel *>()) label->setTextFormat(Qt::PlainText);
    // This is the size the pages are laid out for. FitOntoScreen may shrink the window on first
    // show.
    setFixedSize(1230, 715);
    move(kWindowPosition);

    ui->StatusBar1->addWidget(ui->StatusPanel0);
    ui->StatusBar1->addWidget(ui->StatusPanel1, 1);
    ui->StatusPanel0->setFixedWidth(kStatusPanel0Width);
    // Runs after setupUi, so Panel3 already has its size from the form.
    ui->Image1->setPixmap(MakeLogo(ui->Panel3->size()));
    // Port paths are longer than the narrow list shows; the open list is as wide as the group.
    ui->PortCombo->view()->setMinimumWidth(ui->GroupBox1->width() - 20);
    // The filter sees every widget's events in the application. eventFilter passes on those of
    // other windows, and the destructor removes the filter.
    qApp->installEventFilter(this);

    connect(ui->RefreshBtn, &QPushButton::clicked, this, &TmForm::RefreshBtnClick);
    connect(ui->OpenBtn, &QPushButton::clicked, this, &TmForm::OpenBtnClick);
    connect(ui->ClosePortBtn, &QPushButton::clicked, this, &TmForm::ClosePortBtnClick);
    connect(adapterReturn, &AdapterReturn::Lost, this, &TmForm::PortLostWhileOpen);
    connect(adapterReturn, &AdapterReturn::Back, this, &TmForm::PortBack);
    connect(ui->flashfilebtn1, &QPushButton::clicked, this, &TmForm::flashfilebtn1Click);
    SetupParametersPage();
    SetupScriptsPage();
    SetupServicePage();
    SetupFirmwareGroup();
    SetupIntegrationsPage();

    FormCreate();
}

TmForm::~TmForm()
{
    // The filter is removed first so that no event reaches a window being torn down.
    qApp->removeEventFilter(this);
    FormClose();
}

void TmForm::FormCreate()
{
    // An empty version leaves the title as the form gives it.
    setWindowTitle(windowTitle() + GetFileVersion());
    ApplyFonts(); // first: the port list fits its paths to the list's font
    FillPortList();
    // The first port is selected only when the list has any.
    if (ui->PortCombo->count() > 0) ui->PortCombo->setCurrentIndex(0);
    ui->PageControl1->setCurrentIndex(0);
    SetLinkControlsEnabled(false);
    AssignTags();
    ui->LM_lbe_modbus_sram->setText(QStringLiteral("85"));
    CreateScriptRowChecks();
    // The listener timer gets its interval here but is not started.
    ListenPortTimer->setInterval(kListenPlainIntervalMs);
    ui->LM_Edit_ECHO_TOut->setText(QStringLiteral("50"));
    ShowBaseUrl(options.settings.baseUrl);
    ui->LM_REST_lbe_token->setText(options.settings.token);
}

void TmForm::FormClose()
{
    ListenPortTimer->stop();
    // FormClose runs from closeEvent and again from the destructor. On the second pass Kernel is
    // already null, and deleting null does nothing.
    FormClosing = true; // a download between two rows must not reach for the kernel again
    adapterReturn->Stop();
    delete Kernel;      // closes an open port
    Kernel = nullptr;
}

void TmForm::showEvent(QShowEvent *event)
{
    // The given position suits a large screen; on a laptop's the whole window must still show.
    // The screen it opens on is the one at its position.
    if (!placed) {
        placed = true;
        // The screen under the window's position is used, falling back to the widget's current
        // screen. Without any screen the window stays where it is.
        QScreen *target = QGuiApplication::screenAt(pos());
        if (!target) target = screen();
        if (target) {
            FitOntoScreen(*target);
            // FittedPosition is given the position relative to the screen's top-left corner, the
            // size with the frame, and the screen's whole and available areas.
            move(FittedPosition(pos() - target->geometry().topLeft(), frameGeometry().size(), target->geometry(),
                                target->availableGeometry()));
        }
    }
    QWidget::showEvent(event);
}

void TmForm::FitOntoScreen(const QScreen &target)
{
    // The frame's thickness is the frame geometry less the client size. The function returns early
    // when the room holds the whole window.
    const QSize room = RoomForWindow(target.availableGeometry().size(), frameGeometry().size() - size());
    if (room.width() >= width() && room.height() >= height()) return;
    // Everything the window holds moves, where it is, onto a sheet of the window's own size.
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("PageSheet"));
    sheet->setFixedSize(size());
    // Only direct children are moved. A child that is a window of its own, such as an open help
    // viewer, stays with the form.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) continue;
        const QRect where = child->geometry();
        // The geometry is saved before reparenting and set again afterwards. show() is needed
        // because a reparented widget is hidden.
        child->setParent(sheet);
        child->setGeometry(where);
        child->show();
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("PageScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(sheet);
    // The window only shrinks here, never growing past its present size. The scroll area then
    // fills it.
    setFixedSize(room.boundedTo(size()));
    scroll->setGeometry(rect());
    scroll->show();
}

void TmForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

QString TmForm::GetFileVersion() const
{
    const std::string value = ReadVersionEntry(options.versionFile.toStdString(), "FileVersion");
    return value.empty() ? QString() : " [" + QString::fromStdString(value) + "]";
}

void TmForm::ShowStatus(const QString &text, int panel)
{
    (panel == 0 ? ui->StatusPanel0 : ui->StatusPanel1)->setText(text);
}

void TmForm::ApplyFonts()
{
    // The window's font is set first so that children without a font of their own inherit it
    // before the loops below.
    setFont(MonoFont(16));
    ui->PageControl1->setFont(MonoFont(16));
    QFont statusFont = ui->StatusBar1->font();
    statusFont.setBold(true);
    ui->StatusBar1->setFont(statusFont);
    ui->LM_Cmb_TypeAct->setEditable(false);
    ui->LM_Cmb_Class->setEditable(false);

    for (QLabel *label : findChildren<QLabel *>()) {
        if (label == ui->StatusPanel0 || label == ui->StatusPanel1 || label->objectName().endsWith("Label"))
            continue; // captions of labelled edits keep their own alignment
        // Each label keeps its horizontal alignment and is centred vertically. The status panels
        // and labels whose names end in Label are skipped.
        label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
        if (label->objectName().contains("PanHead")) {
            label->setFont(MonoFont(18, true));
            label->setStyleSheet(label->styleSheet() + "color: #FFFFFF;");
        }
    }
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
        // Only push and tool buttons grow, so check boxes and radio buttons keep their size. A
        // button inheriting the window's 16 px font ends at 18 px.
        if (!qobject_cast<QPushButton *>(button) && !qobject_cast<QToolButton *>(button)) continue;
        QFont font = button->font();
        font.setPixelSize(font.pixelSize() + 2);
        button->setFont(font);
    }
    ui->LM_ScriptsGrid->setFont(MonoFont(16));
    ui->LM_ScriptsGrid->horizontalHeader()->setFont(MonoFont(14));
    ui->LM_lb_about->setFont(MonoFont(16, true));
    ui->PortCombo->setFont(MonoFont(12)); // so that a path like "/dev/ttyUSB10" shows whole
}

void TmForm::AssignTags()
{
    // Each button carries the command code that Tag reads back when it is pressed.
    const std::pair<QObject *, int> tags[] = {
        {ui->LM_btn_test, 64},           {ui->LM_btn_IV, 192},
        {ui->LM_btn_NID, 193},           {ui->LM_btn_Act, 194},
        {ui->LM_btn_Class, 195},         {ui->LM_btn_DevAdr, 196},
        {ui->LM_btn_DevEUI, 197},        {ui->LM_btn_JoinEUI, 198},
        {ui->LM_btn_pin, 199},           {ui->LM_btn_AppKey, 200},
        {ui->LM_btn_NwkKey, 201},        {ui->LM_btn_eeprom_modbus, 203},
        {ui->LM_btn_CL, 214},            {ui->LM_btn_CLR, 215},
        {ui->LM_btn_sram_sriptssw, 71},  {ui->LM_btn_eeprom_sriptssw, 205},
        {ui->LM_btn_resetdevice, 72},    {ui->LM_btn_bootmode, 0xFF48},
    };
    for (const auto &[button, tag] : tags) SetTag(button, tag);
}

bool TmForm::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // Events of other windows, including the help viewer, pass through untouched.
    if (!widget || widget->window() != this) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Releases that come from auto-repeat are ignored, so holding F1 opens help only once.
        if (!key->isAutoRepeat()) FormKeyUp(key->key());
        // Taken here, so the release does not climb to the parents and open help twice.
        if (key->key() == Qt::Key_F1) return true;
    }
    // The logo reacts on the mouse release, and the event still goes on to the widget.
    if (widget == ui->Image1 && event->type() == QEvent::MouseButtonRelease) Image1Click();
    return QWidget::eventFilter(watched, event);
}

void TmForm::FormKeyUp(int key)
{
    // The page shown depends on the tab that is current when F1 is released.
    if (key == Qt::Key_F1) OpenHelpPage(HelpPageName(ui->PageControl1->currentIndex()));
}

void TmForm::flashfilebtn1Click()
{
    OpenHelpPage(QStringLiteral("index"));
}

QStringList TmForm::DefaultHelpFolders()
{
    // The order of the folders is the order FindHelpPage searches them.
    return {QCoreApplication::applicationDirPath() + "/help", QStringLiteral(HELP_INSTALL_DIR)};
}

void TmForm::OpenHelpPage(const QString &name)
{
    const QString page = FindHelpPage(options.helpFolders, options.language, name);
    // When no folder has either the language's page or the plain one, a message names the page
    // instead.
    if (page.isEmpty()) {
        options.hooks.showMessage(windowTitle(), "Help page not found: help/" + name + ".html");
        return;
    }
    const QUrl url = QUrl::fromLocalFile(page);
    // The answer may come after the window is gone.
    options.hooks.openHelp(url, [window = QPointer<TmForm>(this), url](const QString &why) {
        if (window) window->ShowHelpHere(url, why);
    });
}

void TmForm::ShowHelpHere(const QUrl &page, const QString &why)
{
    // The viewer is made once and parented to the window, so it is deleted with the window and
    // reused for later pages.
    if (!helpViewer) helpViewer = new HelpViewer(this, options.hooks.openUrl);
    helpViewer->ShowPage(page);
    ShowStatus("Help shown in the window's own viewer: " + why, 1);
}

void TmForm::Image1Click()
{
    // A configured logo URL wins; without one the logo opens the help index.
    if (!options.settings.logoUrl.isEmpty()) options.hooks.openUrl(QUrl(options.settings.logoUrl));
    else OpenHelpPage(QStringLiteral("index"));
}
