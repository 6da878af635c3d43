#include "port/TtyLine.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::optional<speed_t> Speed(int baudRate)
{
    static const std::pair<int, speed_t> Speeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},
                                                     {9600, B9600},   {19200, B19200}, {38400, B38400},
                                                     {57600, B57600}, {115200, B115200}};
    for (const auto& [rate, speed] : Speeds) {
        if (rate == baudRate)
            return speed;
    }
    return std::nullopt;
}

tcflag_t CharacterSize(uint8_t byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// Parity and stop-bit codes arrive as the Windows codes the callers pass (0 = none / one);
// one and a half stop bits do not exist here and become two.
termios RawSettings(termios settings, speed_t speed, uint8_t byteSize, uint8_t stopBits, uint8_t parity)
{
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXOFF | IXANY | INPCK);
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD | CharacterSize(byteSize) | (stopBits != 0 ? CSTOPB : 0);
    static const tcflag_t Parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};
    if (parity < std::size(Parities) && parity != 0) {
        settings.c_cflag |= Parities[parity];
        settings.c_iflag |= INPCK;
    }
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return settings;
}

// Cuts a drain short at the send's deadline: a timer of this thread sends it a signal whose
// handler does nothing and is installed without SA_RESTART, so the drain returns EINTR; after
// the deadline it keeps ringing every 10 ms until the drain has noticed. The timer goes before
// the handler, so no signal outlives the alarm.
class DrainAlarm {
public:
    explicit DrainAlarm(long long deadlineMs) : signal_(SIGRTMIN + 4)
    {
        struct sigaction action {};
        action.sa_handler = +[](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(signal_, &action, &previousAction_);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_);
        pthread_sigmask(SIG_UNBLOCK, &only, &previousMask_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signal_;
        event._sigev_un._tid = ::gettid();   // sigev_notify_thread_id, which this glibc does not name
        armed_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        if (!armed_)
            return;
        itimerspec when{};
        when.it_value = {static_cast<time_t>(deadlineMs / 1000), static_cast<long>(deadlineMs % 1000) * 1000000};
        when.it_interval = {0, 10 * 1000000};
        timer_settime(timer_, TIMER_ABSTIME, &when, nullptr);
    }
    ~DrainAlarm()
    {
        if (armed_)
            timer_delete(timer_);
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        sigaction(signal_, &previousAction_, nullptr);
    }
    DrainAlarm(const DrainAlarm&) = delete;
    DrainAlarm& operator=(const DrainAlarm&) = delete;

private:
    int signal_;
    struct sigaction previousAction_ {};
    sigset_t previousMask_{};
    timer_t timer_{};
    bool armed_ = false;
};

}  // namespace

SerialLine* NewSystemSerialLine()
{
    return new TtyLine;
}

TtyLine::~TtyLine()
{
    close();
}

