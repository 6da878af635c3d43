// Several simulated meters on one line: who answers which frame, what the line does to the
// replies, and a bus changed while it runs.

#include "sim/MeterBus.h"
#include "tests/sim/MeterTestSupport.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

struct Plugged {
    int address;
    uint32_t serialNumber;
};

// The three meters used throughout this file; address 17 is 11 in hex, as the frames below write
// it.
constexpr Plugged Meters[] = {{1, 1001}, {5, 5005}, {17, 17017}};

sim::MeterSettings Meter(int address, uint32_t serialNumber)
{
    sim::MeterSettings s;
    s.address = address;
    s.serialNumber = serialNumber;
    // Steady readings make replies repeatable, so a meter's reply can be compared with the bus's.
    s.noNoise = true;
    s.frozenEnergies = true;
    return s;
}

sim::BusSettings ThreeMeters()
{
    sim::BusSettings bus;
    for (const Plugged& m : Meters)
        bus.meters.push_back(Meter(m.address, m.serialNumber));
    return bus;
}

// Sends one request; returns the one transmission on the line, or none (no bytes).
sim::LineReply Carry(sim::MeterBus& bus, const Bytes& request)
{
    // Feeds at time 0. The bus gives one transmission per request however many meters talk, so
    // more than one reply is a failure.
    const auto replies = bus.feed(request.data(), request.size(), 0);
    EXPECT_LE(replies.size(), 1u);
    return replies.empty() ? sim::LineReply{} : replies.front();
}

