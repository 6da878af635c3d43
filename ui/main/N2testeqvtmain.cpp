/*
 * Builds the main window and handles its close and its buttons. Construction loads the artwork,
 * builds the form, makes Enter press the focused button, adds the status panels and connects the
 * buttons. It then installs the port watcher, opens the port at 9600 and fixes the window's size
 * and place. Most buttons open one of the shared dialogs through its global pointer. Stop and
 * Close reach the polling loop only through StopFlag (1 stop, 2 close), and a close that arrives
 * while reading_ is set waits until ButtonReadClick sees closePending_ after the loop returns.
 */
#include "ui/main/N2testeqvtmain.h"

#include "port/PortState.h"
#include "protocol/Wn2.h"
#include "ui/FormSupport.h"
#include "ui/dialogs/Alteradelta.h"
#include "ui/dialogs/Alteraend.h"
#include "ui/dialogs/Alteranserie.h"
#include "ui/dialogs/Alteraporta.h"
#include "ui/dialogs/Calibracao.h"
#include "ui/dialogs/Descobrirend.h"
#include "ui/dialogs/Qvtparametros.h"
#include "ui/dialogs/Sobre.h"
#include "ui/dialogs/Zerar.h"
#include "ui/main/StatusPanels.h"
#include "ui/services/UiServices.h"

#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>

#include <cstdio>

// Set from startPort in the constructor, just before the port of that name is opened.
QString PortName;
// RunPolling resets it to 0 and reads it right after processEvents at the top of each pass, so a
// slot run from there ends the run before the next cycle at the latest.
int StopFlag = 0;
uint8_t LampToggle = 0;
// Set by CreateAllForms and cleared by DestroyAllForms; EndRunOnSignal reaches the window through
// it.
TFormMain* FormMain = nullptr;

// The artwork lives in the static form library, whose resources are not registered by themselves.
static void LoadArtwork()
{
    Q_INIT_RESOURCE(main);
}

namespace {

// Starting texts of panels 0 to 3; each begins with a blank, which is why StatusPanels sets the
// indent to 0. Panel 0 is rewritten by ShowPortState on every watcher report.
const char* const PanelTexts[StatusPanels::Count] = {" Port : COM1", " Configuration : 9600, 8N1", " Status :",
                                                     " Error Communication : 0"};

}  // namespace

TFormMain::TFormMain(const QString& startPort, QWidget* parent)
    : QMainWindow(parent)
{
    LoadArtwork();
    // Must come before every step that follows, since they all use widgets the form creates
    // (StatusBar1, the buttons, EditEnd).
    setupUi(this);
    EnterPressesFocusedButton(this);
    CreateStatusPanels();
    ConnectHandlers();
    // Every open and every change of the port shows in panel 0; a failure, and another device
    // behind the port's name, also go to standard error, since no box tells of them.
    N2WatchPort([this](const N2PortStatus& status) {
        if (!status.sentence.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(status.sentence));
        ShowPortState();
    });
    // The watcher is already installed here, so the outcome of this first open reaches panel 0
    // too.
    PortName = startPort;
    N2OpenPort(PortName, 9600);
    FormCreate();
}

TFormMain::~TFormMain()
{
    // Removes the callback, so a later port report cannot call ShowPortState on a destroyed
    // window.
    N2WatchPort(nullptr);
}

void TFormMain::CreateStatusPanels()
{
    // Parented to StatusBar1, which deletes it; the stretch of 1 lets the panels take the bar's
    // whole width.
    statusPanels_ = new StatusPanels(PanelTexts, StatusBar1);
    StatusBar1->addWidget(statusPanels_, 1);
}

