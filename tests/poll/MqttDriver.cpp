// A stand-in for the poller around the MQTT publisher, for the tests that need a process of its
// own: made-up records of one meter at a pace, the poller's MQTT options, exit status 2 for a
// refused option or broker, and a clean end on SIGTERM or SIGINT. Prints "started" on standard
// output once the publisher has started.
#include "poll/MqttPublisher.h"
#include "tests/poll/SyntheticRecord.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

void Say(const QString& text)
{
    std::fprintf(stderr, "mqtt_publisher_driver: %s\n", qPrintable(text));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(MqttCommandLineOptions());
    const QCommandLineOption records(QStringLiteral("records"), QStringLiteral("Records to publish; 0: until stopped."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption interval(QStringLiteral("interval"), QStringLiteral("Milliseconds between records."),
                                      QStringLiteral("MS"), QStringLiteral("50"));
    parser.addOptions({records, interval});
    if (!parser.parse(QCoreApplication::arguments())) {
        Say(parser.errorText());
        return 2;
    }
    const MqttSettingsReading reading = ReadMqttSettings(parser, ThisProcessOrigin(QStringLiteral("driver")));
    if (!reading.settings) {
        Say(reading.problem.isEmpty() ? QStringLiteral("give --mqtt URL.") : reading.problem);
        return 2;
    }

    // Blocked: they wait for the pause between records, which takes them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    MqttPublisher publisher(*reading.settings, [](const MqttPublisher::Change& change) { Say(change.text); });
    const QString refusal = publisher.Start();
    if (!refusal.isEmpty()) {
        Say(refusal);
        return 2;
    }
    std::puts("started");
    std::fflush(stdout);
    const int count = parser.value(records).toInt();
    const long ms = parser.value(interval).toLong();
    const timespec pause{ms / 1000, (ms % 1000) * 1000000};
    for (int i = 0; count == 0 || i < count; ++i) {
        publisher.Publish(SyntheticRecord(1, 1001, i), MeterPresence::Online);
        if (sigtimedwait(&stops, nullptr, &pause) > 0)
            break;
    }
    publisher.Finish();
    const MqttPublisher::Tally tally = publisher.Figures();
    Say(QStringLiteral("published %1, dropped %2, unsent %3, reconnections %4")
            .arg(tally.published)
            .arg(tally.dropped)
            .arg(tally.unsent)
            .arg(tally.reconnections));
    return 0;
}
