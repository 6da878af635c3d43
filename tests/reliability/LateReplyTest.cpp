// A meter that answers the identify 80 ms after it, 10 ms past the read time-out, and the status
// at once: its late reply must never shift a later read. Nothing the program shows, writes or
// records may carry a value from such a read: not the window's serial-number field, not the
// configuration view, not the parameter or address write (their serial number comes from the
// same status read), not a record of the poller. The real forms and programs on a pty.

#include "ReliabilityFixture.h"

#include "sim/PtyMeter.h"
#include "tests/support/MeterTakesConfigWrites.h"
#include "ui/dialogs/Alteraend.h"
#include "ui/dialogs/Calibracao.h"
#include "ui/dialogs/Qvtparametros.h"
#include "ui/main/N2testeqvtmain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t MeterSerial = 1234567;
constexpr int IdentifyTurnaroundMs = 80;

sim::MeterSettings LateIdentifyMeter()
{
    sim::MeterSettings settings;
    settings.serialNumber = MeterSerial;
    settings.noNoise = true;
    settings.frozenEnergies = true;
    settings.faults.slowCommand = "F";
    settings.faults.slowCommandTurnaroundMs = IdentifyTurnaroundMs;
    return settings;
}

// The serial number every config frame the meter saw was addressed to, but for the
// serial-number read and write, which name no meter.
QSet<uint32_t> ConfigSerials(const sim::PtyMeter& meter)
{
    QSet<uint32_t> serials;
    for (const Bytes& frame : meter.frames()) {
        if (frame.size() > 6 && frame[0] == '!' && frame[6] != '0')
            serials.insert(uint32_t(frame[1]) << 24 | uint32_t(frame[2]) << 16 | uint32_t(frame[3]) << 8 | frame[4]);
    }
    return serials;
}

int ConfigWrites(const sim::PtyMeter& meter)
{
    int writes = 0;
    for (const Bytes& frame : meter.frames())
        writes += frame.size() > 6 && frame[0] == '!' && frame[5] == 'W';
    return writes;
}

class LateReply : public FormsTest, public ::testing::Test {
protected:
    void SetUp() override { Begin(); }
    void TearDown() override
    {
        FormConfiguracao->hide();
        End();
    }
    // Every text the serial-number field of the window, and of the view, ever held.
    void WatchSerialFields()
    {
        for (QLineEdit* field : {FormMain->EditNSerie, FormConfiguracao->EditNSerie})
            watched_.push_back(QObject::connect(field, &QLineEdit::textChanged,
                                                [this](const QString& text) { serialsShown.insert(text); }));
    }
    void ExpectOnlyTheMetersSerialNumber(const sim::PtyMeter& meter)
    {
        for (const QMetaObject::Connection& c : watched_)
            QObject::disconnect(c);
        watched_.clear();
        QStringList others = serialsShown.values();
        others.removeAll(QString());
        others.removeAll(QString::number(MeterSerial));
        EXPECT_TRUE(others.isEmpty()) << "shown: " << others.join(", ").toStdString();
        QStringList addressed;
        for (const uint32_t serial : ConfigSerials(meter))
            addressed << QString::number(serial);
        addressed.removeAll(QString::number(MeterSerial));
        EXPECT_TRUE(addressed.isEmpty()) << "config frames to " << addressed.join(", ").toStdString();
    }

    QSet<QString> serialsShown;

private:
    std::vector<QMetaObject::Connection> watched_;
};

TEST_F(LateReply, PollingShowsNoShiftedSerialNumber)
{
    sim::PtyMeter meter(LateIdentifyMeter());
    ASSERT_TRUE(ConnectDevice(QString::fromStdString(meter.path())));
    WatchSerialFields();
    QTimer watch;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (meter.frames().size() >= 16 || clock.elapsed() > 20000)
            StopFlag = 1;
    });
    watch.start(0);
    FormMain->EditEnd->setText("1");
    FormMain->ButtonRead->click();
    watch.stop();
    EXPECT_GE(meter.frames().size(), 16u);
    ExpectOnlyTheMetersSerialNumber(meter);
}

