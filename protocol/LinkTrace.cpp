/*
 * Formats link events as text lines and appends them to a trace file. EventName and Details give a
 * line's two halves, and TraceLine lays them out under a millisecond stamp and an optional meter
 * tag. TraceFile writes each line until its first failed write, after which it writes nothing.
 * N2StartTrace hooks a TraceFile onto LinkTraceHook only once its heading is on disk; N2StopTrace
 * unhooks and destroys it.
 */
#include "protocol/LinkTrace.h"

#include "codecs/AppendFile.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <memory>

LinkTraceSink* LinkTraceHook = nullptr;

namespace {

int TracedMeter = 0;

const char* EventName(LinkEvent event)
{
    // Paired events share a name; Details tells them apart (output/input, on/off).
    switch (event) {
    case LinkEvent::PurgedOutput:
    case LinkEvent::PurgedInput: return "purge";
    case LinkEvent::RtsRaised:
    case LinkEvent::RtsDropped: return "rts";
    case LinkEvent::Sent: return "tx";
    case LinkEvent::WriteFailed: return "tx-fail";
    case LinkEvent::EchoDropped: return "echo";
    case LinkEvent::Received: return "rx";
    case LinkEvent::TimedOut: return "timeout";
    case LinkEvent::ReadFailed: return "rx-fail";
    case LinkEvent::LineError: return "line-err";
    case LinkEvent::QuietWaited: return "quiet";
    }
    return "?";
}

QByteArray Printable(const uint8_t* bytes, int length)
{
    QByteArray text(length, '.');
    for (int i = 0; i < length; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F)
            text[i] = static_cast<char>(bytes[i]);
    }
    return text;
}

// What follows the event's name.
QByteArray Details(const LinkTraceEntry& e)
{
    switch (e.event) {
    case LinkEvent::PurgedOutput: return "output";
    case LinkEvent::PurgedInput: return "input";
    case LinkEvent::RtsRaised: return "on";
    case LinkEvent::RtsDropped: return "off";
    // A time-out received nothing, so it shows 0 against the length asked, e.g. "0/14".
    case LinkEvent::TimedOut: return QByteArray::number(0) + '/' + QByteArray::number(e.expected);
    case LinkEvent::ReadFailed: return {};
    case LinkEvent::LineError: return e.detail ? QByteArray(e.detail) : QByteArray();
    case LinkEvent::QuietWaited:
        // A wait that dropped nothing prints just "0", without empty hex and printable columns.
        if (e.length == 0)
            return "0";
        break;
    default: break;
    }
    // Events with bytes: the length (for rx "received/asked", e.g. "14/14") padded to 8, then the
    // bytes as spaced upper-case hex, then the printable text between bars.
    QByteArray length = QByteArray::number(e.length);
    if (e.event == LinkEvent::Received)
        length += '/' + QByteArray::number(e.expected);
    const QByteArray raw(reinterpret_cast<const char*>(e.bytes), e.length);
    return length.leftJustified(8) + raw.toHex(' ').toUpper() + "  |" + Printable(e.bytes, e.length) + '|';
}

QByteArray TraceLine(long long ms, int meter, const QByteArray& event, const QByteArray& details)
{
    // Example: 1234 ms, meter 5 and "tx" with details give "    1234  [5]   tx        " followed
    // by the details; meter 0 leaves out the tag column.
    QByteArray line = QByteArray::number(ms).rightJustified(8) + "  ";
    if (meter != 0)
        line += ('[' + QByteArray::number(meter) + ']').leftJustified(6);
    const qsizetype eventStart = line.size();
    line += event;
    if (!details.isEmpty())
        line = line.leftJustified(eventStart + 10) + details;
    return line;
}

