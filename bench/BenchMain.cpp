// qvt_bench [--cycles N] [--turnaround MS] [--part window|bus]
// Polls the simulated meter through the real main window and scans a silent line with the
// real discovery dialog, both over a pty paced like 9600 baud 8N1, and prints each time
// beside the floor of a real line; then polls again through a USB adapter's default latency
// timer, to show what the low-latency request at open saves. Then runs qvt-n2-poll's own loop
// on a paced bus of four meters: passes, the survey, and passes with one meter silent. Exits 1
// when a figure misses its target.

#include "bench/Bench.h"

#include "ui/main/N2testeqvtmain.h"
#include "ui/main/Startup.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double SendPausesMs = 1 + 2;     // RTS raised before, dropped after each send
constexpr double ConfigEndGapMs = 50;      // a config reply ends by the read's interval gap
constexpr int ConfigReadsPerCycle = 2;
constexpr int Addresses = 255;
constexpr int IdentifyRequestChars = 7;
// Counted for each identify request nobody answers, in the scan floor and in the bus allowance.
constexpr double IdentifyTimeoutMs = 10 + 10 * 6;
// A measure passes when it is within 5 % of its floor: a 1000 ms floor allows up to 1050 ms.
constexpr double RatioTarget = 1.05;
// CPU time must stay under 2 % of wall time.
constexpr double CpuTarget = 0.02;
constexpr int UsbDefaultLatencyMs = 16;   // the common FTDI chips' latency timer

// The run with the silent meter asks for BusPasses + 6 passes, so that passes are left after the
// meter goes offline.
constexpr int BusPasses = 6;
constexpr int BusRetrySeconds = 10;

// By default, 7 measured cycles, a 5 ms meter turnaround, and both parts run.
struct Options {
    int cycles = 7;
    int turnaroundMs = 5;
    bool window = true;
    bool bus = true;
};

// Arguments are read in pairs. A name with no value after it, and any unknown name, is skipped.
// atoi gives 0 for text, so "--cycles x" becomes 5, the lowest allowed value.
Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cycles") == 0)
            options.cycles = std::max(5, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--turnaround") == 0)
            options.turnaroundMs = std::max(0, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--part") == 0) {
            // "bus" turns off the window part and "window" turns off the bus part; any other value
            // leaves both on.
            options.window = std::strcmp(argv[i + 1], "bus") != 0;
            options.bus = std::strcmp(argv[i + 1], "window") != 0;
        }
    }
    return options;
}

// For example, 37 requests at a 5 ms turnaround add 37 * (3 + 5) = 296 ms, plus 2 * 50 = 100 ms of
// config end gaps, on top of the characters' wire time.
double PollingFloorMs(const bench::PollingResult& r, int turnaroundMs)
{
    return r.characters * sim::CharTimeMs + r.requestsPerCycle * (SendPausesMs + turnaroundMs) +
           ConfigReadsPerCycle * ConfigEndGapMs;
}

double ScanFloorMs()
{
    // On a silent line every address costs its 7-character request, the send pauses and a full
    // time-out. At 1.0417 ms a character that is about 255 * 80.3, or roughly 20.5 s.
    return Addresses * (IdentifyRequestChars * sim::CharTimeMs + SendPausesMs + IdentifyTimeoutMs);
}

bool Row(const char* what, double measuredMs, double floorMs)
{
    // The ratio is measured over floor; the row passes when it is at most RatioTarget.
    const double ratio = measuredMs / floorMs;
    std::printf("| %-34s | %9.1f ms | %9.1f ms | %5.3f | <= %.2f |\n", what, measuredMs, floorMs, ratio,
                RatioTarget);
    return ratio <= RatioTarget;
}

bool ReportLatency(const bench::PollingResult& direct, const bench::PollingResult& held)
{
    const double directMs = bench::Median(direct.cycleMs);
    const double heldMs = bench::Median(held.cycleMs);
    std::printf("\n| adapter latency timer | 0 ms | %d ms | cost |\n|---|---:|---:|---:|\n", UsbDefaultLatencyMs);
    std::printf("| polling cycle (median of %zu) | %9.1f ms | %9.1f ms | %+8.1f ms |\n", held.cycleMs.size(), directMs,
                heldMs, heldMs - directMs);
    // The held run passes on its request count and on having no beeps; the added time is only
    // printed, never judged.
    return held.requestsPerCycle == 37 && held.failures == 0;
}

bool Report(const Options& options, const bench::PollingResult& poll, const bench::ScanResult& scan)
{
    char cycleLabel[64];
    std::snprintf(cycleLabel, sizeof cycleLabel, "polling cycle (median of %zu)", poll.cycleMs.size());
    std::printf("| measure | measured | floor (real line) | ratio | target |\n");
    std::printf("|---|---:|---:|---:|---|\n");
    bool ok = Row(cycleLabel, bench::Median(poll.cycleMs), PollingFloorMs(poll, options.turnaroundMs));
    // Row comes first in the expression so that it always prints; with ok first, a failed row
    // would skip the next one.
    ok = Row("address scan, 255 silent addresses", scan.wallMs, ScanFloorMs()) && ok;
    std::printf("| %-34s | %10.2f %% | | | < %.0f %% |\n", "CPU time per polling cycle", 100 * poll.cpuShare,
                100 * CpuTarget);
    std::printf("\nper cycle: %d requests, %d characters, meter turnaround %d ms, %d failures; cycles (ms):",
                poll.requestsPerCycle, poll.characters, options.turnaroundMs, poll.failures);
    for (double ms : poll.cycleMs)
        std::printf(" %.1f", ms);
    std::printf("\nscan: %d requests, %d characters, CPU %.2f %% of wall, error box %s\n", scan.requests,
                scan.requestCharacters, 100 * scan.cpuShare, scan.notFoundBox ? "shown" : "MISSING");
    // The run is clean only when every address was asked exactly once and the not-found box
    // appeared.
    const bool clean = poll.requestsPerCycle == 37 && poll.failures == 0 && scan.requests == Addresses &&
                       scan.notFoundBox;
    return ok && clean && poll.cpuShare < CpuTarget;
}

