/*
 * Runs the poller from parsed options and returns its exit status. RunPoller starts the trace,
 * opens the output, makes the MQTT publisher when options.mqtt is set, and gives them to an Upkeep
 * that the loops call between requests. Run then starts the publisher, opens the port and
 * dispatches to Scan, Survey or PollMeters. Afterwards RunPoller stops watching the port, restores
 * the reply-time allowance, tells the service it is stopping, closes the output and stops the
 * trace. A file or broker failure turns any status into ExitNotRetried.
 */
#include "poll/Poller.h"

#include "codecs/AppendFile.h"
#include "poll/BusPoll.h"
#include "poll/RecordFormat.h"
#include "poll/RecordOutput.h"
#include "poll/RunSignals.h"
#include "poll/ServiceNotifier.h"
#include "poll/Survey.h"
#include "poll/Upkeep.h"
#include "port/PortState.h"
#include "protocol/LinkTrace.h"
#include "protocol/Wn2.h"

namespace {

// The line speed N2OpenPort is given for every mode.
constexpr int BaudRate = 9600;

// Exit status: 0 with the address written, 1 when no meter answered or the scan was stopped,
// ExitNotRetried when a file failed.
int Scan(const PollOptions& options, RecordOutput& output, Upkeep& upkeep)
{
    upkeep.service().Ready(QStringLiteral("looking for the address of the meter on %1").arg(PortText()));
    ProgressLine progress;
    const ScanResult result = ScanAddresses(options.order, [&](int address) {
        progress.show(QStringLiteral("trying address %1").arg(address));
        // Called before each address tried; upkeep.between() gives the answer that lets
        // ScanAddresses go on.
        return upkeep.between();
    });
    progress.end();
    switch (result.kind) {
    case ScanResult::Found:
        return output.write(QByteArray::number(result.address) + '\n') ? 0 : ExitNotRetried;
    case ScanResult::NotFound:
        Say(QStringLiteral("no meter answered at any address from 1 to 255. Check that the meter is connected and "
                           "alone on the line."));
        return 1;
    case ScanResult::Stopped:
        // A scan stopped by a failed file reports the file failure, status 2, rather than the 1 of
        // an ordinary stop.
        if (upkeep.fileFailed())
            return ExitNotRetried;
        Say(QStringLiteral("scan stopped before a meter answered."));
        return 1;
    }
    return 1;
}

int Survey(const PollOptions& options, RecordOutput& output, Upkeep& upkeep)
{
    upkeep.service().Ready(QStringLiteral("surveying the line on %1").arg(PortText()));
    const bool csv = options.format == RecordFormat::Csv;
    bool written = true;
    const int64_t start = SteadyMs();
    ProgressLine progress;
    QStringList found;
    int tried = 0;
    bool stopped = false;
    for (int address : SurveyOrder(options.order)) {
        // Checked before each address, so a stop or a failed file ends the survey before the next
        // try, and the summary says "stopped".
        stopped = !upkeep.between();
        // A failed write ends the survey too; the summary still goes out and the status becomes
        // ExitNotRetried.
        if (!written || stopped)
            break;
        progress.show(QStringLiteral("trying address %1, meters found: %2").arg(address).arg(found.size()));
        // The address being tried is given to the trace for this try, and 0 once the loop is done.
        N2TraceMeter(address);
        const std::optional<SurveyFinding> finding = SurveyAddress(address);
        // Counts only the addresses actually tried, so a stopped survey shows fewer than all of
        // them.
        ++tried;
        if (!finding)
            continue;
        found.append(QString::number(address));
        written = output.write(csv ? CsvRow(*finding) : JsonLine(*finding));
    }
    N2TraceMeter(0);
    progress.end();
    Say(QStringLiteral("survey%1: meters found: %2%3, addresses tried: %4, elapsed: %5")
            .arg(stopped ? QStringLiteral(" stopped") : QString())
            .arg(found.size())
            .arg(found.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(found.join(QStringLiteral(", "))))
            .arg(tried)
            .arg(SecondsText(SteadyMs() - start)));
    if (!written || upkeep.fileFailed())
        return ExitNotRetried;
    // With every write good, a survey that found no meter exits with 1.
    return found.isEmpty() ? 1 : 0;
}

// The scan writes a bare address line, so its plan has no header. A CSV run has its header as both
// header and first bytes; a JSON Lines run has no header and "{" as its first bytes.
RecordOutput::Plan OutputPlan(const PollOptions& options)
{
    RecordOutput::Plan plan{options.outputPath, options.append, {}, {}};
    if (options.mode == PollMode::Scan)
        return plan;
    if (options.format == RecordFormat::Csv)
        plan.header = plan.firstBytes = CsvHeader(options.mode == PollMode::Survey ? SurveyColumns() : RecordColumns());
    else
        plan.firstBytes = "{";
    return plan;
}

// A connection change of the broker: on standard error and in the trace.
void SayBrokerChange(const RecordPublisher::Change& change)
{
    Say(change.text);
    N2TraceNote("mqtt", change.text);
}

// The port open, at once or, in a run until stopped, once its device is there: a service
// started before its adapter is plugged in reads as soon as the adapter is. Waiting counts as
// ready, so that such a service neither times out its start nor holds up the boot.
bool PortOpened(const PollOptions& options, Upkeep& upkeep)
{
    // N2OpenPort returns 1 when the port opened.
    if (N2OpenPort(options.portName, BaudRate) == 1)
        return true;
    const QString why = N2CurrentPortStatus().sentence;
    Say(why);
    // A survey, a scan or a run with --count fails here at once, and Run returns 1.
    if (options.mode != PollMode::Poll || options.count != 0)
        return false;
    upkeep.service().Ready(QStringLiteral("waiting for its port: %1").arg(why));
    return upkeep.waitForPort();
}

int Run(const PollOptions& options, RecordOutput& output, Upkeep& upkeep)
{
    // The publisher starts before the port opens, so a broker that refuses ends the run with
    // status 2 without touching the port.
    if (RecordPublisher* publisher = upkeep.publisher()) {
        if (const QString refusal = publisher->Start(); !refusal.isEmpty()) {
            Say(refusal);
            return ExitNotRetried;
        }
    }
    if (!PortOpened(options, upkeep))
        return 1;
    // The header as soon as the reading begins, as a reader of the file expects.
    const int status = !output.write(QByteArray())             ? ExitNotRetried
                       : options.mode == PollMode::Scan     ? Scan(options, output, upkeep)
                       : options.mode == PollMode::Survey ? Survey(options, output, upkeep)
                                                          : PollMeters(options, output, upkeep);
    N2ClosePort();
    return status;
}

}  // namespace

