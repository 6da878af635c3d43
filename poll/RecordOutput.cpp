/*
 * Turns a RecordOutput plan into an AppendFile plan and passes each outcome through Said, which
 * prints the problem on standard error and marks the output as failed. ProgressLine draws on
 * standard error only when that is a terminal, and end() moves past the drawn line.
 */
#include "poll/RecordOutput.h"

#include <QCoreApplication>

#include <sys/ioctl.h>
#include <unistd.h>

void Say(const QString& text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
}

QString SecondsText(int64_t ms)
{
    // QString::number always writes '.', so 12345 ms gives "12.3 s".
    return QString::number(double(ms) / 1000, 'f', 1) + QStringLiteral(" s");
}

bool RecordOutput::open(const Plan& plan)
{
    AppendFile::Plan file;
    file.name = plan.path;
    file.dated = IsDatedName(plan.path);
    file.keep = plan.keep;
    file.heading = plan.header.isEmpty() ? AppendFile::Heading::None : AppendFile::Heading::EmptyFile;
    file.headingText = [header = plan.header] { return header; };
    file.mustBeginWith = plan.firstBytes;
    QString problem;
    if (plan.path.isEmpty())
        file_.OpenStandardOutput(file);
    return Said(plan.path.isEmpty() || file_.Open(file, problem), problem);
}

bool RecordOutput::write(const QByteArray& bytes)
{
    QString problem;
    return Said(file_.Write(bytes, problem), problem);
}

bool RecordOutput::reopen()
{
    QString problem;
    return Said(file_.Reopen(problem), problem);
}

bool RecordOutput::close()
{
    QString problem;
    return Said(file_.Close(problem), problem);
}

bool RecordOutput::Said(bool done, const QString& problem)
{
    // failed_ only ever goes from false to true, so one failure is remembered for the rest of the
    // run.
    if (!done) {
        Say(problem);
        failed_ = true;
    }
    return done;
}

ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::show(const QString& text)
{
    if (!terminal_)
        return;
    // A line longer than the terminal wraps, and only its last row would be rewritten.
    winsize size{};
    const bool known = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1;
    // Example: on an 80-column terminal a text of 80 or more characters is cut to 79, so the line
    // stays shorter than the terminal; an unknown width leaves the text whole.
    const QString shown = known && text.size() >= size.ws_col ? text.left(size.ws_col - 1) : text;
    // \r returns to the line's start, and \033[K clears what a longer earlier text left to its
    // right.
    std::fprintf(stderr, "\r%s\033[K", qPrintable(shown));
    shown_ = true;
}

void ProgressLine::end()
{
    if (shown_)
        std::fputc('\n', stderr);
    shown_ = false;
}
