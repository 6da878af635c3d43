// qvt-n2-poll publishing to a real mosquitto broker, against a bus of simulated meters: the
// records and values as the file holds them, what a later subscriber finds, a meter's status
// through its offline and back records, the last will of a killed poller, every record across a
// broker restart, and a wrong password.
#include "tests/poll/PollerRun.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/TraceReading.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>

#include <csignal>
#include <set>

namespace {

using namespace mqtt_test;

// The JSON lines of a file, without their line ends.
QList<QByteArray> JsonLines(const QString& path)
{
    QList<QByteArray> lines = ReadFile(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The text of a field as the JSON line writes it: a number as it stands, null or "nan" as such.
QByteArray RawField(const QByteArray& line, const QString& column)
{
    const QByteArray key = '"' + column.toUtf8() + "\":";
    const qsizetype start = line.indexOf(key);
    if (start < 0)
        return {};
    const qsizetype from = start + key.size();
    qsizetype end = line.indexOf(',', from);
    end = end < 0 ? line.indexOf('}', from) : end;
    return line.mid(from, end - from);
}

QList<QByteArray> Of(const QList<QByteArray>& lines, int address)
{
    QList<QByteArray> of;
    for (const QByteArray& line : lines) {
        if (RawField(line, "address") == QByteArray::number(address))
            of.append(line);
    }
    return of;
}

// The payloads in the order they first arrived: one that comes again, as QoS 1 allows, counts once.
QList<QByteArray> FirstArrivals(const std::vector<Message>& messages)
{
    QList<QByteArray> firsts;
    QSet<QByteArray> seen;
    for (const Message& m : messages) {
        if (!seen.contains(m.payload)) {
            seen.insert(m.payload);
            firsts.append(m.payload);
        }
    }
    return firsts;
}

QList<QByteArray> Payloads(const std::vector<Message>& messages)
{
    QList<QByteArray> payloads;
    for (const Message& m : messages)
        payloads.append(m.payload);
    return payloads;
}

// Readings: the columns whose numbers go to a retained topic of their own.
bool IsReading(const QString& column)
{
    return !QStringList{"time", "address", "serial_number", "failed_request", "failure_code", "event"}.contains(column);
}

// Three meters, one of them silent from the start: each record published as the file holds it,
// to the meter's serial number (address/9 for one never read); a later subscriber finds each
// meter's latest values and statuses retained, and the poller's own status offline after its end.
TEST(MqttPoller, RecordsArriveAsTheFileHoldsThemAndALaterSubscriberFindsTheLatest)
{
    Meter bus({"--meter", "1", "--meter", "5:123456", "--meter", "9", "--silent-meter", "9", "--no-noise"});
    Broker broker;
    Subscriber live(broker.port(), {"-q", "1", "-t", "qvt-n2/#"});
    const QString output = bus.file("records.jsonl");
    const Outcome run = Poll({"--port", bus.link(), "--address", "1,5,9", "--count", "4", "--retry", "600", "--format",
                              "jsonl", "--output", output, "--mqtt", broker.Url(), "--mqtt-client-id", "bench"});
    EXPECT_EQ(run.exitCode, 1) << run.error.toStdString();
    EXPECT_TRUE(run.error.contains(QStringLiteral("qvt-n2-poll: connected to the MQTT broker at 127.0.0.1:%1\n")
                                       .arg(broker.port())))
        << run.error.toStdString();
    EXPECT_TRUE(run.error.contains(QStringLiteral("qvt-n2-poll: MQTT broker 127.0.0.1:%1: records published: 11, "
                                                  "dropped: 0, not sent: 0, reconnections: 0\n")
                                       .arg(broker.port())))
        << run.error.toStdString();
    const QString pollerStatus = "qvt-n2/poller/" + QSysInfo::machineHostName() + "/bench/status";
    ASSERT_TRUE(live.WaitFor(pollerStatus, "offline"));

    const QList<QByteArray> lines = JsonLines(output);
    ASSERT_EQ(lines.size(), 11);
    const std::pair<int, QString> meters[] = {{1, "qvt-n2/1234567/"}, {5, "qvt-n2/123456/"}, {9, "qvt-n2/address/9/"}};
    for (const auto& [address, topic] : meters)
        EXPECT_EQ(Payloads(live.On(topic + "record")), Of(lines, address)) << topic.toStdString();

    Subscriber later(broker.port(), {"-q", "1", "-t", "qvt-n2/#"});
    std::map<QString, QByteArray> retained{{pollerStatus, "offline"},
                                           {"qvt-n2/1234567/status", "online"},
                                           {"qvt-n2/123456/status", "online"},
                                           {"qvt-n2/address/9/status", "offline"}};
    for (const auto& [address, topic] : meters) {
        const QByteArray latest = Of(lines, address).last();
        for (const QString& column : QJsonDocument::fromJson(latest).object().keys()) {
            const QByteArray text = RawField(latest, column);
            if (IsReading(column) && text != "null")
                retained[topic + column] = text;
        }
    }
    EXPECT_GT(retained.size(), 2u * 38u);
    ASSERT_TRUE(later.WaitFor([&] {
        return std::all_of(retained.begin(), retained.end(), [&](const auto& r) { return later.Latest(r.first) == r.second; });
    })) << "the latest values and statuses are not all retained";
    for (const Message& m : later.messages()) {
        EXPECT_TRUE(m.retained) << m.topic.toStdString();
        EXPECT_TRUE(retained.count(m.topic)) << m.topic.toStdString() << " " << m.payload.toStdString();
    }
}

// A meter silenced and revived mid-run: its status goes offline with its offline record and
// online with its back record. Then the poller is killed: its status turns offline through the
// broker's last will, for the subscribers there and those to come.
TEST(MqttPoller, AMeterStatusFollowsItsRecordsAndAKilledPollerGoesOfflineThroughItsWill)
{
    Meter bus({"--meter", "1", "--meter", "5", "--no-noise"}, true);
    Broker broker;
    Subscriber live(broker.port(), {"-q", "1", "-t", "qvt-n2/+/status", "-t", "qvt-n2/poller/+/killed/status"});
    const QString output = bus.file("records.csv");
    QProcess poller;
    StartPoller(poller, {"--port", bus.link(), "--address", "1,5", "--retry", "0.3", "--output", output, "--mqtt",
                         broker.Url(), "--mqtt-client-id", "killed"});
    const QString five = "qvt-n2/1234568/status";
    ASSERT_TRUE(live.WaitFor(five, "online"));
    bus.command("silent 5");
    ASSERT_TRUE(live.WaitFor(five, "offline"));
    bus.command("answer 5");
    ASSERT_TRUE(live.WaitFor(five, "online"));
    EXPECT_EQ(Payloads(live.On(five)), (QList<QByteArray>{"online", "offline", "online"}));
    const auto records = WaitForRecordsUntil(output, [](const std::vector<Record>& r) {
        return std::any_of(r.begin(), r.end(), [](const Record& x) { return Field("event", x) == "back"; });
    });
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const Record& r) { return Field("event", r) == "offline"; }), 1);

