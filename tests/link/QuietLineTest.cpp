// After a failed request the next one first listens until the line is quiet, dropping what
// arrives (a late reply above all), for at most its own read time-out; after a request that went
// well it goes out at once, as it always did. On a scripted line in virtual time.
#include "LinkFixture.h"

#include "meter/AddressScan.h"
#include "meter/ConfigBlocks.h"
#include "meter/MeterSteps.h"

#include <functional>

namespace {

const std::vector<uint8_t> IdentifyReply = Bytes("A1061\r");
const std::vector<uint8_t> StatusReply = Bytes("A100100000012D68701000000AF\r");   // serial number 1234567

class Recorder : public LinkTraceSink {
public:
    void record(const LinkTraceEntry& entry) override
    {
        if (entry.event == LinkEvent::QuietWaited)
            quiet.emplace_back(entry.bytes, entry.bytes + entry.length);
    }
    std::vector<std::vector<uint8_t>> quiet;   // what each wait dropped
};

class QuietLine : public FakeLinkTest {
protected:
    // The virtual time request takes, its own answer queued to arrive at once.
    long long TimeOf(const std::function<void()>& request, const std::vector<uint8_t>& answer)
    {
        line_.queueReply(answer);
        const long long before = line_.virtualMs();
        request();
        return line_.virtualMs() - before;
    }
    // The reads in the line's log before its first purge: a wait's, when the log began with the request.
    int ReadsBeforePurge() const
    {
        int reads = 0;
        for (const FakeLine::Record& r : line_.log()) {
            if (r.event == FakeLine::Event::PurgeOutput)
                break;
            reads += r.event == FakeLine::Event::Read;
        }
        return reads;
    }
    int Count(FakeLine::Event event) const
    {
        int count = 0;
        for (const FakeLine::Record& r : line_.log())
            count += r.event == event;
        return count;
    }

    Recorder trace_;

private:
    TraceSinkInstalled installed_{&trace_};
};

void Identify1()
{
    uint8_t reply[256];
    N2Identify(1, reply);
}

TEST_F(QuietLine, FollowsEveryFailureAndNothingElse)
{
    struct Case {
        const char* name;
        std::function<void(FakeLine&)> first;
        bool waits;
    };
    uint8_t reply[256];
    const auto identify = [&](FakeLine& line, const FakeLine::Reply& answer) {
        line.queueReply(answer);
        N2Identify(1, reply);
    };
    const Case cases[] = {
        {"whole reply", [&](FakeLine& l) { identify(l, {FakeLine::Chunk{0, IdentifyReply}}); }, false},
        {"silence", [&](FakeLine& l) { identify(l, {}); }, true},
        {"short reply", [&](FakeLine& l) { identify(l, {FakeLine::Chunk{0, Bytes("A10")}}); }, true},
        {"failed send",
         [&](FakeLine& l) {
             l.failNextWrites(1);
             N2Identify(1, reply);
         },
         true},
        {"failed read",
         [&](FakeLine& l) {
             l.failNextReads(1);
             identify(l, {FakeLine::Chunk{0, IdentifyReply}});
         },
         true},
        {"status that does not decode",
         [](FakeLine& l) {
             std::vector<uint8_t> garbled = StatusReply;
             garbled[12] = 'd';
             l.queueReply(garbled);
             N2Status status{};
             ReadStatus(1, status);
         },
         true},
        {"whole parameter block",
         [](FakeLine& l) {
             std::vector<uint8_t> block(13, 0x01);
             l.queueReply(block);
             ParameterBlock parameters;
             ReadParameters(1234567, parameters);
         },
         false},
        {"parameter block cut short",
         [](FakeLine& l) {
             l.queueReply(std::vector<uint8_t>(5, 0x01));
             ParameterBlock parameters;
             ReadParameters(1234567, parameters);
         },
         true},
        {"config write sent", [](FakeLine&) { CfgWriteAddress(1234567, 5); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(N2OpenPort("COM1", 9600), 1);
        c.first(line_);
        line_.clearLog();
        trace_.quiet.clear();
        const long long taken = TimeOf(Identify1, IdentifyReply);
        EXPECT_EQ(ReadsBeforePurge() > 0, c.waits);
        EXPECT_EQ(trace_.quiet.size(), c.waits ? 1u : 0u);
        EXPECT_EQ(taken, c.waits ? 50 : 0) << "a quiet line takes one interval time-out";
    }
}

// The identify's reply comes 10 ms after its read time-out; the status read that follows gets
// its own reply, and the late one shows in the trace as dropped.
TEST_F(QuietLine, DropsALateReplyAndReadsItsOwn)
{
    line_.queueReply({FakeLine::Chunk{80, IdentifyReply}});
    EXPECT_FALSE(Identify(1).confirmed());
    line_.queueReply(StatusReply);
    N2Status status{};
    const long long before = line_.virtualMs();
    ASSERT_TRUE(ReadStatus(1, status).confirmed());
    EXPECT_EQ(status.serialNumber, 1234567);
    EXPECT_EQ(line_.virtualMs() - before, 10 + 50);
    EXPECT_EQ(trace_.quiet, (std::vector<std::vector<uint8_t>>{IdentifyReply}));
}

// A line that keeps talking: the wait ends at the next request's own read time-out (a config
// write, which reads nothing, at its write time-out) and the request goes out regardless.
TEST_F(QuietLine, EndsAtTheRequestsOwnTimeOut)
{
    struct Case {
        const char* name;
        std::function<void()> request;
        std::vector<uint8_t> answer;
        int limitMs;
    };
    uint8_t reply[256];
    const Case cases[] = {
        {"identify", Identify1, IdentifyReply, 10 + 10 * 6},
        {"status", [&] { N2ReadStatus(1, reply); }, StatusReply, 10 + 10 * 28},
        {"point read", [&] { N2ReadPoint(1, 0, 3, reply); }, Bytes("A00437D000002\r"), 10 + 10 * 14},
        {"write value", [&] { N2WriteValue(1, 2, 300, reply); }, Bytes("A00\r"), 10 + 10 * 4},
        {"address write", [] { CfgWriteAddress(1234567, 5); }, {}, 100 + 10 * 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLine::Reply chatter{FakeLine::Chunk{75, Bytes("x")}};
        for (int i = 0; i < 40; ++i)
            chatter.push_back(FakeLine::Chunk{30, Bytes("x")});
        line_.queueReply(chatter);
        Identify1();
        line_.clearLog();
        EXPECT_EQ(TimeOf(c.request, c.answer), c.limitMs);
        EXPECT_EQ(line_.frames().size(), 1u) << "sent after the wait";
    }
}

// The scan sends each identify at once: a wait after every silent address would stretch it by
// more than half. What follows the scan waits as after any failure.
TEST_F(QuietLine, TheScanSendsAtOnce)
{
    const ScanResult result = ScanAddresses(ScanOrder::Increasing, [](int) { return true; });
    EXPECT_EQ(result.kind, ScanResult::NotFound);
    EXPECT_EQ(line_.virtualMs(), 255 * 70);
    EXPECT_EQ(Count(FakeLine::Event::Read), 255) << "one read for each identify, none to wait";
    EXPECT_TRUE(trace_.quiet.empty());
    line_.clearLog();
    EXPECT_EQ(TimeOf(Identify1, IdentifyReply), 50);
    EXPECT_EQ(ReadsBeforePurge(), 1);
}

}  // namespace
