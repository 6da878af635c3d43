/*
 * Runs the poller over a list of meters in passes, giving each meter its turn in list order. A
 * meter's MeterWatch decides whether it gets a whole cycle or, while offline, only an identify
 * when its retry is due. A finished cycle becomes a record that is written to the output and then
 * handed to the publisher. Upkeep's between() is asked before each meter and each request, and a
 * false answer or a failed write ends the run. Per-meter counts feed the progress line, the
 * service status, the closing summary and the exit status.
 */
#include "poll/BusPoll.h"

#include "meter/MeterSteps.h"
#include "poll/CycleRecord.h"
#include "poll/MeterWatch.h"
#include "poll/PassSchedule.h"
#include "poll/Poller.h"
#include "poll/RecordFormat.h"
#include "poll/RecordOutput.h"
#include "poll/RecordPublisher.h"
#include "poll/RunSignals.h"
#include "poll/ServiceNotifier.h"
#include "poll/Upkeep.h"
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

    // A cycle counts as failed unless its record Succeeded, that is, its start counter was read.
    int whole() const { return cycles - failedCycles; }
    void add(const CycleRecord& record)
    {
        // Called only for finished records, so a cycle cut short by a stop is never counted.
        ++cycles;
        failedCycles += record.Succeeded() ? 0 : 1;
        failedRequests += record.FailedRequests();
    }
};

class BusPoll {
public:
    BusPoll(const PollOptions& options, RecordOutput& output, Upkeep& upkeep)
        : options_(options), output_(output), upkeep_(upkeep), publisher_(upkeep.publisher()), start_(SteadyMs()),
          schedule_(options.intervalMs)
    {
        for (int address : options.addresses)
            meters_.push_back({address, MeterWatch(options.retryMs)});
    }

    int run()
    {
        upkeep_.service().Ready(serviceStatus());
        bool going = true;
        // A count of 0 means no limit. passes_ grows only when a pass runs to its end, so with
        // count 3 the loop runs until three whole passes are done or going turns false.
        while (going && (options_.count == 0 || passes_ < options_.count))
            going = waitForNextPass() && runPass();
        progress_.end();
        N2TraceMeter(0);
        upkeep_.service().Stopping();
        // Finished before summarise, so the publisher's figures in the summary are its last ones.
        if (publisher_)
            publisher_->Finish();
        summarise();
        // A failed file decides the exit status, whatever the meters did.
        if (upkeep_.fileFailed())
            return ExitNotRetried;
        // An empty meter list passes all_of and exits 0; any listed meter without a whole cycle
        // makes it 1.
        const bool everyMeterRead =
            std::all_of(meters_.begin(), meters_.end(), [](const Meter& m) { return m.whole() > 0; });
        return everyMeterRead ? 0 : 1;
    }

private:
    // False when the run is to end during the wait.
    bool waitForNextPass()
    {
        // firstWorkMs is 0 while any meter is online, else the earliest retry time among the
        // meters.
        return upkeep_.waitUntil(schedule_.next(SteadyMs(), firstWorkMs()));
    }

    // Every meter in list order; false when the run is to end (a stop, a failed write).
    bool runPass()
    {
        const int64_t passStart = SteadyMs();
        for (Meter& meter : meters_) {
            // A false here leaves the pass uncounted, with no progress line and no service status
            // update for it.
            if (!upkeep_.between() || !readMeter(meter))
                return false;
        }
        ++passes_;
        showProgress(SteadyMs() - passStart);
        upkeep_.service().Ready(serviceStatus());
        return true;
    }

