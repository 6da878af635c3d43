/*
 * Turns the command-line arguments into SimOptions in two steps. Each option is looked up among
 * the switches, then among the options that take a value, and writes into a Draft: a model
 * MeterSettings, the outgoing options, the --meter list and the per-address changes, which wait.
 * buildBus then moves the line's settings off the model and makes the meters, either the model
 * alone or one per --meter with planned serial numbers. It then applies the waiting changes and
 * fails on an address that no meter has. The model that remains becomes newMeter.
 */
#include "sim/SimOptions.h"

#include <charconv>
#include <functional>
#include <map>

namespace sim {

namespace {
// The whole text must be a decimal number within [low, high]; from_chars refuses a leading '+' or
// space. "12x" fails on ptr, and "256" fails for 1..255. value is left alone on failure.
template <typename T>
bool parseInteger(const std::string& text, T& value, long long low, long long high)
{
    long long v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end || v < low || v > high)
        return false;
    value = static_cast<T>(v);
    return true;
}

// The whole text must parse as a double in 0..1: "1.5" fails, and "nan" fails because both
// comparisons are false. value is written before the range check, but a false return ends the
// parse.
bool parseShare(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0 && value <= 1;
}

// The upper bound shared by the plain turnaround, the per-address turnaround and the slow command.
constexpr long long MaxTurnaroundMs = 60000;

// An option that names one meter of the bus, checked once every meter is known.
struct MeterChange {
    std::string option;   // as given, for the message
    int address;
    // Run, once the bus is built, on the meter at address.
    std::function<void(MeterSettings&)> apply;
};

// One --meter; without a serial number, planMeters chooses one.
struct MeterOption {
    int address;
    std::optional<uint32_t> serialNumber;
};

// What the options say, before it becomes a bus.
struct Draft {
    SimOptions out;
    MeterSettings model;
    bool oneMeterOptions = false;   // --address or --serial
    std::vector<MeterOption> meters;
    std::vector<MeterChange> changes;
};

bool parseMeter(Draft& d, const std::string& v)
{
    MeterOption meter{};
    std::optional<long long> serial;
    // "3:42" gives address 3 and serial 42, and "3" gives address 3 with no serial; the range
    // 0..0xFFFFFFFF always fits the uint32_t cast.
    if (!ParseAddressWith(v, meter.address, serial, 0, 0xFFFFFFFFLL))
        return false;
    if (serial)
        meter.serialNumber = static_cast<uint32_t>(*serial);
    d.meters.push_back(meter);
    return true;
}

// "MS" for every meter, "ADDRESS:MS" for one.
bool parseTurnaround(Draft& d, const std::string& v)
{
    // Without a colon the value goes to the model and so to every meter: "200" sets 200 ms
    // everywhere, while "5:200" waits as a change for the meter at address 5.
    if (v.find(':') == std::string::npos)
        return parseInteger(v, d.model.faults.turnaroundMs, 0, MaxTurnaroundMs);
    int address = 0;
    std::optional<long long> ms;
    if (!ParseAddressWith(v, address, ms, 0, MaxTurnaroundMs) || !ms)
        return false;
    const int turnaroundMs = static_cast<int>(*ms);
    d.changes.push_back({"--turnaround " + v, address, [turnaroundMs](MeterSettings& m) { m.faults.turnaroundMs = turnaroundMs; }});
    return true;
}

// "CODE:MS": a command code of one or two upper-case letters or digits ("F", "09", "R2").
bool parseSlowCommand(Draft& d, const std::string& v)
{
    const size_t colon = v.find(':');
    // The colon must be at position 1 or 2, so the code has one or two characters: "F:300" and
    // "R2:50" pass, ":5" and "ABC:5" fail.
    if (colon == std::string::npos || colon == 0 || colon > 2)
        return false;
    const std::string code = v.substr(0, colon);
    for (const char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            return false;
    d.model.faults.slowCommand = code;
    return parseInteger(v.substr(colon + 1), d.model.faults.slowCommandTurnaroundMs, 0, MaxTurnaroundMs);
}

bool parseSilentMeter(Draft& d, const std::string& v)
{
    int address = 0;
    if (!parseInteger(v, address, 1, 255))
        return false;
    d.changes.push_back({"--silent-meter " + v, address, [](MeterSettings& m) { m.faults.silent = true; }});
    return true;
}

using Setter = std::function<bool(Draft&, const std::string&)>;

// Options that take a value.
const std::map<std::string, Setter>& valueOptions()
{
    // Built once, on first use. A repeated option overwrites its earlier value, except --meter,
    // --turnaround A:MS and --silent-meter, which add an entry each time.
    static const std::map<std::string, Setter> table = {
        {"--address", [](Draft& d, const std::string& v) { d.oneMeterOptions = true; return parseInteger(v, d.model.address, 1, 255); }},
        {"--serial", [](Draft& d, const std::string& v) { d.oneMeterOptions = true; return parseInteger(v, d.model.serialNumber, 0, 0xFFFFFFFFLL); }},
        {"--meter", parseMeter},
        {"--status", [](Draft& d, const std::string& v) { return parseInteger(v, d.model.statusCode, 0, 0xFFFF); }},
        {"--seed", [](Draft& d, const std::string& v) { return parseInteger(v, d.model.seed, 0, 0xFFFFFFFFLL); }},
        {"--starts", [](Draft& d, const std::string& v) { return parseInteger(v, d.model.startCounter, 0, 0xFFFF); }},
        {"--drop", [](Draft& d, const std::string& v) { return parseShare(v, d.model.faults.dropRate); }},
        {"--cut", [](Draft& d, const std::string& v) { return parseShare(v, d.model.faults.cutRate); }},
        {"--garble", [](Draft& d, const std::string& v) { return parseShare(v, d.model.faults.garbleRate); }},
        {"--turnaround", parseTurnaround},
        {"--slow-command", parseSlowCommand},
        {"--silent-meter", parseSilentMeter},
        {"--latency", [](Draft& d, const std::string& v) { return parseInteger(v, d.model.latencyMs, 0, 255); }},
        {"--log", [](Draft& d, const std::string& v) { d.model.logPath = v; return !v.empty(); }},
        {"--link", [](Draft& d, const std::string& v) { d.out.linkPath = v; return !v.empty(); }},
        {"--device", [](Draft& d, const std::string& v) { d.out.devicePath = v; return !v.empty(); }},
        {"--control", [](Draft& d, const std::string& v) { d.out.controlPath = v; return !v.empty(); }},
    };
    return table;
}

// Switches.
const std::map<std::string, std::function<void(Draft&)>>& flagOptions()
{
    // Switches take no value and are looked up before the options that do.
    static const std::map<std::string, std::function<void(Draft&)>> table = {
        {"--jumper", [](Draft& d) { d.model.jumperInstalled = true; }},
        {"--frozen", [](Draft& d) { d.model.frozenEnergies = true; }},
        {"--no-noise", [](Draft& d) { d.model.noNoise = true; }},
        {"--silent", [](Draft& d) { d.model.faults.silent = true; }},
        {"--pace", [](Draft& d) { d.model.wirePacing = true; }},
        {"--echo", [](Draft& d) { d.model.echo = true; }},
        {"--help", [](Draft& d) { d.out.help = true; }},
        {"--version", [](Draft& d) { d.out.version = true; }},
    };
    return table;
}

// The meters of --meter in their order: serial numbers given are kept, the others take the
// lowest free ones.
bool planMeters(const std::vector<MeterOption>& given, const MeterSettings& model,
                std::vector<MeterSettings>& meters, std::string& error)
{
    // Every serial number given is collected first, so a pick for an earlier meter avoids one
    // given for a later meter: with --meter 1 --meter 2:S, meter 1 already sees S as taken.
    std::vector<uint32_t> taken;
    for (size_t i = 0; i < given.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (given[j].address == given[i].address) {
                error = "--meter: address " + std::to_string(given[i].address) + " given twice";
                return false;
            }
            // The has_value test on given[i] keeps two meters without serials from matching, since
            // two empty optionals compare equal.
            if (given[i].serialNumber && given[j].serialNumber == given[i].serialNumber) {
                error = "--meter: serial number " + std::to_string(*given[i].serialNumber) + " given twice";
                return false;
            }
        }
        if (given[i].serialNumber)
            taken.push_back(*given[i].serialNumber);
    }
    for (size_t i = 0; i < given.size(); ++i) {
        // The first meter is the model itself; each later one comes from LaterMeter, which makes
        // seed and load depend on the address.
        MeterSettings meter = i == 0 ? model : LaterMeter(model, given[i].address);
        meter.address = given[i].address;
        meter.serialNumber = given[i].serialNumber.value_or(LowestFreeSerialNumber(taken));
        // Each serial chosen is added at once, so the next pick skips it.
        taken.push_back(meter.serialNumber);
        meters.push_back(meter);
    }
    return true;
}

// Moves what belongs to the line from the meters' model to the line.
LineSettings LineOf(MeterSettings& model)
{
    LineSettings line;
    line.faults = model.faults;
    line.seed = model.seed;
    FollowMeter(line, model);
    line.logPath = model.logPath;
    // Only the ReplyFaults part of the model's faults is reset: the drop, cut and garble shares
    // now belong to the line, and whatever else model.faults holds stays with each meter.
    static_cast<ReplyFaults&>(model.faults) = ReplyFaults{};
    return line;
}

bool buildBus(Draft& d, std::string& error)
{
    if (d.oneMeterOptions && !d.meters.empty()) {
        error = "--meter cannot go with --address or --serial (give each meter as --meter ADDRESS[:SERIAL])";
        return false;
    }
    BusSettings& bus = d.out.bus;
    // The line is taken before the meters copy the model, so no meter keeps the shares the line
    // now holds.
    bus.line = LineOf(d.model);
    if (d.meters.empty())
        bus.meters.push_back(d.model);
    else if (!planMeters(d.meters, d.model, bus.meters, error))
        return false;
    // Changes are applied after every meter exists, so "--silent-meter 3" may come before "--meter
    // 3". An address with no meter fails with a message such as "--silent-meter 9: no meter at
    // address 9".
    for (const MeterChange& change : d.changes) {
        bool found = false;
        for (MeterSettings& meter : bus.meters)
            if (meter.address == change.address) {
                change.apply(meter);
                found = true;
            }
        if (!found) {
            error = change.option + ": no meter at address " + std::to_string(change.address);
            return false;
        }
    }
    // The model without the line's parts, kept for meters added later.
    d.out.newMeter = d.model;
    return true;
}
}  // namespace

