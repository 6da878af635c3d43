#include "poll/BusPoll.h"

#include "meter/MeterSteps.h"
#include "poll/CycleRecord.h"
#include "poll/MeterWatch.h"
#include "poll/PassSchedule.h"
#include "poll/RecordFormat.h"
#include "poll/RecordOutput.h"
#include "poll/StopSignals.h"
#include "protocol/LinkTrace.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

struct Meter {
    int address;
    MeterWatch watch;
    int cycles = 0;
    int failedCycles = 0;
    int failedRequests = 0;

    int whole() const { return cycles - failedCycles; }
    void add(const CycleRecord& record)
    {
        ++cycles;
        failedCycles += record.Succeeded() ? 0 : 1;
        failedRequests += record.FailedRequests();
    }
};

class BusPoll {
public:
    BusPoll(const PollOptions& options, RecordOutput& output, const StopSignals& stopSignals)
        : options_(options), output_(output), stopSignals_(stopSignals), start_(SteadyMs()),
          schedule_(options.intervalMs)
    {
        for (int address : options.addresses)
            meters_.push_back({address, MeterWatch(options.retryMs)});
    }

    int run()
    {
        bool going = options_.format != RecordFormat::Csv || output_.write(CsvHeader(RecordColumns()));
        written_ = going;
        while (going && (options_.count == 0 || passes_ < options_.count))
            going = waitForNextPass() && runPass();
        progress_.end();
        N2TraceMeter(0);
        summarise();
        const bool everyMeterRead =
            std::all_of(meters_.begin(), meters_.end(), [](const Meter& m) { return m.whole() > 0; });
        return written_ && everyMeterRead ? 0 : 1;
    }

private:
    // False when a stop came during the wait.
    bool waitForNextPass()
    {
        return stopSignals_.waitUntil(schedule_.next(SteadyMs(), firstWorkMs()));
    }

    // Every meter in list order; false when the run is to end (a stop, a failed write).
    bool runPass()
    {
        const int64_t passStart = SteadyMs();
        for (Meter& meter : meters_) {
            if (StopRequested || !readMeter(meter))
                return false;
        }
        ++passes_;
        showProgress(SteadyMs() - passStart);
        return true;
    }

    // A meter's turn in a pass: its cycle, or while it is offline its identify when due. An
    // identify answered brings it back, and its cycle follows at once.
    bool readMeter(Meter& meter)
    {
        N2TraceMeter(meters_.size() > 1 ? meter.address : 0);
        MeterEvent event = MeterEvent::None;
        if (!meter.watch.online()) {
            if (!meter.watch.retryDue(SteadyMs()))
                return true;
            event = meter.watch.retried(Identify(meter.address).confirmed(), SteadyMs());
            if (event != MeterEvent::Back)
                return true;
            if (StopRequested)
                return false;
        }
        CycleRecord record = ReadCycle(meter.address, StopRequested);
        if (!record.Finished())
            return false;
        const MeterEvent change = meter.watch.cycleRead(record.IdentifyAnswered(), SteadyMs());
        record.event = event != MeterEvent::None ? event : change;
        meter.add(record);
        return writeRecord(record);
    }

    bool writeRecord(const CycleRecord& record)
    {
        written_ = output_.write(options_.format == RecordFormat::Csv ? CsvRow(record) : JsonLine(record));
        return written_;
    }

    // When the first meter has anything to do: now while one is online, else its retry.
    int64_t firstWorkMs() const
    {
        int64_t first = std::numeric_limits<int64_t>::max();
        for (const Meter& meter : meters_)
            first = std::min(first, meter.watch.online() ? 0 : meter.watch.retryAt());
        return first;
    }

    void showProgress(int64_t passMs)
    {
        QStringList parts{QStringLiteral("pass %1 (%2)").arg(passes_).arg(SecondsText(passMs))};
        const int64_t now = SteadyMs();
        for (const Meter& m : meters_) {
            QString part = QStringLiteral("%1: %2 whole, %3 failed, %4 failed requests")
                               .arg(m.address)
                               .arg(m.whole())
                               .arg(m.failedCycles)
                               .arg(m.failedRequests);
            const int64_t offlineMs = m.watch.offlineMs(now);
            if (offlineMs > 0)
                part += (m.watch.online() ? QStringLiteral(", was offline ") : QStringLiteral(", offline "))
                        + SecondsText(offlineMs);
            parts.append(part);
        }
        progress_.show(parts.join(QStringLiteral(" | ")));
    }

    void summarise() const
    {
        const int64_t now = SteadyMs();
        QStringList unread;
        for (const Meter& m : meters_) {
            Say(QStringLiteral("address %1: cycles: %2 (%3 whole, %4 failed), failed requests: %5, offline: %6")
                    .arg(m.address)
                    .arg(m.cycles)
                    .arg(m.whole())
                    .arg(m.failedCycles)
                    .arg(m.failedRequests)
                    .arg(SecondsText(m.watch.offlineMs(now))));
            if (m.whole() == 0)
                unread.append(QString::number(m.address));
        }
        QString passes = QStringLiteral("passes: %1").arg(passes_);
        if (options_.intervalMs > 0)
            passes += QStringLiteral(" (%1 late)").arg(schedule_.late());
        Say(passes + QStringLiteral(", elapsed: %1").arg(SecondsText(now - start_)));
        if (!unread.isEmpty())
            Say(QStringLiteral("no whole cycle from address %1.").arg(unread.join(QStringLiteral(", "))));
    }

    const PollOptions& options_;
    RecordOutput& output_;
    const StopSignals& stopSignals_;
    std::vector<Meter> meters_;
    int64_t start_;
    PassSchedule schedule_;
    ProgressLine progress_;
    int passes_ = 0;   // passes run to their end
    bool written_ = true;
};

}  // namespace

int PollMeters(const PollOptions& options, RecordOutput& output, const StopSignals& stopSignals)
{
    return BusPoll(options, output, stopSignals).run();
}