struct RouteCase {
    const char* name;
    Bytes request;
    int answeredBy;   // address of the one meter that answers, 0 for none
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class BusRouting : public testing::TestWithParam<RouteCase> {};

TEST_P(BusRouting, OnlyTheAddressedMeterAnswers)
{
    sim::MeterBus bus(ThreeMeters());
    const sim::LineReply reply = Carry(bus, GetParam().request);
    for (sim::MeterCore& meter : bus.meters()) {
        // Every meter records an exchange for every frame; meters that are not addressed record an
        // empty reply.
        ASSERT_EQ(meter.exchanges().size(), 1u) << "every meter hears every frame";
        const Bytes& own = meter.exchanges()[0].reply;
        if (meter.state().address == GetParam().answeredBy) {
            EXPECT_FALSE(own.empty());
            EXPECT_EQ(reply.bytes, own);
        } else {
            EXPECT_TRUE(own.empty()) << "meter " << meter.state().address;
        }
    }
    // talkers counts the meters whose replies went onto the line: 1 for the addressed meter, 0
    // when none answers.
    EXPECT_EQ(reply.talkers, GetParam().answeredBy ? 1 : 0);
    ASSERT_EQ(bus.exchanges().size(), 1u);
    EXPECT_EQ(bus.exchanges()[0].request, GetParam().request);
    EXPECT_EQ(bus.exchanges()[0].reply, reply.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, BusRouting,
    testing::Values(RouteCase{"IdentifyByAddress", N2("05F"), 5},
                    RouteCase{"StatusByAddress", N2("1109"), 17},
                    RouteCase{"PointByAddress", N2("0111" + Hex(5) + "03"), 1},
                    RouteCase{"AbsentAddress", N2("09F"), 0},
                    RouteCase{"BlockReadBySerialNumber", Cfg(5005, "R2", {2, 0, 12}), 5},
                    RouteCase{"InformationBySerialNumber", Cfg(17017, "R3"), 17},
                    RouteCase{"UnknownSerialNumber", Cfg(4242, "R3"), 0}),
    [](const auto& info) { return info.param.name; });

TEST(Bus, StatusCarriesTheAnsweringMetersSerialNumber)
{
    sim::MeterBus bus(ThreeMeters());
    for (const Plugged& m : Meters) {
        // Each status reply carries the answering meter's own serial number as 8 hex digits at
        // characters 9 to 16.
        const std::string reply = Text(Carry(bus, N2(Hex(m.address) + "09")).bytes);
        ASSERT_EQ(reply.size(), 28u);
        EXPECT_EQ(reply.substr(9, 8), Hex(m.serialNumber, 8));
    }
}

TEST(Bus, AddressWriteMovesOnlyTheMeterWithThatSerialNumber)
{
    sim::MeterBus bus(ThreeMeters());
    // The address write is a config frame found by serial number and gets no reply on the line;
    // afterwards meter 5 answers at 9 and nothing answers at 5.
    EXPECT_TRUE(Carry(bus, Cfg(5005, "W1", {9})).bytes.empty());
    EXPECT_EQ(Carry(bus, N2("09F")).talkers, 1);
    EXPECT_EQ(Carry(bus, N2("05F")).talkers, 0);
    EXPECT_EQ(Carry(bus, N2("01F")).talkers, 1);
    EXPECT_EQ(Carry(bus, N2("11F")).talkers, 1);
}

// Bytes where every talker's bit is 1.
Bytes Overlaid(const std::vector<Bytes>& replies)
{
    Bytes line;
    for (const Bytes& reply : replies) {
        // Padding with 0xFF keeps a shorter reply from clearing the tail of a longer one; each
        // byte is then ANDed, so 0x06 and 0x04 overlay to 0x04.
        line.resize(std::max(line.size(), reply.size()), 0xFF);
        for (size_t i = 0; i < reply.size(); ++i)
            line[i] &= reply[i];
    }
    return line;
}

TEST(Bus, SerialNumberReadCollidesWhenSeveralMetersAnswer)
{
    sim::MeterBus bus(ThreeMeters());
    // Serial number 0 in the read frame reaches every meter, so all three answer.
    const sim::LineReply reply = Carry(bus, Cfg(0, "R0"));
    EXPECT_EQ(reply.talkers, 3);
    std::vector<Bytes> own;
    for (sim::MeterCore& meter : bus.meters())
        own.push_back(meter.exchanges().back().reply);
    EXPECT_EQ(reply.bytes, Overlaid(own));
    for (const Bytes& one : own)
        EXPECT_NE(reply.bytes, one);

    // The last meter left answers it alone, as a meter alone on its line does.
    bus.unplug(1);
    bus.unplug(5);
    const sim::LineReply alone = Carry(bus, Cfg(0, "R0"));
    EXPECT_EQ(alone.talkers, 1);
    // 17017 = 66·256 + 121, hence bytes 0x42 and 0x79 after two zero bytes.
    EXPECT_EQ(alone.bytes, (Bytes{0x06, 0x00, 0x00, 0x42, 0x79}));   // 17017
}

TEST(Bus, TwoMetersAtOneAddressGarbleTheirStatus)
{
    sim::MeterBus bus(ThreeMeters());
    // Settings changed in place take effect on the next frame.
    bus.find(17)->settings().address = 5;   // a second meter given address 5
    // Their identify replies are alike, so the collision passes unseen.
    const sim::LineReply identify = Carry(bus, N2("05F"));
    EXPECT_EQ(identify.talkers, 2);
    // Identical bytes overlay to themselves, so the line carries exactly either meter's identify
    // reply.
    EXPECT_EQ(identify.bytes, bus.meters()[1].exchanges().back().reply);
    // Their status replies differ in the serial number: what comes is no valid reply.
    const sim::LineReply status = Carry(bus, N2("0509"));
    EXPECT_EQ(status.talkers, 2);
    ASSERT_EQ(status.bytes.size(), 28u);
    const std::string inside = Text(status.bytes).substr(1, 26);
    // A valid reply body is all uppercase hex, and its last two characters are the hex checksum of
    // the first 24.
    const bool valid = IsUpperHex(inside) && inside.substr(24) == Hex(Sum(inside.substr(0, 24)));
    EXPECT_FALSE(valid) << inside;
}

TEST(Bus, SilentMeterLeavesTheOthersAnswering)
{
    sim::MeterBus bus(ThreeMeters());
    bus.find(5)->settings().faults.silent = true;
    EXPECT_TRUE(Carry(bus, N2("05F")).bytes.empty());
    // A silent meter's missing reply is marked as an injected fault on the bus exchange.
    EXPECT_TRUE(bus.exchanges().back().injectedFault);
    EXPECT_EQ(Carry(bus, N2("01F")).talkers, 1);
    EXPECT_EQ(Carry(bus, N2("11F")).talkers, 1);
    bus.find(5)->settings().faults.silent = false;
    EXPECT_EQ(Carry(bus, N2("05F")).talkers, 1);
}

TEST(Bus, EachMeterHasItsOwnTurnaround)
{
    sim::BusSettings settings = ThreeMeters();
    // meters[1] is the meter at address 5.
    settings.meters[1].faults.turnaroundMs = 90;
    sim::MeterBus bus(settings);
    EXPECT_EQ(Carry(bus, N2("05F")).turnaroundMs, 90);
    EXPECT_EQ(Carry(bus, N2("01F")).turnaroundMs, 0);
    // A meter's turnaround applies to config frames too, not only to frames sent by address.
    EXPECT_EQ(Carry(bus, Cfg(5005, "R3")).turnaroundMs, 90);
}

TEST(Bus, OneCommandHasATurnaroundOfItsOwn)
{
    struct Case {
        const char* slowCommand;
        const char* asked;
        Bytes frame;
        int turnaroundMs;
    };
    // slowCommand names the one command whose reply takes 80 ms; every other command keeps the
    // meter's 5 ms. For example, with "09" a status takes 80 ms and an identify 5 ms, and an empty
    // name makes no command slow.
    const Case cases[] = {
        {"F", "identify", N2("05F"), 80},         {"F", "status", N2("0509"), 5},
        {"F", "point", N2("05110003"), 5},        {"09", "status", N2("0509"), 80},
        {"09", "identify", N2("05F"), 5},         {"R3", "information", Cfg(5005, "R3"), 80},
        {"R3", "block read", Cfg(5005, "R2", {2, 0, 12}), 5}, {"", "identify", N2("05F"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slowCommand) + ", " + c.asked);
        sim::BusSettings settings = ThreeMeters();
        settings.meters[1].faults.turnaroundMs = 5;
        settings.meters[1].faults.slowCommand = c.slowCommand;
        settings.meters[1].faults.slowCommandTurnaroundMs = 80;
        sim::MeterBus bus(settings);
        const sim::LineReply reply = Carry(bus, c.frame);
        EXPECT_EQ(reply.talkers, 1);
        EXPECT_EQ(reply.turnaroundMs, c.turnaroundMs);
    }
}

TEST(Bus, PlugAndUnplugWhileRunning)
{
    sim::MeterBus bus(ThreeMeters());
    EXPECT_EQ(Carry(bus, N2("09F")).talkers, 0);
    EXPECT_EQ(bus.plug(Meter(9, 9009)), "");
    EXPECT_EQ(Carry(bus, N2("09F")).talkers, 1);
    EXPECT_EQ(bus.plug(Meter(5, 1)), "address 5 is taken");
    EXPECT_EQ(bus.plug(Meter(2, 1001)), "serial number 1001 is taken");
    EXPECT_EQ(bus.meters().size(), 4u);
    EXPECT_TRUE(bus.unplug(9));
    // unplug returns false when no meter is at the address.
    EXPECT_FALSE(bus.unplug(9));
    EXPECT_EQ(Carry(bus, N2("09F")).talkers, 0);
    // freeSerialNumber gives DefaultSerialNumber while no meter uses it, and the number after it
    // once DefaultSerialNumber is taken.
    EXPECT_EQ(bus.freeSerialNumber(), sim::DefaultSerialNumber);
    EXPECT_EQ(bus.plug(Meter(2, sim::DefaultSerialNumber)), "");
    EXPECT_EQ(bus.freeSerialNumber(), sim::DefaultSerialNumber + 1);
}

TEST(Bus, LineFaultsFallOnEveryMetersReplies)
{
    sim::BusSettings settings = ThreeMeters();
    // A drop rate of 1 drops every reply on the line.
    settings.line.faults.dropRate = 1;
    sim::MeterBus bus(settings);
    for (const Plugged& m : Meters)
        EXPECT_TRUE(Carry(bus, N2(Hex(m.address) + "F")).bytes.empty());
    for (const sim::Exchange& e : bus.exchanges())
        EXPECT_TRUE(e.injectedFault);
    for (sim::MeterCore& meter : bus.meters()) {
        // Faults injected by the line are not counted on the meters, whose own replies were
        // complete.
        EXPECT_EQ(meter.state().injectedFaults, 0) << "the meters said their part";
    }
}

TEST(Bus, OneMeterWithTheLinesFaultsAnswersAsAMeterWithItsOwn)
{
    sim::MeterSettings own = Meter(1, 1001);
    own.seed = 5;
    own.faults.dropRate = 0.1;
    own.faults.cutRate = 0.1;
    own.faults.garbleRate = 0.2;
    sim::BusSettings settings;
    settings.line.faults = own.faults;
    settings.line.seed = own.seed;
    settings.meters.push_back(own);
    // Clears only the ReplyFaults part of the bus meter's faults, so the drop, cut and garble
    // rates act on the line alone.
    static_cast<sim::ReplyFaults&>(settings.meters[0].faults) = {};

    sim::MeterCore alone(own);
    sim::MeterBus bus(settings);
    const std::vector<Bytes> requests = {N2("01F"), N2("0109"), N2("0111" + Hex(5) + "03"),
                                         Cfg(1001, "R2", {2, 0, 12}), N2("02F")};
    // The same 500 requests, at the same virtual times and from the same seed, should draw the
    // same faults on the line as on the lone meter; N2("02F") goes to an address with no meter.
    for (int round = 0; round < 100; ++round)
        for (const Bytes& request : requests) {
            alone.feed(request.data(), request.size(), round * 100.0);
            bus.feed(request.data(), request.size(), round * 100.0);
        }
    ASSERT_EQ(bus.exchanges().size(), alone.exchanges().size());
    int faulty = 0;
    for (size_t i = 0; i < bus.exchanges().size(); ++i) {
        EXPECT_EQ(bus.exchanges()[i].reply, alone.exchanges()[i].reply) << i;
        EXPECT_EQ(bus.exchanges()[i].injectedFault, alone.exchanges()[i].injectedFault) << i;
        faulty += alone.exchanges()[i].injectedFault;
    }
    // More than 50 faulty exchanges out of 500 shows the rates actually fired.
    EXPECT_GT(faulty, 50);
}

}  // namespace
