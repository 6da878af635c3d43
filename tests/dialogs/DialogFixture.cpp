/*
 * Runs the dialog tests on one FakeLine per suite, installed as the link before any form is
 * created. Each frame the line carries goes through Answer: the test's deliver callback may
 * withhold it from the meters, each meter fed it adds its reply bytes, and tamper may rewrite the
 * result. The combined reply comes back as one chunk. The frame helpers read fields at fixed
 * offsets in the ASCII frame.
 */
#include "tests/dialogs/DialogFixture.h"

#include <QCoreApplication>
#include <algorithm>
#include <QWidget>

#include "protocol/N2Decode.h"
#include "protocol/Wn2.h"
#include "ui/dialogs/Alteraend.h"
#include "ui/dialogs/Alteraporta.h"
#include "ui/dialogs/Descobrirend.h"
#include "ui/dialogs/Sobre.h"
#include "ui/dialogs/Zerar.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/main/Startup.h"

FakeLine* DialogTest::line = nullptr;

bool IsConfigFrame(const Frame& frame)
{
    return !frame.empty() && frame[0] == '!';
}

int FrameAddress(const Frame& frame)
{
    // The address is the hex pair right after the leading character; a frame too short for that
    // pair gives -1.
    return frame.size() > 2 ? N2ParseHexByte(frame.data() + 1) : -1;
}

std::string FrameCommand(const Frame& frame)
{
    if (frame.size() < 4)
        return {};
    // The command starts at offset 3. "F" is a single character; any other command is the two
    // characters at offsets 3 and 4.
    return frame[3] == 'F' ? "F" : std::string(frame.begin() + 3, frame.begin() + 5);
}

int FrameField(const Frame& frame, int index)
{
    // Fields are hex pairs after the command: index 0 at offset 5, index 2 at offset 9. Both
    // characters must be present, or the result is -1.
    const size_t at = 5 + 2 * static_cast<size_t>(index);
    return frame.size() > at + 1 ? N2ParseHexByte(frame.data() + at) : -1;
}

void DialogTest::SetUpTestSuite()
{
    line = new FakeLine;
    N2UseLine(line);
    CreateAllForms();
}

void DialogTest::TearDownTestSuite()
{
    DestroyAllForms();
    N2UseLine(nullptr);
    delete line;
    line = nullptr;
}

void DialogTest::SetUp()
{
    InstallUiRecorder(&recorder);
    // The link's waits are cut to 1 so each test runs without real delays.
    ConfigWriteDelay = 1;
    CommandDelay = 1;
    PortName = QStringLiteral("COM1");
    StopFlag = 0;
    // The responder holds this test object, so TearDown clears it before the object is gone.
    line->setResponder([this](const Frame& frame) { return Answer(frame); });
    line->clearLog();
}

void DialogTest::TearDown()
{
    for (QWidget* form : std::initializer_list<QWidget*>{FormAlteraEnd, FormDescobrirEnd, FormAlteraPorta,
                                                          FormSobreBrelt, FormResetEnergy})
        form->hide();
    // Hiding forms and timers a test queued may leave pending events; handling them here keeps
    // them out of the next test.
    QCoreApplication::processEvents();
    line->setResponder({});
    SetDefaultCursor();
    InstallUiRecorder(nullptr);
}

sim::MeterCore DialogTest::AddMeter(int address, uint32_t serialNumber)
{
    sim::MeterSettings settings;
    settings.address = address;
    settings.serialNumber = serialNumber;
    settings.frozenEnergies = true;
    meters.emplace_back(settings);
    return meters.back();
}

std::vector<Frame> DialogTest::Frames() const
{
    return line->frames();
}

int DialogTest::CountEvents(FakeLine::Event event) const
{
    const std::vector<FakeLine::Event> events = line->events();
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

FakeLine::Reply DialogTest::Answer(const Frame& frame)
{
    // Counts from 0 for each test, because each test gets a new fixture object; deliver and tamper
    // see this index.
    const int index = frameIndex_++;
    std::vector<uint8_t> reply;
    if (!deliver || deliver(frame, index)) {
        for (sim::MeterCore& meter : meters) {
            // The meters' clock advances by 1000 per frame.
            for (const std::vector<uint8_t>& part : meter.feed(frame.data(), frame.size(), 1000.0 * index))
                reply.insert(reply.end(), part.begin(), part.end());
        }
    }
    if (tamper)
        tamper(frame, index, reply);
    // An empty reply gives no chunk at all, so the link reads silence instead of an empty answer.
    if (reply.empty())
        return {};
    return {FakeLine::Chunk{0, reply}};
}
