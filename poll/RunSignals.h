#pragma once
// The signals that steer a run. Ctrl-C (SIGINT), SIGTERM and SIGHUP ask the poller to end: the
// handler sets StopRequested, which the run reads between two requests, so the request in
// progress always ends first. SIGUSR1 asks it to open its output and trace files again by name
// (logrotate's postrotate, the service's reload): the handler sets ReopenRequested, which the run
// reads at the same places. Either wakes a wait at once. SIGPIPE is ignored meanwhile: a write to
// a closed pipe fails like any other write.

#include "codecs/SignalHandlers.h"

#include <csignal>
#include <cstdint>
#include <memory>

extern volatile std::sig_atomic_t StopRequested;
extern volatile std::sig_atomic_t ReopenRequested;

class RunSignals {
public:
    // One instance at a time; it restores the previous handlers when it goes.
    RunSignals();
    ~RunSignals();
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

    // Waits at most ms for one of the signals above; returns at once when one came since the
    // last wait, however close to its start.
    void waitForSignal(int64_t ms) const;
    // Readable once one of the signals came, for a wait of another kind; waitForSignal(0) empties it.
    int wakeDescriptor() const;

private:
    std::unique_ptr<SignalHandlers> handlers_;
    std::unique_ptr<SignalHandlers> reopen_;
    std::unique_ptr<SignalHandlers> ignored_;
};

// The steady clock the poller's waits and schedules count in, in ms.
int64_t SteadyMs();