bool ParseAddressWith(const std::string& text, int& address, std::optional<long long>& number,
                      long long low, long long high)
{
    // With no colon, substr takes the whole text. The address is always 1..255; the caller sets
    // the range of the number. "7:" fails on the empty number.
    const size_t colon = text.find(':');
    if (!parseInteger(text.substr(0, colon), address, 1, 255))
        return false;
    // Reset first, so a text without a colon leaves number empty.
    number.reset();
    if (colon == std::string::npos)
        return true;
    long long value = 0;
    if (!parseInteger(text.substr(colon + 1), value, low, high))
        return false;
    number = value;
    return true;
}

MeterSettings LaterMeter(MeterSettings model, int address)
{
    model.address = address;
    model.seed ^= static_cast<uint32_t>(address) * 0x9E3779B9u;
    // Address 2 gives a load of 1.0078125 and address 255 about 1.996.
    model.load = 1 + address / 256.0;
    return model;
}

bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& options, std::string& error)
{
    Draft draft;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (const auto flag = flagOptions().find(name); flag != flagOptions().end()) {
            flag->second(draft);
            continue;
        }
        const auto option = valueOptions().find(name);
        if (option == valueOptions().end()) {
            error = "unknown option " + name;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        // ++i consumes the value, so the error message below quotes the value, not the option
        // name.
        if (!option->second(draft, args[++i])) {
            error = "bad value for " + name + ": " + args[i];
            return false;
        }
    }
    if (!buildBus(draft, error))
        return false;
    // options is written only when the whole parse succeeded.
    options = std::move(draft.out);
    return true;
}

