#include "poll/RecordOutput.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

void Say(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
}

QString SecondsText(int64_t ms)
{
    return QString::number(double(ms) / 1000, 'f', 1) + QStringLiteral(" s");
}

RecordOutput::~RecordOutput()
{
    if (file_ && file_ != stdout)
        std::fclose(file_);
}

bool RecordOutput::open(const QString& path)
{
    name_ = path.isEmpty() ? QStringLiteral("standard output") : path;
    file_ = path.isEmpty() ? stdout : std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file_)
        Say(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return file_ != nullptr;
}

bool RecordOutput::write(const QByteArray& bytes)
{
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file_) == size_t(bytes.size()) && std::fflush(file_) == 0)
        return true;
    Say(QStringLiteral("cannot write to %1: %2").arg(name_, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::show(const QString& text)
{
    if (!terminal_)
        return;
    // A line longer than the terminal wraps, and only its last row would be rewritten.
    winsize size{};
    const bool known = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1;
    const QString shown = known && text.size() >= size.ws_col ? text.left(size.ws_col - 1) : text;
    std::fprintf(stderr, "\r%s\033[K", qPrintable(shown));
    shown_ = true;
}

void ProgressLine::end()
{
    if (shown_)
        std::fputc('\n', stderr);
    shown_ = false;
}
