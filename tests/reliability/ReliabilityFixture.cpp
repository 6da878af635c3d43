/*
 * Gives each test the program's forms and a clean link. Begin builds the forms once, snapshots the
 * status panels, address edit, port name and delays into before_, fixes the locale and installs
 * the recorder. End closes the link and restores all of that.
 */
#include "ReliabilityFixture.h"

#include "protocol/Wn2.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/main/Startup.h"

#include <QLabel>

void FormsTest::CreateForms()
{
    if (FormMain)
        return;
    // Static, so the line outlives this call. Its failing open keeps the main window's start-up
    // open away from any real port, and the link is detached again straight after.
    static FakeLine startLine;
    startLine.setOpenFails(true);
    N2UseLine(&startLine);
    CreateAllForms();
    N2UseLine(nullptr);
}

FormsTest::RunState FormsTest::CurrentState()
{
    RunState state;
    for (int panel = 0; panel < 4; ++panel)
        state.statusTexts[panel] = FormMain->StatusText(panel);
    state.portToolTip = FormMain->StatusPanel(0)->toolTip();
    state.address = FormMain->EditEnd->text();
    state.portName = PortName;
    state.configWriteDelay = ConfigWriteDelay;
    state.commandDelay = CommandDelay;
    return state;
}

void FormsTest::RestoreState(const RunState& state)
{
    for (int panel = 0; panel < 4; ++panel)
        FormMain->SetStatusText(panel, state.statusTexts[panel]);
    FormMain->StatusPanel(0)->setToolTip(state.portToolTip);
    FormMain->EditEnd->setText(state.address);
    PortName = state.portName;
    ConfigWriteDelay = state.configWriteDelay;
    CommandDelay = state.commandDelay;
}

void FormsTest::Begin()
{
    CreateForms();
    // Taken after CreateForms, since CurrentState reads FormMain.
    before_ = CurrentState();
    previousLocale_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    InstallUiRecorder(&ui);
    StopFlag = 0;
}

void FormsTest::End()
{
    Disconnect();
    RestoreState(before_);
    InstallUiRecorder(nullptr);
    QLocale::setDefault(previousLocale_);
}

void FormsTest::ConnectFake(FakeLine& line)
{
    N2ClosePort();
    N2UseLine(&line);
    N2OpenPort(QStringLiteral("COM1"), 9600, 8, 0, 0);
    ConfigWriteDelay = 1;
    CommandDelay = 1;
    line.clearLog();
}

bool FormsTest::ConnectDevice(const QString& path)
{
    N2ClosePort();
    N2UseLine(nullptr);
    ConfigWriteDelay = 1;
    CommandDelay = 1;
    // Only a return of 1 counts as an open port.
    return N2OpenPort(path, 9600, 8, 0, 0) == 1;
}

void FormsTest::Disconnect()
{
    N2ClosePort();
    N2UseLine(nullptr);
}
