// The link's trace: what the hook sees around each request, the file's lines, and a trace
// that stops.
#include "LinkFixture.h"

#include "protocol/LinkTrace.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using E = LinkEvent;

// Sink that keeps each entry's event and a copy of its length bytes, in arrival order, so tests
// can compare contents after the entry itself is gone.
class Recorder : public LinkTraceSink {
public:
    void record(const LinkTraceEntry& entry) override
    {
        events.push_back(entry.event);
        // An entry with no bytes, such as a purge or an RTS change, adds an empty vector, so bytes
        // stays index-aligned with events; FramesAndRepliesCarryTheirBytes relies on that
        // indexing.
        bytes.emplace_back(entry.bytes, entry.bytes + entry.length);
    }
    std::vector<LinkEvent> events;
    std::vector<std::vector<uint8_t>> bytes;
};

// FakeLinkTest with the recorder installed as the link's trace sink for the whole test.
class TraceHookTest : public FakeLinkTest {
protected:
    Recorder trace_;

private:
    // Declared after trace_, so it is built once the recorder exists and destroyed before it; the
    // sink never points at a recorder that is gone.
    TraceSinkInstalled installed_{&trace_};
};

TEST_F(TraceHookTest, SeesEveryStepOfARequest)
{
    struct Case {
        const char* name;
        std::function<void(FakeLine&)> arrange;
        std::function<void()> request;
        std::vector<LinkEvent> events;
    };
    // The five steps of a request whose frame was written; each expected list below starts with
    // these unless the case breaks them.
    const std::vector<E> sent{E::PurgedOutput, E::PurgedInput, E::RtsRaised, E::Sent, E::RtsDropped};
    // Appends a case's ending to sent; for example, then({E::Received}) gives the six events of an
    // answered request.
    auto then = [&sent](std::initializer_list<E> more) {
        std::vector<E> all = sent;
        all.insert(all.end(), more);
        return all;
    };
    uint8_t reply[256];
    // arrange runs before the recorder is cleared, so what it does is set up but not compared; the
    // failure cases break one write or read, and the configuration write expects no input purge
    // and no reply event.
    const Case cases[] = {
        {"answered", [](FakeLine& l) { l.queueReply(Bytes("A0010\r")); }, [&] { N2Identify(1, reply); },
         then({E::Received})},
        {"silent", [](FakeLine&) {}, [&] { N2Identify(1, reply); }, then({E::TimedOut})},
        {"echoed", [](FakeLine& l) { l.setEcho(true); l.queueReply(Bytes("A0010\r")); },
         [&] { N2Identify(1, reply); }, then({E::EchoDropped, E::Received})},
        {"read failure", [](FakeLine& l) { l.failNextReads(1); }, [&] { N2Identify(1, reply); },
         then({E::ReadFailed})},
        {"write failure", [](FakeLine& l) { l.failNextWrites(1); }, [&] { N2Identify(1, reply); },
         {E::PurgedOutput, E::PurgedInput, E::RtsRaised, E::WriteFailed, E::TimedOut}},
        {"config write", [](FakeLine&) {}, [] { CfgWriteAddress(1, 2); },
         {E::PurgedOutput, E::RtsRaised, E::Sent, E::RtsDropped}},
        {"after a silent request",
         [&](FakeLine& l) {
             // This silent request happens inside arrange, so its own events are cleared away and
             // only its effect on the next request is checked.
             N2Identify(1, reply);
             l.queueReply(Bytes("A0010\r"));
         },
         [&] { N2Identify(1, reply); },
         [&] {
             // The request after a silent one first waits for a quiet line, then runs as an
             // answered request: seven events in all.
             std::vector<E> all{E::QuietWaited};
             const std::vector<E> answered = then({E::Received});
             all.insert(all.end(), answered.begin(), answered.end());
             return all;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a port opened afresh: no earlier case's failure reaches into it.
        ASSERT_EQ(N2OpenPort("COM1", 9600), 1);
        // line_ outlives the cases and "echoed" turns echo on, so echo is switched off before each
        // arrange.
        line_.setEcho(false);
        c.arrange(line_);
        // Cleared after arrange and right before the request, so only the request's own events are
        // compared.
        trace_.events.clear();
        c.request();
        EXPECT_EQ(trace_.events, c.events);
    }
}

TEST_F(TraceHookTest, FramesAndRepliesCarryTheirBytes)
{
    line_.setEcho(true);
    line_.queueReply(Bytes("A0010\r"));
    uint8_t reply[6];
    N2Identify(1, reply);
    // Seven entries: the five sending steps, EchoDropped and Received, so indices 3, 5 and 6 are
    // the frame, its echo and the reply.
    ASSERT_EQ(trace_.bytes.size(), 7u);
    EXPECT_EQ(trace_.bytes[3], Bytes(">01FA7\r"));   // sent
    EXPECT_EQ(trace_.bytes[5], Bytes(">01FA7\r"));   // its echo, dropped
    // The reply entry holds only the six reply bytes, without the echoed frame in front of it.
    EXPECT_EQ(trace_.bytes[6], Bytes("A0010\r"));    // the reply alone
}

// Each line has the sequence number right-aligned in eight columns, two spaces, and the event name
// padded to ten. It then has a count padded to eight (received/expected where expected is set),
// the bytes in hex, and between bars the same bytes as text, with '.' for 0x0D, 0x06, 0x00, 0x7F
// and 0xFF.
TEST(TraceLine, Formats)
{
    const uint8_t frame[] = {'>', '0', '1', 'F', 'A', '7', 0x0D};
    // Control, NUL, printable, DEL and high bytes, to show which of them the text column prints.
    const uint8_t raw[] = {0x06, 0x00, 0x21, 0x7F, 0xFF};
    struct Case {
        LinkTraceEntry entry;
        const char* line;
    };
    const Case cases[] = {
        {{.event = E::Sent, .bytes = frame, .length = 7}, "      12  tx        7       3E 30 31 46 41 37 0D  |>01FA7.|"},
        {{.event = E::EchoDropped, .bytes = frame, .length = 7},
         "      12  echo      7       3E 30 31 46 41 37 0D  |>01FA7.|"},
        {{.event = E::Received, .bytes = raw, .length = 5, .expected = 256},
         "      12  rx        5/256   06 00 21 7F FF  |..!..|"},
        {{.event = E::TimedOut, .expected = 28}, "      12  timeout   0/28"},
        {{.event = E::PurgedOutput}, "      12  purge     output"},
        {{.event = E::PurgedInput}, "      12  purge     input"},
        {{.event = E::RtsRaised}, "      12  rts       on"},
        {{.event = E::RtsDropped}, "      12  rts       off"},
        {{.event = E::WriteFailed, .bytes = frame, .length = 7},
         "      12  tx-fail   7       3E 30 31 46 41 37 0D  |>01FA7.|"},
        {{.event = E::ReadFailed}, "      12  rx-fail"},
        {{.event = E::LineError, .detail = "framing 1"}, "      12  line-err  framing 1"},
        {{.event = E::QuietWaited, .bytes = frame, .length = 7},
         "      12  quiet     7       3E 30 31 46 41 37 0D  |>01FA7.|"},
        {{.event = E::QuietWaited}, "      12  quiet     0"},
    };
    // Without an address argument, no meter column is written.
    for (const Case& c : cases)
        EXPECT_EQ(FormatTraceLine(12, c.entry).toStdString(), c.line);
    // With a meter named, its address comes first and the columns after it stay aligned.
    EXPECT_EQ(FormatTraceLine(12, cases[0].entry, 5).toStdString(),
              "      12  [5]   tx        7       3E 30 31 46 41 37 0D  |>01FA7.|");
    // The address column is six wide: "[255] " fills it with one space left, while "[5]   " and
    // "[17]  " pad to the same width.
    EXPECT_EQ(FormatTraceLine(12, cases[2].entry, 255).toStdString(),
              "      12  [255] rx        5/256   06 00 21 7F FF  |..!..|");
    EXPECT_EQ(FormatTraceLine(12, cases[4].entry, 17).toStdString(), "      12  [17]  purge     output");
}

// The file gets a header and one line per event of each request made between start and stop.
TEST_F(FakeLinkTest, TraceFileHoldsTheRequestsUntilItStops)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line.trace");
    QString error;
    ASSERT_TRUE(N2StartTrace(path, error)) << error.toStdString();
    line_.queueReply(Bytes("A0010\r"));
    N2Identify(1, reply_);
    N2StopTrace();
    N2Identify(1, reply_);   // after the stop: not in the file

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2 + 6 + 1);   // header, one request, the empty rest after the last line end
    // Only the fixed start of the first header line is compared, so the time it records does not
    // matter.
    EXPECT_TRUE(lines[0].startsWith("# QVT_N2 line trace, started 20"));
    EXPECT_TRUE(lines[1].startsWith("# "));
    // Counting from lines[2], after the two header lines, lines[5] is the fourth event (Sent) and
    // lines[7] the sixth (Received).
    EXPECT_TRUE(lines[5].endsWith("  tx        7       3E 30 31 46 41 37 0D  |>01FA7.|"));
    // The count column reads 6/6: six bytes received of six expected.
    EXPECT_TRUE(lines[7].endsWith("  rx        6/6     41 30 30 31 30 0D  |A0010.|"));
    EXPECT_TRUE(lines[8].isEmpty());
}

