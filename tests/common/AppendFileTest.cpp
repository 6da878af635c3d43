// The file a long run appends to: no hole after another program truncates it, replaced or kept,
// the heading where a file needs one, a file that begins otherwise refused, reopened by name
// after a rotation, failures named with the system's reason, dated names.
#include "codecs/AppendFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

QByteArray Content(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void Put(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

AppendFile::Plan CsvPlan(const QString& path, bool keep = false)
{
    AppendFile::Plan plan;
    plan.name = path;
    plan.keep = keep;
    plan.heading = AppendFile::Heading::EmptyFile;
    plan.headingText = [] { return QByteArray("a,b\r\n"); };
    plan.mustBeginWith = "a,b\r\n";
    return plan;
}

void Write(AppendFile& file, const QByteArray& bytes)
{
    QString problem;
    EXPECT_TRUE(file.Write(bytes, problem)) << problem.toStdString();
}

// logrotate's copytruncate empties the file under the writer: the next line starts the file
// again with its header, where a writer at its own offset would leave NUL bytes before it.
TEST(AppendFile, ATruncationByAnotherProgramLeavesNoHoleAndTheHeaderComesBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.csv");
    AppendFile file;
    QString problem;
    ASSERT_TRUE(file.Open(CsvPlan(path), problem)) << problem.toStdString();
    Write(file, "1,2\r\n");
    Write(file, "3,4\r\n");
    ASSERT_TRUE(QFile::resize(path, 0));
    Write(file, "5,6\r\n");
    EXPECT_EQ(Content(path), "a,b\r\n5,6\r\n");
}

TEST(AppendFile, AFileThereIsReplacedOrKeptAndOneThatBeginsOtherwiseIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("records.csv");
    struct Case {
        const char* before;
        bool keep;
        bool opens;
        const char* after;
    };
    const Case cases[] = {
        {"a,b\r\n1,2\r\n", false, true, "a,b\r\n5,6\r\n"},
        {"a,b\r\n1,2\r\n", true, true, "a,b\r\n1,2\r\n5,6\r\n"},
        {"", true, true, "a,b\r\n5,6\r\n"},
        {"a,c\r\n1,2\r\n", true, false, "a,c\r\n1,2\r\n"},
        {"{\"a\":1}\n", true, false, "{\"a\":1}\n"},
        {"a,c\r\n1,2\r\n", false, true, "a,b\r\n5,6\r\n"},
    };
    for (const Case& c : cases) {
        const std::string shown = std::string(c.before) + (c.keep ? " kept" : " replaced");
        Put(path, c.before);
        AppendFile file;
        QString problem;
        ASSERT_EQ(file.Open(CsvPlan(path, c.keep), problem), c.opens) << shown;
        if (c.opens)
            Write(file, "5,6\r\n");
        else
            EXPECT_EQ(problem, "cannot add to " + path + ": it does not begin as this run's records do (other columns "
                                                        "or another format); give another file, or move that one away.")
                << shown;
        file.Close(problem);
        EXPECT_EQ(Content(path), c.after) << shown;
    }
}

// A trace's heading goes ahead of each run's lines; a rotation (the file moved away, then a
// reopen by name) starts a new file with it; a reopen with no rotation adds nothing.
TEST(AppendFile, AHeadingForEachRunAndAfterEachRotation)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("line.trace");
    Put(path, "# run 1\nline 1\n");
    AppendFile::Plan plan;
    plan.name = path;
    plan.keep = true;
    plan.heading = AppendFile::Heading::EachRun;
    plan.headingText = [] { return QByteArray("# run 2\n"); };
    AppendFile file;
    QString problem;
    ASSERT_TRUE(file.Open(plan, problem));
    Write(file, "line 2\n");
    ASSERT_TRUE(file.Reopen(problem));
    Write(file, "line 3\n");
    EXPECT_EQ(Content(path), "# run 1\nline 1\n# run 2\nline 2\nline 3\n");

    ASSERT_TRUE(QFile::rename(path, path + ".1"));
    Write(file, "line 4\n");   // still the old file, until the reopen
    ASSERT_TRUE(file.Reopen(problem)) << problem.toStdString();
    Write(file, "line 5\n");
    EXPECT_EQ(Content(path + ".1"), "# run 1\nline 1\n# run 2\nline 2\nline 3\nline 4\n");
    EXPECT_EQ(Content(path), "# run 2\nline 5\n");
}

// Each failure is one sentence with the file and the system's reason.
TEST(AppendFile, FailuresNameTheFileAndTheReason)
{
    AppendFile full;
    QString problem;
    AppendFile::Plan plan = CsvPlan("/dev/full");
    plan.label = QStringLiteral("the trace file ");
    ASSERT_TRUE(full.Open(plan, problem)) << problem.toStdString();
    EXPECT_FALSE(full.Write("1,2\r\n", problem));
    EXPECT_EQ(problem, "cannot write to the trace file /dev/full: No space left on device");

    QTemporaryDir dir;
    const QString folder = dir.filePath("gone");
    ASSERT_TRUE(QDir().mkdir(folder));
    AppendFile file;
    ASSERT_TRUE(file.Open(CsvPlan(folder + "/records.csv"), problem));
    Write(file, "1,2\r\n");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(file.Reopen(problem));
    EXPECT_EQ(problem, "cannot write " + folder + "/records.csv: No such file or directory");

    AppendFile nowhere;
    EXPECT_FALSE(nowhere.Open(CsvPlan(folder + "/records.csv"), problem));
    EXPECT_EQ(problem, "cannot write " + folder + "/records.csv: No such file or directory");
}

// The local time of the name's fields; TZ set for the test and put back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        const char* previous = std::getenv("TZ");
        had_ = previous != nullptr;
        previous_ = had_ ? previous : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (had_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    std::string previous_;
};

TEST(AppendFile, ADatedNameIsTheLocalDate)
{
    TimeZone saoPaulo("America/Sao_Paulo");
    const std::time_t newYear = 1798761600;   // 2027-01-01T00:00:00Z, still 2026 in Sao Paulo
    EXPECT_EQ(ExpandDatedName("meter-%Y-%m-%d.csv", newYear), "meter-2026-12-31.csv");
    EXPECT_EQ(ExpandDatedName("/var/lib/x/%Y/%m/%d-%H.trace", newYear), "/var/lib/x/2026/12/31-21.trace");
    EXPECT_EQ(ExpandDatedName("100%%-%d.csv", newYear), "100%-31.csv");
    EXPECT_TRUE(IsDatedName("100%%.csv"));
    EXPECT_FALSE(IsDatedName("meter.csv"));
}

}  // namespace
