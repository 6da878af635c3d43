// n2-meter-sim: serves a simulated meter, or a bus of them, until SIGINT or SIGTERM.

#include "sim/BusControl.h"
#include "sim/ControlFifo.h"
#include "sim/Line.h"
#include "sim/PtyMeter.h"
#include "sim/SimOptions.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Refused before anything is made: exit status 2, as for a bad option.
bool RefusePaths(const sim::SimOptions& options)
{
    // Both refusals are reported before the pty or the FIFO is made, so a bad path leaves nothing
    // behind. The control path is checked only when one was given.
    if (const std::string refusal = sim::LinkPathRefusal(options.linkPath); !refusal.empty()) {
        std::fprintf(stderr, "n2-meter-sim: --link %s\n", refusal.c_str());
        return true;
    }
    if (const std::string refusal = sim::ControlPathRefusal(options.controlPath);
        !options.controlPath.empty() && !refusal.empty()) {
        std::fprintf(stderr, "n2-meter-sim: --control %s\n", refusal.c_str());
        return true;
    }
    return false;
}

void Obey(sim::PtyMeter& meter, const std::string& line, const sim::MeterSettings& newMeter)
{
    bool applied = false;
    std::string outcome;
    // The command runs inside withBus, under the lock shared with the serving thread, and a lone
    // meter's line follows it afterwards.
    meter.withBus([&](sim::MeterBus& bus) { applied = sim::ObeyBusCommand(bus, line, newMeter, outcome); });
    if (applied) {
        std::printf("%s\n", outcome.c_str());
        // Flushed, so a reader at the other end of a pipe sees each outcome at once.
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "n2-meter-sim: control: \"%s\": %s\n", line.c_str(), outcome.c_str());
    }
}

// Serves until a stop signal comes, taking the control FIFO's commands meanwhile.
void Serve(sim::PtyMeter& meter, sim::ControlFifo* control, int stopFd, const sim::MeterSettings& newMeter)
{
    for (;;) {
        // Without a control FIFO the second entry has fd -1, which poll ignores, so only a stop
        // signal wakes the loop.
        pollfd ready[2] = {{stopFd, POLLIN, 0}, {control ? control->fd() : -1, POLLIN, 0}};
        // EINTR just polls again; any other failure ends the serving as a stop signal would.
        if (poll(ready, 2, -1) < 0 && errno != EINTR)
            return;
        // Any event on the signalfd ends the serving; the signal itself is never read.
        if (ready[0].revents)
            return;
        if (ready[1].revents)
            for (const std::string& line : control->readLines())
                Obey(meter, line, newMeter);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    sim::SimOptions options;
    std::string error;
    if (!sim::ParseSimOptions({argv + 1, argv + argc}, options, error)) {
        std::fprintf(stderr, "n2-meter-sim: %s\n%s", error.c_str(), sim::SimUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::SimUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("n2-meter-sim %s\n", QVT_N2_VERSION);
        return 0;
    }
    if (RefusePaths(options))
        return 2;
    // Block the stop signals in every thread and take them here, synchronously.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before PtyMeter starts its thread, which inherits the mask, so neither signal runs
    // its default action in any thread and both arrive only through the signalfd.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::perror("n2-meter-sim: signalfd");
        return 1;
    }
    try {
        sim::PtyMeter meter(options.bus, options.linkPath, options.devicePath);
        std::unique_ptr<sim::ControlFifo> control;
        if (!options.controlPath.empty())
            control = std::make_unique<sim::ControlFifo>(options.controlPath);
        // The line's path goes out first and is flushed, so a parent process can read it before it
        // talks to the line.
        std::printf("%s\n", meter.path().c_str());
        std::fflush(stdout);
        Serve(meter, control.get(), stopFd, options.newMeter);
        meter.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "n2-meter-sim: %s\n", e.what());
        // The signalfd is closed on the error path as well.
        close(stopFd);
        return 1;
    }
    close(stopFd);
    return 0;
}
