// Panel 0 when the port did not open, was lost or came back; a reading without a port.
#include "tests/main/MainFixture.h"

#include "protocol/Wn2.h"
#include "tests/support/StandInPorts.h"
#include "ui/dialogs/Alteraporta.h"
#include "ui/main/Startup.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

namespace {

// The environment variable is set before MainFixture::SetUp runs and removed only after its
// TearDown, so it is in place for the whole test, including every restart. Each expected message
// names /dev/ttyUSB0 as the device behind COM1.
class PortPanel : public MainFixture {
protected:
    void SetUp() override
    {
        setenv("QVT_N2_COM1", "/dev/ttyUSB0", 1);
        MainFixture::SetUp();
    }
    void TearDown() override
    {
        MainFixture::TearDown();
        unsetenv("QVT_N2_COM1");
    }
    // The program starts again with the open answered by result; returns what it wrote on
    // standard error.
    std::string RestartWith(const OpenResult& result)
    {
        // The open result must be set between destroying and creating the forms, so the open done
        // while the forms are built gets it. Standard error is captured around the creation alone,
        // so only what start-up wrote is returned. Showing and processing events afterwards lets
        // the panels lay out before widths are measured.
        DestroyAllForms();
        line.setOpenResult(result);
        testing::internal::CaptureStderr();
        CreateAllForms();
        const std::string said = testing::internal::GetCapturedStderr();
        FormMain->show();
        QCoreApplication::processEvents();
        return said;
    }
    // Gives the widths of the four status panels, so a test can compare the layout before and
    // after a restart.
    std::vector<int> PanelWidths() const
    {
        std::vector<int> widths;
        for (int i = 0; i < 4; ++i)
            widths.push_back(FormMain->StatusPanel(i)->width());
        return widths;
    }
    // Reads the failure count back from panel 3. For example, " Error Communication : 3" gives "
    // 3" after the first ':', which trims to 3.
    static int PanelCount() { return FormMain->StatusText(3).section(':', 1).trimmed().toInt(); }
};

// The fixed system error only shows for OpenFailure::Other, whose sentence ends with it: "not
// open. Input/output error."
OpenResult Failure(OpenFailure failure)
{
    OpenResult result;
    result.failure = failure;
    result.systemError = "Input/output error";
    return result;
}

TEST_F(PortPanel, StartUpShowsWhyThePortDidNotOpenWithoutABox)
{
    // These widths are taken before any restart. Every failing case must widen panel 0 beyond
    // them, and the final successful restart must match them exactly.
    const std::vector<int> openWidths = PanelWidths();
    struct Case {
        OpenFailure failure;
        const char* panel;
        const char* sentence;
    } cases[] = {
        {OpenFailure::NoPermission, " Port : COM1 - no permission",
         "COM1 (/dev/ttyUSB0): no permission. Add your user to the dialout group and log in again."},
        {OpenFailure::NotFound, " Port : COM1 - not found",
         "COM1 (/dev/ttyUSB0): not found. Check that the adapter is plugged in, or choose another port."},
        {OpenFailure::InUse, " Port : COM1 - in use",
         "COM1 (/dev/ttyUSB0): in use. Another program has it open; close that program or choose another port."},
        {OpenFailure::Other, " Port : COM1 - not open", "COM1 (/dev/ttyUSB0): not open. Input/output error."},
    };
    // Each failure shows a short reason in panel 0, and the full sentence both in its tooltip and
    // on standard error.
    for (const Case& c : cases) {
        const std::string said = RestartWith(Failure(c.failure));
        EXPECT_EQ(FormMain->StatusText(0), c.panel);
        EXPECT_EQ(FormMain->StatusPanel(0)->toolTip(), c.sentence);
        EXPECT_EQ(said, std::string(c.sentence) + "\n");
        // Panel 0 grows to show it all, and the others give way no further than their own texts.
        EXPECT_GT(PanelWidths()[0], openWidths[0]);
        for (int i = 0; i < 4; ++i) {
            const QLabel* panel = FormMain->StatusPanel(i);
            EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width())
                << c.panel << ", panel " << i;
        }
    }
    // None of the four failures brought up a message box or a beep.
    EXPECT_EQ(ui.boxes(), 0);
    EXPECT_EQ(ui.beeps(), 0);

    // A default OpenResult is an open that succeeds: the reason and tooltip go away, and every
    // panel returns to its starting width.
    RestartWith({});
    EXPECT_EQ(FormMain->StatusText(0), " Port : COM1");
    EXPECT_EQ(FormMain->StatusPanel(0)->toolTip(), "");
    EXPECT_EQ(PanelWidths(), openWidths);
}