void TFormMain::ConnectHandlers()
{
    connect(ButtonRead, &QPushButton::clicked, this, &TFormMain::ButtonReadClick);
    connect(ButtonStop, &QPushButton::clicked, this, &TFormMain::ButtonStopClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TFormMain::ButtonCloseClick);
    connect(ButtonAlteraAddress, &QPushButton::clicked, this, &TFormMain::ButtonAlteraAddressClick);
    connect(ButtonFindAddress, &QPushButton::clicked, this, &TFormMain::ButtonFindAddressClick);
    connect(BitBtn1, &QToolButton::clicked, this, &TFormMain::BitBtn1Click);
    connect(SetParameter, &QPushButton::clicked, this, &TFormMain::SetParameterClick);
    connect(ButtonResetCounter, &QPushButton::clicked, this, &TFormMain::ButtonResetCounterClick);
    connect(ButtonAbout, &QPushButton::clicked, this, &TFormMain::ButtonAboutClick);
    connect(ButtonConfiguration, &QPushButton::clicked, this, &TFormMain::ButtonConfigurationClick);
    connect(ButtonSetSerialNumber, &QPushButton::clicked, this, &TFormMain::ButtonSetSerialNumberClick);
    connect(EditEnd, &QLineEdit::textChanged, this, &TFormMain::EditEndChange);
    connect(EditNSerie, &QLineEdit::textChanged, this, &TFormMain::EditNSerieChange);
}

void TFormMain::FormCreate()
{
    // Fixed border, minimise but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(637, 490);
    CentreOnScreen(this);
}

void TFormMain::FormShow()
{
    // Runs on every non-spontaneous show, so these controls are hidden again even if something
    // showed them in between.
    EditEnd->setFocus();
    ButtonSetSerialNumber->hide();
    ButtonSetSerialNumber->setEnabled(false);
    ButtonConfiguration->hide();
    ButtonConfiguration->setEnabled(false);
    LabelStarts->hide();
    EditPartidas->hide();
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window restored from the task bar is not shown anew.
    if (!event->spontaneous())
        FormShow();
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    if (reading_) {
        // The loop must not outlive the window: let it end, then close from there.
        StopFlag = 2;
        // After RunPolling returns, ButtonReadClick sees this and calls close() again; reading_ is
        // false by then, so that close goes through.
        closePending_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Only a close that really happens emits Closed; RunAllForms quits the application on it
    // through a queued connection.
    emit Closed();
}

QLabel* TFormMain::StatusPanel(int index) const
{
    return statusPanels_->panel(index);
}

void TFormMain::SetStatusText(int index, const QString& text)
{
    statusPanels_->setText(index, text);
}

QString TFormMain::StatusText(int index) const
{
    // index must be 0 to 3, since panels_ is a plain array of four.
    return StatusPanel(index)->text();
}

bool TFormMain::AddressTyped(const QString& title)
{
    // Only emptiness is checked here; CheckAddress adds the number and range checks before a
    // reading.
    if (!EditEnd->text().isEmpty())
        return true;
    RefuseInput(EditEnd, "Type the device address.", title, BoxIcon::Warning);
    return false;
}

void TFormMain::ButtonStopClick()
{
    StopFlag = 1;
}

void TFormMain::ButtonCloseClick()
{
    StopFlag = 2;
    close();
}

void TFormMain::ButtonAlteraAddressClick()
{
    // Clicked during a run, this slot executes inside the loop's processEvents. exec() then nests,
    // and once the dialog closes, the loop sees the flag and ends.
    StopFlag = 1;
    FormAlteraEnd->EditEndAtual->setText(EditEnd->text());
    FormAlteraEnd->exec();
}

void TFormMain::ButtonFindAddressClick()
{
    FormDescobrirEnd->exec();
}

void TFormMain::BitBtn1Click()
{
    FormAlteraPorta->exec();
}

void TFormMain::SetParameterClick()
{
    FormSetParametros->exec();
}

void TFormMain::ButtonResetCounterClick()
{
    if (AddressTyped("Message"))
        FormResetEnergy->exec();
}

void TFormMain::ButtonAboutClick()
{
    FormSobreBrelt->exec();
}

void TFormMain::ButtonConfigurationClick()
{
    if (AddressTyped("Warning"))
        FormConfiguracao->show();
}

void TFormMain::ButtonSetSerialNumberClick()
{
    FormAlteraNSerie->exec();
}

void TFormMain::ButtonAltDeltaClick()
{
    FormAlteraDelta->exec();
}

void TFormMain::EditEndChange() {}

void TFormMain::EditNSerieChange() {}
