#include "bench/Bench.h"

#include "poll/PollOptions.h"
#include "poll/Poller.h"
#include "poll/RecordFormat.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace bench {

namespace {

constexpr double SendPausesMs = 1 + 2;     // RTS raised before, dropped after each send
constexpr double ConfigEndGapMs = 50;      // a config reply ends by the read's interval gap
constexpr double IdentifyTimeoutMs = 10 + 10 * 6;

struct PollerRun {
    double wallMs = 0;
    double cpuShare = 0;
    std::vector<QStringList> records;   // the fields of each CSV row
    std::vector<sim::Exchange> exchanges;
};

// The poller's own run (its command line, its loop) on the bus, writing CSV to a file.
PollerRun RunPollerOn(sim::PtyMeter& bus, const QStringList& options)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.csv");
    const PollCommand command = ReadPollCommand(
        QStringList{"qvt-n2-poll", "--port", QString::fromStdString(bus.path()), "--output", path} + options);
    bus.clearExchanges();
    const Clocks start = Now();
    RunPoller(command.options, {});   // no --mqtt: no publisher to make
    const Clocks end = Now();
    PollerRun run{end.wallMs - start.wallMs, (end.cpuMs - start.cpuMs) / (end.wallMs - start.wallMs), {},
                  bus.exchanges()};
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].trimmed().isEmpty())
            run.records.push_back(QString::fromUtf8(lines[i].trimmed()).split(','));
    }
    return run;
}

bool IsIdentify(const std::vector<uint8_t>& request)
{
    return request.size() == 7 && request[0] == '>' && request[3] == 'F';
}

// What a real line needs for these exchanges: every character at 1.0417 ms, the link's pauses
// around each send, then the meter's turnaround (and a config reply's end gap), or the read
// time-out of an identify nobody answered. Only identifies go unanswered here.
double FloorMs(const std::vector<sim::Exchange>& exchanges, int turnaroundMs, bool& clean)
{
    double floor = 0;
    for (const sim::Exchange& e : exchanges) {
        floor += double(e.request.size() + e.reply.size()) * sim::CharTimeMs + SendPausesMs;
        if (e.reply.empty())
            floor += IdentifyTimeoutMs;
        else
            floor += turnaroundMs + (e.request[0] == '!' ? ConfigEndGapMs : 0);
        clean = clean && (!e.reply.empty() || IsIdentify(e.request));
    }
    return floor;
}

double RecordMs(const QStringList& record)
{
    return double(QDateTime::fromString(record.value(0), Qt::ISODateWithMs).toMSecsSinceEpoch());
}

// The mean time from one record of the meter at address to its next, from the record `from` on.
double MeanPassMs(const std::vector<QStringList>& records, const QString& address, size_t from, int& passes)
{
    std::vector<double> times;
    for (size_t i = from; i < records.size(); ++i) {
        if (records[i].value(1) == address)
            times.push_back(RecordMs(records[i]));
    }
    passes = int(times.size()) - 1;
    return passes > 0 ? (times.back() - times.front()) / passes : 0;
}

}  // namespace

BusResult RunBus(sim::PtyMeter& bus, int turnaroundMs, int passes, int retrySeconds)
{
    BusResult result;
    result.clean = true;
    const QString count = QString::number(passes);

    const PollerRun four = RunPollerOn(bus, {"--address", "1,2,3,4", "--count", count});
    result.fourMeters.measuredMs = MeanPassMs(four.records, "1", 0, result.fourMeters.passes);
    result.fourMeters.floorMs = FloorMs(four.exchanges, turnaroundMs, result.clean) / passes;
    result.clean = result.clean && four.records.size() == size_t(4 * passes);

    bus.withMeter(4, [](sim::MeterCore& meter) { meter.settings().faults.silent = true; });
    const PollerRun survey = RunPollerOn(bus, {"--survey"});
    result.survey.measuredMs = survey.wallMs;
    result.survey.floorMs = FloorMs(survey.exchanges, turnaroundMs, result.clean);
    result.survey.passes = int(survey.records.size());
    result.clean = result.clean && survey.records.size() == 3;

    const PollerRun three = RunPollerOn(bus, {"--address", "1,2,3", "--count", count});
    result.withSilent.floorMs = MeanPassMs(three.records, "1", 0, result.threeMetersPasses);
    // The silent meter goes offline in the third pass; the passes after that are measured.
    const QString retry = QString::number(retrySeconds);
    const PollerRun silent =
        RunPollerOn(bus, {"--address", "1,2,3,4", "--count", QString::number(passes + 6), "--retry", retry});
    const qsizetype eventColumn = RecordColumns().indexOf("event");
    size_t offline = 0;
    while (offline < silent.records.size() && silent.records[offline].value(eventColumn) != "offline")
        ++offline;
    result.clean = result.clean && offline < silent.records.size();
    result.withSilent.measuredMs = MeanPassMs(silent.records, "1", offline, result.withSilent.passes);
    const double spanMs = result.withSilent.measuredMs * result.withSilent.passes;
    result.retriesAllowed = int(std::floor(spanMs / (retrySeconds * 1000.0))) + 1;
    bus.withMeter(4, [](sim::MeterCore& meter) { meter.settings().faults.silent = false; });

    result.cpuShare = std::max({four.cpuShare, survey.cpuShare, three.cpuShare, silent.cpuShare});
    return result;
}

}  // namespace bench
