/*
 * Adds records to a named file through a raw descriptor opened with O_APPEND, or to standard
 * output. Open stores the plan and opens by name. Before each write, Write expands a dated name
 * again and, when the name has changed, closes the old file and opens the new one. It puts the
 * heading ahead of the bytes when HeadingDue says so. Reopen closes and opens by name again, and
 * Close reports a failure that the system gives only at close. device_ and inode_ remember the
 * file last opened, so opening that same file again adds no second heading.
 */
#include "codecs/AppendFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// write may take fewer bytes than asked, so this loops until every byte is out. EINTR is retried,
// and any other error returns false with errno left for the caller's message.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

}  // namespace

bool IsDatedName(const QString& name)
{
    return name.contains(QLatin1Char('%'));
}

QString ExpandDatedName(const QString& pattern, std::time_t at)
{
    std::tm local{};
    localtime_r(&at, &local);
    const QByteArray format = QFile::encodeName(pattern);
    std::vector<char> text(size_t(format.size()) + 256);
    // strftime gives 0 for a buffer too small, and for a name that expands to nothing.
    size_t length = 0;
    // The buffer starts at the pattern's length plus 256 and grows fourfold until strftime fits. A
    // pattern of 20 bytes tries 276, 1104, 4416, 17664 and 70656, then stops. A name that expands
    // to nothing goes through the same steps and ends with length 0, an empty name.
    while ((length = std::strftime(text.data(), text.size(), format.constData(), &local)) == 0 && text.size() < 65536)
        text.resize(text.size() * 4);
    return QFile::decodeName(QByteArray(text.data(), qsizetype(length)));
}

AppendFile::~AppendFile()
{
    QString ignored;
    Close(ignored);
}

bool AppendFile::Open(const Plan& plan, QString& problem)
{
    plan_ = plan;
    tzset();   // localtime_r follows a TZ set since the program started only after this
    // A dated name is never emptied, and a plain name is emptied unless plan.keep is set.
    return OpenNamed(plan.dated ? NameNow() : plan.name, !plan.keep && !plan.dated, problem);
}

void AppendFile::OpenStandardOutput(const Plan& plan)
{
    plan_ = plan;
    fd_ = STDOUT_FILENO;
    ownFd_ = false;
    name_ = QStringLiteral("standard output");
    struct stat status {};
    regular_ = fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
    // Only a regular file is switched to appending; a pipe or terminal is left as it is.
    if (regular_)
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_APPEND);
    // A pipe or terminal gets its heading at the first write. A regular file is judged by its size
    // in HeadingDue instead.
    headingDue_ = plan.heading != Heading::None && !regular_;
}

bool AppendFile::OpenNamed(const QString& name, bool empty, QString& problem)
{
    name_ = name;
    const int fd = ::open(QFile::encodeName(name).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (empty ? O_TRUNC : 0), 0666);
    if (fd < 0) {
        problem = Sentence("cannot write", SystemReason(errno));
        return false;
    }
    struct stat status {};
    fstat(fd, &status);
    regular_ = S_ISREG(status.st_mode);
    const bool holdsSomething = regular_ && status.st_size > 0;
    // The file's first mustBeginWith.size() bytes are compared only when it holds something; an
    // empty file is always accepted.
    if (holdsSomething && !plan_.mustBeginWith.isEmpty()) {
        QFile file(name);
        const bool readable = file.open(QIODevice::ReadOnly);
        if (!readable || file.read(plan_.mustBeginWith.size()) != plan_.mustBeginWith) {
            ::close(fd);
            problem = readable ? QStringLiteral("cannot add to %1%2: it does not begin as this run's records do (other "
                                               "columns or another format); give another file, or move that one away.")
                                     .arg(plan_.label, name_)
                               : Sentence("cannot read", file.errorString());
            return false;
        }
    }
    // A file opened again after all (no rotation since) needs no new heading.
    const bool sameFile = ownFd_ && status.st_dev == device_ && status.st_ino == inode_;
    // For example, EachRun on a non-empty file that is not the one last opened sets the flag.
    // EmptyFile on an empty file leaves it false, and HeadingDue then finds size 0.
    headingDue_ = plan_.heading != Heading::None
                  && (!regular_ || (holdsSomething && plan_.heading == Heading::EachRun && !sameFile));
    fd_ = fd;
    ownFd_ = true;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    return true;
}

bool AppendFile::HeadingDue()
{
    // A pending flag wins. Otherwise a regular file is due only while empty, checked with fstat at
    // each write, so a file emptied by another program gets its heading again.
    if (plan_.heading == Heading::None || headingDue_)
        return headingDue_;
    struct stat status {};
    return regular_ && fstat(fd_, &status) == 0 && status.st_size == 0;
}

bool AppendFile::Write(const QByteArray& bytes, QString& problem)
{
    if (plan_.dated && ownFd_) {
        const QString name = NameNow();
        if (name != name_ && !(Close(problem) && OpenNamed(name, false, problem)))
            return false;
    }
    if (fd_ < 0) {
        problem = Sentence("cannot write to", SystemReason(EBADF));
        return false;
    }
    // The heading and the bytes go out together through one WriteAll.
    const QByteArray text = HeadingDue() ? plan_.headingText() + bytes : bytes;
    if (!WriteAll(fd_, text.constData(), size_t(text.size()))) {
        problem = Sentence("cannot write to", SystemReason(errno));
        return false;
    }
    // The flag is cleared only after a successful write, so a failed write still owes the heading.
    headingDue_ = false;
    return true;
}

bool AppendFile::Reopen(QString& problem)
{
    // Standard output belongs to the caller and is never reopened.
    if (!ownFd_)
        return true;
    return Close(problem) && OpenNamed(plan_.dated ? NameNow() : plan_.name, false, problem);
}

bool AppendFile::Close(QString& problem)
{
    if (fd_ < 0 || !ownFd_)
        return true;
    // A file on a network may report a failed write only now.
    const bool closed = ::close(fd_) == 0 || errno == EINTR;
    if (!closed)
        problem = Sentence("cannot write to", SystemReason(errno));
    // fd_ becomes -1 even when close fails, so the descriptor is never closed twice. Write then
    // reports EBADF until the next successful open.
    fd_ = -1;
    return closed;
}

QString AppendFile::Sentence(const char* verb, const QString& reason) const
{
    return QStringLiteral("%1 %2%3: %4").arg(QLatin1String(verb), plan_.label, name_, reason);
}

QString AppendFile::NameNow()
{
    const std::time_t now = std::time(nullptr);
    // The expansion is cached per second of time(), so every call within one second reuses the
    // same name.
    if (now != expandedAt_) {
        expanded_ = ExpandDatedName(plan_.name, now);
        expandedAt_ = now;
    }
    return expanded_;
}
