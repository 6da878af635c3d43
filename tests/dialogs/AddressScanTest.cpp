// The address scan against simulated meters and a silent line.
#include "tests/dialogs/DialogFixture.h"

#include <QTimer>

#include <algorithm>

#include "protocol/Wn2.h"
#include "sim/PtyMeter.h"
#include "ui/dialogs/Descobrirend.h"
#include "ui/main/N2testeqvtmain.h"

namespace {

// Must match the dialog's text exactly, including its wording and trailing space.
const QString NotFoundText = QStringLiteral(
    "Could not find the device address. Make sure there is only on device on the N2 network and try again. ");

// Also fails the test for any frame that is not an identify frame, so a scan may send nothing
// else.
std::vector<int> Addresses(const std::vector<Frame>& frames)
{
    std::vector<int> addresses;
    for (const Frame& frame : frames) {
        EXPECT_EQ(FrameCommand(frame), "F");
        addresses.push_back(FrameAddress(frame));
    }
    return addresses;
}

// Inclusive range in either direction: Range(1, 3) gives 1, 2, 3, Range(255, 253) gives 255, 254,
// 253, and Range(4, 4) gives just 4.
std::vector<int> Range(int first, int last)
{
    std::vector<int> range;
    for (int a = first; first <= last ? a <= last : a >= last; a += first <= last ? 1 : -1)
        range.push_back(a);
    return range;
}

class AddressScanTest : public DialogTest {
protected:
    // The main window starts at address 7 as a marker; it changes only when a meter is found.
    // order 0 scans upward from 1 and 1 scans downward from 255; every check follows right after
    // the click.
    void Scan(int order)
    {
        FormMain->EditEnd->setText(QStringLiteral("7"));
        FormDescobrirEnd->show();
        FormDescobrirEnd->SetRadioGroupOrdemIndex(order);
        FormDescobrirEnd->ButtonDescobrirClick();
    }
};

struct ScanCase {
    const char* name;
    int meterAddress;   // 0: no meter on the line
    int order;          // 0 increasing, 1 decreasing
    int lastTried;
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddressScanOrderTest : public AddressScanTest, public ::testing::WithParamInterface<ScanCase> {};

// Expected frames are every address from the start to lastTried, each once, plus one more identify
// frame at the meter's address that confirms it. For At200Decreasing that is 255 down to 200, 56
// frames, then 200 again, 57 in all.
TEST_P(AddressScanOrderTest, TriesEachAddressOnceUntilTheMeterAnswersTwice)
{
    const ScanCase& c = GetParam();
    if (c.meterAddress)
        AddMeter(c.meterAddress, 300);

    Scan(c.order);

    std::vector<int> tried = Range(c.order == 0 ? 1 : 255, c.lastTried);
    if (c.meterAddress)
        tried.push_back(c.meterAddress);   // the answer confirmed
    EXPECT_EQ(Addresses(Frames()), tried);
    const QString last = QString::number(c.lastTried);
    // The dialog's own field shows the last address tried whether or not a meter answered; only
    // the main window's field depends on finding one.
    EXPECT_EQ(FormDescobrirEnd->EditEnd->text(), last);
    EXPECT_EQ(FormMain->EditEnd->text(), c.meterAddress ? last : QStringLiteral("7"));
    if (c.meterAddress) {
        EXPECT_EQ(recorder.boxes(), 0);
    } else {
        ASSERT_EQ(recorder.boxes(), 1);
        EXPECT_EQ(recorder.lastBox()->text, NotFoundText);
        EXPECT_EQ(recorder.lastBox()->title, QStringLiteral("Error"));
        EXPECT_EQ(recorder.lastBox()->icon, BoxIcon::Critical);
        EXPECT_EQ(recorder.lastBox()->cursor, CursorState::Arrow);
        EXPECT_EQ(recorder.beeps(), 1);
    }
    EXPECT_TRUE(FormDescobrirEnd->isVisible());
    EXPECT_TRUE(FormDescobrirEnd->ButtonDescobrir->isEnabled());
    EXPECT_TRUE(FormDescobrirEnd->RadioGroupOrdem->isEnabled());
    EXPECT_EQ(CurrentCursor(), CursorState::Arrow);
}

// Without a meter the scan runs to the far end, 255 upward or 1 downward, then shows one critical
// box with the arrow cursor and one beep.
INSTANTIATE_TEST_SUITE_P(Orders, AddressScanOrderTest,
                         ::testing::Values(ScanCase{"At1Increasing", 1, 0, 1}, ScanCase{"At200Increasing", 200, 0, 200},
                                           ScanCase{"At200Decreasing", 200, 1, 200},
                                           ScanCase{"NoneIncreasing", 0, 0, 255}, ScanCase{"NoneDecreasing", 0, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A meter whose reply comes after the read time-out is heard in the read of the next address
// tried. Asked again, that address stays silent: the meter is not found rather than misnamed.
class LateMeterScanTest : public AddressScanTest, public ::testing::WithParamInterface<int> {
protected:
    // Detaching the fake line lets N2OpenPort open a real device, the meter's pseudo-terminal.
    void SetUp() override
    {
        AddressScanTest::SetUp();
        N2UseLine(nullptr);
    }
    void TearDown() override
    {
        // The port is closed and the fake line put back before the base teardown, which uses that
        // line and which the other tests in the suite need.
        N2ClosePort();
        N2UseLine(line);
        AddressScanTest::TearDown();
    }
};

TEST_P(LateMeterScanTest, IsNeverNamedByItsNeighbour)
{
    const int order = GetParam();
    constexpr int MeterAddress = 5;
    sim::MeterSettings settings;
    settings.address = MeterAddress;
    // The identify read gives up after 70 ms; this reply lands about 30 ms into the next read.
    settings.faults.turnaroundMs = 110;
    sim::PtyMeter meter(settings);
    // A return of 1 means the port opened; the scan then runs over the pseudo-terminal.
    ASSERT_EQ(N2OpenPort(QString::fromStdString(meter.path()), 9600), 1);

    Scan(order);

    EXPECT_EQ(FormMain->EditEnd->text(), QStringLiteral("7"));
    ASSERT_EQ(recorder.boxes(), 1);
    EXPECT_EQ(recorder.lastBox()->text, NotFoundText);
    // The scan ran to its far end, so neither the meter nor its neighbour was accepted.
    EXPECT_EQ(FormDescobrirEnd->EditEnd->text(), order == 0 ? QStringLiteral("255") : QStringLiteral("1"));
    // The late reply was heard by the neighbour, which was asked a second time.
    const int neighbour = order == 0 ? MeterAddress + 1 : MeterAddress - 1;
    const std::vector<int> asked = Addresses(meter.frames());
    // The neighbour heard the late reply and was asked once more, where it stayed silent; the
    // meter itself was asked only once, so its late answer never named it.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), neighbour), 2);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), MeterAddress), 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, LateMeterScanTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Increasing" : "Decreasing"; });

// However the dialog goes away during a scan, the scan ends with the request in progress.
struct StopCase {
    // close is one way of dismissing the dialog, run from the event loop in the middle of a scan.
    const char* name;
    std::function<void()> close;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddressScanStopTest : public AddressScanTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(AddressScanStopTest, StopsWithNoFurtherFrame)
{
    const StopCase& c = GetParam();
    constexpr int StopAfter = 10;
    // Index 9 is the tenth frame, address 10 in an upward scan. A zero-delay timer queues the
    // close, so it runs when the scan next lets events through, and the scan must stop before an
    // eleventh frame.
    tamper = [&c](const Frame&, int index, std::vector<uint8_t>&) {
        if (index == StopAfter - 1)
            QTimer::singleShot(0, FormDescobrirEnd, c.close);
    };

    Scan(0);

    EXPECT_EQ(Addresses(Frames()), Range(1, StopAfter));
    // StopFlag was 0 from SetUp; after a stop it holds 2.
    EXPECT_EQ(StopFlag, 2);
    EXPECT_FALSE(FormDescobrirEnd->isVisible());
    // A stopped scan finds nothing and reports nothing: the main window keeps 7 and no box
    // appears.
    EXPECT_EQ(FormMain->EditEnd->text(), QStringLiteral("7"));
    EXPECT_EQ(recorder.boxes(), 0);
    EXPECT_EQ(CurrentCursor(), CursorState::Arrow);

    // The order is changed while the dialog is hidden; show must reset it to increasing, clear the
    // address field and enable the controls again.
    FormDescobrirEnd->SetRadioGroupOrdemIndex(1);
    FormDescobrirEnd->show();
    EXPECT_TRUE(FormDescobrirEnd->ButtonDescobrir->isEnabled());
    EXPECT_TRUE(FormDescobrirEnd->RadioGroupOrdem->isEnabled());
    EXPECT_EQ(FormDescobrirEnd->RadioGroupOrdemIndex(), 0);
    EXPECT_TRUE(FormDescobrirEnd->EditEnd->text().isEmpty());
}

// The cancel button, reject and a window close each stop the scan the same way.
INSTANTIATE_TEST_SUITE_P(Closers, AddressScanStopTest,
                         ::testing::Values(StopCase{"CloseButton", [] { FormDescobrirEnd->ButtonCancel->click(); }},
                                           StopCase{"Reject", [] { FormDescobrirEnd->reject(); }},
                                           StopCase{"WindowClose", [] { FormDescobrirEnd->close(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
