// The configuration view reading one meter: decoded calibration, the status code in the main
// window, and nothing stale left behind when a read fails: no calibration and no serial number
// of a meter that did not answer this time.

#include "SetupFixture.h"

#include "ui/dialogs/Alteraend.h"
#include "ui/dialogs/Alteranserie.h"
#include "ui/dialogs/Calibracao.h"
#include "ui/dialogs/Registroscalibracao.h"
#include "ui/main/N2testeqvtmain.h"

#include <QApplication>
#include <QTimer>

namespace {

// TearDown hides the configuration view before the base teardown, so each test starts with it
// hidden. The hide/show pairs in the tests rely on this to set off a fresh read.
class ConfigurationViewTest : public SetupTest {
protected:
    void TearDown() override
    {
        FormConfiguracao->hide();
        SetupTest::TearDown();
    }
    // The eight calibration edits in a fixed order; CalibrationTexts and every expected list in
    // the tests follow this order.
    static QList<QLineEdit*> CalibrationEdits()
    {
        TFormConfiguracao* v = FormConfiguracao;
        return {v->EditKU,         v->EditKI,         v->EditCalAtualU1, v->EditCalAtualU2,
                v->EditCalAtualU3, v->EditCalAtualI1, v->EditCalAtualI2, v->EditCalAtualI3};
    }
    static QStringList CalibrationTexts()
    {
        QStringList texts;
        for (QLineEdit* edit : CalibrationEdits())
            texts << edit->text();
        return texts;
    }
    // Puts one marker in every edit a read should overwrite or clear, so a test can tell a cleared
    // edit from one the read never touched.
    static void FillView(const QString& text)
    {
        for (QLineEdit* edit : CalibrationEdits())
            edit->setText(text);
        FormConfiguracao->EditEnd->setText(text);
        FormConfiguracao->EditNSerie->setText(text);
    }
};

TEST_F(ConfigurationViewTest, ShowsCalibrationAndStatusCodeOnEveryShow)
{
    sim::PtyMeter meter(QuietMeter(false));
    // Bank 1 is filled before connecting; the expected calibration texts below are what the view
    // shows for these bytes.
    meter.withCore([](sim::MeterCore& core) {
        const uint8_t block[18] = {0x7E, 0x7C, 0xD6, 0x7F, 0xC0, 0x00, 0x00, 0x88, 0x00,
                                   0x08, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
        std::copy(block, block + 18, core.state().bank1);
    });
    Connect(meter);
    FormMain->EditEnd->setText("1");
    // Code 5 is expected as "05" and 258 in full, so both the padded and the wide form are
    // checked.
    const std::pair<uint16_t, QString> codes[] = {{5, "05"}, {258, "258"}};
    for (const auto& [code, shown] : codes) {
        SCOPED_TRACE(code);
        meter.withCore([code](sim::MeterCore& core) { core.state().statusCode = code; });
        // Cleared each round so the frame count below covers only this show.
        meter.clearExchanges();
        // Hiding first makes the next show a new showing even though the view is already visible.
        FormConfiguracao->hide();
        FormConfiguracao->show();
        EXPECT_EQ(FormMain->StatusText(2), " Status : Error Code [" + shown + "]");
        EXPECT_EQ(CalibrationTexts(), (QStringList{"0.987640380859375", "-1.5", "1", "0", "0.5", "0", "7.999755859375", "-0.5"}));
        EXPECT_EQ(FormConfiguracao->EditEnd->text(), "1");
        EXPECT_EQ(FormConfiguracao->EditNSerie->text(), QString::number(MeterSerial));
        EXPECT_EQ(FormMain->EditNSerie->text(), QString::number(MeterSerial));
        EXPECT_EQ(meter.frames().size(), 3u);   // identify, status, bank 1 read
    }
    EXPECT_EQ(ui.boxes(), 0);
}

TEST_F(ConfigurationViewTest, FailedReadLeavesNoStaleCalibration)
{
    struct Case {
        const char* name;
        QString address;
        std::function<void(ScriptedMeter&)> fault;
        QString box;                   // empty: no box
        QString endShown, serialShown;
        bool cleared;
    };
    const auto isBank1Read = [](const Bytes& f) { return f.size() > 7 && f[5] == 'R' && f[6] == '2' && f[7] == 1; };
    const auto isStatus = [](const Bytes& f) { return f.size() > 4 && f[0] == '>' && f[3] == '0' && f[4] == '9'; };
    const QString serial = QString::number(MeterSerial);
    // The first three cases reach the meter and must clear the calibration edits. The out-of-range
    // address is refused with a box before anything is sent, so the edits keep the marker x.
    const Case cases[] = {
        {"no meter at the address", "2", [](ScriptedMeter&) {}, "Code -1: \"Communication Error\"", "2", "", true},
        {"bank 1 reply one byte short", "1",
         [&](ScriptedMeter& m) { m.alter = [&](const Bytes& f, Bytes& r) { if (isBank1Read(f)) r.resize(18); }; }, "",
         "1", serial, true},
        {"status reply in lower-case hex", "1",
         [&](ScriptedMeter& m) { m.alter = [&](const Bytes& f, Bytes& r) { if (isStatus(f)) r[12] = 'd'; }; }, "", "1",
         "", true},
        {"address out of range", "256", [](ScriptedMeter&) {}, "Device address must be between 1 and 255", "x", "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh meter and connection per case, so an alter hook set by one case never affects
        // the next.
        ScriptedMeter meter(QuietMeter(false));
        c.fault(meter);
        Connect(meter);
        FillView("x");
        FormMain->EditEnd->setText(c.address);
        // Cleared after connecting so only boxes raised by this show are counted.
        ui.clear();
        FormConfiguracao->hide();
        FormConfiguracao->show();
        if (c.box.isEmpty()) {
            EXPECT_EQ(ui.boxes(), 0);
        } else {
            ExpectLastBox(c.box, "Error", BoxIcon::Critical);
        }
        EXPECT_EQ(FormConfiguracao->EditEnd->text(), c.endShown);
        EXPECT_EQ(FormConfiguracao->EditNSerie->text(), c.serialShown);
        // All eight edits must hold the same text: empty when cleared, otherwise the marker.
        EXPECT_EQ(CalibrationTexts(), QStringList(QList<QString>(8, c.cleared ? "" : "x")));
        if (!c.cleared) {
            // A refused address must put no frame on the line at all.
            EXPECT_TRUE(meter.line.frames().empty());
        }
    }
}

// The view reads meter A; the technician then types meter B's address and moves B with the
// address dialog, opened from the main window or from the view. B's new address must not stand
// beside A's serial number and calibration: "Ch&ange" in the calibration dialog, with values
// typed, then sends nothing at all, to A least of all.
TEST_F(ConfigurationViewTest, MovingAnotherMeterLeavesNothingOfTheMeterRead)
{
    const std::pair<const char*, QPushButton*> openers[] = {
        {"from the main window", FormMain->ButtonAlteraAddress},
        {"from the view", FormConfiguracao->Button1},
    };
    for (const auto& [from, opener] : openers) {
        SCOPED_TRACE(from);
        sim::BusSettings bus;
        sim::MeterSettings meterB = QuietMeter(true);
        meterB.address = 2;
        meterB.serialNumber = MeterSerial + 1;
        // Both meters share one bus; B sits at address 2 with serial MeterSerial + 1, so a serial
        // shown later tells which meter was read.
        bus.meters = {QuietMeter(true), meterB};
        sim::PtyMeter meters(bus);
        Connect(meters);
        // A's calibration bytes are kept to prove at the end that the calibration dialog wrote
        // nothing to A.
        const Bytes calibrationA = Slice(meters.state().bank1, 0, 18);
        FormMain->EditEnd->setText("1");
        FormConfiguracao->hide();
        FormConfiguracao->show();
        ASSERT_EQ(FormConfiguracao->EditNSerie->text(), QString::number(MeterSerial));
        ASSERT_FALSE(FormConfiguracao->EditKU->text().isEmpty());

        FormMain->EditEnd->setText("2");
        // Queued so it runs inside the address dialog's modal loop. It types address 3, confirms
        // and then closes the dialog, which lets opener->click() return.
        QTimer::singleShot(0, [] {
            FormAlteraEnd->EditNewEnd->setText("3");
            FormAlteraEnd->Button1->click();
            FormAlteraEnd->reject();
        });
        opener->click();
        ExpectLastBox("Device address changed.", "Message", BoxIcon::Information);
        // A meter must now answer at 3 with B's serial, proving B moved and A stayed where it was.
        ASSERT_TRUE(meters.withMeter(3, [](sim::MeterCore& b) { EXPECT_EQ(b.state().serialNumber, MeterSerial + 1); }));
        EXPECT_EQ(FormConfiguracao->EditEnd->text(), "3");
        EXPECT_EQ(FormConfiguracao->EditNSerie->text(), "");
        EXPECT_EQ(CalibrationTexts(), QStringList(QList<QString>(8, "")));

        // Counted before the calibration dialog opens, so any frame it sends shows as a
        // difference.
        const size_t framesBefore = meters.frames().size();
        FormRegistrosCalibracao->show();
        TFormRegistrosCalibracao* d = FormRegistrosCalibracao;
        for (QLineEdit* edit : {d->EditKU, d->EditKI, d->EditCalAtualU1, d->EditCalAtualU2, d->EditCalAtualU3,
                                d->EditCalAtualI1, d->EditCalAtualI2, d->EditCalAtualI3})
            edit->setText("1");
        // The move cleared the view, so the change is refused with a warning instead of sending
        // the typed values.
        d->ButtonAlterarCAL->click();
        ExpectLastBox("Read the device in the configuration view first.", "Warning", BoxIcon::Warning);
        d->reject();
        EXPECT_EQ(meters.frames().size(), framesBefore);
        EXPECT_EQ(Slice(meters.state().bank1, 0, 18), calibrationA);
    }
}

TEST_F(ConfigurationViewTest, ButtonsOpenTheirDialogsModally)
{
    const std::pair<QPushButton*, QDialog*> cases[] = {
        {FormConfiguracao->ButtonAlterarCAL, FormRegistrosCalibracao},
        {FormConfiguracao->ButtonSetNSerie, FormAlteraNSerie},
        {FormConfiguracao->Button1, FormAlteraEnd},
    };
    ScriptedMeter meter(QuietMeter(false));
    Connect(meter);
    FormMain->EditEnd->setText("1");
    FormConfiguracao->show();
    for (const auto& [button, dialog] : cases) {
        SCOPED_TRACE(button->objectName().toStdString());
        QWidget* opened = nullptr;
        // Runs once the modal loop has started; rejecting the dialog lets click() return so the
        // next case can run.
        QTimer::singleShot(0, [&opened] {
            opened = QApplication::activeModalWidget();
            if (opened)
                static_cast<QDialog*>(opened)->reject();
        });
        button->click();
        // opened stays null if the button opened nothing modal.
        EXPECT_EQ(opened, dialog);
    }
}

}  // namespace