const char* SimUsage()
{
    return "Usage: n2-meter-sim [options]\n"
           "A simulated N2 meter, or a bus of them, on a pseudo-terminal (or a serial device).\n"
           "Prints the line's path first, then serves until SIGINT or SIGTERM.\n"
           "  --address N      N2 address of the one meter, 1..255 (1)\n"
           "  --serial N       its serial number, 0..4294967295 (1234567)\n"
           "  --meter A[:S]    a meter at address A with serial number S on a bus; repeat it for\n"
           "                   each meter. Without S a meter takes the lowest free serial number\n"
           "                   from 1234567 up; every meter after the first measures its own\n"
           "                   load. Not with --address or --serial\n"
           "  --status N       status code, 0..65535 (0)\n"
           "  --starts N       start counter, 0..65535 (17)\n"
           "  --jumper         Jumper CONFIG installed\n"
           "  --seed N         seed of noise and faults (1)\n"
           "  --frozen         energies and demands do not grow\n"
           "  --no-noise       measurements exactly nominal\n"
           "  --turnaround MS  pause before each reply; A:MS for the meter at address A alone\n"
           "  --slow-command C:MS  pause MS before each reply to the command C instead: an N2\n"
           "                   command (F identify, 09 status, 11 point read, 24, 26) or a\n"
           "                   config operation (R0, W0, W1, R2, W2, R3)\n"
           "  --silent         never answer\n"
           "  --silent-meter A the meter at address A never answers\n"
           "These set every meter of a bus. Faults and pacing are the line's, whoever talks:\n"
           "  --drop R         share 0..1 of replies not sent\n"
           "  --cut R          share 0..1 of replies cut short\n"
           "  --garble R       share 0..1 of N2 replies with a non-hex field character\n"
           "  --pace           receive and send at the pace of 9600 baud\n"
           "  --echo           the adapter echoes: each byte the program sends comes back to it\n"
           "  --latency MS     USB adapter latency timer, 0..255: bytes reach the program in\n"
           "                   bursts at multiples of MS ms (0)\n"
           "  --log FILE       traffic log (hex, ms timestamps)\n"
           "  --link PATH      keep a symbolic link PATH to the pty (a new path, or a symbolic\n"
           "                   link, which is replaced; never a file or directory)\n"
           "  --device PATH    serve this serial device instead of a pty\n"
           "  --control PATH   take commands from the FIFO PATH (made when missing), one a line:\n"
           "                   silent A, answer A (it talks again), add A[:S], remove A. Each\n"
           "                   command applied is printed on standard output (add with the\n"
           "                   serial number taken); a bad one goes to standard error, ignored\n"
           "  --help           this text\n"
           "  --version        the program's version\n";
}

}  // namespace sim