QString PortText()
{
    const N2PortStatus& port = N2CurrentPortStatus();
    return QStringLiteral("%1 (%2)").arg(port.portName, port.devicePath);
}

int RunPoller(const PollOptions& options, const RecordPublisherMaker& makePublisher)
{
    // Held for the whole call, across every mode.
    RunSignals runSignals;
    ServiceNotifier service;
    QString error;
    // The trace starts before the output opens, so a trace file that cannot be written ends the
    // run before the output file is created.
    if (!options.tracePath.isEmpty()
        && !N2StartTrace(options.tracePath, error, {IsDatedName(options.tracePath), options.append})) {
        Say(error);
        return ExitNotRetried;
    }
    RecordOutput output;
    // The output failing stops the trace that was already started.
    if (!output.open(OutputPlan(options))) {
        N2StopTrace();
        return ExitNotRetried;
    }
    const std::unique_ptr<RecordPublisher> publisher =
        options.mqtt ? makePublisher(*options.mqtt, SayBrokerChange) : nullptr;
    Upkeep upkeep(runSignals, output, service, publisher.get());
    // Another device behind the port's name is news for whoever reads the log.
    N2WatchPort([](const N2PortStatus& port) {
        if (port.open && !port.sentence.isEmpty())
            Say(port.sentence);
    });
    // ReplyTimeAllowance is set only for Run and restored afterwards to the value it had before.
    const int allowance = ReplyTimeAllowance;
    ReplyTimeAllowance = options.replyTimeMs;
    int status = Run(options, output, upkeep);
    // The watch is removed before returning, so its callback does not outlive this run.
    N2WatchPort(nullptr);
    ReplyTimeAllowance = allowance;
    service.Stopping();
    // A failed close, or a file failure earlier in the run, makes the status ExitNotRetried, even
    // after a run that returned 0.
    if (!output.close() || upkeep.fileFailed())
        status = ExitNotRetried;
    N2StopTrace();
    return status;
}
