#include "poll/Poller.h"

#include "poll/BusPoll.h"
#include "poll/RecordFormat.h"
#include "poll/RecordOutput.h"
#include "poll/StopSignals.h"
#include "poll/Survey.h"
#include "port/PortState.h"
#include "protocol/LinkTrace.h"
#include "protocol/Wn2.h"

namespace {

constexpr int BaudRate = 9600;

int Scan(const PollOptions& options, RecordOutput& output)
{
    ProgressLine progress;
    const ScanResult result = ScanAddresses(options.order, [&progress](int address) {
        progress.show(QStringLiteral("trying address %1").arg(address));
        return StopRequested == 0;
    });
    progress.end();
    switch (result.kind) {
    case ScanResult::Found:
        return output.write(QByteArray::number(result.address) + '\n') ? 0 : 1;
    case ScanResult::NotFound:
        Say(QStringLiteral("no meter answered at any address from 1 to 255. Check that the meter is connected and "
                           "alone on the line."));
        return 1;
    case ScanResult::Stopped:
        Say(QStringLiteral("scan stopped before a meter answered."));
        return 1;
    }
    return 1;
}

int Survey(const PollOptions& options, RecordOutput& output)
{
    const bool csv = options.format == RecordFormat::Csv;
    bool written = !csv || output.write(CsvHeader(SurveyColumns()));
    const int64_t start = SteadyMs();
    ProgressLine progress;
    QStringList found;
    int tried = 0;
    bool stopped = false;
    for (int address : SurveyOrder(options.order)) {
        stopped = StopRequested != 0;
        if (!written || stopped)
            break;
        progress.show(QStringLiteral("trying address %1, meters found: %2").arg(address).arg(found.size()));
        N2TraceMeter(address);
        const std::optional<SurveyFinding> finding = SurveyAddress(address);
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
    return written && !found.isEmpty() ? 0 : 1;
}

// The port open, at once or, in a run until stopped, once its device is there: a service
// started before its adapter is plugged in reads as soon as the adapter is.
bool PortOpened(const PollOptions& options)
{
    if (N2OpenPort(options.portName, BaudRate) == 1)
        return true;
    Say(N2CurrentPortStatus().sentence);
    if (options.mode != PollMode::Poll || options.count != 0)
        return false;
    // A second at a time, so that a stop that comes just before a wait ends it soon.
    while (!StopRequested) {
        if (N2WaitForPort(1000) == PortWait::Open)
            return true;
    }
    return false;
}

}  // namespace

int RunPoller(const PollOptions& options)
{
    StopSignals stopSignals;
    QString error;
    if (!options.tracePath.isEmpty() && !N2StartTrace(options.tracePath, error)) {
        Say(error);
        return BadUsage;
    }
    RecordOutput output;
    if (!output.open(options.outputPath)) {
        N2StopTrace();
        return BadUsage;
    }
    // Another device behind the port's name is news for whoever reads the log.
    N2WatchPort([](const N2PortStatus& port) {
        if (port.open && !port.sentence.isEmpty())
            Say(port.sentence);
    });
    const int allowance = ReplyTimeAllowance;
    ReplyTimeAllowance = options.replyTimeMs;
    int status = 1;
    if (PortOpened(options)) {
        if (options.mode == PollMode::Scan)
            status = Scan(options, output);
        else if (options.mode == PollMode::Survey)
            status = Survey(options, output);
        else
            status = PollMeters(options, output, stopSignals);
    }
    N2ClosePort();
    N2WatchPort(nullptr);
    ReplyTimeAllowance = allowance;
    N2StopTrace();
    return status;
}
