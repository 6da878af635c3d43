// qvt-n2-poll over a bus of simulated meters on one pty: the records of every listed meter, a
// meter silenced and revived through the simulator's control FIFO, the survey in both orders,
// bad address lists, the pace of --interval, waits that end at once, and --reply-time.
#include "protocol/N2Decode.h"
#include "protocol/Wn2.h"
#include "sim/PtyMeter.h"
#include "tests/poll/PollerRun.h"
#include "tests/support/TraceReading.h"

#include <QElapsedTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <set>

namespace {

std::vector<Record> Of(const std::vector<Record>& records, const QString& address)
{
    std::vector<Record> of;
    std::copy_if(records.begin(), records.end(), std::back_inserter(of),
                 [&](const Record& r) { return Field("address", r) == address; });
    return of;
}

qint64 Ms(const Record& record)
{
    return QDateTime::fromString(Field("time", record), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// The frame of a "tx" line: an N2 frame's address, or a config frame's serial number.
struct SentTo {
    bool config;
    uint32_t target;
};

SentTo Target(const TraceLine& line)
{
    const std::vector<uint8_t> frame = TraceBytes(line.details);
    if (frame.size() < 7)
        return {false, 0};
    if (frame[0] == '!')
        return {true, uint32_t(frame[1]) << 24 | uint32_t(frame[2]) << 16 | uint32_t(frame[3]) << 8 | frame[4]};
    return {false, N2ParseHexByte(frame.data() + 1)};
}

bool IsIdentify(const TraceLine& line)
{
    const std::vector<uint8_t> frame = TraceBytes(line.details);
    return frame.size() == 7 && frame[0] == '>' && frame[3] == 'F';
}

// Four meters and an address where none is: each meter's own records in list order, pass after
// pass; the absent one goes offline after three cycles and is then left alone.
TEST(Bus, RecordsOfEveryListedMeterWithItsOwnSerialNumberAndValues)
{
    Meter bus({"--meter", "1", "--meter", "5:123456", "--meter", "17", "--meter", "200:3000000000"});
    const QString trace = bus.file("bus.trace");
    const Outcome run =
        Poll({"--port", bus.link(), "--address", "17,1,9,200,5", "--count", "4", "--retry", "600", "--trace", trace});
    EXPECT_EQ(run.exitCode, 1) << run.error.toStdString();
    EXPECT_TRUE(run.error.endsWith("qvt-n2-poll: no whole cycle from address 9.\n")) << run.error.toStdString();
    EXPECT_EQ(PassSummary(run.error), (std::vector<int>{4, -1}));
    const auto records = CsvRecords(run.output);
    QStringList order;
    for (const Record& r : records)
        order.append(Field("address", r));
    EXPECT_EQ(order.join(','), "17,1,9,200,5,17,1,9,200,5,17,1,9,200,5,17,1,200,5");

    const std::map<QString, QString> serials = {
        {"1", "1234567"}, {"5", "123456"}, {"17", "1234568"}, {"200", "-1294967296"}};
    std::set<QString> powers;
    for (const auto& [address, serial] : serials) {
        EXPECT_EQ(MeterSummary(run.error, address.toInt()), (std::vector<int>{4, 4, 0, 0})) << address.toStdString();
        for (const Record& r : Of(records, address)) {
            EXPECT_EQ(Field("serial_number", r), serial);
            EXPECT_EQ(Field("starts", r), "17");
            EXPECT_EQ(Field("failed_request", r), "");
            EXPECT_EQ(Field("event", r), "");
        }
        powers.insert(Field("P_W", Of(records, address).front()));
    }
    EXPECT_EQ(powers.size(), 4u) << "each meter measures a load of its own";
    const auto absent = Of(records, "9");
    ASSERT_EQ(absent.size(), 3u);
    for (size_t i = 0; i < absent.size(); ++i) {
        EXPECT_EQ(Field("failed_request", absent[i]), "identify");
        EXPECT_EQ(Field("serial_number", absent[i]), "");
        EXPECT_EQ(Field("event", absent[i]), i == 2 ? "offline" : "");
    }
    EXPECT_EQ(MeterSummary(run.error, 9), (std::vector<int>{3, 0, 3, 3}));

    // Every line names its meter; a config frame carries the serial number of the meter named.
    const std::map<int, uint32_t> serialOf = {{1, 1234567}, {5, 123456}, {17, 1234568}, {200, 3000000000u}};
    int configFrames = 0;
    for (const TraceLine& line : ReadTrace(trace)) {
        EXPECT_NE(line.meter, 0) << line.event.toStdString() << " " << line.details.toStdString();
        if (line.event != "tx")
            continue;
        const SentTo sent = Target(line);
        configFrames += sent.config ? 1 : 0;
        EXPECT_EQ(sent.target, sent.config ? serialOf.at(line.meter) : uint32_t(line.meter));
    }
    EXPECT_EQ(configFrames, 4 * 4 * 2);
}

// The meter at 5 is silenced mid-run and answers again: one offline record after three
// unanswered identifies, nothing while it is off but an identify each retry period, one back
// record; meanwhile 1 and 17 are read in every pass, faster than with 5 answering.
TEST(Bus, ASilencedMeterGoesOfflineWithOneRecordAndComesBackWithOne)
{
    Meter bus({"--meter", "1", "--meter", "5", "--meter", "17"}, true);
    const QString output = bus.file("records.csv");
    const QString trace = bus.file("bus.trace");
    QProcess poller;
    StartPoller(poller, {"--port", bus.link(), "--address", "1,5,17", "--retry", "0.4", "--output", output, "--trace",
                         trace});
    auto count = [](const std::vector<Record>& records, const char* column, const char* value) {
        return std::count_if(records.begin(), records.end(), [&](const Record& r) { return Field(column, r) == value; });
    };
    WaitForRecordsUntil(output, [](const std::vector<Record>& r) { return Of(r, "5").size() >= 3; });
    bus.command("silent 5");
    WaitForRecordsUntil(output, [&](const std::vector<Record>& r) { return count(r, "event", "offline") == 1; });
    const size_t offlineAt = RecordsSoFar(output).size();
    WaitForRecordsUntil(output, [&](const std::vector<Record>& r) { return r.size() >= offlineAt + 12; });
    bus.command("answer 5");
    WaitForRecordsUntil(output, [&](const std::vector<Record>& r) {
        const auto five = Of(r, "5");
        return count(r, "event", "back") == 1 && Field("event", five[five.size() - 1]) != "back";
    });
    ::kill(pid_t(poller.processId()), SIGTERM);
    const Outcome run = Finish(poller);
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();

    const auto records = CsvRecords(ReadFile(output));
    EXPECT_EQ(count(records, "event", "offline"), 1);
    EXPECT_EQ(count(records, "event", "back"), 1);
    const auto offline = std::find_if(records.begin(), records.end(),
                                      [](const Record& r) { return Field("event", r) == "offline"; });
    const auto back = std::find_if(records.begin(), records.end(),
                                   [](const Record& r) { return Field("event", r) == "back"; });
    ASSERT_TRUE(offline < back);
    EXPECT_EQ(Field("address", *offline), "5");
    EXPECT_EQ(Field("failed_request", *offline), "identify");
    EXPECT_EQ(Field("address", *back), "5");
    EXPECT_EQ(Field("starts", *back), "17") << "the cycle after the answered identify is read whole";
    // Before the offline record: its last whole cycles, perhaps one cut by the silence, then
    // exactly three unanswered identifies, the last being the offline record.
    const std::vector<Record> before = Of(std::vector<Record>(records.begin(), offline + 1), "5");
    ASSERT_GE(before.size(), 4u);
    for (size_t i = before.size() - 3; i < before.size(); ++i)
        EXPECT_EQ(Field("failed_request", before[i]), "identify");
    EXPECT_NE(Field("failed_request", before[before.size() - 4]), "identify");
    // While offline: no record of 5; 1 and 17 in every pass, from the end of the pass that
    // marked 5 offline to the start of the one that brought it back.
    QStringList during;
    for (auto r = offline + 1; r < back; ++r)
        during.append(Field("address", *r));
    EXPECT_GE(during.size(), 12);
    EXPECT_EQ(during.join(','), "17," + QStringList(during.size() / 2 - 1, "1,17").join(',') + ",1")
        << during.join(',').toStdString();
    // Their pace: a pass without 5 takes less than a pass with it.
    auto medianGap = [](const std::vector<Record>& of) {
        std::vector<qint64> gaps;
        for (size_t i = 1; i < of.size(); ++i)
            gaps.push_back(Ms(of[i]) - Ms(of[i - 1]));
        std::sort(gaps.begin(), gaps.end());
        return gaps.empty() ? 0 : gaps[gaps.size() / 2];
    };
    const auto ones = Of(records, "1");
    const auto firstOffline = std::find_if(ones.begin(), ones.end(), [&](const Record& r) { return Ms(r) > Ms(*offline); });
    const auto firstBack = std::find_if(ones.begin(), ones.end(), [&](const Record& r) { return Ms(r) > Ms(*back); });
    EXPECT_LT(medianGap({firstOffline, firstBack}), medianGap({ones.begin(), firstOffline - 3}));

    // In the trace, from the offline identify until the one answered: identifies to 5 alone, at
    // least a retry period apart.
    std::vector<TraceLine> toFive;
    for (const TraceLine& line : ReadTrace(trace))
        if (line.meter == 5)
            toFive.push_back(line);
    int unanswered = 0;
    std::vector<long long> retries;
    for (size_t i = 0; i + 1 < toFive.size(); ++i) {
        if (toFive[i].event != "tx")
            continue;
        const bool timedOut = toFive[i + 2].event == "timeout";   // tx, rts off, then the reply or not
        if (unanswered >= 3) {
            EXPECT_TRUE(IsIdentify(toFive[i])) << toFive[i].details.toStdString();
            retries.push_back(toFive[i].ms);
            if (!timedOut)
                break;
            continue;
        }
        unanswered = IsIdentify(toFive[i]) && timedOut ? unanswered + 1 : 0;
    }
    ASSERT_GE(retries.size(), 3u);
    for (size_t i = 1; i < retries.size(); ++i)
        EXPECT_GE(retries[i] - retries[i - 1], 400);
}

// A bus for the survey, made here: two pairs of meters share an address, as after an address
// written by mistake, and their status replies mix on the line.
sim::BusSettings SurveyBus()
{
    sim::BusSettings bus;
    auto meter = [&](int address, uint32_t serial) {
        sim::MeterSettings m;
        m.address = address;
        m.serialNumber = serial;
        bus.meters.push_back(m);
    };
    meter(3, 1234567);
    meter(250, 3000000000u);
    meter(77, 555);
    // "00111117" over "00111118": '7' over '8' is '0', and the reply reads as serial number
    // 0x00111110, a meter that is not there.
    meter(40, 0x00111117);
    meter(40, 0x00111118);
    // "00ABCD10" over "00ABCDA0": '1' over 'A' is no hex digit.
    meter(90, 0x00ABCD10);
    meter(90, 0x00ABCDA0);
    return bus;
}

// Each order on a bus of its own, and an empty line, surveyed at the same time (a survey takes
// some 20 s, nearly all of it waiting); meanwhile the scan of another empty line finds nothing
// either, status 1.
TEST(Bus, SurveyFindsExactlyTheMetersPresentInEitherOrder)
{
    using Finding = std::vector<QString>;   // address, serial number, status code, status reply
    const std::vector<Finding> onTheBus = {{"3", "1234567", "0", "read"},
                                           {"40", "", "", "unconfirmed"},
                                           {"77", "555", "0", "read"},
                                           {"90", "", "", "garbled"},
                                           {"250", "-1294967296", "0", "read"}};
    struct Case {
        sim::BusSettings bus;
        bool decreasing;
        std::vector<Finding> found;
    };
    const std::vector<Case> cases = {{SurveyBus(), false, onTheBus},
                                     {SurveyBus(), true, {onTheBus.rbegin(), onTheBus.rend()}},
                                     {sim::BusSettings{}, false, {}}};
    QTemporaryDir dir;
    std::vector<std::unique_ptr<sim::PtyMeter>> lines;
    std::vector<std::unique_ptr<QProcess>> pollers;
    for (size_t c = 0; c < cases.size(); ++c) {
        lines.push_back(std::make_unique<sim::PtyMeter>(cases[c].bus));
        pollers.push_back(std::make_unique<QProcess>());
        StartPoller(*pollers.back(), QStringList{"--port", QString::fromStdString(lines.back()->path()), "--survey",
                                                 "--trace", dir.filePath(QString::number(c))}
                                         + (cases[c].decreasing ? QStringList{"--decreasing"} : QStringList{}));
    }
    sim::PtyMeter emptyLine(sim::BusSettings{});
    QProcess scan;
    StartPoller(scan, {"--port", QString::fromStdString(emptyLine.path()), "--scan"});
    for (size_t c = 0; c < cases.size(); ++c) {
        const Case& k = cases[c];
        const Outcome run = Finish(*pollers[c]);
        EXPECT_EQ(run.exitCode, k.found.empty() ? 1 : 0) << run.error.toStdString();
        QStringList addresses;
        for (const Finding& f : k.found)
            addresses.append(f[0]);
        const QString listed = addresses.isEmpty() ? QString() : " (" + addresses.join(", ") + ")";
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^qvt-n2-poll: survey: meters found: %1%2, addresses tried: "
                                                      "255, elapsed: \\d+\\.\\d s\\n$")
                                           .arg(k.found.size())
                                           .arg(QRegularExpression::escape(listed)))
                        .match(run.error)
                        .hasMatch())
            << run.error.toStdString();
        const auto found = CsvRecords(run.output, 5);
        ASSERT_EQ(found.size(), k.found.size());
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ((Finding{Field("address", found[i]), Field("serial_number", found[i]),
                               Field("status_code", found[i]), Field("status_reply", found[i])}),
                      k.found[i]);
        // Every address once, a meter's twice (the second identify confirms it).
        std::vector<int> identified;
        for (const TraceLine& line : ReadTrace(dir.filePath(QString::number(c)))) {
            if (line.event == "tx" && IsIdentify(line)) {
                identified.push_back(int(Target(line).target));
                EXPECT_EQ(line.meter, identified.back());
            }
        }
        std::vector<int> expected;
        for (int n = 1; n <= 255; ++n) {
            const int address = k.decreasing ? 256 - n : n;
            const bool isFound = std::any_of(k.found.begin(), k.found.end(),
                                             [&](const Finding& f) { return f[0].toInt() == address; });
            expected.insert(expected.end(), isFound ? 2 : 1, address);
        }
        EXPECT_EQ(identified, expected);
    }
    const Outcome nothing = Finish(scan);
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_TRUE(nothing.output.isEmpty());
    EXPECT_TRUE(nothing.error.startsWith("qvt-n2-poll: no meter answered at any address from 1 to 255."))
        << nothing.error.toStdString();
}

