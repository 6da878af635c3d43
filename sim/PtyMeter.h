#pragma once
// Serves a meter, or a bus of meters, on a pseudo-terminal from a background thread, for tests:
//   sim::PtyMeter meter; N2OpenPort(QString::fromStdString(meter.path()), 9600); ...
// The runner keeps the slave side open itself, so a program may open, close and reopen it
// freely; only stop() (or the destructor) hangs the line up. Replies go out one at a time, in
// the order of their frames: a meter's turnaround never lets its reply overtake another's.

#include "sim/MeterBus.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class PtyMeter {
public:
    // linkPath: keep a symbolic link there to the slave side while serving.
    // devicePath: serve this serial device (9600 8N1, raw) instead of a new pty.
    // Throws std::system_error when the line cannot be set up.
    // One meter alone on its line: the line follows the meter's pacing, adapter and log
    // settings, also when withCore changes them, and the meter's faults are its own.
    explicit PtyMeter(const MeterSettings& settings = {}, const std::string& linkPath = {},
                      const std::string& devicePath = {});
    explicit PtyMeter(const BusSettings& bus, const std::string& linkPath = {},
                      const std::string& devicePath = {});
    ~PtyMeter();
    PtyMeter(const PtyMeter&) = delete;
    PtyMeter& operator=(const PtyMeter&) = delete;

    std::string path() const;                 // the slave side the program opens
    std::vector<Exchange> exchanges() const;  // the line's, copied under the lock
    std::vector<std::vector<uint8_t>> frames() const;   // the requests alone
    void clearExchanges();                    // the line's and every meter's
    MeterState state() const;                 // the first meter's; all zero without one
    // True while the adapter holds bytes back from the program (its latency timer not yet due).
    bool holdsBytes() const;
    // Runs f on the first meter under the lock (change settings, fix a point, install the
    // jumper...); not at all when the bus has none.
    void withCore(const std::function<void(MeterCore&)>& f);
    // Runs f on the first meter at address under the lock; false when none is there.
    bool withMeter(int address, const std::function<void(MeterCore&)>& f);
    // Runs f on the bus under the lock: plug or unplug a meter, change the line.
    void withBus(const std::function<void(MeterBus&)>& f);
    void stop();                              // closes the pty; the destructor calls it

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
