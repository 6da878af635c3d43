// The MQTT publisher against a real mosquitto broker, started by each test on a free loopback
// port with persistence on, and mosquitto_sub as the subscribers: what arrives and how, the
// retained values and statuses a later subscriber finds, the last will of a killed publisher,
// every record in order across a broker restart, the queue limit, a refused password and TLS.
#include "poll/MqttPublisher.h"
#include "poll/RecordFormat.h"
#include "tests/poll/SyntheticRecord.h"
#include "tests/support/MqttBroker.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <unistd.h>

namespace {

using namespace mqtt_test;

// Parses the options as a command line named "test", using the options the publisher declares,
// then reads MqttSettings from it. If parsing or reading fails, the test is marked failed through
// EXPECT. Default MqttSettings are returned so the test can go on to its own checks.
MqttSettings Settings(const QStringList& options)
{
    QCommandLineParser parser;
    parser.addOptions(MqttCommandLineOptions());
    EXPECT_TRUE(parser.parse(QStringList{QStringLiteral("test")} + options));
    const MqttSettingsReading reading = ReadMqttSettings(parser, ThisProcessOrigin(QStringLiteral("test")));
    EXPECT_TRUE(reading.settings) << reading.problem.toStdString();
    return reading.settings.value_or(MqttSettings{});
}

// Builds the topic of the poller's own status from the settings' host name and instance. With
// "--mqtt-client-id bench-a" it ends in "/bench-a/status", as the retained-values test checks.
QString PollerStatusTopic(const MqttSettings& settings)
{
    return QStringLiteral("qvt-n2/poller/%1/%2/status").arg(settings.hostName, settings.instance);
}

// The publisher with the connection changes it reported.
struct Publisher {
    // The callback captures this and appends each change's text in the order the publisher reports
    // it.
    explicit Publisher(const MqttSettings& settings)
        : publisher(settings, [this](const MqttPublisher::Change& change) { changes.push_back(change.text); })
    {
    }
    // Matches a substring, so a caller can give only the start of a message. For example, "cannot
    // reach … (" leaves out the reason that follows.
    bool Reported(const QString& text) const
    {
        return std::any_of(changes.begin(), changes.end(), [&](const QString& change) { return change.contains(text); });
    }