TEST_F(LateReply, ConfigurationViewReadsTheMeterItself)
{
    sim::PtyMeter meter(LateIdentifyMeter());
    ASSERT_TRUE(ConnectDevice(QString::fromStdString(meter.path())));
    WatchSerialFields();
    FormMain->EditEnd->setText("1");
    for (int shown = 0; shown < 3; ++shown) {
        FormConfiguracao->hide();
        FormConfiguracao->show();
        // The identify went unanswered in time, which the view reports and reads on regardless.
        EXPECT_EQ(FormConfiguracao->EditNSerie->text(), QString::number(MeterSerial));
    }
    ExpectOnlyTheMetersSerialNumber(meter);
}

// Each dialog pressed twice in a row: the second press follows the first one's unanswered identify.
TEST_F(LateReply, WritesGoToNoShiftedSerialNumber)
{
    struct Case {
        const char* name;
        QDialog* dialog;
        std::function<void()> fill;
        QAbstractButton* confirm;
    };
    const Case cases[] = {
        {"parameter write", FormSetParametros,
         [] {
             TFormSetParametros* d = FormSetParametros;
             d->EditEnd->setText("1");
             d->EditTP->setText("2");
             d->EditTC->setText("5");
             d->EditKE->setText("1000");
             d->EditTL->setText("10");
             d->EditTI->setText("15");
         },
         FormSetParametros->BitBtnAlterar},
        {"address write", FormAlteraEnd,
         [] {
             FormAlteraEnd->EditEndAtual->setText("1");
             FormAlteraEnd->EditNewEnd->setText("9");
         },
         FormAlteraEnd->Button1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PtyMeter meter(LateIdentifyMeter());
        // A write the program made must reach the meter before the next purge, to be seen here.
        const MeterTakesConfigWrites configWritesTaken(meter);
        ASSERT_TRUE(ConnectDevice(QString::fromStdString(meter.path())));
        WatchSerialFields();
        FormMain->EditEnd->setText("1");
        c.dialog->show();
        for (int press = 0; press < 2; ++press) {
            c.fill();
            c.confirm->click();
        }
        c.dialog->hide();
        ExpectOnlyTheMetersSerialNumber(meter);
        EXPECT_EQ(ConfigWrites(meter), 0) << "the identify never answers in time, so nothing is written";
        EXPECT_EQ(meter.state().address, 1);
    }
}

// qvt-n2-poll against n2-meter-sim with the same late identify: no record carries a serial number
// but the meter's.
TEST_F(LateReply, PollerRecordsNoShiftedSerialNumber)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("meter");
    QProcess simulator;
    simulator.start(SIM_PROGRAM, {"--link", link, "--no-noise", "--slow-command",
                                  QStringLiteral("F:%1").arg(IdentifyTurnaroundMs)});
    ASSERT_TRUE(simulator.waitForStarted());
    while (!simulator.canReadLine() && simulator.waitForReadyRead(5000)) {
    }
    ASSERT_TRUE(simulator.canReadLine()) << "the simulated meter did not start";

    // Three passes: the third unanswered identify in a row takes the meter offline.
    QProcess poller;
    poller.start(POLL_PROGRAM, {"--port", link, "--address", "1", "--count", "3"});
    ASSERT_TRUE(poller.waitForFinished(30000));
    const QList<QByteArray> lines = poller.readAllStandardOutput().split('\n');
    simulator.terminate();
    simulator.waitForFinished(5000);

    ASSERT_GE(lines.size(), 4);
    const int column = QString::fromUtf8(lines[0]).trimmed().split(',').indexOf("serial_number");
    ASSERT_GE(column, 0);
    QSet<QString> recorded;
    for (int k = 1; k <= 3; ++k)
        recorded.insert(QString::fromUtf8(lines[k]).trimmed().split(',').value(column));
    recorded.remove(QString());
    recorded.remove(QString::number(MeterSerial));
    EXPECT_TRUE(recorded.isEmpty()) << "recorded: " << QStringList(recorded.values()).join(", ").toStdString();
}

}  // namespace
