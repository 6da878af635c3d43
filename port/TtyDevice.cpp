#include "port/TtyDevice.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Where programs leave their lock files; the first one is where this program writes its own.
const char* const LockFolders[] = {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp"};

OpenResult Failure(OpenFailure failure)
{
    OpenResult result;
    result.failure = failure;
    return result;
}

QString GroupName(gid_t group)
{
    const struct group* entry = getgrgid(group);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(group);
}

QString UserName(uid_t user)
{
    const struct passwd* entry = getpwuid(user);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(user);
}

OpenResult NoPermission(const QString& realPath)
{
    OpenResult result = Failure(OpenFailure::NoPermission);
    struct stat status {};
    if (::stat(QFile::encodeName(realPath).constData(), &status) != 0)
        return result;
    const bool groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMayUse && status.st_gid != 0)
        result.group = GroupName(status.st_gid);
    result.permissions = QStringLiteral("mode %1, owner %2, group %3")
                             .arg(status.st_mode & 0777, 4, 8, QChar('0'))
                             .arg(UserName(status.st_uid), GroupName(status.st_gid));
    return result;
}

// Each folder once, under the first name it was given.
QStringList LockDirectories()
{
    QStringList folders;
    QStringList seen;
    QStringList candidates;
    for (const char* folder : LockFolders)
        candidates.append(QString::fromLatin1(folder));
    // Where a Qt program puts its lock file when none of the others lets it.
    candidates.append(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    for (const QString& folder : candidates) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            continue;
        seen.append(real);
        folders.append(folder);
    }
    return folders;
}

// The names programs give a device's lock file: the path under /dev with '/' made '_' (the
// FHS name for /dev/ttyUSB0, and Qt's for any device), and the device's own name (lockdev's).
QStringList LockFileNames(const QString& realPath)
{
    QString underDev = realPath.startsWith(QLatin1String("/dev/")) ? realPath.mid(5) : realPath;
    QStringList names{QStringLiteral("LCK..") + underDev.replace(QLatin1Char('/'), QLatin1Char('_'))};
    const QString own = QStringLiteral("LCK..") + QFileInfo(realPath).fileName();
    if (!names.contains(own))
        names.append(own);
    return names;
}

// The first line's number: "%10d\n" (FHS, UUCP) and Qt's "pid\napp\nhost\n" alike; 0 when none.
long long LockFilePid(const QString& lockFile)
{
    QFile file(lockFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine(64).trimmed().toLongLong();
}

// A process of another user counts: kill() refuses it with EPERM, but it lives.
bool ProcessAlive(long long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

QString ProcessName(long long pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
}

OpenResult HeldBy(long long pid)
{
    OpenResult result = Failure(OpenFailure::InUse);
    result.holder = pid;
    if (pid > 0)
        result.holderName = ProcessName(pid);
    return result;
}

// This user may delete the file: a folder it may write, and in a sticky folder (/var/lock is
// one) a file or folder of its own, or root.
bool MayRemove(const QString& lockFile)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(lockFile).absolutePath());
    struct stat folderStatus {};
    struct stat fileStatus {};
    if (::stat(folder.constData(), &folderStatus) != 0 || ::stat(QFile::encodeName(lockFile).constData(), &fileStatus) != 0
        || ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    const uid_t me = ::geteuid();
    return !(folderStatus.st_mode & S_ISVTX) || me == 0 || fileStatus.st_uid == me || folderStatus.st_uid == me;
}

// A lock file under the device's name whose process lives, or one an ended program left that
// this user cannot replace.
std::optional<OpenResult> HeldByLockFile(const QString& realPath)
{
    for (const QString& folder : LockDirectories()) {
        for (const QString& name : LockFileNames(realPath)) {
            const QString lockFile = folder + QLatin1Char('/') + name;
            if (!QFileInfo::exists(lockFile))
                continue;
            const long long pid = LockFilePid(lockFile);
            OpenResult result;
            // A file that names no process cannot be told stale: whoever writes it may be at it.
            if (pid <= 0 || ProcessAlive(pid)) {
                result = HeldBy(pid);
            } else if (MayRemove(lockFile)) {
                continue;
            } else {
                result.failure = OpenFailure::StaleLock;
            }
            result.lockFile = lockFile;
            return result;
        }
    }
    return std::nullopt;
}

// Another process's flock on the device, from /proc/locks: "1: FLOCK ADVISORY WRITE 1234
// 00:05:87 0 EOF" (holder, the file system's device in hex and the inode); a waiter's line
// has "->" in the second field.
std::optional<OpenResult> FlockHolder(const QString& realPath)
{
    struct stat node {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(realPath).constData(), &node) != 0 || !locks.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        const QList<QByteArray> place = fields[5].split(':');
        bool ok[3] = {};
        if (place.size() != 3 || place[0].toUInt(&ok[0], 16) != major(node.st_dev)
            || place[1].toUInt(&ok[1], 16) != minor(node.st_dev) || place[2].toULongLong(&ok[2]) != node.st_ino
            || !ok[0] || !ok[1] || !ok[2])
            continue;
        return HeldBy(fields[4].toLongLong());
    }
    return std::nullopt;
}

}  // namespace