bool ReportBus(const Options& options, const bench::BusResult& bus)
{
    std::printf("\n| bus of four meters (qvt-n2-poll) | measured | floor or reference | ratio | target |\n");
    std::printf("|---|---:|---:|---:|---|\n");
    char label[64];
    std::snprintf(label, sizeof label, "pass over 4 meters (mean of %d)", bus.fourMeters.passes);
    bool ok = Row(label, bus.fourMeters.measuredMs, bus.fourMeters.floorMs);
    ok = Row("survey, 255 addresses, 3 meters", bus.survey.measuredMs, bus.survey.floorMs) && ok;
    // The silent meter may cost one identify time-out in each retry period the passes span.
    const double allowance = bus.retriesAllowed * IdentifyTimeoutMs / (bus.withSilent.passes * bus.withSilent.floorMs);
    // The silent run is held against the mean pass over three meters alone.
    const double ratio = bus.withSilent.measuredMs / bus.withSilent.floorMs;
    std::snprintf(label, sizeof label, "3 meters + 1 silent (mean of %d)", bus.withSilent.passes);
    std::printf("| %-34s | %9.1f ms | %9.1f ms | %5.3f | <= %.3f |\n", label, bus.withSilent.measuredMs,
                bus.withSilent.floorMs, ratio, RatioTarget + allowance);
    // The target grows by the allowance, which spreads the allowed time-outs over the measured
    // time. For example, 2 time-outs over 6 passes of 500 ms give 2 * 70 / 3000 ≈ 0.047, a limit
    // of about 1.097.
    ok = ratio <= RatioTarget + allowance && ok;
    std::printf("| %-34s | %10.2f %% | | | < %.0f %% |\n", "CPU time, highest of the four runs", 100 * bus.cpuShare,
                100 * CpuTarget);
    std::printf("\nbus: meter turnaround %d ms, the silent meter retried every %d s (at most %d identify time-outs "
                "in the passes measured); reference: 3 meters alone, mean of %d passes; records %s\n",
                options.turnaroundMs, BusRetrySeconds, bus.retriesAllowed, bus.threeMetersPasses,
                bus.clean ? "as expected" : "NOT AS EXPECTED");
    return ok && bus.clean && bus.cpuShare < CpuTarget;
}

bool RunWindowBench(const Options& options)
{
    sim::MeterSettings settings;
    settings.wirePacing = true;
    settings.faults.turnaroundMs = options.turnaroundMs;
    sim::PtyMeter meter(settings);
    // The pty's path is put into QVT_N2_COM1 before the forms are created.
    qputenv("QVT_N2_COM1", QByteArray::fromStdString(meter.path()));

    CreateAllForms();
    FormMain->show();
    // Events waiting after show are handled before any timing starts.
    QCoreApplication::processEvents();
    const bench::PollingResult poll = bench::RunPolling(meter, options.cycles);
    // RunScan makes the meter answer again at its end, so the latency run below gets replies.
    const bench::ScanResult scan = bench::RunScan(meter);
    // Only the third run sees the 16 ms latency, so the first polling run serves as its 0 ms
    // baseline.
    meter.withCore([](sim::MeterCore& core) { core.settings().latencyMs = UsbDefaultLatencyMs; });
    const bench::PollingResult held = bench::RunPolling(meter, options.cycles);
    // Both reports are computed before being combined, so both tables print even when the first
    // one fails.
    const bool ok = Report(options, poll, scan);
    const bool latencyOk = ReportLatency(poll, held);
    DestroyAllForms();
    meter.stop();
    return ok && latencyOk;
}

bool RunBusBench(const Options& options)
{
    sim::BusSettings settings;
    settings.line.wirePacing = true;
    for (int address = 1; address <= 4; ++address) {
        sim::MeterSettings meter;
        meter.address = address;
        // Adding the address gives each meter its own serial number.
        meter.serialNumber = sim::DefaultSerialNumber + uint32_t(address);
        meter.faults.turnaroundMs = options.turnaroundMs;
        settings.meters.push_back(meter);
    }
    sim::PtyMeter bus(settings);
    const bench::BusResult result = bench::RunBus(bus, options.turnaroundMs, BusPasses, BusRetrySeconds);
    bus.stop();
    return ReportBus(options, result);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = Parse(argc, argv);
    // Qt runs offscreen unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // A part that is turned off counts as passed.
    const bool windowOk = !options.window || RunWindowBench(options);
    const bool busOk = !options.bus || RunBusBench(options);
    return windowOk && busOk ? 0 : 1;
}
