// The commands that change a running bus: each one applied, or refused with the bus untouched.

#include "sim/BusControl.h"
#include "tests/sim/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace simtest;

namespace {

// One case: the command text, whether ObeyBusCommand should apply it, the expected start of its
// outcome text, and a check run on the bus afterwards.
struct CommandCase {
    std::string line;
    bool applied;
    std::string outcome;
    std::function<void(sim::MeterBus&)> check;   // after the command
};

bool Answers(sim::MeterBus& bus, int address)
{
    // Sends "<address in hex>F" at time 0; any reply at all counts as the meter answering.
    const Bytes request = N2(Hex(address) + "F");
    return !bus.feed(request.data(), request.size(), 0).empty();
}

// The state a refused command must leave: both meters plugged and both answering.
void Unchanged(sim::MeterBus& bus)
{
    EXPECT_EQ(bus.meters().size(), 2u);
    EXPECT_TRUE(Answers(bus, 1));
    EXPECT_TRUE(Answers(bus, 5));
}

TEST(BusControl, Commands)
{
    const CommandCase cases[] = {
        {"silent 5", true, "silent 5", [](sim::MeterBus& bus) {
             EXPECT_FALSE(Answers(bus, 5));
             EXPECT_TRUE(Answers(bus, 1));
         }},
        {"answer 5", true, "answer 5", Unchanged},
        {"add 9", true, "add 9:1234568", [](sim::MeterBus& bus) {
             EXPECT_TRUE(Answers(bus, 9));
             EXPECT_NE(bus.find(9)->settings().load, 1) << "a meter of its own";
         }},
        {"add 9:777", true, "add 9:777", [](sim::MeterBus& bus) { EXPECT_EQ(bus.find(9)->state().serialNumber, 777u); }},
        {"  remove\t5 \r", true, "remove 5", [](sim::MeterBus& bus) {
             EXPECT_FALSE(Answers(bus, 5));
             EXPECT_EQ(bus.meters().size(), 1u);
         }},
        {"add 5", false, "address 5 is taken", Unchanged},
        {"add 9:1234567", false, "serial number 1234567 is taken", Unchanged},
        {"remove 9", false, "no meter at address 9", Unchanged},
        {"silent 9", false, "no meter at address 9", Unchanged},
        {"silent 0", false, "bad address 0", Unchanged},
        {"answer 256", false, "bad address 256", Unchanged},
        {"silent 5:3", false, "bad address 5:3", Unchanged},
        {"add 9:x", false, "bad address 9:x", Unchanged},
        {"silent", false, "not a command", Unchanged},
        {"silent 5 1", false, "not a command", Unchanged},
        {"SILENT 5", false, "not a command", Unchanged},
        {"unplug 5", false, "not a command", Unchanged},
    };
    sim::MeterSettings newMeter;
    newMeter.noNoise = true;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh bus for each case keeps one command from affecting the next.
        sim::BusSettings settings;
        settings.meters = {newMeter, newMeter};
        settings.meters[1].address = 5;
        settings.meters[1].serialNumber = 5005;
        // Meter 5 is silenced only for "answer 5", so that command has something to undo.
        settings.meters[1].faults.silent = c.line == "answer 5";
        sim::MeterBus bus(settings);
        std::string outcome;
        EXPECT_EQ(sim::ObeyBusCommand(bus, c.line, newMeter, outcome), c.applied);
        // Only the prefix is compared, so an outcome may carry more text after it.
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome);
        c.check(bus);
    }
}

}  // namespace
