#pragma once
// The link's trace: one hook sees every event on the line. With no trace running the hook is
// empty and an event costs the link one test of a pointer; nothing is formatted or written.

#include <QByteArray>
#include <QString>
#include <cstdint>

enum class LinkEvent : uint8_t {
    PurgedOutput,
    PurgedInput,
    RtsRaised,
    RtsDropped,
    Sent,          // bytes: the frame, once it has left the port
    WriteFailed,   // bytes: the frame the port did not take
    EchoDropped,   // bytes: the frame, handed back by the adapter ahead of the reply
    Received,      // bytes: the reply; expected: the length the read asked for
    TimedOut,      // nothing arrived within the read's time-outs; expected as for Received
    ReadFailed,    // the port failed the read
    LineError,     // detail: what the driver counted (framing, parity, overrun, break)
    QuietWaited,   // after a failed request: bytes dropped while the line fell quiet before the next one
};

struct LinkTraceEntry {
    LinkEvent event;
    const uint8_t* bytes = nullptr;
    int length = 0;
    int expected = 0;
    const char* detail = nullptr;
};

class LinkTraceSink {
public:
    virtual ~LinkTraceSink() = default;
    virtual void record(const LinkTraceEntry& entry) = 0;
};

extern LinkTraceSink* LinkTraceHook;

inline void TraceLink(const LinkTraceEntry& entry)
{
    if (LinkTraceHook)
        LinkTraceHook->record(entry);
}

// Puts sink on the hook (nullptr: none) and returns the one it replaces.
LinkTraceSink* N2SetTraceSink(LinkTraceSink* sink);

// How the trace file is named and kept: by default a file there is replaced.
struct TraceFileSettings {
    bool dated = false;   // path holds strftime fields, expanded at every line; such a file is kept
    bool keep = false;    // a file there is added to, behind a heading of its own
};

// The trace file: starts one at path (ending a trace already running) with time stamps counted
// from now, written by appending (see codecs/AppendFile.h). False, with the reason in error, when
// the file cannot be written; no trace runs then.
bool N2StartTrace(const QString& path, QString& error, const TraceFileSettings& settings = {});
// Ends the trace file, complete on disk; nothing more is written.
void N2StopTrace();
// Closes the trace file and opens it again by name (after a rotation moved it away).
bool N2ReopenTrace();
// Empty while the trace file takes every line; else the one sentence that says why it stopped
// (a full disk, a folder gone), after which nothing more is written.
QString N2TraceProblem();
// A line of the program's own in the trace, e.g. event "mqtt" with what happened to a broker.
void N2TraceNote(const QByteArray& event, const QString& text);

// In a run over several meters, the trace file names on each line the meter the request is for
// (config frames carry only its serial number): a front end sets the meter's address before its
// requests. 0, as at start, names none, and each line is as it always was.
void N2TraceMeter(int address);

// One line of the trace file, without its line end; meter: the address it names, 0 for none.
QByteArray FormatTraceLine(long long ms, const LinkTraceEntry& entry, int meter = 0);
// A note's line, laid out as the link's events are.
QByteArray FormatTraceNote(long long ms, const QByteArray& event, const QByteArray& text);
