#pragma once
// Running qvt-n2-poll as a technician does, against n2-meter-sim on a pseudo-terminal, and
// reading back what it wrote: its records, its summary on standard error.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <vector>

struct Outcome {
    int exitCode = -1;
    QByteArray output;
    QString error;
};

// A simulated meter (or bus) on a pty for one test, reached through a link in a folder of its
// own; with control, it takes commands on a FIFO there.
class Meter {
public:
    explicit Meter(const QStringList& options, bool control = false)
    {
        link_ = dir_.filePath("meter");
        QStringList arguments{"--link", link_};
        if (control)
            arguments << "--control" << file("control");
        process_.start(SIM_PROGRAM, arguments + options);
        EXPECT_TRUE(process_.waitForStarted());
        EXPECT_TRUE(nextLine().size() > 0) << "the simulated meter did not start";
    }
    ~Meter()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    QString link() const { return link_; }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // A command through the control FIFO; returns once the simulator says it applied it.
    void command(const QByteArray& line)
    {
        QFile fifo(file("control"));
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly));
        fifo.write(line + '\n');
        fifo.close();
        EXPECT_EQ(nextLine(), line);
    }

private:
    QByteArray nextLine()
    {
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        return process_.readLine().trimmed();
    }

    QTemporaryDir dir_;
    QString link_;
    QProcess process_;
};

// The name of a stop signal, for the names of parameterised tests.
inline const char* StopSignalName(int signalNumber)
{
    return signalNumber == SIGINT ? "Interrupt" : signalNumber == SIGTERM ? "Terminate" : "HangUp";
}

inline void StartPoller(QProcess& poller, const QStringList& options, const QStringList& environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    poller.setProcessEnvironment(env);
    poller.start(POLL_PROGRAM, options);
    ASSERT_TRUE(poller.waitForStarted());
}

inline Outcome Finish(QProcess& poller, int timeoutMs = 60000)
{
    EXPECT_TRUE(poller.waitForFinished(timeoutMs));
    EXPECT_EQ(poller.exitStatus(), QProcess::NormalExit);
    return {poller.exitCode(), poller.readAllStandardOutput(), QString::fromLocal8Bit(poller.readAllStandardError())};
}

inline Outcome Poll(const QStringList& options, const QStringList& environment = {})
{
    QProcess poller;
    StartPoller(poller, options, environment);
    return Finish(poller);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

using Record = std::map<QString, QString>;

// CSV rows by column, after checking that every line is whole: CRLF, one field per column.
inline std::vector<Record> CsvRecords(const QByteArray& text, qsizetype columnCount = 46)
{
    EXPECT_TRUE(text.endsWith("\r\n"));
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    EXPECT_FALSE(lines.isEmpty());
    if (lines.isEmpty())
        return {};
    const QStringList columns = QString::fromUtf8(lines.takeFirst().chopped(1)).split(',');
    EXPECT_EQ(columns.size(), columnCount);
    std::vector<Record> records;
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(line.endsWith('\r'));
        const QStringList fields = QString::fromUtf8(line.chopped(1)).split(',');
        EXPECT_EQ(fields.size(), columns.size()) << line.toStdString();
        Record record;
        for (int i = 0; i < std::min(fields.size(), columns.size()); ++i)
            record[columns[i]] = fields[i];
        records.push_back(record);
    }
    return records;
}

inline QString Field(const char* column, const Record& record)
{
    const auto found = record.find(QString::fromLatin1(column));
    return found == record.end() ? QStringLiteral("(no column)") : found->second;
}

// One meter's line of the summary, "address 7: cycles: 3 (2 whole, 1 failed), failed requests:
// 1, offline: 0.0 s": cycles, whole, failed, failed requests; empty when there is no such line.
inline std::vector<int> MeterSummary(const QString& error, int address)
{
    const QRegularExpression line(QStringLiteral("^qvt-n2-poll: address %1: cycles: (\\d+) \\((\\d+) whole, (\\d+) "
                                                 "failed\\), failed requests: (\\d+), offline: \\d+\\.\\d s$")
                                      .arg(address),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(error);
    EXPECT_TRUE(m.hasMatch()) << error.toStdString();
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
}

// The run's line of the summary: "passes: 6 (1 late), elapsed: 3.2 s" gives {6, 1}; without
// --interval there is no late count, -1.
inline std::vector<int> PassSummary(const QString& error)
{
    static const QRegularExpression line(
        QStringLiteral("^qvt-n2-poll: passes: (\\d+)(?: \\((\\d+) late\\))?, elapsed: \\d+\\.\\d s$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(error);
    EXPECT_TRUE(m.hasMatch()) << error.toStdString();
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).isEmpty() ? -1 : m.captured(2).toInt()};
}

// Until the file holds the header and this many records (it may not exist yet).
inline void WaitForRecords(const QString& path, int records)
{
    const QDeadlineTimer deadline(20000);
    QFile file(path);
    while (!deadline.hasExpired()) {
        if (file.open(QIODevice::ReadOnly) && file.readAll().count('\n') >= records + 1)
            return;
        file.close();
        QThread::msleep(20);
    }
    ADD_FAILURE() << "no " << records << " records in " << path.toStdString();
}

// The whole records in the file so far; none while it does not exist.
inline std::vector<Record> RecordsSoFar(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.readAll();
    const qsizetype end = text.lastIndexOf("\r\n");
    if (end < 0 || text.count('\n') < 2)
        return {};
    text.truncate(end + 2);
    return CsvRecords(text);
}

// Until the records in the file satisfy done (at most 30 s); the records then.
template <typename Done>
std::vector<Record> WaitForRecordsUntil(const QString& path, Done done)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const std::vector<Record> records = RecordsSoFar(path);
        if (done(records))
            return records;
        QThread::msleep(20);
    }
    ADD_FAILURE() << "the records in " << path.toStdString() << " never got there";
    return RecordsSoFar(path);
}