    const QString pollerStatus = "qvt-n2/poller/" + QSysInfo::machineHostName() + "/killed/status";
    EXPECT_EQ(live.Latest(pollerStatus), "online");
    ::kill(pid_t(poller.processId()), SIGKILL);
    ASSERT_TRUE(poller.waitForFinished(WaitMs));
    ASSERT_TRUE(live.WaitFor(pollerStatus, "offline"));
    Subscriber later(broker.port(), {"-t", pollerStatus});
    ASSERT_TRUE(later.WaitFor(pollerStatus, "offline"));
    EXPECT_TRUE(later.messages().back().retained);
}

// The broker stopped for 10 s mid-run and started again: the polling and the file go on, and a
// persistent subscriber gets every record of the file, in order (one may come twice, as QoS 1
// allows). Each connection change is said on standard error and in the trace.
TEST(MqttPoller, EveryRecordOfTheFileArrivesInOrderAcrossABrokerRestart)
{
    Meter meter({"--no-noise"});
    Broker broker;
    Subscriber ordered(broker.port(), {"-c", "-q", "1", "-i", "poller-order-check", "-t", "qvt-n2/+/record"});
    const QString output = meter.file("records.jsonl");
    const QString trace = meter.file("line.trace");
    QProcess poller;
    StartPoller(poller, {"--port", meter.link(), "--address", "1", "--interval", "0.25", "--format", "jsonl", "--output",
                         output, "--trace", trace, "--mqtt", broker.Url()});
    ASSERT_TRUE(ordered.WaitFor([&] { return ordered.messages().size() >= 4; }));
    broker.Stop();
    const int beforeOutage = int(JsonLines(output).size());
    QThread::sleep(10);   // the outage itself, not a wait for anything
    EXPECT_GT(int(JsonLines(output).size()), beforeOutage + 20) << "the polling waited for the broker";
    broker.Start();
    const int afterOutage = int(JsonLines(output).size());
    ASSERT_TRUE(ordered.WaitFor([&] { return FirstArrivals(ordered.messages()).size() >= afterOutage + 4; }));
    ::kill(pid_t(poller.processId()), SIGTERM);
    const Outcome run = Finish(poller);
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();

    const QList<QByteArray> lines = JsonLines(output);
    ASSERT_TRUE(ordered.WaitFor([&] { return FirstArrivals(ordered.messages()).size() >= lines.size(); }));
    EXPECT_EQ(FirstArrivals(ordered.messages()), lines);
    const QString lost = QStringLiteral("lost the MQTT broker at 127.0.0.1:%1").arg(broker.port());
    EXPECT_TRUE(run.error.contains("qvt-n2-poll: " + lost)) << run.error.toStdString();
    EXPECT_TRUE(run.error.contains(QStringLiteral("dropped: 0, not sent: 0, reconnections: 1\n"))) << run.error.toStdString();
    QStringList changes;
    for (const TraceLine& line : ReadTrace(trace)) {
        if (line.event == "mqtt")
            changes.append(line.details.section(QLatin1Char(' '), 0, 1));
    }
    EXPECT_GE(changes.size(), 3) << changes.join('|').toStdString();
    EXPECT_EQ(changes.mid(0, 2), (QStringList{"connected to", "lost the"})) << changes.join('|').toStdString();
    EXPECT_EQ(changes.last(), "connected to") << changes.join('|').toStdString();
}

