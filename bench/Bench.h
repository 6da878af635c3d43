#pragma once
// The benchmark of the polling loop and of the address scan against the simulated meter,
// paced as a 9600 baud 8N1 line.

#include "sim/PtyMeter.h"

#include <string>
#include <vector>

namespace bench {

// Wall-clock and this thread's CPU time, in milliseconds.
struct Clocks {
    double wallMs;
    double cpuMs;
};
Clocks Now();

double Median(std::vector<double> values);

struct PollingResult {
    std::vector<double> cycleMs;    // each measured full cycle
    double cpuShare = 0;            // the program's CPU time over wall time, those cycles
    int requestsPerCycle = 0;       // seen by the meter in one cycle
    int characters = 0;             // requests and replies of that cycle
    int failures = 0;               // beeps of the loop; a clean run has none
};

struct ScanResult {
    double wallMs = 0;
    double cpuShare = 0;
    int requests = 0;               // identify requests the meter saw
    int requestCharacters = 0;
    bool notFoundBox = false;       // the scan ended with its error box
};

// A measured time beside what it is held against.
struct Figure {
    double measuredMs = 0;
    double floorMs = 0;   // the floor of a real line, or the time without the silent meter
    int passes = 0;       // passes (or meters found) the measure covers
};

struct BusResult {
    Figure fourMeters;      // a pass over 4 answering meters
    Figure survey;          // 255 addresses with 3 meters present
    Figure withSilent;      // a pass over 3 answering meters and a silent one, beside the 3 alone
    int threeMetersPasses = 0;
    int retriesAllowed = 0;   // identify time-outs the silent meter may cost in the passes measured
    double cpuShare = 0;      // the highest of the runs
    bool clean = false;       // every record and reply as expected
};

// The main window polls the meter at address 1 for cycles + 1 cycles (the first is warm-up).
PollingResult RunPolling(sim::PtyMeter& meter, int cycles);
// The discovery dialog scans all 255 addresses of a silent line.
ScanResult RunScan(sim::PtyMeter& meter);
// qvt-n2-poll's run on a bus of answering meters at addresses 1 to 4: passes over all four, the
// survey with the meter at 4 silent, passes over 1 to 3 without and with it.
BusResult RunBus(sim::PtyMeter& bus, int turnaroundMs, int passes, int retrySeconds);

}  // namespace bench
