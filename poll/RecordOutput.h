#pragma once
// Where the poller's lines go: the records to standard output or a file, a line of its own on
// standard error, and the progress line a person watching a terminal sees.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>

// "qvt-n2-poll: text" on standard error.
void Say(const QString& text);
// "12.3 s", as the summary lines give times.
QString SecondsText(int64_t ms);

// Standard output or a file; every write reaches the system at once, so a file read during a
// run is whole up to its last line.
class RecordOutput {
public:
    RecordOutput() = default;
    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;
    ~RecordOutput();

    // path empty: standard output. False, said on standard error, when it cannot be written.
    bool open(const QString& path);
    // False, said on standard error, when the write failed.
    bool write(const QByteArray& bytes);

private:
    std::FILE* file_ = nullptr;
    QString name_;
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