// Once a meter is set, a note explaining the address column is written once, and each later line
// carries the address.
TEST_F(FakeLinkTest, TraceFileNamesTheMeterOnceAFrontEndSetsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line.trace");
    QString error;
    ASSERT_TRUE(N2StartTrace(path, error)) << error.toStdString();
    // Each answered, so that no request waits for a quiet line after the one before.
    for (int k = 0; k < 3; ++k)
        line_.queueReply(Bytes("A0010\r"));
    N2Identify(1, reply_);
    N2TraceMeter(9);
    N2Identify(9, reply_);
    N2TraceMeter(10);
    N2Identify(10, reply_);
    N2TraceMeter(0);
    N2StopTrace();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Two header lines, six for the unaddressed request, one note, six each for meters 9 and 10,
    // and the empty rest after the last line end; setting the meter back to 0 adds no line.
    ASSERT_EQ(lines.size(), 2 + 6 + 1 + 6 + 6 + 1);
    EXPECT_FALSE(lines[2].contains('['));
    EXPECT_EQ(lines[8], "# [address]: the meter the line belongs to");
    for (int i = 9; i < 15; ++i)
        EXPECT_TRUE(lines[i].mid(8).startsWith("  [9]   ")) << lines[i].toStdString();
    // lines[12] is the Sent event of meter 9's request, its frame addressed to 9.
    EXPECT_TRUE(lines[12].endsWith("  [9]   tx        7       3E 30 39 46 41 46 0D  |>09FAF.|"));
    for (int i = 15; i < 21; ++i)
        EXPECT_TRUE(lines[i].mid(8).startsWith("  [10]  ")) << lines[i].toStdString();
}

TEST(TraceFile, AFileThatCannotBeWrittenIsSaidAndStartsNothing)
{
    QString error;
    EXPECT_FALSE(N2StartTrace("/nonexistent-dir/line.trace", error));
    // The message names the path and ends with a reason from the system, which is not compared.
    EXPECT_TRUE(error.startsWith("cannot write the trace file /nonexistent-dir/line.trace: ")) << error.toStdString();
    // The test expects null back from clearing the sink, which is how it checks that the failed
    // start installed none.
    EXPECT_EQ(N2SetTraceSink(nullptr), nullptr);
}

}  // namespace
