/*
 * Parses one control line into a verb and an address and applies it to a MeterBus. An add builds a
 * meter from the given settings and plugs it in, a remove unplugs, and silent or answer set the
 * faults.silent flag of the meters at the address. Every path writes a readable outcome, and the
 * return value tells whether the command took effect.
 */
#include "sim/BusControl.h"
#include "sim/SimOptions.h"

#include <sstream>

namespace sim {

namespace {
bool setSilent(MeterBus& bus, int address, bool silent)
{
    // Every meter at the address is changed, not only the first, since a misconfigured bus may
    // hold two; found reports whether any matched.
    bool found = false;
    for (MeterCore& meter : bus.meters())
        if (meter.state().address == address) {
            meter.settings().faults.silent = silent;
            found = true;
        }
    return found;
}
}  // namespace

bool ObeyBusCommand(MeterBus& bus, const std::string& line, const MeterSettings& newMeter,
                    std::string& outcome)
{
    std::istringstream words(line);
    std::string verb, target, extra;
    // A third word makes the line too long to be a command; extra stays empty on a well-formed
    // line, and the check below relies on that.
    words >> verb >> target >> extra;
    int address = 0;
    std::optional<long long> serial;
    const bool known = verb == "silent" || verb == "answer" || verb == "add" || verb == "remove";
    if (!known || target.empty() || !extra.empty()) {
        outcome = "not a command (silent A, answer A, add A[:S], remove A)";
        return false;
    }
    // A serial part is accepted only for add, so "remove 5:9" is refused as a bad address.
    if (!ParseAddressWith(target, address, serial, 0, 0xFFFFFFFFLL) || (serial && verb != "add")) {
        outcome = "bad address " + target;
        return false;
    }
    if (verb == "add") {
        MeterSettings meter = LaterMeter(newMeter, address);
        // Without an explicit serial the lowest unused one is taken, so plug() can refuse this
        // meter only over a taken address.
        meter.serialNumber = serial ? static_cast<uint32_t>(*serial) : bus.freeSerialNumber();
        outcome = bus.plug(meter);
        if (!outcome.empty())
            return false;
        outcome = "add " + std::to_string(address) + ":" + std::to_string(meter.serialNumber);
        return true;
    }
    // Silent and answer both go through setSilent, with the flag true only for silent.
    const bool found = verb == "remove" ? bus.unplug(address) : setSilent(bus, address, verb == "silent");
    outcome = (found ? verb + " " : "no meter at address ") + std::to_string(address);
    return found;
}

}  // namespace sim