QString RealDevicePath(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    char* real = ::realpath(native.constData(), nullptr);
    if (!real)
        return {};   // errno says why
    const QString resolved = QFile::decodeName(real);
    std::free(real);
    return resolved;
}

OpenResult OpenFailed(int error, const QString& realPath)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO:   // a built-in port the kernel lists with no UART behind it, or a device going away
        return Failure(OpenFailure::NotFound);
    case EACCES:
    case EPERM:
        return NoPermission(realPath);
    case EBUSY:   // another program set the tty's exclusive mode
        return Failure(OpenFailure::InUse);
    default:
        return SystemError(error);
    }
}

OpenResult SystemError(int error)
{
    OpenResult result = Failure(OpenFailure::Other);
    result.systemError = QString::fromLocal8Bit(std::strerror(error));
    return result;
}

OpenResult MayOpen(const QString& path)
{
    const QString realPath = RealDevicePath(path);
    if (realPath.isEmpty())
        return OpenFailed(path.isEmpty() ? ENOENT : errno, path);
    if (::faccessat(AT_FDCWD, QFile::encodeName(realPath).constData(), R_OK | W_OK, AT_EACCESS) != 0)
        return OpenFailed(errno, realPath);
    if (std::optional<OpenResult> locked = HeldByLockFile(realPath))
        return *locked;
    if (std::optional<OpenResult> locked = FlockHolder(realPath))
        return *locked;
    return {};
}

OpenResult HeldByFlock(const QString& realPath)
{
    return FlockHolder(realPath).value_or(Failure(OpenFailure::InUse));
}

QString WriteOwnLockFile(const QString& realPath)
{
    const QString lockFile = QString::fromLatin1(LockFolders[0]) + QLatin1Char('/') + LockFileNames(realPath).first();
    const QByteArray native = QFile::encodeName(lockFile);
    const QByteArray contents = QByteArray::number(static_cast<long long>(::getpid())).rightJustified(10, ' ') + '\n';
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool whole = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
            ::close(fd);
            if (whole)
                return lockFile;
            ::unlink(native.constData());
            return {};
        }
        const int error = errno;
        const long long pid = LockFilePid(lockFile);
        if (error != EEXIST || pid <= 0 || ProcessAlive(pid))
            return {};
        ::unlink(native.constData());
    }
    return {};
}

void RemoveOwnLockFile(const QString& lockFile)
{
    if (!lockFile.isEmpty() && LockFilePid(lockFile) == ::getpid())
        ::unlink(QFile::encodeName(lockFile).constData());
}

bool DeviceGone(int fd)
{
    // With no events asked, poll reports only a hang-up or an error.
    pollfd state{fd, 0, 0};
    if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    termios settings{};
    return ::tcgetattr(fd, &settings) != 0 && (errno == EIO || errno == ENODEV || errno == ENXIO);
}

std::optional<LineErrorCounts> ReadLineErrorCounts(int fd)
{
    serial_icounter_struct counts{};
    if (::ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return std::nullopt;
    return LineErrorCounts{counts.frame, counts.parity, counts.overrun, counts.brk};
}
