// The address change dialog against simulated meters.
#include "tests/dialogs/DialogFixture.h"

#include "codecs/Geral.h"
#include "protocol/Wn2.h"
#include "ui/dialogs/Alteraend.h"
#include "ui/dialogs/Calibracao.h"
#include "ui/main/N2testeqvtmain.h"

namespace {

// Exact text of the box shown when the meter cannot be read at its current address; ExpectBox
// compares whole strings, so the trailing space must stay.
const QString CommErrorText =
    QStringLiteral("Communication error. Make sure the device current address is correct and try again. ");

// The box the shared communication-error report shows for a code.
QString CommErrorBoxText(int code)
{
    UiRecorder own;
    // This takes box recording away from the fixture's recorder; a caller that goes on to check
    // boxes must install its own recorder again, as the confirm test does before opening the
    // dialog.
    InstallUiRecorder(&own);
    ShowCommError(code);
    // The text comes from the report code itself, so a test built on it follows any change in that
    // report's wording.
    return own.lastBox()->text;
}

// Fixture for the address change dialog, with helpers that open it the way the main window does
// and check what it leaves behind.
class AddressChangeTest : public DialogTest {
protected:
    // Opens the dialog as the main window's "S&et" does and types the new address.
    void Open(const QString& current, const QString& newAddress)
    {
        FormMain->EditEnd->setText(current);
        FormMain->EditNSerie->setText(QStringLiteral("77"));
        FormConfiguracao->EditEnd->setText(current);
        FormAlteraEnd->show();
        FormAlteraEnd->EditNewEnd->setText(newAddress);
    }

    // After a refusal or a failure, the dialog must stay open and both address fields must be
    // untouched. The serial field must still hold the "77" marker from Open, and the wait cursor
    // must be gone.
    void ExpectNothingChanged(const QString& current)
    {
        EXPECT_TRUE(FormAlteraEnd->isVisible());
        EXPECT_EQ(FormMain->EditEnd->text(), current);
        EXPECT_EQ(FormConfiguracao->EditEnd->text(), current);
        EXPECT_EQ(FormMain->EditNSerie->text(), QStringLiteral("77"));
        EXPECT_EQ(CurrentCursor(), CursorState::Arrow);
    }

