#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP ask the poller to end. The handler sets StopRequested,
// which the run reads between two requests, so the request in progress always ends first, and
// wakes a wait at once. SIGPIPE is ignored meanwhile: a write to a closed pipe fails like any
// other write.

#include "codecs/SignalHandlers.h"

#include <csignal>
#include <cstdint>
#include <memory>

extern volatile std::sig_atomic_t StopRequested;

class StopSignals {
public:
    // One instance at a time; it restores the previous handlers when it goes.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits until the steady clock (in ms, as SteadyMs) reaches deadlineMs; false, at once,
    // when a stop is asked for before or during the wait.
    bool waitUntil(int64_t deadlineMs) const;

private:
    std::unique_ptr<SignalHandlers> handlers_;
    std::unique_ptr<SignalHandlers> ignored_;
};

// The steady clock the poller's waits and schedules count in, in ms.
int64_t SteadyMs();
