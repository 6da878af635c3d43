#pragma once
// What the poller does between two requests and while it waits, whatever it reads (the meters'
// cycles, the survey, the scan): it ends on a stop; it opens its output and trace files again
// after SIGUSR1; it ends on a trace file that failed; it feeds the service's watchdog; it passes
// on the broker's connection changes.

#include <cstdint>

class RecordOutput;
class RecordPublisher;
class RunSignals;
class ServiceNotifier;

class Upkeep {
public:
    // publisher: none without --mqtt.
    Upkeep(const RunSignals& runSignals, RecordOutput& output, ServiceNotifier& service, RecordPublisher* publisher);
    ~Upkeep();
    Upkeep(const Upkeep&) = delete;
    Upkeep& operator=(const Upkeep&) = delete;

    ServiceNotifier& service() { return service_; }
    RecordPublisher* publisher() { return publisher_; }

    // Between two requests: false when the run is to end, stopped or with a file that failed.
    bool between();
    // Waits until the steady clock (SteadyMs) reaches deadlineMs, keeping up meanwhile; false, at
    // once, when the run is to end.
    bool waitUntil(int64_t deadlineMs);
    // Waits until the port's device is there and the port open, keeping up meanwhile; false, at
    // once, when the run is to end.
    bool waitForPort();
    // The output or the trace could not be written (said on standard error): exit status 2.
    bool fileFailed() const;

private:
    // How long one wait may last before the loop keeps up again.
    int64_t waitMs() const;
    bool filesWritable();
    void holdForTests();

    const RunSignals& signals_;
    RecordOutput& output_;
    ServiceNotifier& service_;
    RecordPublisher* publisher_;
    bool traceFailureSaid_ = false;
    int holdFd_ = -1;
};
