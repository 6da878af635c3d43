// qvt-n2-poll's files over days, against n2-meter-sim: a truncation by logrotate's copytruncate,
// --append and a file whose header is not this run's, a file a day (any strftime name), SIGUSR1
// reopening both files by name, and a write that fails ending the run with status 2.
#include "tests/poll/PollerRun.h"
#include "tests/support/TraceReading.h"

#include <QDir>
#include <QElapsedTimer>

#include <csignal>

namespace {

const QByteArray TraceHeading = "# QVT_N2 line trace, started ";

// Until the file at path exists, at most ms.
bool Appears(const QString& path, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!QFile::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    return QFile::exists(path);
}

// Emptied under the running poller, as logrotate's copytruncate does: the next record starts the
// file again with its header, and the trace with its heading; never NUL bytes up to where the
// poller had got to.
TEST(Files, ACopyTruncateLeavesNoHoleInTheOutputOrTheTrace)
{
    Meter meter({"--no-noise"});
    const QString output = meter.file("records.csv");
    const QString trace = meter.file("line.trace");
    QProcess poller;
    StartPoller(poller, {"--port", meter.link(), "--address", "1", "--output", output, "--trace", trace});
    WaitForRecords(output, 2);
    ASSERT_TRUE(QFile::resize(output, 0));
    ASSERT_TRUE(QFile::resize(trace, 0));
    WaitForRecords(output, 2);
    ::kill(pid_t(poller.processId()), SIGTERM);
    const Outcome run = Finish(poller);
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();

    const QByteArray records = ReadFile(output);
    EXPECT_FALSE(records.contains('\0'));
    EXPECT_TRUE(records.startsWith("time,address,")) << records.left(40).toStdString();
    EXPECT_EQ(records.count("time,address,"), 1);
    for (const Record& r : CsvRecords(records))
        EXPECT_EQ(Field("starts", r), "17");
    const QByteArray lines = ReadFile(trace);
    EXPECT_FALSE(lines.contains('\0'));
    EXPECT_TRUE(lines.startsWith(TraceHeading)) << lines.left(40).toStdString();
    EXPECT_FALSE(ReadTrace(trace).empty());
}

// Without --append a file there is replaced, with it added to; a file whose first line is not
// this run's header (or not a JSON line, for JSON lines) is never added to.
TEST(Files, AppendKeepsTheFileAndAnotherHeaderIsRefused)
{
    Meter meter({"--no-noise"});
    const QString output = meter.file("records.csv");
    const QStringList once{"--port", meter.link(), "--address", "1", "--count", "1", "--output", output};
    for (const QStringList& options : {once, once, once + QStringList{"--append"}}) {
        const Outcome run = Poll(options);
        EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    }
    EXPECT_EQ(CsvRecords(ReadFile(output)).size(), 2u);
    EXPECT_EQ(ReadFile(output).count("time,address,"), 1);

    const QByteArray before = ReadFile(output);
    const QString trace = meter.file("line.trace");
    for (const QStringList& other : {QStringList{"--format", "jsonl"}, QStringList{"--survey"}}) {
        QStringList options = QStringList{"--port", meter.link(), "--output", output, "--append", "--trace", trace}
                              + other;
        if (!other.contains("--survey"))
            options += QStringList{"--address", "1", "--count", "1"};
        const Outcome run = Poll(options);
        EXPECT_EQ(run.exitCode, 2) << other.join(' ').toStdString();
        EXPECT_EQ(run.error, "qvt-n2-poll: cannot add to " + output
                                 + ": it does not begin as this run's records do (other columns or another format); "
                                   "give another file, or move that one away.\n");
        EXPECT_EQ(ReadFile(output), before);
        EXPECT_TRUE(ReadTrace(trace).empty()) << "a request was sent";
    }
}

// A name with strftime fields is expanded at each record: a new name opens a new file, with its
// header; a name that is there already (a restart on the same day) is added to, --append or not.
TEST(Files, ADatedNameOpensEachNewFileAndARestartAddsToIt)
{
    Meter meter({"--no-noise"});
    const QString pattern = meter.file("second-%S.csv");
    QProcess poller;
    StartPoller(poller, {"--port", meter.link(), "--address", "1", "--output", pattern});
    const QDir dir(meter.file(""));
    const QDeadlineTimer deadline(30000);
    while (dir.entryList({"second-*.csv"}).size() < 3 && !deadline.hasExpired())
        QThread::msleep(50);
    ::kill(pid_t(poller.processId()), SIGTERM);
    const Outcome run = Finish(poller);
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    const QStringList files = dir.entryList({"second-*.csv"});
    ASSERT_GE(files.size(), 3);
    size_t records = 0;
    for (const QString& name : files) {
        const QByteArray text = ReadFile(dir.filePath(name));
        EXPECT_TRUE(text.startsWith("time,address,")) << name.toStdString();
        records += CsvRecords(text).size();
    }
    EXPECT_EQ(int(records), MeterSummary(run.error, 1).at(0));

    const QString daily = meter.file("meter-%Y.csv");
    for (int restart = 0; restart < 2; ++restart) {
        const Outcome again = Poll({"--port", meter.link(), "--address", "1", "--count", "1", "--output", daily});
        EXPECT_EQ(again.exitCode, 0) << again.error.toStdString();
    }
    const QStringList yearly = dir.entryList({"meter-*.csv"});
    ASSERT_EQ(yearly.size(), 1);
    EXPECT_EQ(yearly[0], QStringLiteral("meter-%1.csv").arg(QDate::currentDate().year()));
    EXPECT_EQ(CsvRecords(ReadFile(dir.filePath(yearly[0]))).size(), 2u);
}

// logrotate's postrotate way: both files moved away, then SIGUSR1. The poller opens them again by
// name during its --interval wait, at once, and goes on into the new ones.
TEST(Files, SigUsr1OpensBothFilesAgainByNameAndTheRunGoesOn)
{
    Meter meter({"--no-noise"});
    const QString output = meter.file("records.csv");
    const QString trace = meter.file("line.trace");
    QProcess poller;
    StartPoller(poller, {"--port", meter.link(), "--address", "1", "--interval", "3", "--output", output, "--trace",
                         trace});
    WaitForRecords(output, 1);
    ASSERT_TRUE(QFile::rename(output, output + ".1"));
    ASSERT_TRUE(QFile::rename(trace, trace + ".1"));
    ::kill(pid_t(poller.processId()), SIGUSR1);
    EXPECT_TRUE(Appears(output, 1500)) << "not reopened during the wait";
    EXPECT_TRUE(Appears(trace, 1500)) << "not reopened during the wait";
    WaitForRecords(output, 1);
    ::kill(pid_t(poller.processId()), SIGTERM);
    const Outcome run = Finish(poller);
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();

    EXPECT_EQ(CsvRecords(ReadFile(output + ".1")).size(), 1u);
    EXPECT_EQ(CsvRecords(ReadFile(output)).size(), 1u);
    EXPECT_EQ(MeterSummary(run.error, 1).at(0), 2);
    for (const QString& part : {trace + ".1", trace}) {
        EXPECT_TRUE(ReadFile(part).startsWith(TraceHeading)) << part.toStdString();
        EXPECT_EQ(TraceRequests(ReadTrace(part)).size(), 37u) << part.toStdString();
    }
}

// A write that fails ends the run at once: one line with the file and the system's reason, the
// port closed, exit status 2. /dev/full is a disk that is always full; a folder removed shows
// when the files are opened again by name.
TEST(Files, AWriteThatFailsEndsTheRunWithStatus2)
{
    Meter meter({"--no-noise"});
    const QStringList poll{"--port", meter.link(), "--address", "1"};
    const std::pair<QStringList, QString> full[] = {
        {{"--output", "/dev/full"}, "qvt-n2-poll: cannot write to /dev/full: No space left on device\n"},
        {{"--trace", "/dev/full"}, "qvt-n2-poll: cannot write to the trace file /dev/full: No space left on device\n"},
        {{"--output", "/dev/full", "--format", "jsonl", "--count", "1"},
         "qvt-n2-poll: cannot write to /dev/full: No space left on device\n"},
    };
    for (const auto& [options, said] : full) {
        const Outcome run = Poll(poll + options);
        EXPECT_EQ(run.exitCode, 2) << options.join(' ').toStdString();
        EXPECT_TRUE(run.error.startsWith(said)) << run.error.toStdString();
        EXPECT_EQ(run.error.count("cannot write"), 1) << run.error.toStdString();
    }

    const QString folder = meter.file("gone");
    ASSERT_TRUE(QDir().mkdir(folder));
    QProcess poller;
    StartPoller(poller, poll + QStringList{"--output", folder + "/records.csv", "--trace", folder + "/line.trace"});
    WaitForRecords(folder + "/records.csv", 1);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ::kill(pid_t(poller.processId()), SIGUSR1);
    const Outcome run = Finish(poller);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.error.startsWith("qvt-n2-poll: cannot write " + folder + "/records.csv: No such file or directory\n"))
        << run.error.toStdString();
    EXPECT_EQ(run.error.count("cannot write"), 1) << run.error.toStdString();
}

}  // namespace