    // A meter's turn in a pass: its cycle, or while it is offline its identify when due. An
    // identify answered brings it back, and its cycle follows at once.
    bool readMeter(Meter& meter)
    {
        N2TraceMeter(meters_.size() > 1 ? meter.address : 0);
        MeterEvent event = MeterEvent::None;
        if (!meter.watch.online()) {
            // An offline meter that is not due is skipped: no record and no count.
            if (!meter.watch.retryDue(SteadyMs()))
                return true;
            // An unanswered retry moves the meter's retry time on by retryMs and writes no record.
            event = meter.watch.retried(Identify(meter.address).confirmed(), SteadyMs());
            if (event != MeterEvent::Back)
                return true;
            // Asked again because the identify took time; a stop now skips the cycle.
            if (!upkeep_.between())
                return false;
        }
        // The lambda lets the recorder ask between() before every request after the first.
        CycleRecord record = ReadCycle(meter.address, [this] { return upkeep_.between(); });
        // A cycle cut short by a stop is neither counted nor written, and it ends the run.
        if (!record.Finished())
            return false;
        const MeterEvent change = meter.watch.cycleRead(record.IdentifyAnswered(), SteadyMs());
        // The retry's Back wins over the cycle's own change. Right after Back the unanswered count
        // is 0, so one unanswered identify in the cycle gives None and the record still says Back.
        record.event = event != MeterEvent::None ? event : change;
        meter.add(record);
        // Presence is taken after cycleRead, so the cycle that takes a meter offline is published
        // as Offline.
        return writeRecord(record, meter.watch.online() ? MeterPresence::Online : MeterPresence::Offline);
    }

    // Written, then published: what the broker gets is what the file holds.
    bool writeRecord(const CycleRecord& record, MeterPresence presence)
    {
        // A failed write ends the run before publishing, so the broker never gets a record the
        // file lacks.
        if (!output_.write(options_.format == RecordFormat::Csv ? CsvRow(record) : JsonLine(record)))
            return false;
        if (publisher_)
            publisher_->Publish(record, presence);
        return true;
    }

    // What the service manager shows: "reading 4 meters on COM1 (/dev/ttyUSB0); offline: 5".
    QString serviceStatus() const
    {
        QStringList offline;
        for (const Meter& m : meters_) {
            if (!m.watch.online())
                offline.append(QString::number(m.address));
        }
        return QStringLiteral("reading %1 %2 on %3%4")
            .arg(meters_.size())
            .arg(meters_.size() == 1 ? QStringLiteral("meter") : QStringLiteral("meters"))
            .arg(PortText())
            .arg(offline.isEmpty() ? QString() : QStringLiteral("; offline: ") + offline.join(QStringLiteral(", ")));
    }

    // When the first meter has anything to do: now while one is online, else its retry.
    int64_t firstWorkMs() const
    {
        // Starts at the largest value, so an empty list gives that value; any online meter brings
        // it to 0.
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
            // offlineMs also counts ended spells, so a meter that is back shows its past offline
            // time as "was offline".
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
            // Uses the same whole() test as the exit status, so this line names exactly the meters
            // that make the exit status 1.
            if (m.whole() == 0)
                unread.append(QString::number(m.address));
        }
        QString passes = QStringLiteral("passes: %1").arg(passes_);
        // The late count is shown only when an interval is set.
        if (options_.intervalMs > 0)
            passes += QStringLiteral(" (%1 late)").arg(schedule_.late());
        Say(passes + QStringLiteral(", elapsed: %1").arg(SecondsText(now - start_)));
        if (publisher_) {
            const RecordPublisher::Tally tally = publisher_->Figures();
            Say(QStringLiteral("MQTT broker %1: records published: %2, dropped: %3, not sent: %4, reconnections: %5")
                    .arg(options_.mqtt->BrokerName())
                    .arg(tally.published)
                    .arg(tally.dropped)
                    .arg(tally.unsent)
                    .arg(tally.reconnections));
        }
        if (!unread.isEmpty())
            Say(QStringLiteral("no whole cycle from address %1.").arg(unread.join(QStringLiteral(", "))));
    }

    const PollOptions& options_;
    RecordOutput& output_;
    Upkeep& upkeep_;
    RecordPublisher* const publisher_;
    std::vector<Meter> meters_;
    int64_t start_;
    PassSchedule schedule_;
    ProgressLine progress_;
    int passes_ = 0;   // passes run to their end
};

}  // namespace

int PollMeters(const PollOptions& options, RecordOutput& output, Upkeep& upkeep)
{
    return BusPoll(options, output, upkeep).run();
}
