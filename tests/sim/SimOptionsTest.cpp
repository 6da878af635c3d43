// The simulator's command line: one meter as before, a bus of meters, and what it refuses.

#include "sim/SimOptions.h"
#include "tests/sim/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace simtest;

namespace {

// Parses arguments that must be accepted; a refusal is reported with its message, but the options
// are returned anyway.
sim::SimOptions Parse(const std::vector<std::string>& args)
{
    sim::SimOptions options;
    std::string error;
    EXPECT_TRUE(sim::ParseSimOptions(args, options, error)) << error;
    return options;
}

struct RefusalCase {
    std::vector<std::string> args;
    std::string error;
};

TEST(SimOptions, Refusals)
{
    // Each case gives the arguments and the start of the error expected for them.
    const RefusalCase cases[] = {
        {{"--meter", "1", "--address", "3"}, "--meter cannot go with --address or --serial"},
        {{"--serial", "5", "--meter", "1"}, "--meter cannot go with --address or --serial"},
        {{"--meter", "1", "--meter", "5", "--meter", "1:77"}, "--meter: address 1 given twice"},
        {{"--meter", "1:77", "--meter", "2:77"}, "--meter: serial number 77 given twice"},
        {{"--meter", "0"}, "bad value for --meter: 0"},
        {{"--meter", "256"}, "bad value for --meter: 256"},
        {{"--meter", "5:"}, "bad value for --meter: 5:"},
        {{"--meter", ":5"}, "bad value for --meter: :5"},
        {{"--meter", "5:4294967296"}, "bad value for --meter: 5:4294967296"},
        {{"--meter", "5:1:2"}, "bad value for --meter: 5:1:2"},
        {{"--meter"}, "--meter needs a value"},
        {{"--meter", "1", "--turnaround", "3:90"}, "--turnaround 3:90: no meter at address 3"},
        {{"--turnaround", "1:60001"}, "bad value for --turnaround: 1:60001"},
        {{"--turnaround", "1:"}, "bad value for --turnaround: 1:"},
        {{"--silent-meter", "2"}, "--silent-meter 2: no meter at address 2"},
        {{"--silent-meter", "1:5"}, "bad value for --silent-meter: 1:5"},
        {{"--control", ""}, "bad value for --control: "},
        {{"--slow-command", "F"}, "bad value for --slow-command: F"},
        {{"--slow-command", "f:80"}, "bad value for --slow-command: f:80"},
        {{"--slow-command", "R2X:80"}, "bad value for --slow-command: R2X:80"},
        {{"--slow-command", ":80"}, "bad value for --slow-command: :80"},
        {{"--slow-command", "F:60001"}, "bad value for --slow-command: F:60001"},
    };
    for (const RefusalCase& c : cases) {
        sim::SimOptions options;
        std::string error;
        EXPECT_FALSE(sim::ParseSimOptions(c.args, options, error)) << c.error;
        // Only the start is compared, so the message may go on with more detail.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

TEST(SimOptions, MetersOfABus)
{
    // Options without an address, such as --status and the plain --turnaround 20, apply to every
    // meter; 5:90 then overrides the turnaround of address 5 only, and --silent-meter 17 marks the
    // third meter.
    const sim::SimOptions o = Parse({"--meter", "1", "--meter", "5:123456", "--meter", "17", "--status", "7",
                                     "--seed", "3", "--drop", "0.5", "--pace", "--turnaround", "20",
                                     "--turnaround", "5:90", "--silent-meter", "17", "--control", "ctl"});
    ASSERT_EQ(o.bus.meters.size(), 3u);
    const int addresses[] = {1, 5, 17};
    // Meters without a given serial number count up from DefaultSerialNumber in their order:
    // address 1 gets the default, address 17 the next one.
    const uint32_t serials[] = {sim::DefaultSerialNumber, 123456, sim::DefaultSerialNumber + 1};
    const int turnarounds[] = {20, 90, 20};
    std::set<uint32_t> seeds;
    for (size_t i = 0; i < 3; ++i) {
        const sim::MeterSettings& m = o.bus.meters[i];
        EXPECT_EQ(m.address, addresses[i]);
        EXPECT_EQ(m.serialNumber, serials[i]);
        EXPECT_EQ(m.statusCode, 7);
        EXPECT_EQ(m.faults.turnaroundMs, turnarounds[i]);
        EXPECT_EQ(m.faults.silent, i == 2);
        EXPECT_EQ(m.faults.dropRate, 0) << "the line drops, not the meter";
        EXPECT_EQ(m.load == 1, i == 0) << "the first meter measures as a meter alone";
        // Collected to check that no two meters share a seed.
        seeds.insert(m.seed);
    }
    // The first meter keeps --seed 3, the line uses it too, and the other meters get seeds of
    // their own.
    EXPECT_EQ(o.bus.meters[0].seed, 3u);
    EXPECT_EQ(seeds.size(), 3u);
    EXPECT_EQ(o.bus.line.faults.dropRate, 0.5);
    EXPECT_EQ(o.bus.line.seed, 3u);
    EXPECT_TRUE(o.bus.line.wirePacing);
    EXPECT_EQ(o.controlPath, "ctl");
    // newMeter carries the shared status and plain turnaround but, like the meters, no drop rate.
    EXPECT_EQ(o.newMeter.statusCode, 7);
    EXPECT_EQ(o.newMeter.faults.turnaroundMs, 20);
    EXPECT_EQ(o.newMeter.faults.dropRate, 0);
}

TEST(SimOptions, SerialNumbersGivenAreKeptWhereverTheyStand)
{
    // Address 6 comes first but gets 1234568, because the counting skips the 1234567 given to
    // address 5; address 7 then gets 1234569.
    const sim::SimOptions o = Parse({"--meter", "6", "--meter", "5:1234567", "--meter", "7"});
    ASSERT_EQ(o.bus.meters.size(), 3u);
    EXPECT_EQ(o.bus.meters[0].serialNumber, 1234568u);
    EXPECT_EQ(o.bus.meters[1].serialNumber, 1234567u);
    EXPECT_EQ(o.bus.meters[2].serialNumber, 1234569u);
}

TEST(SimOptions, OneMeterAsBefore)
{
    // --address 5 and --meter 5 must give the same single meter, with the default serial number
    // and the seed as given.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--address", "5", "--seed", "4"}, {"--meter", "5", "--seed", "4"}}) {
        const sim::SimOptions o = Parse(args);
        ASSERT_EQ(o.bus.meters.size(), 1u);
        EXPECT_EQ(o.bus.meters[0].address, 5);
        EXPECT_EQ(o.bus.meters[0].serialNumber, sim::DefaultSerialNumber);
        EXPECT_EQ(o.bus.meters[0].seed, 4u);
        EXPECT_EQ(o.bus.meters[0].load, 1);
    }
    // With --serial and no address the one meter sits at address 1, so --turnaround 1:40 and
    // --silent-meter 1 reach it, while --cut goes to the line.
    const sim::SimOptions o = Parse({"--serial", "9", "--turnaround", "1:40", "--silent-meter", "1", "--cut", "0.2",
                                     "--slow-command", "09:80"});
    ASSERT_EQ(o.bus.meters.size(), 1u);
    EXPECT_EQ(o.bus.meters[0].address, 1);
    EXPECT_EQ(o.bus.meters[0].serialNumber, 9u);
    EXPECT_EQ(o.bus.meters[0].faults.turnaroundMs, 40);
    EXPECT_TRUE(o.bus.meters[0].faults.silent);
    // The text before the colon is the command and the number after it the turnaround: 09:80 gives
    // 09 and 80 ms.
    EXPECT_EQ(o.bus.meters[0].faults.slowCommand, "09");
    EXPECT_EQ(o.bus.meters[0].faults.slowCommandTurnaroundMs, 80);
    EXPECT_EQ(o.bus.line.faults.cutRate, 0.2);
}

// Noise would tell the meters apart anyway; without it their loads still do.
TEST(SimOptions, MetersOfABusMeasureApartWithoutNoise)
{
    // The bus is built from the parsed options and fed requests directly, with no pty.
    sim::MeterBus bus(Parse({"--meter", "1", "--meter", "5", "--meter", "17", "--no-noise", "--frozen"}).bus);
    for (int object : {1, 5, 25}) {
        std::set<std::string> values;
        for (int address : {1, 5, 17}) {
            // Each request goes to one meter for one object, and exactly one reply must come back.
            const Bytes request = N2(Hex(address) + "11" + Hex(object) + "03");
            const auto replies = bus.feed(request.data(), request.size(), 0);
            ASSERT_EQ(replies.size(), 1u);
            // Characters 3 to 10 of the reply's text are taken as the value; for each object the
            // three meters must give three different values.
            values.insert(Text(replies[0].bytes).substr(3, 8));
        }
        EXPECT_EQ(values.size(), 3u) << "object " << object;
    }
}

}  // namespace
