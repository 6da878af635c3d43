#include "port/PortState.h"

#include "port/DeviceWatch.h"
#include "port/PortMap.h"
#include "port/TtyDevice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace {

constexpr long long ReopenPeriodMs = 1000;
const QString LostReason = QStringLiteral("lost");

// The port the last open by name asked for; requests open it again while it is wanted.
struct WantedPort {
    bool wanted = false;
    SerialLine* line = nullptr;
    QString portName;
    QString devicePath;   // the device the name means now: the one last tried
    QString mapped;       // what the mapping said when it was last asked
    QString ownDevice;    // what the port waits for once it answered: its adapter's by-id name, if it has one
    QString openedReal;   // the real path of the device last opened
    PortSettings settings;
    long long lastTryMs = 0;
    OpenFailure lastFailure = OpenFailure::None;
    bool answered = false;         // a reply arrived since the open by name
    bool devicesChanged = false;   // devices came or went since the mapping was last asked
};

WantedPort Wanted;
N2PortStatus Status;
std::function<void(const N2PortStatus&)> Watcher;
DeviceWatch Devices;

// With an event loop (the window), the idle line, the devices and a retry that falls due are
// heard between requests; parented to the application, so they go with it.
QPointer<QSocketNotifier> LineNotifier;
QPointer<QSocketNotifier> DevicesNotifier;
QPointer<QTimer> RetryTimer;

QString Process(const OpenResult& result)
{
    return result.holderName.isEmpty() ? QStringLiteral("Process %1").arg(result.holder)
                                       : QStringLiteral("Process %1 (%2)").arg(result.holder).arg(result.holderName);
}

QString InUseAdvice(const OpenResult& result)
{
    const QString what = QStringLiteral("; close that program or choose another port.");
    if (result.holder > 0 && !result.lockFile.isEmpty())
        return Process(result) + QStringLiteral(" holds its lock file ") + result.lockFile + what;
    if (result.holder > 0)
        return Process(result) + QStringLiteral(" holds a lock on it") + what;
    if (!result.lockFile.isEmpty())
        return QStringLiteral("The lock file %1 names no process; close the program that uses the port, or remove that "
                              "file.")
            .arg(result.lockFile);
    return QStringLiteral("Another program has it open") + what;
}

QString NoPermissionAdvice(const OpenResult& result)
{
    if (!result.group.isEmpty() || result.permissions.isEmpty())
        return QStringLiteral("Add your user to the %1 group and log in again.")
            .arg(result.group.isEmpty() ? QStringLiteral("dialout") : result.group);
    return QStringLiteral("The device is %1, and no group may use it; ask whoever looks after this computer.")
        .arg(result.permissions);
}

N2PortStatus Closed(const QString& reason, const QString& advice)
{
    N2PortStatus status;
    status.portName = Wanted.portName;
    status.devicePath = Wanted.devicePath;
    status.reason = reason;
    status.sentence = QStringLiteral("%1 (%2): %3. %4").arg(Wanted.portName, Wanted.devicePath, reason, advice);
    return status;
}

// wasDevice: the device the name meant before this open, when it changed.
N2PortStatus StatusOf(const OpenResult& result, const QString& wasDevice)
{
    if (!result.ok())
        return Closed(N2OpenReason(result), N2OpenAdvice(result));
    N2PortStatus status;
    status.open = true;
    status.portName = Wanted.portName;
    status.devicePath = Wanted.devicePath;
    if (!wasDevice.isEmpty())
        status.sentence = QStringLiteral("%1 is now %2; it was %3.").arg(Wanted.portName, Wanted.devicePath, wasDevice);
    return status;
}

bool SameStatus(const N2PortStatus& a, const N2PortStatus& b)
{
    return a.open == b.open && a.reason == b.reason && a.sentence == b.sentence;
}

void Tell()
{
    if (Watcher)
        Watcher(Status);
}

bool EventLoopHere()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

QSocketNotifier* NewNotifier(int fd, void (*onActivity)())
{
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, onActivity);
    return notifier;
}

// The notifier may be the one whose signal runs now: it goes once that has returned.
void DropNotifier(QPointer<QSocketNotifier>& notifier)
{
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier = nullptr;
}

void Lose(SerialLine& line);
void Reconsider(SerialLine& line);

// Between requests nothing is a reply: what arrives is dropped, and a hang-up closes the port
// at once, so the descriptor and the lock go with the device.
void OnLineActivity()
{
    SerialLine* line = Wanted.line;
    if (!line || !line->isOpen())
        return;
    uint8_t dropped[256];
    while (line->read(dropped, sizeof dropped, 0, 0) > 0) {
    }
    if (line->fault() == LineFault::HungUp)
        Lose(*line);
}

