/*
 * Builds the shared ground for the configuration dialog tests: steady meter settings, a
 * ScriptedMeter that answers frames on a FakeLine through a MeterCore in virtual time, and the
 * SetupTest fixture. The fixture creates the program's forms once per process. For each test it
 * pins the locale to US English and routes boxes to a recorder. Each Connect first drops the
 * previous config-write hook and link, then attaches either a pty meter or a scripted one, and
 * TearDown undoes the same steps. Slice and CountFrames help tests inspect captured bytes and
 * frames.
 */
#include "SetupFixture.h"

#include "protocol/Wn2.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/main/Startup.h"

// noNoise and frozenEnergies keep readings from changing between requests, so replies can be
// compared byte for byte.
sim::MeterSettings QuietMeter(bool jumperInstalled)
{
    sim::MeterSettings settings;
    settings.address = 1;
    settings.serialNumber = MeterSerial;
    settings.jumperInstalled = jumperInstalled;
    settings.noNoise = true;
    settings.frozenEnergies = true;
    return settings;
}

void DisconnectLine()
{
    // The port is closed first, then N2UseLine(nullptr) clears any injected line.
    N2ClosePort();
    N2UseLine(nullptr);
}

ScriptedMeter::ScriptedMeter(const sim::MeterSettings& settings)
    : core(settings)
{
    // The responder is installed once, but ignore and alter are read on every frame, so a test may
    // set them after construction.
    line.setResponder([this](const Bytes& frame) -> FakeLine::Reply {
        if (ignore && ignore(frame))
            return {};
        // Each request moves virtual time on by 20 ms without any real wait; for example, the
        // third request the meter sees is fed at 60 ms.
        nowMs_ += 20;
        const auto replies = core.feed(frame.data(), frame.size(), nowMs_);
        if (replies.empty())
            return {};
        // Only the first reply from the core is passed on; any further replies for the same frame
        // are dropped.
        Bytes reply = replies.front();
        if (alter)
            alter(frame, reply);
        return {FakeLine::Chunk{0, reply}};
    });
}

ScriptedMeter::~ScriptedMeter()
{
    // A destructor body runs before members are destroyed, so the line is taken out of the link
    // while it still exists.
    DisconnectLine();
}

void SetupTest::SetUpTestSuite()
{
    // FormMain stays set after the first suite, so later suites reuse the same forms instead of
    // creating them again.
    if (FormMain)
        return;
    // The main window opens its port on construction: give it a line that is not a real one.
    static FakeLine startLine;
    // startLine is static so it outlives this function, because the link keeps pointing at it
    // until a Connect or DisconnectLine replaces it.
    N2UseLine(&startLine);
    CreateAllForms();
}

void SetupTest::SetUp()
{
    // The current default is saved so TearDown can restore it after the test forces English.
    previousLocale_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    InstallUiRecorder(&ui);
    StopFlag = 0;
}

void SetupTest::TearDown()
{
    // The hook is dropped before the line, the same order Connect uses.
    configWritesTaken_.reset();
    DisconnectLine();
    InstallUiRecorder(nullptr);
    QLocale::setDefault(previousLocale_);
}

void SetupTest::Connect(sim::PtyMeter& meter)
{
    configWritesTaken_.reset();   // before the next one takes the hook
    DisconnectLine();
    // The hook is created before the port opens, so the first config write is already waited on.
    configWritesTaken_ = std::make_unique<MeterTakesConfigWrites>(meter);
    ASSERT_EQ(N2OpenPort(QString::fromStdString(meter.path()), 9600), 1);
    // Both delays are cut to 1; config writes wait on configWritesTaken_ instead.
    ConfigWriteDelay = 1;
    CommandDelay = 1;
}

void SetupTest::Connect(ScriptedMeter& meter)
{
    // Unlike the pty Connect, no MeterTakesConfigWrites hook is installed for a scripted meter.
    configWritesTaken_.reset();
    DisconnectLine();
    N2UseLine(&meter.line);
    ASSERT_EQ(N2OpenPort("COM1", 9600), 1);
    ConfigWriteDelay = 1;
    CommandDelay = 1;
}

void SetupTest::ExpectLastBox(const QString& text, const QString& title, BoxIcon icon) const
{
    const UiEvent* box = ui.lastBox();
    // ASSERT_NE returns from the method on a null box, so the field checks below never dereference
    // it.
    ASSERT_NE(box, nullptr) << "no box shown";
    EXPECT_EQ(box->text, text);
    EXPECT_EQ(box->title, title);
    EXPECT_EQ(box->icon, icon);
}

Bytes Slice(const uint8_t* bytes, int start, int count)
{
    // No bounds check is made: start + count must lie within the buffer.
    return Bytes(bytes + start, bytes + start + count);
}

int CountFrames(const std::vector<Bytes>& frames, char kind, char operation)
{
    int count = 0;
    for (const Bytes& frame : frames)
        count += frame.size() >= 8 && frame[0] == '!' && frame[5] == kind && frame[6] == operation;
    return count;
}
