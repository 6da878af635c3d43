// Another program holds the port: the link finds out before it touches the device and leaves
// that program's port exactly as it was, however often it tries again; a lock file is deleted
// only when its process has ended.
#include "port/PortList.h"
#include "port/PortState.h"
#include "protocol/Wn2.h"
#include "tests/support/StandInPorts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A pty nobody else uses: this test holds its master side.
class Pty {
public:
    Pty() : master_(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            path_ = QString::fromLocal8Bit(ptsname(master_));
    }
    ~Pty() { ::close(master_); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    QString path() const { return path_; }
    QString lockFile() const { return "/var/lock/LCK.." + path_.mid(5).replace('/', '_'); }

private:
    int master_;
    QString path_;
};

// Counts the opens of a device node from now on.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(inotify_add_watch(fd_, qPrintable(path), IN_OPEN), 0);
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    int opens()
    {
        alignas(inotify_event) char events[4096];
        ssize_t count = 0;
        while ((count = ::read(fd_, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < count; at += ssize_t(sizeof(inotify_event)) + reinterpret_cast<inotify_event*>(events + at)->len)
                ++opens_;
        }
        return opens_;
    }

private:
    int fd_;
    int opens_ = 0;
};

// The other program: tests/support/PortHolder.cpp.
class Holder {
public:
    Holder(const QString& device, const QStringList& options)
    {
        process_.start(QVT_PORT_HOLDER, QStringList{device} + options);
        process_.waitForReadyRead(10000);
        const QList<QByteArray> first = process_.readLine().split(' ');
        pid_ = first.size() > 1 && first[0] == "holding" ? first[1].toLongLong() : 0;
    }
    ~Holder() { finish(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    long long pid() const { return pid_; }
    // Ends it; what it saw of its port meanwhile.
    QString finish()
    {
        if (process_.state() == QProcess::NotRunning)
            return said_;
        process_.terminate();
        process_.waitForFinished(10000);
        said_ = QString::fromLocal8Bit(process_.readAll() + process_.readAllStandardError());
        return said_;
    }

private:
    QProcess process_;
    long long pid_ = 0;
    QString said_;
};

struct HolderCase {
    const char* name;
    QStringList options;
    const char* how;   // what panel 0's sentence says holds the port, %1 the process
};

void PrintTo(const HolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldPort : public ::testing::TestWithParam<HolderCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty_.path().isEmpty());
        previous_ = N2UseLine(nullptr);
    }
    void TearDown() override
    {
        N2ClosePort();
        N2UseLine(previous_);
    }

    Pty pty_;

private:
    SerialLine* previous_ = nullptr;
};

// The holder samples its speed, exclusive mode and lines every millisecond while the port
// listing looks at its port and the link tries to open it at start and again, once a second,
// with each request. Neither opens the device.
TEST_P(HeldPort, IsNeverTouchedAndNamesItsHolder)
{
    const HolderCase& c = GetParam();
    Holder holder(pty_.path(), c.options);
    ASSERT_GT(holder.pid(), 0) << holder.finish().toStdString();
    OpenWatch watch(pty_.path());
    const QString why = QStringLiteral("in use. %1; close that program or choose another port.")
                            .arg(QString::fromLatin1(c.how)
                                     .replace("%1", QStringLiteral("Process %1 (port_holder)").arg(holder.pid()))
                                     .replace("%2", pty_.lockFile()));

    StandInPorts listed;
    listed.ports = {{pty_.path(), "pseudo-terminal", QString(), false, 0, 0, QString()}};
    const QString listing = PortListText();
    EXPECT_TRUE(listing.contains("  may open     no: " + why + "\n")) << listing.toStdString();
    EXPECT_EQ(N2OpenPort(pty_.path(), 9600), -1);
    EXPECT_EQ(N2CurrentPortStatus().sentence.toStdString(), QStringLiteral("%1 (%1): %2").arg(pty_.path(), why).toStdString());
    QElapsedTimer retrying;
    retrying.start();
    uint8_t reply[6];
    while (retrying.elapsed() < 2200)
        EXPECT_EQ(N2Identify(1, reply), -1);

    EXPECT_EQ(watch.opens(), 0) << "the device was opened";
    const QString saw = holder.finish();
    EXPECT_TRUE(saw.contains("\nchanges 0\n")) << saw.toStdString();
    EXPECT_TRUE(saw.contains(c.options.contains("--lock-file") ? "lock-file present" : "lock-file none"))
        << saw.toStdString();
    EXPECT_EQ(N2OpenPort(pty_.path(), 9600), 1) << "the port is free once the holder has ended";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldPort,
    ::testing::Values(HolderCase{"FlockOnly", {"--flock"}, "%1 holds a lock on it"},
                      HolderCase{"FlockAndExclusiveMode", {"--flock", "--exclusive"}, "%1 holds a lock on it"},
                      HolderCase{"UucpLockFile", {"--lock-file"}, "%1 holds its lock file %2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A pid no process can have.
long long DeadPid()
{
    QFile pidMax("/proc/sys/kernel/pid_max");
    return pidMax.open(QIODevice::ReadOnly) ? pidMax.readAll().trimmed().toLongLong() : 4194304;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// The link's own lock file is the standard one; one whose process has ended is replaced, and
// the close removes exactly the link's own.
TEST_F(HeldPort, LockFileOfAnEndedProgramIsReplacedAndOursGoesAtClose)
{
    QFile stale(pty_.lockFile());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(DeadPid()).rightJustified(10, ' ') + '\n');
    stale.close();

    EXPECT_EQ(N2OpenPort(pty_.path(), 9600), 1);
    EXPECT_EQ(Contents(pty_.lockFile()), QByteArray::number(QCoreApplication::applicationPid()).rightJustified(10, ' ') + '\n');
    EXPECT_EQ(N2ClosePort(), 1);
    EXPECT_FALSE(QFile::exists(pty_.lockFile()));

    // A lock file another program wrote while the link held the port is not the link's to remove.
    EXPECT_EQ(N2OpenPort(pty_.path(), 9600), 1);
    ASSERT_TRUE(QFile::remove(pty_.lockFile()));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("      4321\n");
    stale.close();
    EXPECT_EQ(N2ClosePort(), 1);
    EXPECT_EQ(Contents(pty_.lockFile()), "      4321\n");
    QFile::remove(pty_.lockFile());
}

}  // namespace
