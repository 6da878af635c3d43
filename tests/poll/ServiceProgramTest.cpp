// qvt-n2-poll as a systemd service of Type=notify sees it, with a notify socket of the test's own
// in place of systemd's: READY=1 with a status once it reads, the watchdog's heartbeat from the
// loop (waits included), none while the loop is held, STOPPING=1 at the end.
#include "tests/poll/PollerRun.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Notice {
    qint64 ms;   // when it arrived, on the test's clock
    QByteArray text;
};

// A Unix datagram socket in a folder of the test's own, named by NOTIFY_SOCKET for the poller.
class NotifySocket {
public:
    NotifySocket() : path_(dir_.filePath("notify"))
    {
        clock_.start();
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path_).constData(), sizeof address.sun_path);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~NotifySocket() { close(fd_); }

    QString environment() const { return "NOTIFY_SOCKET=" + path_; }
    const std::vector<Notice>& notices() const { return notices_; }
    qint64 now() const { return clock_.elapsed(); }

    // Reads what arrives until done says so or ms have passed; returns done's last word.
    bool ReadUntil(const std::function<bool()>& done, int ms = 20000)
    {
        const QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, int(std::min<qint64>(deadline.remainingTime(), 100))) != 1)
                continue;
            char text[4096];
            const ssize_t size = recv(fd_, text, sizeof text, 0);
            if (size > 0)
                notices_.push_back({now(), QByteArray(text, size)});
        }
        return true;
    }
    void ReadFor(int ms)
    {
        ReadUntil([] { return false; }, ms);
    }

    // The heartbeats' times, from ms on.
    std::vector<qint64> Heartbeats(qint64 from = 0) const
    {
        std::vector<qint64> times;
        for (const Notice& n : notices_) {
            if (n.ms >= from && n.text == "WATCHDOG=1")
                times.push_back(n.ms);
        }
        return times;
    }
    bool Said(const QByteArray& words) const
    {
        return std::any_of(notices_.begin(), notices_.end(), [&](const Notice& n) { return n.text.contains(words); });
    }

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
    QElapsedTimer clock_;
    std::vector<Notice> notices_;
};

qint64 LongestGap(const std::vector<qint64>& times)
{
    qint64 longest = 0;
    for (size_t i = 1; i < times.size(); ++i)
        longest = std::max(longest, times[i] - times[i - 1]);
    return longest;
}

// WATCHDOG_USEC 0.8 s: a heartbeat at least every 0.4 s, through the passes and the --interval
// waits alike. Held through the test's FIFO, the loop stops beating, as a stuck loop would, and
// systemd would restart it; let go, it beats again.
TEST(Service, ReadyThenHeartbeatsFromTheLoopThatStopWhileItIsHeld)
{
    Meter meter({"--no-noise"});
    const QString hold = meter.file("hold");
    ASSERT_EQ(mkfifo(QFile::encodeName(hold).constData(), 0600), 0);
    NotifySocket systemd;
    QProcess poller;
    StartPoller(poller, {"--port", meter.link(), "--address", "1", "--interval", "1.5"},
                {systemd.environment(), "WATCHDOG_USEC=800000", "QVT_N2_POLL_TEST_HOLD=" + hold});
    ASSERT_TRUE(systemd.ReadUntil([&] { return !systemd.notices().empty(); }));
    EXPECT_EQ(systemd.notices().front().text, "READY=1\nSTATUS=reading 1 meter on COM1 (" + meter.link().toUtf8() + ")");

    const qint64 beating = systemd.now();
    systemd.ReadFor(3500);
    const std::vector<qint64> beats = systemd.Heartbeats(beating);
    ASSERT_GE(beats.size(), 8u);
    EXPECT_LE(LongestGap(beats), 400);

    const int fifo = open(QFile::encodeName(hold).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "h", 1), 1);
    const qint64 held = systemd.now();
    systemd.ReadFor(2000);
    // The loop reaches the hold within one wait of a heartbeat's length, or one request.
    EXPECT_TRUE(systemd.Heartbeats(held + 400).empty()) << "heartbeats while the loop is held";
    ASSERT_EQ(write(fifo, "g", 1), 1);
    close(fifo);
    const qint64 released = systemd.now();
    EXPECT_TRUE(systemd.ReadUntil([&] { return !systemd.Heartbeats(released).empty(); }, 1000));

    ::kill(pid_t(poller.processId()), SIGTERM);
    const Outcome run = Finish(poller);
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    EXPECT_TRUE(systemd.ReadUntil([&] { return systemd.Said("STOPPING=1"); }, 2000));
}