void OnDevicesActivity()
{
    if (Devices.takeEvents() && Wanted.line) {
        Wanted.devicesChanged = true;
        Reconsider(*Wanted.line);
    }
}

void FollowLine(const SerialLine& line)
{
    DropNotifier(LineNotifier);
    if (EventLoopHere() && line.isOpen() && line.descriptor() >= 0)
        LineNotifier = NewNotifier(line.descriptor(), OnLineActivity);
}

void RetryIn(long long ms)
{
    // Without an event loop the next request tries.
    if (!EventLoopHere())
        return;
    if (!RetryTimer) {
        RetryTimer = new QTimer(QCoreApplication::instance());
        RetryTimer->setSingleShot(true);
        QObject::connect(RetryTimer, &QTimer::timeout, RetryTimer, [] {
            if (Wanted.line)
                Reconsider(*Wanted.line);
        });
    }
    RetryTimer->start(static_cast<int>(ms));
}

// Where devices appear: the built-in ports' folder, the by-id folder and the wanted device's.
void WatchDevices()
{
    DropNotifier(DevicesNotifier);
    const PortSources& sources = N2PortSources();
    QStringList folders{QFileInfo(sources.builtinPrefix).absolutePath(), sources.byIdFolder};
    if (!Wanted.devicePath.isEmpty())
        folders.append(QFileInfo(Wanted.devicePath).absolutePath());
    Devices.start(folders);
    if (EventLoopHere() && Devices.descriptor() >= 0)
        DevicesNotifier = NewNotifier(Devices.descriptor(), OnDevicesActivity);
}

void StopWatching()
{
    DropNotifier(LineNotifier);
    DropNotifier(DevicesNotifier);
    Devices.stop();
    if (RetryTimer)
        RetryTimer->stop();
}

// What a port that answered waits for after a loss: its adapter's by-id name where that name
// carries the adapter's serial number (identical adapters without one share a name), so that
// it is found under another kernel name too; else the path it was opened by.
QString OwnDevice(const QString& path)
{
    if (path.startsWith(N2PortSources().byIdFolder + QLatin1Char('/')))
        return path;
    const QString realPath = RealDevicePath(path);
    const QString stableName = N2StableName(realPath);
    return !stableName.isEmpty() && N2HasSerialNumber(realPath) ? stableName : path;
}

// The mapping is asked again only when the device was not found or went away before it
// answered; a port that answered waits for its own device and never falls back to another.
QString DeviceToTry()
{
    if (Wanted.answered)
        return Wanted.ownDevice;
    if (Wanted.lastFailure != OpenFailure::NotFound && Status.reason != LostReason)
        return Wanted.devicePath;
    const QString mapped = N2DevicePath(Wanted.portName);
    // A device path given for the name follows its adapter to another kernel name.
    if (mapped == Wanted.mapped && !Wanted.ownDevice.isEmpty())
        return Wanted.ownDevice;
    Wanted.mapped = mapped;
    return mapped;
}

OpenResult TryOpen(SerialLine& line, const QString& path)
{
    DropNotifier(LineNotifier);
    Wanted.lastTryMs = line.clockMs();
    Wanted.devicePath = path;
    const PortSettings& s = Wanted.settings;
    const OpenResult result = line.open(path, s.baudRate, s.byteSize, s.stopBits, s.parity);
    Wanted.lastFailure = result.failure;
    if (result.ok()) {
        // Opening a tty raises RTS on Linux; the converter must not drive the bus before a send.
        line.setRts(false);
        Wanted.ownDevice = OwnDevice(path);
        Wanted.openedReal = RealDevicePath(path);
        FollowLine(line);
    }
    return result;
}

// A try after the open by name tells only what is news. The device behind the name changed
// when another path led to another device (not to the same one under its by-id name).
void Retry(SerialLine& line, const QString& path)
{
    const QString was = Wanted.devicePath;
    const QString wasReal = Wanted.openedReal;
    const OpenResult result = TryOpen(line, path);
    // A lost device that is still missing stays lost; one that is back but refused says why.
    if (Status.reason == LostReason && result.failure == OpenFailure::NotFound)
        return;
    const bool moved = was != path && (wasReal.isEmpty() || wasReal != Wanted.openedReal);
    const N2PortStatus now = StatusOf(result, moved ? was : QString());
    if (SameStatus(now, Status))
        return;
    Status = now;
    Tell();
}

// An open port on which nothing has answered moves to the device the mapping names now
// (an adapter plugged in after the start becomes COM1 in place of a silent ttyS0).
bool MappingMovedAway()
{
    Wanted.mapped = N2DevicePath(Wanted.portName);
    const QString realPath = RealDevicePath(Wanted.mapped);
    return !realPath.isEmpty() && realPath != RealDevicePath(Wanted.devicePath);
}