TEST_F(PortPanel, ReopenFromThePortDialogShowsTheReasonToo)
{
    // Index 0 of the dialog's radio group is COM1, as the expected texts show. Clicking OK reopens
    // the port.
    const auto choose = [](int index) {
        FormAlteraPorta->show();
        FormAlteraPorta->SetRadioGroupPortaSerialIndex(index);
        FormAlteraPorta->BitBtnOK->click();
    };
    // The result is set before the click, so the reopen that OK triggers gets it.
    line.setOpenResult(Failure(OpenFailure::InUse));
    testing::internal::CaptureStderr();
    choose(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COM1 (/dev/ttyUSB0): in use. Another program has it open; close that program or choose another port.\n");
    EXPECT_EQ(FormMain->StatusText(0), " Port : COM1 - in use");

    // A successful reopen clears the reason and the tooltip that the failed one left.
    line.setOpenResult({});
    choose(0);
    EXPECT_EQ(FormMain->StatusText(0), " Port : COM1");
    EXPECT_EQ(FormMain->StatusPanel(0)->toolTip(), "");
    EXPECT_EQ(ui.boxes(), 0);
}

// An adapter plugged in after the start takes the place of the built-in port on which nothing
// answered: panel 0's tooltip and standard error say that COM1 is another device now.
TEST_F(PortPanel, AnotherDeviceBehindThePortNameIsTold)
{
    StandInPorts ports;
    const QString builtin = ports.device("ttyS0");
    // Every reply is emptied, so the identify at start-up goes unanswered and returns -1.
    spoil = [](const Bytes&, Bytes& reply) { reply.clear(); };
    RestartWith({});
    uint8_t reply[6];
    EXPECT_EQ(N2Identify(1, reply), -1);
    const QString adapter = ports.adapter("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", ports.device("ttyUSB0"));
    testing::internal::CaptureStderr();
    // Up to 40 identifies give the line time to switch to the adapter. The bound keeps the loop
    // from running forever if it never switches.
    for (int i = 0; i < 40 && line.devicePath() != adapter; ++i)
        N2Identify(1, reply);
    const QString told = "COM1 is now " + adapter + "; it was " + builtin + ".";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), told.toStdString() + "\n");
    EXPECT_EQ(FormMain->StatusText(0), " Port : COM1");
    EXPECT_EQ(FormMain->StatusPanel(0)->toolTip(), told);
    // The reply hook is reset so that it does not empty the replies of anything that runs after
    // this test.
    spoil = nullptr;
}

TEST_F(PortPanel, ReadingWithoutAPortFailsAtTheDeadLinePace)
{
    RestartWith(Failure(OpenFailure::NotFound));
    // 1000 cycles is only an outer bound; the hook below stops the reading at 10 counted failures.
    StopAfterCycles(1000);
    QTimer hook;
    // A 0 ms timer fires whenever the event loop inside Read is idle, so the stop flag is checked
    // between cycles.
    QObject::connect(&hook, &QTimer::timeout, [] {
        if (PanelCount() >= 10)
            StopFlag = 1;
    });
    hook.start(0);
    Read("1");
    // Exactly 10, with one beep each: the stop flag takes effect before another cycle starts.
    EXPECT_EQ(PanelCount(), 10);
    EXPECT_EQ(ui.beeps(), 10);
    // Each cycle waited the identify's 70 ms, as on a silent line.
    EXPECT_EQ(line.virtualMs(), 10 * 70);
    EXPECT_EQ(FormMain->StatusText(2), " Status : Error Code [-1]");
}

TEST_F(PortPanel, LostDeviceShowsLostKeepsCountingAndComesBack)
{
    // A very large bound, because the hook decides when to stop.
    StopAfterCycles(1000000);
    enum class Phase { Reading, Lost, Back } phase = Phase::Reading;
    int countAtLoss = 0;
    long long virtualAtLoss = 0;
    int cyclesLost = 0;
    QStringList panelsWhileLost;
    QTimer hook;
    QObject::connect(&hook, &QTimer::timeout, [&] {
        switch (phase) {
        case Phase::Reading:
            // A value in EditU marks a cycle that worked. The line is then unplugged, and EditU is
            // cleared so that a later value proves a reading made after the device came back.
            if (!Text("EditU").isEmpty()) {
                line.unplug();
                countAtLoss = PanelCount();
                virtualAtLoss = line.virtualMs();
                Edit("EditU")->clear();
                phase = Phase::Lost;
            }
            break;
        case Phase::Lost:
            // Panel 0 is sampled only once a failure has been counted since the loss.
            if (PanelCount() > countAtLoss)
                panelsWhileLost << FormMain->StatusText(0);
            // After 20 lost cycles, each must have taken at least the identify's 70 ms of virtual
            // time; then the device is plugged back in.
            if (PanelCount() >= countAtLoss + 20) {
                cyclesLost = PanelCount() - countAtLoss;
                EXPECT_GE(line.virtualMs() - virtualAtLoss, cyclesLost * 70LL);
                EXPECT_EQ(FormMain->StatusPanel(0)->toolTip(),
                          "COM1 (/dev/ttyUSB0): lost. The device went away; the port opens again by itself when it is back.");
                line.plugIn();
                phase = Phase::Back;
            }
            break;
        case Phase::Back:
            // The test stops on the first new reading, or after 60 cycles past the loss as a
            // bound.
            if (!Text("EditU").isEmpty() || PanelCount() > countAtLoss + 60)
                StopFlag = 1;
            break;
        }
    });
    hook.start(0);
    Read("1");

    ASSERT_EQ(phase, Phase::Back);
    EXPECT_FALSE(Text("EditU").isEmpty()) << "no reading after the device came back";
    // Duplicates are removed so the check proves that panel 0 showed only the "lost" text while
    // the device was away.
    panelsWhileLost.removeDuplicates();
    EXPECT_EQ(panelsWhileLost, QStringList{" Port : COM1 - lost"});
    EXPECT_EQ(FormMain->StatusText(0), " Port : COM1");
    // One beep per failed cycle, and at most about a second's worth after the return.
    EXPECT_EQ(ui.beeps(), PanelCount() - countAtLoss);
    // At most 15 failed cycles may follow the plug-in.
    EXPECT_LE(PanelCount() - countAtLoss - cyclesLost, 15);
    EXPECT_EQ(ui.boxes(), 0);
}

}  // namespace
