#pragma once
// A file that a program left running for days only ever adds to: written through a descriptor
// opened for appending, so that another program truncating it (logrotate's copytruncate) never
// leaves a hole of NUL bytes before the next line; its name may hold strftime fields
// (meter-%Y-%m-%d.csv), expanded at every write, a new name opening that file; opened again by
// name on request, after a rotation moved it away. Every write goes to the system at once.

#include <QByteArray>
#include <QString>

#include <ctime>
#include <functional>
#include <sys/types.h>

class AppendFile {
public:
    // When the heading text goes into a file.
    enum class Heading {
        None,
        EmptyFile,   // into an empty file (a CSV header)
        // Also ahead of this run's first line in a file that holds something already (a trace's
        // start time, which its lines count from).
        EachRun,
    };
    struct Plan {
        QString name;       // with strftime fields when dated
        bool dated = false;
        bool keep = false;  // a file that is there is added to; else the first one opened is emptied
        Heading heading = Heading::None;
        std::function<QByteArray()> headingText;
        // A file that holds something is added to only when it begins with these bytes (this
        // run's CSV header; "{" for JSON lines): other columns or another format under the
        // first line would spoil it.
        QByteArray mustBeginWith;
        QString label;      // ahead of the name in a problem, e.g. "the trace file "
    };

    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // Opens the file the name means now (a dated name is always kept). False, with one sentence
    // naming the file and the reason in problem, when it cannot be written or begins otherwise
    // than it must.
    bool Open(const Plan& plan, QString& problem);
    // Standard output, which a program's caller opened: a regular file there is set to append;
    // its heading goes ahead of the first write.
    void OpenStandardOutput(const Plan& plan);
    // Adds bytes (whole lines) to the file the name means now, after the heading where due.
    bool Write(const QByteArray& bytes, QString& problem);
    // Closes the file and opens it again by name.
    bool Reopen(QString& problem);
    // Closes the file; false, with the problem, when the system reports a failed write at close.
    bool Close(QString& problem);

private:
    bool OpenNamed(const QString& name, bool empty, QString& problem);
    bool HeadingDue();
    QString Sentence(const char* verb, const QString& reason) const;
    QString NameNow();

    Plan plan_;
    int fd_ = -1;
    bool ownFd_ = false;
    QString name_;                     // the file open now
    bool headingDue_ = false;          // for the next write, whatever the file's size
    bool regular_ = false;
    dev_t device_ = 0;                 // the file last opened by name
    ino_t inode_ = 0;
    std::time_t expandedAt_ = -1;      // the second the dated name was last expanded for
    QString expanded_;
};

// A name with a % in it holds strftime fields (%% for a % of its own).
bool IsDatedName(const QString& name);
// The name with its strftime fields filled for the local time at the given second.
QString ExpandDatedName(const QString& pattern, std::time_t at);
