#pragma once
// Where the poller's lines go: the records to standard output or a file, a line of its own on
// standard error, and the progress line a person watching a terminal sees.

#include "codecs/AppendFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>

// "qvt-n2-poll: text" on standard error.
void Say(const QString& text);
// "12.3 s", as the summary lines give times.
QString SecondsText(int64_t ms);

// Standard output or a file, written by appending (see codecs/AppendFile.h); every write reaches
// the system at once, so a file read during a run is whole up to its last line. Each problem is
// said on standard error in one line naming the file and the system's reason.
class RecordOutput {
public:
    struct Plan {
        QString path;         // empty: standard output; may hold strftime fields
        bool keep = false;    // --append: a file there is added to instead of replaced
        QByteArray header;    // CSV: the first line of every file; else empty
        QByteArray firstBytes;   // a file added to must begin with these: the header, or "{" for JSON lines
    };

    // False when the file cannot be written or begins with another header.
    bool open(const Plan& plan);
    // False when the write failed. Empty bytes write the header alone, where it is due.
    bool write(const QByteArray& bytes);
    // Opens the file again by name, after a rotation moved it away.
    bool reopen();
    // False when the system reports a failed write at the close.
    bool close();
    // One of the above failed: the run ends with exit status 2.
    bool failed() const { return failed_; }

private:
    bool Said(bool done, const QString& problem);

    AppendFile file_;
    bool failed_ = false;
};

// A line on standard error rewritten in place, only when a person watches it on a terminal;
// cut to the terminal's width.
class ProgressLine {
public:
    ProgressLine();
    void show(const QString& text);
    // Leaves the last progress on its line, so that what follows starts on a line of its own.
    void end();

private:
    bool terminal_;
    bool shown_ = false;
};