OpenResult TtyLine::open(const QString& devicePath, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity)
{
    // A new open replaces the port; keeping the old device open would leak it and hold its lock.
    close();
    // Every spelling of one device (a by-id link, its target) meets the same locks.
    const QString realPath = RealDevicePath(devicePath);
    const OpenResult mayOpen = MayOpen(realPath.isEmpty() ? devicePath : realPath);
    if (!mayOpen.ok())
        return mayOpen;
    // The kernel raises RTS and DTR here, on every open of a tty whose speed is not B0.
    fd_ = ::open(QFile::encodeName(realPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return OpenFailed(errno, realPath);
    // The tty's exclusive mode does not stop root; a lock on the descriptor stops everyone.
    // Refused: the other holder's device is left exactly as it was, not one ioctl.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd_);
        fd_ = -1;
        return HeldByFlock(realPath);
    }
    const OpenResult result = takeOver(realPath, baudRate, byteSize, stopBits, parity);
    if (!result.ok()) {
        ::close(fd_);
        fd_ = -1;
    }
    return result;
}

OpenResult TtyLine::takeOver(const QString& realPath, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity)
{
    if (::tcgetattr(fd_, &found_) != 0)
        return OpenFailed(errno, realPath);
    // Root opens a port another program holds in exclusive mode; that program keeps it.
    int exclusive = 0;
    if (::ioctl(fd_, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        OpenResult inUse;
        inUse.failure = OpenFailure::InUse;
        return inUse;
    }
    const std::optional<speed_t> speed = Speed(baudRate);
    if (!speed)
        return SystemError(EINVAL);
    (void)::ioctl(fd_, TIOCEXCL);
    // An RS-485 converter switched by RTS drives the bus while RTS is up: down before anything
    // else. A pseudo-terminal refuses the modem lines; that is ignored.
    int lines = TIOCM_RTS | TIOCM_DTR;
    (void)::ioctl(fd_, TIOCMBIC, &lines);
    const termios settings = RawSettings(found_, *speed, byteSize, stopBits, parity);
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
        const int error = errno;
        (void)::ioctl(fd_, TIOCNXCL);
        return SystemError(error);
    }
    requestLowLatency();
    lockFile_ = WriteOwnLockFile(realPath);
    countsAtPurge_.reset();
    sendTimedOut_ = false;
    return {};
}

// A USB adapter's driver turns the flag into a 1 ms latency timer; drivers that refuse it
// (and pseudo-terminals) are left as they are.
void TtyLine::requestLowLatency()
{
    serial_struct serial{};
    lowLatencySet_ = false;
    if (::ioctl(fd_, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    lowLatencySet_ = ::ioctl(fd_, TIOCSSERIAL, &serial) == 0;
}

bool TtyLine::close()
{
    if (fd_ < 0)
        return false;
    // What the port was before the open comes back; on a device that went away each call
    // fails harmlessly.
    serial_struct serial{};
    if (lowLatencySet_ && ::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        (void)::ioctl(fd_, TIOCSSERIAL, &serial);
    }
    (void)::tcsetattr(fd_, TCSANOW, &found_);
    (void)::ioctl(fd_, TIOCNXCL);
    // Nothing left to send may hold the close for the driver's closing wait (30 s): a stuck
    // adapter would.
    (void)::tcflush(fd_, TCOFLUSH);
    RemoveOwnLockFile(lockFile_);
    lockFile_.clear();
    ::close(fd_);
    fd_ = -1;
    lowLatencySet_ = false;
    return true;
}

bool TtyLine::isOpen() const
{
    return fd_ >= 0;
}

void TtyLine::setRts(bool raised)
{
    int rts = TIOCM_RTS;
    if (fd_ >= 0)
        (void)::ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &rts);
}

void TtyLine::purgeOutput()
{
    if (fd_ >= 0)
        (void)::tcflush(fd_, TCOFLUSH);
}

void TtyLine::purgeInput()
{
    if (fd_ < 0)
        return;
    (void)::tcflush(fd_, TCIFLUSH);
    countsAtPurge_ = ReadLineErrorCounts(fd_);
}

bool TtyLine::write(const uint8_t* bytes, int length, int timeoutMs)
{
    if (fd_ < 0)
        return false;
    const long long deadlineMs = clockMs() + timeoutMs;
    Sent sent = writeAll(bytes, length, deadlineMs);
    if (sent == Sent::Done)
        sent = drainUntil(deadlineMs);
    sendTimedOut_ = sent == Sent::TimedOut;
    return sent == Sent::Done;
}

TtyLine::Sent TtyLine::writeAll(const uint8_t* bytes, int length, long long deadlineMs)
{
    int written = 0;
    while (written < length) {
        const ssize_t count = ::write(fd_, bytes + written, size_t(length - written));
        if (count > 0) {
            written += int(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return Sent::Failed;
        const long long left = deadlineMs - clockMs();
        if (left <= 0)
            return Sent::TimedOut;
        pollfd room{fd_, POLLOUT, 0};
        if (::poll(&room, 1, int(left)) > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return Sent::Failed;
    }
    return Sent::Done;
}

// The driver has the bytes; RTS may only drop once the last one has left the UART, and a
// drain that never ends (an adapter that stopped sending) must not hold the program.
TtyLine::Sent TtyLine::drainUntil(long long deadlineMs)
{
    if (clockMs() >= deadlineMs)
        return Sent::TimedOut;
    const DrainAlarm alarm(deadlineMs);
    while (drain_(fd_) != 0) {
        if (errno != EINTR)
            return Sent::Failed;
        if (clockMs() >= deadlineMs)
            return Sent::TimedOut;
    }
    return Sent::Done;
}

int TtyLine::read(uint8_t* buffer, int maxLength, int intervalMs, int totalMs)
{
    if (fd_ < 0) {
        QThread::msleep(static_cast<unsigned long>(std::max(totalMs, 0)));
        return -1;
    }
    const long long start = clockMs();
    long long lastByte = start;
    int count = 0;
    while (count < maxLength) {
        const ssize_t got = ::read(fd_, buffer + count, size_t(maxLength - count));
        if (got > 0) {
            count += int(got);
            lastByte = clockMs();
            continue;
        }
        // Nothing there now reads as 0 (VMIN and VTIME are 0); a hang-up shows in the poll.
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        long long budget = totalMs - (clockMs() - start);
        if (count > 0)
            budget = std::min(budget, intervalMs - (clockMs() - lastByte));
        if (budget <= 0)
            break;
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, int(budget)) > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return -1;
    }
    return count;
}

LineFault TtyLine::fault()
{
    if (fd_ < 0)
        return LineFault::None;
    if (DeviceGone(fd_))
        return LineFault::HungUp;
    if (sendTimedOut_)
        return LineFault::SendTimedOut;
    const std::optional<LineErrorCounts> counts = ReadLineErrorCounts(fd_);
    if (countsAtPurge_ && counts && *counts != *countsAtPurge_)
        return LineFault::LineError;
    return LineFault::None;
}

void TtyLine::clearError()
{
    sendTimedOut_ = false;
}

int TtyLine::descriptor() const
{
    return fd_;
}

void TtyLine::setDrain(Drain drain)
{
    drain_ = std::move(drain);
}
