#pragma once
// Several simulated meters on one RS-485 line, bytes in and replies out, as MeterCore is for
// one. The line cuts the received bytes into frames and every meter hears every frame; an N2
// frame is answered by the meter with its address, a config frame by the meter with its serial
// number. The serial-number read and write name no meter: every meter answers the read, and
// every meter with its jumper takes the write. When more than one meter answers a frame they
// talk at once: the line carries a collision, where bits that differ come out low. The line's
// own faults then fall on the reply, whichever meter sent it.

#include "sim/MeterCore.h"

#include <random>
#include <string>
#include <vector>

namespace sim {

struct LineSettings {
    ReplyFaults faults;            // on every reply the line carries
    uint32_t seed = 1;             // of the line's faults
    bool wirePacing = false;       // 9600 baud 8N1: 1.0417 ms a character, both ways
    // The adapter between the line and the program:
    bool echo = false;             // hears its own transmission: every byte received goes back
    int latencyMs = 0;             // USB latency timer: bytes reach the program in bursts at its multiples
    std::string logPath;           // traffic log, empty for none
};

// The line and the meters on it. The meters' own wire pacing, adapter and log settings play no
// part on a bus: the line's hold them. Two meters may share an address or a serial number (a
// misconfigured bus, whose replies collide); plug() refuses to make one.
struct BusSettings {
    LineSettings line;
    std::vector<MeterSettings> meters;
};

// The line takes a meter's wire pacing and adapter settings, as the line of a meter served alone.
void FollowMeter(LineSettings& line, const MeterSettings& meter);

// One transmission on the line, in reply to one frame.
struct LineReply {
    std::vector<uint8_t> bytes;
    int turnaroundMs = 0;          // the first talker's pause before it
    int talkers = 0;               // more than one: a collision
    bool injectedFault = false;    // a meter's own fault or the line's changed it
};

// The lowest serial number from DefaultSerialNumber up that is not taken.
uint32_t LowestFreeSerialNumber(const std::vector<uint32_t>& taken);

class MeterBus {
public:
    explicit MeterBus(const BusSettings& settings = {});
    // Feeds received bytes; returns the transmissions completed by them, in order.
    std::vector<LineReply> feed(const uint8_t* bytes, size_t length, double nowMs);

    LineSettings& line();
    // In the order they were plugged in.
    std::vector<MeterCore>& meters();
    // The first meter at address (as the meter now has it), nullptr when none is.
    MeterCore* find(int address);
    // Plugs a meter in; empty, or why not (its address or serial number is taken).
    std::string plug(const MeterSettings& settings);
    // Unplugs every meter at address; false when none is there.
    bool unplug(int address);
    // The lowest serial number from DefaultSerialNumber up that no meter has.
    uint32_t freeSerialNumber() const;

    // Every frame the line carried, with the reply the program got (empty for none).
    const std::vector<Exchange>& exchanges() const;
    void clearExchanges();

private:
    LineReply carry(const Frame& frame, double nowMs);

    LineSettings line_;
    std::vector<MeterCore> meters_;
    FrameSplitter splitter_;
    std::mt19937 faultGenerator_;
    std::vector<Exchange> exchanges_;
};

}  // namespace sim