    // Declared before the publisher, so it is constructed first and destroyed last. Changes
    // reported while the publisher is being built or torn down still land in a live vector.
    std::vector<QString> changes;
    MqttPublisher publisher;
};

// The text of each column of the record, as the CSV output writes it.
std::map<QString, QByteArray> RecordText(const CycleRecord& record)
{
    // Columns and fields are paired by position, in the order RecordColumns gives.
    const QStringList columns = RecordColumns();
    // chopped(2) takes the row's last two bytes, its line end, off before splitting. A field
    // holding a comma would shift every column after it.
    const QList<QByteArray> fields = CsvRow(record).chopped(2).split(',');
    std::map<QString, QByteArray> text;
    for (qsizetype i = 0; i < columns.size(); ++i)
        text[columns[i]] = fields.value(i);
    return text;
}

int Sequence(const QByteArray& json)
{
    // The record's "starts" value serves as its sequence number. A payload without one, or with a
    // non-number, gives -1.
    return QJsonDocument::fromJson(json).object().value("starts").toInt(-1);
}

// The records' sequence numbers in the order they first arrived: one that comes again, as QoS 1
// allows, counts once.
std::vector<int> FirstArrivals(const std::vector<Message>& messages)
{
    std::vector<int> firsts;
    std::set<int> seen;
    for (const Message& m : messages) {
        // insert(...).second is true only the first time a sequence number is seen. A duplicate
        // delivery is skipped, and so is every further record without "starts", since they all map
        // to -1.
        if (seen.insert(Sequence(m.payload)).second)
            firsts.push_back(Sequence(m.payload));
    }
    return firsts;
}

std::vector<int> Sequences(int first, int last)
{
    // Inclusive range. Sequences(7, 11) has 11 - 7 + 1 = 5 entries: 7, 8, 9, 10, 11. Sequences(0,
    // -1) is empty.
    std::vector<int> sequences(size_t(last - first + 1));
    std::iota(sequences.begin(), sequences.end(), first);
    return sequences;
}

// Runs the MQTT_DRIVER program as a child process with the given options. Its first line of
// standard output tells whether it started.
class Driver {
public:
    explicit Driver(const QStringList& options)
    {
        process_.start(MQTT_DRIVER, options);
        EXPECT_TRUE(process_.waitForStarted());
    }
    ~Driver()
    {
        // Kills a child still running, for example after an ASSERT ended the test early, so it
        // does not outlive the test.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(WaitMs);
        }
    }
    bool Started()
    {
        // Waits until a whole line is buffered. waitForReadyRead returns false on timeout or exit,
        // which ends the loop, and the readLine below then fails the comparison.
        while (!process_.canReadLine() && process_.waitForReadyRead(WaitMs)) {
        }
        return process_.readLine() == "started\n";
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

TEST(MqttBroker, RecordsAndValuesArriveAsTheRecordWritesThem)
{
    Broker broker;
    Subscriber live(broker.port(), {"-q", "1", "-t", "qvt-n2/#"});
    const MqttSettings settings = Settings({"--mqtt", broker.Url()});
    Publisher publisher(settings);
    // An empty string from Start means the connection succeeded; any other text is the reason it
    // failed.
    ASSERT_EQ(publisher.publisher.Start(), QString());
    EXPECT_TRUE(publisher.Reported(QStringLiteral("connected to the MQTT broker at 127.0.0.1:%1").arg(broker.port())));

    // As a signed 32-bit value, 3000000000 becomes 3000000000 − 4294967296 = −1294967296. That is
    // the serial-number topic expected below.
    CycleRecord whole = SyntheticRecord(3, int32_t(3000000000u), 1);
    whole.points[4] = std::nanf("");   // written as text, so no number to publish
    // A cycle cut short before the meter's serial number was ever read there.
    CycleRecord cut = SyntheticRecord(5, std::nullopt, 2);
    cut.parameters.reset();
    std::fill(cut.points.begin() + 10, cut.points.end(), std::nullopt);
    cut.starts.reset();
    // A failed cycle at address 3 still goes to the serial number last read there.
    CycleRecord failed = SyntheticRecord(3, std::nullopt, 3);
    failed.parameters.reset();
    std::fill(failed.points.begin(), failed.points.end(), std::nullopt);
    failed.starts.reset();
    // The failed record has no readings and a failure, but it keeps address 3. Its topic is still
    // the serial number the whole record had there.
    failed.failure = CycleRecord::Failure{CycleRequest::Status, nullptr, -2};
    for (const CycleRecord& record : {whole, cut, failed})
        publisher.publisher.Publish(record, MeterPresence::Online);
    publisher.publisher.Finish();
    // The poller's offline status follows the three records, so it is the last message awaited
    // before the subscriber's messages are read.
    ASSERT_TRUE(live.WaitFor(PollerStatusTopic(settings), "offline"));

    const QString serialTopic = QStringLiteral("qvt-n2/-1294967296/");
    const QString addressTopic = QStringLiteral("qvt-n2/address/5/");
    std::vector<std::pair<QString, QByteArray>> records;
    for (const Message& m : live.messages()) {
        if (m.topic.endsWith("/record")) {
            records.emplace_back(m.topic, m.payload);
            EXPECT_EQ(m.qos, 1);
        }
    }
    // JsonLine ends with one line-end byte. chopped(1) removes it, because a payload is the bare
    // JSON.
    const std::vector<std::pair<QString, QByteArray>> expected{{serialTopic + "record", JsonLine(whole).chopped(1)},
                                                               {addressTopic + "record", JsonLine(cut).chopped(1)},
                                                               {serialTopic + "record", JsonLine(failed).chopped(1)}};
    EXPECT_EQ(records, expected);

    // Every reading, and only the readings, of the whole and the cut record, as their text.
    const QStringList readings = RecordColumns().mid(RecordColumns().indexOf("status_code"),
                                                     RecordColumns().indexOf("failed_request") - RecordColumns().indexOf("status_code"));
    for (const auto& [topic, record] : {std::pair{serialTopic, whole}, std::pair{addressTopic, cut}}) {
        const std::map<QString, QByteArray> text = RecordText(record);
        for (const QString& column : readings) {
            const std::vector<Message> values = live.On(topic + column);
            // An empty text is a value the record lacks, and "nan" is the NaN set on the whole
            // record. Neither may reach a topic.
            if (text.at(column).isEmpty() || text.at(column) == "nan") {
                EXPECT_TRUE(values.empty()) << (topic + column).toStdString();
                continue;
            }
            ASSERT_EQ(values.size(), 1u) << (topic + column).toStdString();
            EXPECT_EQ(values[0].payload, text.at(column)) << (topic + column).toStdString();
        }
    }
    // The cut record kept its first ten points but lost starts. So its first point is published
    // and starts is not.
    EXPECT_EQ(live.On(addressTopic + "U_V").size(), 1u);
    // The cut record's starts was reset, so no starts topic may appear under its address.
    EXPECT_TRUE(live.On(addressTopic + "starts").empty());
    for (const char* notAReading : {"time", "address", "serial_number", "failed_request", "failure_code"})
        EXPECT_TRUE(live.On(serialTopic + notAReading).empty()) << notAReading;
    const MqttPublisher::Tally tally = publisher.publisher.Figures();
    // Three records were handed over and all three are counted as published, with nothing dropped,
    // unsent or reconnected.
    EXPECT_EQ(tally.published, 3);
    EXPECT_EQ(tally.dropped + tally.unsent + tally.reconnections, 0);
}

TEST(MqttBroker, RetainedValuesAndStatusesAwaitALaterSubscriber)
{
    Broker broker;
    Subscriber live(broker.port(), {"-q", "1", "-t", "qvt-n2/#"});
    const MqttSettings settings = Settings({"--mqtt", broker.Url(), "--mqtt-client-id", "bench-a"});
    const QString pollerStatus = PollerStatusTopic(settings);
    EXPECT_TRUE(pollerStatus.endsWith("/bench-a/status"));
    Publisher publisher(settings);
    ASSERT_EQ(publisher.publisher.Start(), QString());

    publisher.publisher.Publish(SyntheticRecord(3, 1003, 1), MeterPresence::Online);
    publisher.publisher.Publish(SyntheticRecord(5, 1005, 2), MeterPresence::Online);
    const CycleRecord latest = SyntheticRecord(3, 1003, 3);
    publisher.publisher.Publish(latest, MeterPresence::Online);
    // A status is the meter's state: a change within the same tenth of a second replaces the one before.
    ASSERT_TRUE(live.WaitFor("qvt-n2/1005/status", "online"));
    // A record with only time, address and an Identify failure, published as Offline. It drives
    // meter 1005's status to offline.
    CycleRecord silent;
    silent.time = QDateTime::currentDateTime();
    silent.address = 5;
    silent.failure = CycleRecord::Failure{CycleRequest::Identify, nullptr, -1};
    publisher.publisher.Publish(silent, MeterPresence::Offline);
    ASSERT_TRUE(live.WaitFor("qvt-n2/1005/status", "offline"));

    Subscriber later(broker.port(), {"-q", "1", "-t", "qvt-n2/#"});
    const std::map<QString, QByteArray> text = RecordText(latest);
    // Each topic maps to what a new subscriber must find retained. The values for 1003 come from
    // its latest record, the third, so starts is "3" rather than "1".
    const std::map<QString, QByteArray> retained{{pollerStatus, "online"},
                                                 {"qvt-n2/1003/status", "online"},
                                                 {"qvt-n2/1005/status", "offline"},
                                                 {"qvt-n2/1003/U_L2_V", text.at("U_L2_V")},
                                                 {"qvt-n2/1003/starts", "3"},
                                                 {"qvt-n2/1005/starts", "2"}};
    // Retained messages may arrive in any order, so the check waits until every expected topic
    // shows its expected latest value.
    ASSERT_TRUE(later.WaitFor([&] {
        return std::all_of(retained.begin(), retained.end(), [&](const auto& r) { return later.Latest(r.first) == r.second; });
    }));
    for (const Message& m : later.messages())
        EXPECT_TRUE(m.retained) << m.topic.toStdString();
    // Records are not retained: a later subscriber finds values and statuses only.
    EXPECT_TRUE(later.On("qvt-n2/1003/record").empty());
    // One status per change: online at the first record, then as the meter goes and comes back.
    publisher.publisher.Publish(SyntheticRecord(5, 1005, 4), MeterPresence::Online);
    ASSERT_TRUE(live.WaitFor("qvt-n2/1005/status", "online"));
    std::vector<QByteArray> statuses;
    for (const Message& m : live.On("qvt-n2/1005/status"))
        statuses.push_back(m.payload);
    EXPECT_EQ(statuses, (std::vector<QByteArray>{"online", "offline", "online"}));
    // Meter 1003 got two records, both online, yet only one status message: a status is published
    // only when it changes.
    EXPECT_EQ(live.On("qvt-n2/1003/status").size(), 1u);

    // A clean end says so itself.
    publisher.publisher.Finish();
    ASSERT_TRUE(later.WaitFor(pollerStatus, "offline"));
    // A subscriber without "-q" still finds the offline status, retained after a clean Finish.
    Subscriber last(broker.port(), {"-t", pollerStatus});
    EXPECT_TRUE(last.WaitFor(pollerStatus, "offline"));
}

TEST(MqttBroker, AKilledPublisherGoesOfflineThroughItsLastWill)
{
    Broker broker;
    Subscriber live(broker.port(), {"-q", "1", "-t", "qvt-n2/poller/+/killed/status"});
    Driver driver({"--mqtt", broker.Url(), "--mqtt-client-id", "killed", "--interval", "20"});
    ASSERT_TRUE(driver.Started());
    ASSERT_TRUE(live.WaitFor([&] { return !live.messages().empty() && live.messages().back().payload == "online"; }));
    ::kill(pid_t(driver.process().processId()), SIGKILL);
    ASSERT_TRUE(driver.process().waitForFinished(WaitMs));
    // The previous wait guarantees at least one message, so back() is safe to call here.
    ASSERT_TRUE(live.WaitFor([&] { return live.messages().back().payload == "offline"; }));
    Subscriber later(broker.port(), {"-t", "qvt-n2/poller/+/killed/status"});
    ASSERT_TRUE(later.WaitFor([&] { return !later.messages().empty(); }));
    EXPECT_EQ(later.messages().back().payload, "offline");
    EXPECT_TRUE(later.messages().back().retained);
}

// The broker stopped for 10 s mid-run: polling goes on unhindered, every record arrives in order
// at a persistent subscriber (a record in flight at the stop may come twice, as QoS 1 allows).
TEST(MqttBroker, EveryRecordArrivesInOrderAcrossABrokerRestart)
{
    Broker broker;
    // "-c" with a fixed client id keeps a persistent session. The broker queues QoS 1 records for
    // this subscriber while it is away.
    Subscriber ordered(broker.port(), {"-c", "-q", "1", "-i", "order-check", "-t", "qvt-n2/+/record"});
    Publisher publisher(Settings({"--mqtt", broker.Url()}));
    ASSERT_EQ(publisher.publisher.Start(), QString());

    int next = 0;
    qint64 slowestPublishMs = 0;
    // Publishes one record roughly every 20 ms until done() holds or 2 × WaitMs pass, then returns
    // done(). Each Publish call is timed, and the slowest is kept.
    const auto pollUntil = [&](const std::function<bool()>& done) {
        QDeadlineTimer deadline(2 * WaitMs);
        while (!done() && !deadline.hasExpired()) {
            QElapsedTimer publishing;
            publishing.start();
            publisher.publisher.Publish(SyntheticRecord(1, 1001, next++), MeterPresence::Online);
            slowestPublishMs = std::max(slowestPublishMs, publishing.elapsed());
            QThread::msleep(20);   // the pace of a poller, not a wait for anything
        }
        return done();
    };
    // A timeout of 0 makes WaitFor check once per pass instead of blocking the publishing loop.
    ASSERT_TRUE(pollUntil([&] { return ordered.WaitFor([&] { return ordered.messages().size() >= 20; }, 0); }));
    broker.Stop();
    QDeadlineTimer outage(10000);
    // Records keep being published through the whole 10 s outage. The loop's result is ignored,
    // since the deadline alone ends it.
    pollUntil([&] { return outage.hasExpired(); });
    broker.Start();
    ASSERT_TRUE(pollUntil([&] { return publisher.publisher.Figures().reconnections == 1; }));
    // Twenty more records after the reconnection. The loop stops once next is last + 1, so the
    // sequences run from 0 to next − 1 without a gap.
    const int last = next + 20;
    pollUntil([&] { return next > last; });
    publisher.publisher.Finish();

    ASSERT_TRUE(ordered.WaitFor([&] { return FirstArrivals(ordered.messages()).size() == size_t(next); }));
    EXPECT_EQ(FirstArrivals(ordered.messages()), Sequences(0, next - 1));
    // 250 ms bounds a single Publish call, including the ones made during the outage.
    EXPECT_LT(slowestPublishMs, 250) << "Publish waited for the network";
    EXPECT_TRUE(publisher.Reported(QStringLiteral("lost the MQTT broker at 127.0.0.1:%1").arg(broker.port())));
    const MqttPublisher::Tally tally = publisher.publisher.Figures();
    // published equals next: every record, including those queued during the outage, is counted as
    // published.
    EXPECT_EQ(tally.published, next);
    EXPECT_EQ(tally.dropped + tally.unsent, 0);
    EXPECT_EQ(tally.reconnections, 1);
}

// Records handed to a broker that dies before it acknowledges them go again after the reconnection.
TEST(MqttBroker, RecordsInFlightWhenTheBrokerDiesGoAgain)
{
    // Saved at every change, so that the subscriber's session outlives a broker killed outright.
    Broker broker({"allow_anonymous true", "autosave_interval 1", "autosave_on_changes true"});
    Subscriber ordered(broker.port(), {"-c", "-q", "1", "-i", "in-flight-check", "-t", "qvt-n2/+/record"});
    Publisher publisher(Settings({"--mqtt", broker.Url()}));
    ASSERT_EQ(publisher.publisher.Start(), QString());
    publisher.publisher.Publish(SyntheticRecord(1, 1001, 0), MeterPresence::Online);
    ASSERT_TRUE(ordered.WaitFor([&] { return ordered.messages().size() == 1; }));

    broker.Freeze();
    for (int i = 1; i <= 5; ++i)
        publisher.publisher.Publish(SyntheticRecord(1, 1001, i), MeterPresence::Online);
    QDeadlineTimer handedOver(WaitMs);
    // Waits until the publisher has handed all five records over. unsent reaching 0 while
    // published stays 1 shows that published counts only the records the broker acknowledged.
    while (publisher.publisher.Figures().unsent > 0 && !handedOver.hasExpired())
        QThread::msleep(10);
    ASSERT_EQ(publisher.publisher.Figures().unsent, 0);
    EXPECT_EQ(publisher.publisher.Figures().published, 1);
    // The broker dies holding five unacknowledged records. After the restart they must be sent
    // again to make six first arrivals, 0 through 5.
    broker.Kill();
    broker.Start();

    ASSERT_TRUE(ordered.WaitFor([&] { return FirstArrivals(ordered.messages()).size() == 6; }));
    EXPECT_EQ(FirstArrivals(ordered.messages()), Sequences(0, 5));
    publisher.publisher.Finish();
    EXPECT_EQ(publisher.publisher.Figures().published, 6);
}

// A broker out of reach at the start is tried again; meanwhile the queue keeps the newest.
TEST(MqttBroker, AFullQueueDropsTheOldestRecords)
{
    Broker broker;
    const QStringList session{"-c", "-q", "1", "-i", "queue-check", "-t", "qvt-n2/+/record"};
    { Subscriber first(broker.port(), session); }
    broker.Stop();

    Publisher publisher(Settings({"--mqtt", broker.Url(), "--mqtt-queue", "5"}));
    // An unreachable broker is not a start failure. Start still returns empty and only reports the
    // change, unlike a refused password.
    ASSERT_EQ(publisher.publisher.Start(), QString());
    EXPECT_TRUE(publisher.Reported(QStringLiteral("cannot reach the MQTT broker at 127.0.0.1:%1 (").arg(broker.port())))
        << publisher.changes.size();
    for (int i = 0; i < 12; ++i)
        publisher.publisher.Publish(SyntheticRecord(1, 1001, i), MeterPresence::Online);
    // Twelve records into a queue of five: the oldest 12 − 5 = 7 (sequences 0 to 6) are dropped,
    // and 7 to 11 stay unsent.
    EXPECT_EQ(publisher.publisher.Figures().dropped, 7);
    EXPECT_EQ(publisher.publisher.Figures().unsent, 5);

    broker.Start();
    // Reconnecting under the same session id gets what the broker queued for it since the
    // publisher reached it.
    Subscriber back(broker.port(), session);
    ASSERT_TRUE(back.WaitFor([&] { return FirstArrivals(back.messages()).size() == 5; }));
    EXPECT_EQ(FirstArrivals(back.messages()), Sequences(7, 11));
    publisher.publisher.Finish();
    const MqttPublisher::Tally tally = publisher.publisher.Figures();
    // Only the five queued records were ever sent, so published is 5 and dropped stays 7.
    EXPECT_EQ(tally.published, 5);
    EXPECT_EQ(tally.dropped, 7);
    EXPECT_EQ(tally.unsent, 0);
}

TEST(MqttBroker, APasswordOnlyFromAFileAndAWrongOneEndsTheStart)
{
    PasswordBroker broker;
    const QString url = broker.Url();

    Driver right({"--mqtt", url, "--mqtt-password-file", broker.rightPasswordFile()});
    ASSERT_TRUE(right.Started());
    // On Linux, /proc/<pid>/cmdline holds the process's arguments separated by NUL bytes.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(right.process().processId()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    EXPECT_TRUE(arguments.contains("--mqtt-password-file"));
    // "horse" is part of the right password, as the poller test's subscriber uses it. It must not
    // show among the arguments.
    EXPECT_FALSE(arguments.contains("horse"));
    right.process().terminate();
    ASSERT_TRUE(right.process().waitForFinished(WaitMs));
    EXPECT_EQ(right.process().exitCode(), 0);

    // With the wrong password the driver ends by itself, so waitForFinished is used rather than
    // Started.
    Driver wrong({"--mqtt", url, "--mqtt-password-file", broker.wrongPasswordFile()});
    ASSERT_TRUE(wrong.process().waitForFinished(WaitMs));
    EXPECT_EQ(wrong.process().exitCode(), 2);
    // Standard error must hold exactly this one line, and standard output nothing.
    EXPECT_EQ(wrong.process().readAllStandardError(),
              QStringLiteral("mqtt_publisher_driver: the MQTT broker at 127.0.0.1:%1 refused the user name or "
                             "password (not authorised)\n")
                  .arg(broker.port())
                  .toUtf8());
    EXPECT_TRUE(wrong.process().readAllStandardOutput().isEmpty());
}

// A certificate authority made for the test; the system's do not know it.
TEST(MqttBroker, TlsWithTheGivenCertificateAuthorityOnly)
{
    QTemporaryDir pki;
    const auto path = [&](const char* name) { return pki.filePath(name); };
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // A self-signed CA made for the test, and a second, unrelated one used below to show a wrong
    // CA is refused.
    RunTool("openssl", QStringList{"req", "-x509"} + ec + QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=QVT test CA"});
    RunTool("openssl", QStringList{"req", "-x509"} + ec + QStringList{"-keyout", path("other.key"), "-out", path("other.pem"), "-days", "2", "-subj", "/CN=Another CA"});
    RunTool("openssl", QStringList{"req"} + ec + QStringList{"-keyout", path("broker.key"), "-out", path("broker.csr"), "-subj", "/CN=127.0.0.1"});
    WriteFile(path("san"), "subjectAltName=IP:127.0.0.1\n");
    RunTool("openssl", {"x509", "-req", "-in", path("broker.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                    "-CAcreateserial", "-days", "2", "-extfile", path("san"), "-out", path("broker.pem")});
    Broker broker({"allow_anonymous true", "cafile " + path("ca.pem"), "certfile " + path("broker.pem"),
                   "keyfile " + path("broker.key")});

    Subscriber live(broker.port(), {"--cafile", path("ca.pem"), "-q", "1", "-t", "qvt-n2/+/record"});
    {
        Publisher publisher(Settings({"--mqtt", broker.Url("mqtts"), "--mqtt-ca", path("ca.pem")}));
        ASSERT_EQ(publisher.publisher.Start(), QString());
        publisher.publisher.Publish(SyntheticRecord(1, 1001, 1), MeterPresence::Online);
    }
    ASSERT_TRUE(live.WaitFor([&] { return live.messages().size() == 1; }));
    EXPECT_EQ(Sequence(live.messages()[0].payload), 1);

    const QString refusal =
        QStringLiteral("cannot make a TLS connection with the MQTT broker at 127.0.0.1:%1 (certificate verify failed)")
            .arg(broker.port());
    // Both another CA and no CA at all must fail verification, since the system's authorities do
    // not know the test CA. Start returns the refusal text.
    for (const QStringList& ca : {QStringList{"--mqtt-ca", path("other.pem")}, QStringList{}}) {
        Publisher publisher(Settings(QStringList{"--mqtt", broker.Url("mqtts")} + ca));
        EXPECT_EQ(publisher.publisher.Start(), refusal) << ca.join(' ').toStdString();
    }
}

}  // namespace