    // Exactly one box is allowed. The recorded event just before the last one must be a beep, so
    // every checked box follows its own beep.
    void ExpectBox(const QString& text, const QString& title, BoxIcon icon)
    {
        ASSERT_EQ(recorder.boxes(), 1);
        EXPECT_EQ(recorder.lastBox()->text, text);
        EXPECT_EQ(recorder.lastBox()->title, title);
        EXPECT_EQ(recorder.lastBox()->icon, icon);
        ASSERT_GE(recorder.events.size(), 2u);
        EXPECT_EQ(recorder.events.end()[-2].kind, UiEvent::Beep);
    }
};

// A full change sends four frames. The first two go to the old address: an identify frame and a
// "09" read. Then comes a configuration write, and last a "09" read at the new address that
// confirms the move.
TEST_F(AddressChangeTest, MovesTheMeterAndShowsItsNewAddressAndSerialNumber)
{
    sim::MeterCore meter = AddMeter(1, 0xFFFFFED4u);   // -300 as the program holds it
    Open(QStringLiteral("1"), QStringLiteral("255"));

    FormAlteraEnd->Button1Click();

    const std::vector<Frame> frames = Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(FrameCommand(frames[0]), "F");
    EXPECT_EQ(FrameAddress(frames[0]), 1);
    EXPECT_EQ(FrameCommand(frames[1]), "09");
    EXPECT_EQ(FrameAddress(frames[1]), 1);
    EXPECT_TRUE(IsConfigFrame(frames[2]));
    EXPECT_EQ(FrameCommand(frames[3]), "09");
    EXPECT_EQ(FrameAddress(frames[3]), 255);
    // The simulated meter's own state moved, so the write really reached it.
    EXPECT_EQ(meter.state().address, 255);

    uint8_t reply[16];
    // Identifying the meter directly after the dialog closes gets -1 at the old address and an
    // answer at the new one.
    EXPECT_EQ(N2Identify(1, reply), -1);
    EXPECT_NE(N2Identify(255, reply), -1);

    EXPECT_EQ(FormMain->EditEnd->text(), QStringLiteral("255"));
    EXPECT_EQ(FormConfiguracao->EditEnd->text(), QStringLiteral("255"));
    // The unsigned serial read from the meter is shown as the signed value -300.
    EXPECT_EQ(FormMain->EditNSerie->text(), QStringLiteral("-300"));
    ExpectBox(QStringLiteral("Device address changed."), QStringLiteral("Message"), BoxIcon::Information);
    EXPECT_FALSE(FormAlteraEnd->isVisible());
    EXPECT_EQ(CurrentCursor(), CursorState::Arrow);
}

// One refused input. text, title and icon are the expected box, and focusCurrent picks the edit
// the dialog must focus afterwards: the current address field when true, the new one when false.
struct InputCase {
    const char* name;
    const char* current;
    const char* newAddress;
    const char* text;
    const char* title;
    BoxIcon icon;
    bool focusCurrent;
};

// Gives test output the case name instead of a dump of the struct's bytes.
void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddressInputTest : public AddressChangeTest, public ::testing::WithParamInterface<InputCase> {};

// Input checks must all come before any communication, so no frame may appear on the line, even
// with a meter present at address 1.
TEST_P(AddressInputTest, RefusesBadInputBeforeAnyFrame)
{
    const InputCase& c = GetParam();
    AddMeter(1, 300);
    Open(QString::fromUtf8(c.current), QString::fromUtf8(c.newAddress));

    FormAlteraEnd->Button1Click();

    ExpectBox(QString::fromUtf8(c.text), QString::fromUtf8(c.title), c.icon);
    EXPECT_EQ(FormAlteraEnd->focusWidget(), c.focusCurrent ? FormAlteraEnd->EditEndAtual : FormAlteraEnd->EditNewEnd);
    EXPECT_TRUE(Frames().empty());
    ExpectNothingChanged(QString::fromUtf8(c.current));
}

// The cases show the rules. The current address is checked first, so BothEmpty reports the current
// one. Values are not trimmed (" 1" fails) and must be decimal ("0x2" fails), within 1 to 255. An
// empty field is a warning titled "Message", while a malformed or out-of-range value is a critical
// "Error".
INSTANTIATE_TEST_SUITE_P(
    Checks, AddressInputTest,
    ::testing::Values(
        InputCase{"BothEmpty", "", "", "Type the device current address.", "Message", BoxIcon::Warning, true},
        InputCase{"CurrentNotNumber", "abc", "2", "Device current address incorrect", "Error", BoxIcon::Critical, true},
        InputCase{"CurrentWithBlank", " 1", "2", "Device current address incorrect", "Error", BoxIcon::Critical, true},
        InputCase{"CurrentZero", "0", "2", "Device current address must be between 1 and 255", "Error", BoxIcon::Critical, true},
        InputCase{"Current256", "256", "2", "Device current address must be between 1 and 255", "Error", BoxIcon::Critical, true},
        InputCase{"NewEmpty", "1", "", "Type the device new address.", "Message", BoxIcon::Warning, false},
        InputCase{"NewHex", "1", "0x2", "Device new address incorrect", "Error", BoxIcon::Critical, false},
        InputCase{"NewZero", "255", "0", "Device new address must be between 1 and 255", "Error", BoxIcon::Critical, false},
        InputCase{"New256", "1", "256", "Device new address must be between 1 and 255", "Error", BoxIcon::Critical, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an answer or without a clean serial number nothing may be written to any meter.
struct NoSerialCase {
    // meterPresent puts a meter at address 5; spoilStatus, when set, edits the meters' reply to
    // the "09" read; frames is how many frames the dialog may send.
    const char* name;
    bool meterPresent;
    std::function<void(std::vector<uint8_t>& reply)> spoilStatus;
    size_t frames;
};

void PrintTo(const NoSerialCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddressNoSerialTest : public AddressChangeTest, public ::testing::WithParamInterface<NoSerialCase> {};

// Whatever goes wrong before the serial number is known, no configuration frame may be sent, the
// communication error is shown, and focus returns to the current address field.
TEST_P(AddressNoSerialTest, SendsNoAddressWrite)
{
    const NoSerialCase& c = GetParam();
    if (c.meterPresent)
        AddMeter(5, 300);
    // tamper runs after the meters have answered, so spoilStatus edits a real reply; frames other
    // than "09" are left alone.
    tamper = [&c](const Frame& frame, int, std::vector<uint8_t>& reply) {
        if (c.spoilStatus && FrameCommand(frame) == "09")
            c.spoilStatus(reply);
    };
    Open(QStringLiteral("5"), QStringLiteral("42"));

    FormAlteraEnd->Button1Click();

    EXPECT_EQ(Frames().size(), c.frames);
    for (const Frame& frame : Frames())
        EXPECT_FALSE(IsConfigFrame(frame));
    ExpectBox(CommErrorText, QStringLiteral("Error"), BoxIcon::Critical);
    EXPECT_EQ(FormAlteraEnd->focusWidget(), FormAlteraEnd->EditEndAtual);
    ExpectNothingChanged(QStringLiteral("5"));
}

// Without a meter only the identify frame is sent. With a spoiled "09" reply, the identify and the
// read are sent, two frames. The reply is spoiled either by cutting it to 27 bytes or by a
// lower-case 'c' at byte 12.
INSTANTIATE_TEST_SUITE_P(
    Replies, AddressNoSerialTest,
    ::testing::Values(NoSerialCase{"NoDevice", false, {}, 1},
                      NoSerialCase{"ShortStatus", true, [](std::vector<uint8_t>& r) { r.resize(27); }, 2},
                      NoSerialCase{"LowerCaseSerial", true, [](std::vector<uint8_t>& r) { r.at(12) = 'c'; }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The write is only believed when the meter answers at its new address with its own serial number.
struct ConfirmCase {
    // meterTakesWrite lets the configuration frame reach the meters; otherMeterAtNewAddress puts a
    // second meter, with another serial, at address 42; writeFails makes the line fail the write
    // after the "09" read.
    const char* name;
    bool meterTakesWrite;
    bool otherMeterAtNewAddress;
    bool writeFails;
    const char* text;   // nullptr: the communication-error report of a write failure
    size_t frames;
};

void PrintTo(const ConfirmCase& c, std::ostream* os)
{
    *os << c.name;
}

class AddressConfirmTest : public AddressChangeTest, public ::testing::WithParamInterface<ConfirmCase> {};

// In every case the dialog shows a critical error and leaves both address fields and the serial
// marker as they were, even when the meter did move.
TEST_P(AddressConfirmTest, ReportsNoSuccessUnlessTheMeterAnswersAtItsNewAddress)
{
    const ConfirmCase& c = GetParam();
    sim::MeterCore meter = AddMeter(5, 300);
    // This meter answers the confirming read at 42 but with serial 301, so an answer alone does
    // not count as confirmation; the serial number must match.
    if (c.otherMeterAtNewAddress)
        AddMeter(42, 301);
    // Only configuration frames are withheld, and only when meterTakesWrite is false, so the meter
    // still answers the identify and the reads.
    deliver = [&c](const Frame& frame, int) { return c.meterTakesWrite || !IsConfigFrame(frame); };
    tamper = [&c](const Frame& frame, int, std::vector<uint8_t>&) {
        // Set while the "09" read is answered, this fails the next write on the line, which is the
        // configuration frame.
        if (c.writeFails && FrameCommand(frame) == "09")
            line->failNextWrites(1);
    };
    // The expected text is built before the fixture's recorder is installed again, because
    // CommErrorBoxText installs its own.
    const QString text = c.text ? QString::fromUtf8(c.text) : CommErrorBoxText(-1);
    InstallUiRecorder(&recorder);
    Open(QStringLiteral("5"), QStringLiteral("42"));

    FormAlteraEnd->Button1Click();

    EXPECT_EQ(Frames().size(), c.frames);
    ExpectBox(text, QStringLiteral("Error"), BoxIcon::Critical);
    // The meter's address changes only when the write both reached it and left the line.
    EXPECT_EQ(meter.state().address, c.meterTakesWrite && !c.writeFails ? 42 : 5);
    ExpectNothingChanged(QStringLiteral("5"));
}

// Withheld or misanswered writes still send all four frames and end in the "did not confirm"
// message. A failed write stops after three frames with the communication error for code -1.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AddressConfirmTest,
    ::testing::Values(
        ConfirmCase{"MeterIgnoresWrite", false, false, false,
                    "The device did not confirm its new address. Check the connection and read the device again.", 4},
        ConfirmCase{"AnotherMeterAnswers", false, true, false,
                    "The device did not confirm its new address. Check the connection and read the device again.", 4},
        ConfirmCase{"WriteNeverLeaves", true, false, true, nullptr, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