void Reconsider(SerialLine& line)
{
    if (!Wanted.wanted)
        return;
    const long long waitMs = Wanted.lastTryMs + ReopenPeriodMs - line.clockMs();
    if (line.isOpen()) {
        if (!Wanted.devicesChanged)
            return;
        if (Wanted.answered || !MappingMovedAway()) {
            Wanted.devicesChanged = false;
            return;
        }
    }
    if (waitMs > 0) {
        if (Wanted.devicesChanged)
            RetryIn(waitMs);
        return;
    }
    Wanted.devicesChanged = false;
    Retry(line, line.isOpen() ? Wanted.mapped : DeviceToTry());
}

void Lose(SerialLine& line)
{
    DropNotifier(LineNotifier);
    line.close();
    // The loss counts as a try: a device on its way out is not opened again at once.
    Wanted.lastTryMs = line.clockMs();
    Status = Closed(LostReason, QStringLiteral("The device went away; the port opens again by itself when it is back."));
    Tell();
}

}  // namespace

const N2PortStatus& N2CurrentPortStatus()
{
    return Status;
}

void N2WatchPort(std::function<void(const N2PortStatus&)> watcher)
{
    Watcher = std::move(watcher);
}

QString N2OpenReason(const OpenResult& result)
{
    switch (result.failure) {
    case OpenFailure::None: return {};
    case OpenFailure::NotFound: return QStringLiteral("not found");
    case OpenFailure::NoPermission: return QStringLiteral("no permission");
    case OpenFailure::InUse: return QStringLiteral("in use");
    case OpenFailure::StaleLock:
    case OpenFailure::Other: break;
    }
    return QStringLiteral("not open");
}

QString N2OpenAdvice(const OpenResult& result)
{
    switch (result.failure) {
    case OpenFailure::None: return {};
    case OpenFailure::NotFound: return QStringLiteral("Check that the adapter is plugged in, or choose another port.");
    case OpenFailure::NoPermission: return NoPermissionAdvice(result);
    case OpenFailure::InUse: return InUseAdvice(result);
    case OpenFailure::StaleLock:
        return QStringLiteral("A program that has ended left the lock file %1, which this user cannot remove; "
                              "remove it as root.")
            .arg(result.lockFile);
    case OpenFailure::Other: break;
    }
    return result.systemError + QLatin1Char('.');
}

int PortOpen(SerialLine& line, const QString& portName, const PortSettings& settings)
{
    const QString mapped = N2DevicePath(portName);
    Wanted = {};
    Wanted.wanted = true;
    Wanted.line = &line;
    Wanted.portName = portName;
    Wanted.devicePath = mapped;
    Wanted.mapped = mapped;
    Wanted.settings = settings;
    WatchDevices();
    const OpenResult result = TryOpen(line, mapped);
    Status = StatusOf(result, QString());
    Tell();
    return result.ok() ? 1 : -1;
}

int PortClose(SerialLine& line)
{
    Wanted.wanted = false;
    StopWatching();
    Status = Closed(QStringLiteral("not open"), QStringLiteral("The port was closed."));
    return line.close() ? 1 : 0;
}

void PortBeforeRequest(SerialLine& line)
{
    if (Devices.takeEvents())
        Wanted.devicesChanged = true;
    Reconsider(line);
}

void PortAnswered()
{
    Wanted.answered = true;
}

void PortLineChanged(SerialLine& line)
{
    Wanted.line = &line;
    FollowLine(line);
}

LineFault PortFault(SerialLine& line)
{
    const LineFault fault = line.fault();
    if (fault == LineFault::HungUp)
        Lose(line);
    return fault;
}

PortWait N2WaitForPort(int timeoutMs, int stopFd)
{
    if (!Wanted.line)
        return PortWait::TimedOut;
    SerialLine& line = *Wanted.line;
    const long long endMs = timeoutMs < 0 ? -1 : line.clockMs() + timeoutMs;
    for (;;) {
        PortBeforeRequest(line);
        if (line.isOpen())
            return PortWait::Open;
        if (!Wanted.wanted || (endMs >= 0 && line.clockMs() >= endMs))
            return PortWait::TimedOut;
        long long waitMs = std::max(0LL, Wanted.lastTryMs + ReopenPeriodMs - line.clockMs());
        if (endMs >= 0)
            waitMs = std::min(waitMs, endMs - line.clockMs());
        pollfd events[2] = {{Devices.descriptor(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        if ((::poll(events, 2, static_cast<int>(waitMs)) < 0 && errno == EINTR) || events[1].revents)
            return PortWait::Interrupted;
    }
}
