/*
 * Routes received bytes through one FrameSplitter to every plugged-in MeterCore and merges their
 * replies into a single transmission on the line. carry() lets every meter hear each complete
 * frame and takes the shortest turnaround among the meters that answered. It ANDs their replies
 * together as a collision would, then applies the line's own faults from one shared generator.
 * Every frame is logged in exchanges_ with the bus-level reply, alongside each meter's own log.
 */
#include "sim/MeterBus.h"
#include "sim/ReplyFaults.h"

#include <algorithm>

namespace sim {

namespace {
// Two drivers at once: where their bits differ the low level wins; past the end of the shorter
// transmission the longer one is alone on the line.
void Overlay(std::vector<uint8_t>& line, const std::vector<uint8_t>& reply)
{
    // The shorter side is padded with all-ones bytes, so the AND leaves the longer transmission's
    // tail unchanged; for example, 0x3A over 0x5C gives 0x18.
    if (line.size() < reply.size())
        line.resize(reply.size(), 0xFF);
    for (size_t i = 0; i < reply.size(); ++i)
        line[i] &= reply[i];
}
}  // namespace

void FollowMeter(LineSettings& line, const MeterSettings& meter)
{
    line.wirePacing = meter.wirePacing;
    line.echo = meter.echo;
    line.latencyMs = meter.latencyMs;
}

MeterBus::MeterBus(const BusSettings& settings)
    : line_(settings.line), faultGenerator_(FaultGenerator(settings.line.seed))
{
    for (const MeterSettings& meter : settings.meters)
        meters_.emplace_back(meter);
}

std::vector<LineReply> MeterBus::feed(const uint8_t* bytes, size_t length, double nowMs)
{
    std::vector<LineReply> replies;
    std::vector<Frame> frames;
    for (size_t i = 0; i < length; ++i) {
        // Frames are collected one byte at a time, so the replies come out in the order in which
        // their frames ended.
        frames.clear();
        splitter_.push(bytes[i], frames);
        for (const Frame& frame : frames)
            if (LineReply reply = carry(frame, nowMs); !reply.bytes.empty())
                replies.push_back(std::move(reply));
    }
    return replies;
}

LineReply MeterBus::carry(const Frame& frame, double nowMs)
{
    LineReply out;
    for (MeterCore& meter : meters_) {
        const Exchange& heard = meter.hear(frame, nowMs);
        // A fault counts even when it silenced a meter, so injectedFault can be true with no bytes
        // on the line.
        out.injectedFault = out.injectedFault || heard.injectedFault;
        if (heard.reply.empty())
            continue;
        const int turnaroundMs = meter.turnaroundFor(frame);
        // The first meter that answers sets the turnaround, and later ones can only lower it.
        out.turnaroundMs = out.talkers == 0 ? turnaroundMs : std::min(out.turnaroundMs, turnaroundMs);
        Overlay(out.bytes, heard.reply);
        ++out.talkers;
    }
    // Line faults are drawn only when something is on the line, so a frame nobody answered takes
    // no draws from the generator.
    if (!out.bytes.empty() && DrawReplyFaults(line_.faults, faultGenerator_, out.bytes))
        out.injectedFault = true;
    // The frame is recorded even when nobody answered, with an empty reply.
    exchanges_.push_back({nowMs, frame.bytes, out.bytes, out.injectedFault});
    return out;
}

LineSettings& MeterBus::line() { return line_; }
std::vector<MeterCore>& MeterBus::meters() { return meters_; }

MeterCore* MeterBus::find(int address)
{
    const auto meter = std::find_if(meters_.begin(), meters_.end(),
                                    [&](MeterCore& m) { return m.state().address == address; });
    // The returned pointer points into meters_, and plug() or unplug() can invalidate it.
    return meter == meters_.end() ? nullptr : &*meter;
}

std::string MeterBus::plug(const MeterSettings& settings)
{
    // One pass checks both conflicts; when a meter clashes on both, the address is reported.
    for (const MeterCore& meter : meters_) {
        if (meter.state().address == settings.address)
            return "address " + std::to_string(settings.address) + " is taken";
        if (meter.state().serialNumber == settings.serialNumber)
            return "serial number " + std::to_string(settings.serialNumber) + " is taken";
    }
    meters_.emplace_back(settings);
    return {};
}

bool MeterBus::unplug(int address)
{
    // Removes every match, so meters sharing an address go out together.
    return std::erase_if(meters_, [&](const MeterCore& m) { return m.state().address == address; }) > 0;
}

uint32_t LowestFreeSerialNumber(const std::vector<uint32_t>& taken)
{
    uint32_t serial = DefaultSerialNumber;
    // Tries one candidate after another: taken {1234567, 1234568} gives 1234569.
    while (std::find(taken.begin(), taken.end(), serial) != taken.end())
        ++serial;
    return serial;
}

uint32_t MeterBus::freeSerialNumber() const
{
    std::vector<uint32_t> taken;
    for (const MeterCore& meter : meters_)
        taken.push_back(meter.state().serialNumber);
    return LowestFreeSerialNumber(taken);
}

const std::vector<Exchange>& MeterBus::exchanges() const { return exchanges_; }

void MeterBus::clearExchanges()
{
    // Clears the bus log and each meter's own log together, so that neither keeps frames the other
    // has dropped.
    exchanges_.clear();
    for (MeterCore& meter : meters_)
        meter.clearExchanges();
}

}  // namespace sim
