// The status bar in every state the window can show: each panel holds its whole text and the
// window keeps its size, with the platform's default fonts. The test command runs this file once
// offscreen and once on an X display (xvfb), whose fonts differ.
#include "tests/main/MainFixture.h"

#include "port/PortMap.h"
#include "protocol/Wn2.h"
#include "ui/main/Startup.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>

#include <cstdint>
#include <functional>
#include <limits>

namespace {

// How the port came to its state.
struct PortCase {
    const char* name;
    std::function<void(FakeLine&)> bring;
};

OpenResult Refused(OpenFailure failure)
{
    OpenResult result;
    result.failure = failure;
    result.systemError = "Input/output error";
    return result;
}

void OpenWith(FakeLine& line, const OpenResult& result)
{
    line.plugIn();
    line.setOpenResult(result);
    N2OpenPort(PortName, 9600);
}

const PortCase PortCases[] = {
    {"open", [](FakeLine& line) { OpenWith(line, {}); }},
    {"not found", [](FakeLine& line) { OpenWith(line, Refused(OpenFailure::NotFound)); }},
    {"no permission", [](FakeLine& line) { OpenWith(line, Refused(OpenFailure::NoPermission)); }},
    {"in use", [](FakeLine& line) { OpenWith(line, Refused(OpenFailure::InUse)); }},
    {"not open", [](FakeLine& line) { OpenWith(line, Refused(OpenFailure::Other)); }},
    {"lost",
     [](FakeLine& line) {
         OpenWith(line, {});
         line.unplug();
         uint8_t reply[N2IdentifyReplyLength];
         N2Identify(1, reply);
     }},
};

// What panels 2 and 3 hold: the loop's failure reports and the meter's own status code.
struct CountCase {
    const char* name;
    std::function<void()> show;
};

const CountCase CountCases[] = {
    {"at start", [] {}},
    {"first failure", [] { FormMain->ReportCommError(1, -1); }},
    {"garbled", [] { FormMain->ReportCommError(99, -2); }},
    {"longest short reply", [] { FormMain->ReportCommError(12345, 256); }},
    {"millions", [] { FormMain->ReportCommError(9999999, -1); }},
    {"every count", [] { FormMain->ReportCommError(std::numeric_limits<int32_t>::max(), -2); }},
    {"meter status after millions",
     [] {
         FormMain->ReportCommError(9999999, -1);
         FormMain->ShowMeterStatus(65535);
     }},
};

class StatusBar : public MainFixture {
protected:
    void TearDown() override
    {
        MainFixture::TearDown();
        N2SetPortDevice(QStringLiteral("COM1"), QString());
    }
    // The program starts again on startPort, as its command line would give it.
    void RestartOn(const QString& startPort)
    {
        DestroyAllForms();
        CreateAllForms(startPort);
        FormMain->show();
    }
    // Every panel shows its whole text, in order, inside the bar.
    static void ExpectWholeTexts(const std::string& state)
    {
        QCoreApplication::processEvents();
        EXPECT_EQ(FormMain->size(), QSize(637, 490)) << state;
        const int barRight = FormMain->StatusBar1->contentsRect().right();
        int left = 0;
        for (int i = 0; i < 4; ++i) {
            const QLabel* panel = FormMain->StatusPanel(i);
            const int needed = panel->fontMetrics().horizontalAdvance(panel->text());
            EXPECT_LE(needed, panel->contentsRect().width())
                << state << ": panel " << i << " \"" << panel->text().toStdString() << "\"";
            const QRect placed(panel->mapTo(FormMain->StatusBar1, QPoint(0, 0)), panel->size());
            EXPECT_GE(placed.left(), left) << state << ": panel " << i;
            EXPECT_LE(placed.right(), barRight) << state << ": panel " << i;
            left = placed.right() + 1;
        }
    }
};

TEST_F(StatusBar, EveryPanelShowsItsWholeTextInEveryState)
{
    const QString startPorts[] = {
        QStringLiteral("COM1"), QStringLiteral("COM99"),
        N2PortArgument(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0")),
    };
    for (const QString& startPort : startPorts) {
        RestartOn(startPort);
        for (const PortCase& port : PortCases) {
            for (const CountCase& count : CountCases) {
                FormMain->ReportCommError(0, 0);
                FormMain->SetStatusText(2, QStringLiteral(" Status :"));
                port.bring(line);
                count.show();
                ExpectWholeTexts(startPort.toStdString() + ", " + port.name + ", " + count.name);
            }
        }
    }
    // A device path from the command line shows as the COM name it became.
    EXPECT_EQ(FormMain->StatusText(0), " Port : COM1 - lost");
    EXPECT_EQ(FormMain->StatusText(3), " Error Communication : 9999999");
}

// Once the texts are short again, the panels are back at the size they started with.
TEST_F(StatusBar, PanelsReturnToTheirSizeWhenTextsShrink)
{
    const QFont startFont = FormMain->StatusPanel(3)->font();
    PortName = QStringLiteral("COM99");
    line.setOpenResult(Refused(OpenFailure::NoPermission));
    N2OpenPort(PortName, 9600);
    FormMain->ReportCommError(std::numeric_limits<int32_t>::max(), -2);
    ExpectWholeTexts("longest");
    line.setOpenResult({});
    N2OpenPort(PortName, 9600);
    FormMain->ReportCommError(1, -1);
    ExpectWholeTexts("short again");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FormMain->StatusPanel(i)->font(), startFont) << i;
}

}  // namespace