// The password comes from a file named in the config file: the command line holds neither. A
// wrong one ends the start with one line and status 2, before the port is touched.
TEST(MqttPoller, AWrongPasswordIsOneLineAndStatus2AndThePasswordIsNeverOnTheCommandLine)
{
    Meter meter({"--no-noise"});
    PasswordBroker broker;
    const QString url = broker.Url();
    WriteFile(broker.file("bench.conf"), "address = 1\nmqtt = " + url.toUtf8() + "\nmqtt-password-file = "
                                                  + broker.rightPasswordFile().toUtf8() + "\n");

    Subscriber live(broker.port(), {"-u", "bench", "-P", "right horse", "-t", "qvt-n2/+/record"});
    QProcess right;
    StartPoller(right, {"--config", broker.file("bench.conf"), "--port", meter.link()});
    ASSERT_TRUE(live.WaitFor([&] { return !live.messages().empty(); }));
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(right.processId()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    EXPECT_TRUE(arguments.contains("bench.conf"));
    EXPECT_FALSE(arguments.contains("horse"));
    ::kill(pid_t(right.processId()), SIGTERM);
    EXPECT_EQ(Finish(right).exitCode, 0);

    const QString trace = meter.file("line.trace");
    const Outcome wrong = Poll({"--port", meter.link(), "--address", "1", "--trace", trace, "--mqtt", url,
                                "--mqtt-password-file", broker.wrongPasswordFile()});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.error, QStringLiteral("qvt-n2-poll: the MQTT broker at 127.0.0.1:%1 refused the user name or "
                                          "password (not authorised)\n")
                               .arg(broker.port()));
    EXPECT_TRUE(wrong.output.isEmpty());
    EXPECT_TRUE(ReadTrace(trace).empty()) << "a request was sent";
}

}  // namespace