TEST(Bus, BadAddressListsAreStatus2WithOneLine)
{
    Meter bus({"--meter", "1", "--meter", "2"});
    const std::pair<QStringList, const char*> cases[] = {
        {{"--address", "1,,2"}, "an empty item"},
        {{"--address", "1,2,1"}, "address 1 is listed twice"},
        {{"--address", "9-3"}, "the range 9-3 runs backwards"},
        {{"--address", "1,256"}, "256 is not an address"},
        {{"--address", "1", "--address", "2"}, "--address is given once"},
    };
    for (const auto& [options, words] : cases) {
        const Outcome run = Poll(QStringList{"--port", bus.link()} + options);
        EXPECT_EQ(run.exitCode, 2) << options.join(' ').toStdString();
        EXPECT_TRUE(run.output.isEmpty());
        EXPECT_EQ(run.error.count('\n'), 1) << run.error.toStdString();
        EXPECT_TRUE(run.error.startsWith("qvt-n2-poll: --address ")) << run.error.toStdString();
        EXPECT_TRUE(run.error.contains(words)) << run.error.toStdString();
    }
}

// Passes start on a grid from the start of the run: pass k at k intervals, give or take the
// wake-up, never k intervals plus k passes.
TEST(Bus, IntervalKeepsItsPaceAndCountsLatePasses)
{
    Meter bus({"--meter", "1", "--meter", "5", "--meter", "17", "--turnaround", "1:5"});
    const Outcome paced = Poll({"--port", bus.link(), "--address", "5,17", "--interval", "1.5", "--count", "4"});
    EXPECT_EQ(paced.exitCode, 0) << paced.error.toStdString();
    EXPECT_EQ(PassSummary(paced.error), (std::vector<int>{4, 0})) << paced.output.toStdString();
    const auto fives = Of(CsvRecords(paced.output), "5");
    ASSERT_EQ(fives.size(), 4u);
    for (size_t k = 1; k < fives.size(); ++k) {
        const qint64 offset = Ms(fives[k]) - Ms(fives[0]) - 1500 * qint64(k);
        EXPECT_GE(offset, -5) << k;
        EXPECT_LE(offset, 250) << k;
    }
    // A cycle of the meter at 1, slowed by its turnaround, takes far longer than 0.1 s: every
    // pass after the first is late and follows the one before at once.
    const Outcome late = Poll({"--port", bus.link(), "--address", "1", "--interval", "0.1", "--count", "4"});
    EXPECT_EQ(late.exitCode, 0) << late.error.toStdString();
    EXPECT_EQ(PassSummary(late.error), (std::vector<int>{4, 3}));
}

