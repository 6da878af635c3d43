// The poller's records from real cycles on a simulated meter behind a scripted line: the
// columns, a whole cycle, a tolerated failure, a failed cycle, a stop mid-cycle, as CSV and JSON.
#include "tests/link/LinkFixture.h"

#include "poll/RecordFormat.h"
#include "sim/MeterCore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <csignal>
#include <functional>

namespace {

using Frame = std::vector<uint8_t>;

// Read as a signed 32-bit value this is 3000000000 − 4294967296 = −1294967296, the text every
// serial_number check below expects.
constexpr uint32_t MeterSerial = 3000000000u;   // top bit set: signed decimal, as the window shows it
constexpr int MeterAddress = 9;

// Gives the object number of a point read, command "11" at bytes 3–4 with the object in hex at
// bytes 5–6, and −1 for any other frame; the caller must pass at least seven bytes, as the '>'
// frames of a cycle have.
int PointObject(const Frame& frame)
{
    return frame[0] == '>' && frame[3] == '1' && frame[4] == '1' ? N2ParseHexByte(frame.data() + 5) : -1;
}

// Matches the parameter read, a '!' frame with "R2" at bytes 5–6; the start counter read differs
// in byte 6 ('3'), which the Starts case below relies on.
bool IsParameterRead(const Frame& frame)
{
    return frame[0] == '!' && frame[5] == 'R' && frame[6] == '2';
}

// The address, serial and status set here are the ones the records are checked against; the noise
// and frozen flags are set so the same exact point and energy texts come back in every test.
sim::MeterSettings Meter()
{
    sim::MeterSettings settings;
    settings.address = MeterAddress;
    settings.serialNumber = MeterSerial;
    settings.statusCode = 7;
    settings.noNoise = true;
    settings.frozenEnergies = true;
    return settings;
}

// Puts a simulated meter behind the scripted line and lets each test lose, truncate or stop on
// chosen requests through the fields at the bottom; ReadCycle's go-on predicate reads stop.
class PollRecord : public FakeLinkTest {
protected:
    void SetUp() override
    {
        FakeLinkTest::SetUp();
        // The meter is fed every frame, even one whose reply is then lost, and only its first
        // reply goes back, as a single chunk at time 0.
        line_.setResponder([this](const Frame& frame) -> FakeLine::Reply {
            ++requests;
            // stop is raised before the reply is returned, so the request in progress still
            // completes; requests is incremented first, so stopAfter 0 never matches.
            if (stopAfter == requests)
                stop = 1;
            auto replies = meter.feed(frame.data(), frame.size(), 0);
            // An empty reply list is returned both when the meter does not answer and when lose
            // picks the frame, so the reader sees no reply either way.
            if (replies.empty() || (lose && lose(frame)))
                return {};
            // The reply is cut to keep bytes; the failed-cycle tests expect that count as the
            // failure code.
            if (cut && cut(frame))
                replies.front().resize(keep);
            return {FakeLine::Chunk{0, replies.front()}};
        });
    }

    // The CSV row as a map from column to field, after checking the row's shape.
    std::map<QString, QString> CsvFields(const CycleRecord& record)
    {
        // Checks the CRLF ending, then pairs each comma-separated field with its column by
        // position.
        const QByteArray row = CsvRow(record);
        EXPECT_TRUE(row.endsWith("\r\n"));
        const QStringList fields = QString::fromUtf8(row.chopped(2)).split(',');
        const QStringList columns = RecordColumns();
        EXPECT_EQ(fields.size(), columns.size());
        std::map<QString, QString> byColumn;
        // Pairing only up to the shorter list lets a wrong field count fail the size check above
        // instead of indexing past the end.
        for (int i = 0; i < std::min(fields.size(), columns.size()); ++i)
            byColumn[columns[i]] = fields[i];
        return byColumn;
    }

    // Checks one newline-terminated line that parses as JSON with a key for every column, so empty
    // fields must be written as null rather than left out.
    QJsonObject Json(const CycleRecord& record)
    {
        const QByteArray line = JsonLine(record);
        EXPECT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(document.object().keys().size(), RecordColumns().size());
        return document.object();
    }