// The watchdog is another process's (WATCHDOG_PID): no heartbeat, as sd_watchdog_enabled rules.
// The status follows the meters: one that goes offline is named in it.
TEST(Service, NoHeartbeatForAnotherProcessAndAStatusThatNamesAnOfflineMeter)
{
    Meter bus({"--meter", "1", "--meter", "5", "--silent-meter", "5"});
    NotifySocket systemd;
    const Outcome run = Poll({"--port", bus.link(), "--address", "1,5", "--count", "4", "--retry", "60"},
                             {systemd.environment(), "WATCHDOG_USEC=200000", "WATCHDOG_PID=1"});
    EXPECT_EQ(run.exitCode, 1) << run.error.toStdString();
    systemd.ReadUntil([&] { return systemd.Said("STOPPING=1"); }, 5000);
    ASSERT_FALSE(systemd.notices().empty());
    EXPECT_EQ(systemd.notices().front().text,
              "READY=1\nSTATUS=reading 2 meters on COM1 (" + bus.link().toUtf8() + ")");
    EXPECT_TRUE(systemd.Said("STATUS=reading 2 meters on COM1 (" + bus.link().toUtf8() + "); offline: 5"));
    EXPECT_TRUE(systemd.Said("STOPPING=1"));
    EXPECT_TRUE(systemd.Heartbeats().empty());
}

// A service started before its adapter is plugged in: ready at once with a status that says what
// it waits for, so that its start does not time out; the heartbeat goes on while it waits; it
// reads once the device is there. A stop during that wait ends it at once.
TEST(Service, WaitingForItsPortIsReadyAndKeepsBeating)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("meter");
    const QByteArray waiting = "READY=1\nSTATUS=waiting for its port: COM1 (" + link.toUtf8() + "): not found.";
    {
        NotifySocket systemd;
        QProcess poller;
        StartPoller(poller, {"--port", link, "--address", "1"}, {systemd.environment()});
        ASSERT_TRUE(systemd.ReadUntil([&] { return !systemd.notices().empty(); }));
        const qint64 stopped = systemd.now();
        ::kill(pid_t(poller.processId()), SIGTERM);
        const Outcome run = Finish(poller);
        EXPECT_LT(systemd.now() - stopped, 1000) << "the wait for the port did not end at the stop";
        EXPECT_EQ(run.exitCode, 1) << run.error.toStdString();
    }

    NotifySocket systemd;
    QProcess poller;
    StartPoller(poller, {"--port", link, "--address", "1", "--output", dir.filePath("records.csv")},
                {systemd.environment(), "WATCHDOG_USEC=800000"});
    ASSERT_TRUE(systemd.ReadUntil([&] { return !systemd.notices().empty(); }));
    EXPECT_TRUE(systemd.notices().front().text.startsWith(waiting)) << systemd.notices().front().text.toStdString();
    const qint64 waitingSince = systemd.now();
    systemd.ReadFor(2000);
    const std::vector<qint64> beats = systemd.Heartbeats(waitingSince);
    ASSERT_GE(beats.size(), 4u);
    EXPECT_LE(LongestGap(beats), 400);

    QProcess meter;
    meter.start(SIM_PROGRAM, {"--link", link, "--address", "1", "--no-noise"});
    ASSERT_TRUE(meter.waitForStarted());
    EXPECT_TRUE(systemd.ReadUntil([&] { return systemd.Said("STATUS=reading 1 meter on COM1 (" + link.toUtf8() + ")"); }));
    WaitForRecords(dir.filePath("records.csv"), 1);
    ::kill(pid_t(poller.processId()), SIGTERM);
    const Outcome run = Finish(poller);
    meter.terminate();
    meter.waitForFinished(5000);
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
}

}  // namespace