class WaitEndsAtOnce : public testing::TestWithParam<int> {};

// In an --interval wait and in the wait for an offline meter's retry, a stop signal ends the
// run at once: the summary, the port closed, the records whole.
TEST_P(WaitEndsAtOnce, InTheIntervalAndInTheRetry)
{
    struct Case {
        QStringList meter;
        QStringList options;
        int records;
        int exitCode;
    };
    const Case cases[] = {{{"--meter", "1"}, {"--interval", "60"}, 1, 0},
                          {{"--meter", "1", "--silent-meter", "1"}, {"--retry", "60"}, 3, 1}};
    for (const Case& c : cases) {
        Meter bus(c.meter);
        const QString output = bus.file("records.csv");
        QProcess poller;
        StartPoller(poller, QStringList{"--port", bus.link(), "--address", "1", "--output", output} + c.options);
        WaitForRecords(output, c.records);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(poller.processId()), GetParam());
        const Outcome run = Finish(poller, 20000);
        EXPECT_LT(sinceSignal.elapsed(), 2000) << c.options.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.error.toStdString();
        EXPECT_EQ(MeterSummary(run.error, 1).at(0), c.records);
        const auto records = CsvRecords(ReadFile(output));
        ASSERT_EQ(records.size(), size_t(c.records));
        EXPECT_EQ(Field("event", records.back()), c.records == 3 ? "offline" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, WaitEndsAtOnce, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return StopSignalName(info.param); });

// A meter that answers 90 ms after each request misses the 70 ms identify time-out; 50 ms more
// on every read and its cycles are whole. (Without, its late replies land in later reads; the
// run with the allowance goes first, on a line with nothing late in it.)
TEST(Bus, ReplyTimeReadsASlowMeter)
{
    Meter bus({"--meter", "1", "--meter", "5", "--turnaround", "5:90"});
    const Outcome with = Poll({"--port", bus.link(), "--address", "5", "--count", "1", "--reply-time", "50"});
    EXPECT_EQ(with.exitCode, 0) << with.error.toStdString();
    EXPECT_EQ(MeterSummary(with.error, 5), (std::vector<int>{1, 1, 0, 0}));
    const Outcome without = Poll({"--port", bus.link(), "--address", "5", "--count", "2"});
    EXPECT_EQ(without.exitCode, 1);
    const auto records = CsvRecords(without.output);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Field("failed_request", records[0]), "identify");
    for (const Record& r : records)
        EXPECT_EQ(Field("starts", r), "");
}

}  // namespace
