#pragma once
// Command line of n2-meter-sim.

#include "sim/MeterBus.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SimOptions {
    BusSettings bus;            // the line and its meters: one meter, or those of --meter
    MeterSettings newMeter;     // what a meter plugged in later starts from
    std::string linkPath;
    std::string devicePath;
    std::string controlPath;
    bool help = false;
    bool version = false;
};

// Parses argv after the program name; false with a message in error on a bad option.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error);
const char* SimUsage();

// A meter of a bus other than the first: its noise and its load come from the seed and its
// address, so that no two meters measure alike.
MeterSettings LaterMeter(MeterSettings model, int address);

// "ADDRESS" or "ADDRESS:N", the address 1..255 and N from low to high; false when malformed.
bool ParseAddressWith(const std::string& text, int& address, std::optional<long long>& number,
                      long long low, long long high);

}  // namespace sim