// Each line reaches the system as soon as it is written, whatever ends the program. A failed
// write is kept, for the program to end on, and nothing more is written.
class TraceFile : public LinkTraceSink {
public:
    bool open(const QString& path, const TraceFileSettings& settings, QString& error)
    {
        clock_.start();
        const QDateTime now = QDateTime::currentDateTime();
        // Giving the time an explicit offset makes the ISO text carry it, e.g. "+02:00", rather
        // than none.
        const QByteArray started = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
        AppendFile::Plan plan;
        plan.name = path;
        plan.dated = settings.dated;
        plan.keep = settings.keep;
        plan.heading = AppendFile::Heading::EachRun;
        // The lambda reads namesMeters_ whenever the heading is produced, so a heading produced
        // after a meter was named carries the note.
        plan.headingText = [this, started] {
            return "# QVT_N2 line trace, started " + started + "\n"
                   "# ms since then, event, length (of a reply: received/asked), bytes in hex, |printable ASCII|\n"
                   + (namesMeters_ ? MeterNote : QByteArray());
        };
        plan.label = QStringLiteral("the trace file ");
        // The heading at once: a file that takes no line fails the start, not the first request.
        if (file_.Open(plan, error) && write(QByteArray()))
            return true;
        // A failed heading write leaves its reason in problem_, not in error.
        error = problem_.isEmpty() ? error : problem_;
        return false;
    }
    void record(const LinkTraceEntry& entry) override
    {
        writeLine(FormatTraceLine(clock_.elapsed(), entry, TracedMeter));
    }
    void note(const QByteArray& event, const QString& text)
    {
        writeLine(FormatTraceNote(clock_.elapsed(), event, text.toUtf8()));
    }
    // Refuses once a problem is recorded; a failed Reopen closes the file through Failed.
    bool reopen() { return problem_.isEmpty() && (file_.Reopen(problem_) || Failed()); }
    const QString& problem() const { return problem_; }

private:
    static inline const QByteArray MeterNote = "# [address]: the meter the line belongs to\n";

    void writeLine(const QByteArray& line)
    {
        // The note goes once into every file the trace writes: from the second on, with the heading.
        const bool firstNamed = TracedMeter != 0 && !namesMeters_;
        write((firstNamed ? MeterNote : QByteArray()) + line + '\n');
        namesMeters_ = namesMeters_ || firstNamed;
    }
    bool write(const QByteArray& text)
    {
        // Once problem_ holds a reason every write is skipped; the failing write closes the file
        // through Failed.
        return problem_.isEmpty() && (file_.Write(text, problem_) || Failed());
    }
    bool Failed()
    {
        // The close's own error is dropped so that problem_ keeps the first reason; returning
        // false ends the caller's chain.
        QString ignored;
        file_.Close(ignored);
        return false;
    }

    AppendFile file_;
    QElapsedTimer clock_;
    bool namesMeters_ = false;
    QString problem_;
};

std::unique_ptr<TraceFile> RunningTrace;

}  // namespace

QByteArray FormatTraceLine(long long ms, const LinkTraceEntry& entry, int meter)
{
    return TraceLine(ms, meter, EventName(entry.event), Details(entry));
}

QByteArray FormatTraceNote(long long ms, const QByteArray& event, const QByteArray& text)
{
    return TraceLine(ms, 0, event, text);
}

LinkTraceSink* N2SetTraceSink(LinkTraceSink* sink)
{
    LinkTraceSink* previous = LinkTraceHook;
    LinkTraceHook = sink;
    return previous;
}

bool N2StartTrace(const QString& path, QString& error, const TraceFileSettings& settings)
{
    // A running trace ends first, so a failed start leaves none running.
    N2StopTrace();
    auto trace = std::make_unique<TraceFile>();
    if (!trace->open(path, settings, error))
        return false;
    // Hooked only after open succeeded, so the link never records into a file without its heading.
    RunningTrace = std::move(trace);
    N2SetTraceSink(RunningTrace.get());
    return true;
}

void N2TraceMeter(int address)
{
    TracedMeter = address;
}

void N2TraceNote(const QByteArray& event, const QString& text)
{
    if (RunningTrace)
        RunningTrace->note(event, text);
}

bool N2ReopenTrace()
{
    return !RunningTrace || RunningTrace->reopen();
}

QString N2TraceProblem()
{
    return RunningTrace ? RunningTrace->problem() : QString();
}

void N2StopTrace()
{
    if (!RunningTrace)
        return;
    // A different sink hooked since the start stays on the hook; only this trace's own pointer is
    // cleared before the object is destroyed.
    if (LinkTraceHook == RunningTrace.get())
        N2SetTraceSink(nullptr);
    RunningTrace.reset();
}