    sim::MeterCore meter{Meter()};
    std::function<bool(const Frame&)> lose;   // the reply to these frames never arrives
    std::function<bool(const Frame&)> cut;    // the reply to these frames stops after keep bytes
    size_t keep = 5;
    // The reader's predicate reads this after each request; the responder is the only writer here.
    volatile std::sig_atomic_t stop = 0;
    int stopAfter = 0;   // the stop comes during this request (counted from 1); 0: never
    // Counts every frame the responder saw, lost ones included.
    int requests = 0;
};

// 46 columns: nine of time, identity and parameters, 33 points, then start counter, failure pair
// and event.
TEST(PollColumns, QuantityPhaseAndUnitInEveryName)
{
    const QStringList columns = RecordColumns();
    ASSERT_EQ(columns.size(), 9 + 33 + 4);
    EXPECT_EQ(columns.mid(0, 9), (QStringList{"time", "address", "serial_number", "status_code", "TP", "TC", "KE",
                                             "TL", "TI"}));
    EXPECT_EQ(columns.mid(9, 7), (QStringList{"U_V", "I_A", "P_W", "Q_VAr", "FP", "S_VA", "Freq_Hz"}));
    EXPECT_EQ(columns.mid(16, 3), (QStringList{"U_L1_V", "U_L2_V", "U_L3_V"}));
    EXPECT_EQ(columns.mid(31, 3), (QStringList{"FP_L1", "FP_L2", "FP_L3"}));
    EXPECT_EQ(columns.mid(34, 8), (QStringList{"EAPos_kWh", "EANeg_kWh", "ERPos_kVArh", "ERNeg_kVArh", "MDA_kW",
                                              "DA_kW", "MDS_kVA", "DS_kVA"}));
    EXPECT_EQ(columns.mid(42), (QStringList{"starts", "failed_request", "failure_code", "event"}));
    QStringList unique = columns;
    // removeDuplicates returns how many it dropped, so 0 means every name is distinct.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    EXPECT_EQ(CsvHeader(columns), columns.join(',').toUtf8() + "\r\n");
}

// A whole cycle is 37 requests: identify, status, parameters, 33 points and the start counter.
TEST_F(PollRecord, AWholeCycleInBaseUnitsAndFullPrecision)
{
    meter.setPoint(13, 1234567.9f);   // P_L1 in W, never scaled to kW
    // The expected text "0.00012345679" is the shortest that reads back as this float, which the
    // loop below checks for every point.
    meter.setPoint(22, 0.000123456789f);
    const CycleRecord record = ReadCycle(MeterAddress, [this] { return stop == 0; });
    EXPECT_EQ(line_.frames().size(), 37u);
    ASSERT_TRUE(record.Finished());
    EXPECT_TRUE(record.Succeeded());
    EXPECT_EQ(record.FailedRequests(), 0);

    auto csv = CsvFields(record);
    const std::pair<const char*, const char*> expected[] = {
        {"address", "9"}, {"serial_number", "-1294967296"}, {"status_code", "7"}, {"TP", "1"}, {"TC", "5"},
        {"KE", "1000"}, {"TL", "10"}, {"TI", "15"}, {"U_L1_V", "220.1"}, {"I_L2_A", "4.7"},
        {"P_L1_W", "1234567.9"}, {"FP_L1", "0.00012345679"}, {"Freq_Hz", "60"}, {"EAPos_kWh", "1523.417"},
        {"ERPos_kVArh", "412.885"}, {"MDS_kVA", "3.705"}, {"starts", "17"}, {"failed_request", ""},
        {"failure_code", ""}, {"event", ""}};
    for (const auto& [column, text] : expected)
        EXPECT_EQ(csv[column], text) << column;
    // Every point's text reads back as exactly the float the meter sent.
    for (size_t i = 0; i < PollingPoints.size(); ++i) {
        const QString text = csv[PointColumn(PollingPoints[i])];
        EXPECT_EQ(text.toFloat(), meter.state().points[PollingPoints[i].object]) << text.toStdString();
    }

    const QJsonObject json = Json(record);
    EXPECT_EQ(json["serial_number"].toInteger(), -1294967296);
    EXPECT_EQ(float(json["U_L1_V"].toDouble()), 220.1f);
    EXPECT_EQ(float(json["P_L1_W"].toDouble()), 1234567.9f);
    EXPECT_EQ(json["starts"].toInt(), 17);
    EXPECT_TRUE(json["failed_request"].isNull());
    EXPECT_TRUE(json["event"].isNull());
}

TEST_F(PollRecord, TheEventIsTheLastField)
{
    // Command 'F' at byte 3 is the identify, so the cycle fails at its first request with code −1
    // for a reply that never came.
    lose = [](const Frame& frame) { return frame[0] == '>' && frame[3] == 'F'; };
    CycleRecord record = ReadCycle(MeterAddress, [this] { return stop == 0; });
    EXPECT_FALSE(record.IdentifyAnswered());
    // The event is set after the cycle is read, which is why record is not const; both names must
    // land in the last CSV field and the last JSON key.
    for (const auto& [event, text] : {std::pair{MeterEvent::Offline, "offline"}, std::pair{MeterEvent::Back, "back"}}) {
        record.event = event;
        EXPECT_TRUE(CsvRow(record).endsWith(QByteArray(",identify,-1,") + text + "\r\n")) << text;
        EXPECT_EQ(Json(record)["event"].toString(), text);
        EXPECT_TRUE(JsonLine(record).endsWith(QByteArray(",\"event\":\"") + text + "\"}\n")) << text;
    }
}

TEST(SurveyLines, ASerialNumberOnlyFromAStatusReplyThatWasRead)
{
    // An offset of −3 × 3600 = −10800 s is written "-03:00", and 42 ms is written ".042".
    const QDateTime time(QDate(2026, 7, 3), QTime(8, 5, 9, 42), QTimeZone(-3 * 3600));
    EXPECT_EQ(SurveyColumns(), (QStringList{"time", "address", "serial_number", "status_code", "status_reply"}));
    const SurveyFinding read{time, 17, SurveyFinding::Read, N2Status{int32_t(3000000000u), 7}};
    EXPECT_EQ(CsvRow(read), "2026-07-03T08:05:09.042-03:00,17,-1294967296,7,read\r\n");
    EXPECT_EQ(JsonLine(read), "{\"time\":\"2026-07-03T08:05:09.042-03:00\",\"address\":17,"
                              "\"serial_number\":-1294967296,\"status_code\":7,\"status_reply\":\"read\"}\n");
    const std::pair<SurveyFinding::Reply, const char*> others[] = {{SurveyFinding::Garbled, "garbled"},
                                                                   {SurveyFinding::Short, "short"},
                                                                   {SurveyFinding::NoReply, "none"},
                                                                   {SurveyFinding::Unconfirmed, "unconfirmed"}};
    for (const auto& [reply, name] : others) {
        // Any reply but Read carries no status, so serial and status are empty in CSV and null in
        // JSON.
        const SurveyFinding finding{time, 5, reply, std::nullopt};
        EXPECT_EQ(CsvRow(finding), QByteArray("2026-07-03T08:05:09.042-03:00,5,,,") + name + "\r\n");
        const QJsonObject json = QJsonDocument::fromJson(JsonLine(finding)).object();
        EXPECT_TRUE(json["serial_number"].isNull()) << name;
        EXPECT_EQ(json["status_reply"].toString(), name);
    }
}

TEST_F(PollRecord, TimeIsLocalWithMillisecondsAndOffset)
{
    CycleRecord record = ReadCycle(MeterAddress, [this] { return stop == 0; });
    const QDate day(2026, 7, 3);
    record.time = QDateTime(day, QTime(8, 5, 9, 42), QTimeZone(-3 * 3600));
    EXPECT_EQ(CsvFields(record)["time"], "2026-07-03T08:05:09.042-03:00");
    // 5 × 3600 + 30 × 60 = 19800 s of offset is written "+05:30".
    record.time = QDateTime(day, QTime(23, 59, 0, 7), QTimeZone(5 * 3600 + 30 * 60));
    EXPECT_EQ(Json(record)["time"].toString(), "2026-07-03T23:59:00.007+05:30");
    // UTC is written "+00:00", never "Z".
    record.time = QDateTime(day, QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(CsvFields(record)["time"], "2026-07-03T00:00:00.000+00:00");
}

TEST_F(PollRecord, ReactivePowerL2FailingAloneIsASuccessWithItsFieldEmpty)
{
    // Object 17 is Q_L2_VAr; losing its reply alone still lets all 37 requests go out and the
    // cycle count as a success.
    lose = [](const Frame& frame) { return PointObject(frame) == 17; };
    const CycleRecord record = ReadCycle(MeterAddress, [this] { return stop == 0; });
    EXPECT_EQ(line_.frames().size(), 37u);
    EXPECT_TRUE(record.Finished());
    EXPECT_TRUE(record.Succeeded());
    EXPECT_EQ(record.FailedRequests(), 1);
    auto csv = CsvFields(record);
    EXPECT_EQ(csv["Q_L2_VAr"], "");
    EXPECT_EQ(csv["Q_L3_VAr"], "365.40732");
    EXPECT_EQ(csv["starts"], "17");
    EXPECT_EQ(csv["failed_request"], "Q_L2_VAr");
    // −1 is the code of a reply that never arrived; a truncated reply gives its received length
    // instead.
    EXPECT_EQ(csv["failure_code"], "-1");
    EXPECT_TRUE(Json(record)["Q_L2_VAr"].isNull());
}

// frames is the 1-based position of the failing request: the cycle sends nothing after it.
struct FailedCycle {
    const char* name;
    std::function<bool(const Frame&)> cut;
    size_t keep;
    size_t frames;
    const char* request;
    // Columns after this one, up to the start counter, must be empty; those up to it filled.
    const char* lastFilled;   // the last column read before the failure
};

// Lets gtest show the case name for a failing parameter, which it would otherwise print as raw
// bytes.
void PrintTo(const FailedCycle& c, std::ostream* os)
{
    *os << c.name;
}

class FailedCycles : public PollRecord, public testing::WithParamInterface<FailedCycle> {};

TEST_P(FailedCycles, KeepWhatWasReadAndNameTheRequestThatFailed)
{
    cut = GetParam().cut;
    keep = GetParam().keep;
    const CycleRecord record = ReadCycle(MeterAddress, [this] { return stop == 0; });
    EXPECT_EQ(line_.frames().size(), GetParam().frames);
    EXPECT_TRUE(record.Finished());
    EXPECT_FALSE(record.Succeeded());
    EXPECT_EQ(record.FailedRequests(), 1);
    auto csv = CsvFields(record);
    EXPECT_EQ(csv["failed_request"], GetParam().request);
    // The code of a short reply is its byte count, so the Status case cut to 27 bytes writes "27".
    EXPECT_EQ(csv["failure_code"], QString::number(keep));
    const QJsonObject json = Json(record);
    EXPECT_EQ(json["failure_code"].toInt(), int(keep));
    // Filled up to the last field read, empty from there to the start counter.
    const QStringList columns = RecordColumns();
    // For Status, lastFilled is "address" at index 1, so time and address hold text and
    // serial_number onward is empty up to failed_request.
    const qsizetype last = columns.indexOf(GetParam().lastFilled);
    for (qsizetype i = 0; i < columns.indexOf("failed_request"); ++i) {
        EXPECT_EQ(csv[columns[i]].isEmpty(), i > last) << columns[i].toStdString();
        EXPECT_EQ(json[columns[i]].isNull(), i > last) << columns[i].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, FailedCycles, testing::Values(
    FailedCycle{"Status", [](const Frame& f) { return f[0] == '>' && f[3] == '0'; }, 27, 2, "status", "address"},
    FailedCycle{"Parameters", IsParameterRead, 12, 3, "parameters", "status_code"},
    FailedCycle{"FirstPoint", [](const Frame& f) { return PointObject(f) == 0; }, 13, 4, "U_V", "TI"},
    FailedCycle{"EnergyNegative", [](const Frame& f) { return PointObject(f) == 27; }, 1, 30, "EANeg_kWh", "EAPos_kWh"},
    FailedCycle{"Starts", [](const Frame& f) { return f[0] == '!' && f[6] == '3'; }, 2, 37, "starts", "DS_kVA"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollRecord, AValueThatIsNotANumberStaysValidCsvAndJson)
{
    // JSON has no literal for NaN or infinity, so both are written as strings, the same text as in
    // the CSV.
    meter.setPoint(0, std::nanf(""));
    meter.setPoint(1, -INFINITY);
    const CycleRecord record = ReadCycle(MeterAddress, [this] { return stop == 0; });
    auto csv = CsvFields(record);
    EXPECT_EQ(csv["U_V"], "nan");
    EXPECT_EQ(csv["I_A"], "-inf");
    const QJsonObject json = Json(record);
    EXPECT_EQ(json["U_V"].toString(), "nan");
    EXPECT_EQ(json["I_A"].toString(), "-inf");
}

// A stop ends the cycle after the request in progress; the cycle is unfinished. At the
// tolerated point the cycle would go on, so a stop there must end it too.
TEST_F(PollRecord, AStopEndsTheCycleAfterTheRequestInProgress)
{
    // The fixture lives across iterations, so the log, the counter and the stop are reset each
    // time for stopAfter to match the right request.
    for (int during : {1, 2, 3, 20, 21, 36}) {
        line_.clearLog();
        requests = 0;
        stop = 0;
        stopAfter = during;
        lose = [](const Frame& frame) { return PointObject(frame) == 17; };
        const CycleRecord record = ReadCycle(MeterAddress, [this] { return stop == 0; });
        // Exactly during frames went out: the request that raised the stop was sent, answered and
        // nothing followed it.
        EXPECT_EQ(line_.frames().size(), size_t(during)) << during;
        EXPECT_FALSE(record.Finished()) << during;
    }
    // During the last request: the cycle is whole.
    line_.clearLog();
    requests = 0;
    stop = 0;
    // A stop during the 37th request comes after nothing is left to send, so the cycle still
    // finishes.
    stopAfter = 37;
    EXPECT_TRUE(ReadCycle(MeterAddress, [this] { return stop == 0; }).Finished());
}

}  // namespace
