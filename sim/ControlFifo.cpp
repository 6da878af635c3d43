/*
 * Creates or reuses a named pipe for control commands and opens it without blocking, both for
 * reading and for writing. readLines() turns what has arrived into whole text lines, while a
 * partial line waits in pending_ across calls until its newline comes.
 */
#include "sim/ControlFifo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sim {

namespace {
// A longer line is no command; it is passed on whole, to be refused, rather than kept growing.
constexpr size_t MaxLineLength = 1024;

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }
}  // namespace

std::string ControlPathRefusal(const std::string& path)
{
    struct stat status {};
    // A missing path or an existing FIFO gives no refusal, and so does a stat that fails for any
    // other reason; only another kind of file is refused.
    if (stat(path.c_str(), &status) != 0 || S_ISFIFO(status.st_mode))
        return {};
    return path + " is there and is not a FIFO; left as it is (give a new path or a FIFO)";
}

ControlFifo::ControlFifo(const std::string& path) : path_(path)
{
    if (const std::string refusal = ControlPathRefusal(path); !refusal.empty())
        throw std::system_error(EEXIST, std::generic_category(), refusal);
    // An existing FIFO (EEXIST) is reused and made_ stays false, so release() does not unlink a
    // pipe this object did not create.
    if (mkfifo(path.c_str(), 0600) == 0)
        made_ = true;
    else if (errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "mkfifo " + path);
    // The read end is opened first, because a nonblocking write-only open of a FIFO fails with
    // ENXIO while no reader has it open.
    readFd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readFd_ >= 0)
        writeFd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // writeFd_ also stays -1 when the read open failed, so this one check covers both opens; errno
    // is saved before release() can change it.
    if (writeFd_ < 0) {
        const int error = errno;
        release();
        throw std::system_error(error, std::generic_category(), "open " + path);
    }
}

ControlFifo::~ControlFifo() { release(); }

void ControlFifo::release()
{
    if (writeFd_ >= 0)
        close(writeFd_);
    if (readFd_ >= 0)
        close(readFd_);
    writeFd_ = readFd_ = -1;
    if (made_)
        unlink(path_.c_str());
    made_ = false;
}

std::vector<std::string> ControlFifo::readLines()
{
    char buffer[512];
    ssize_t n;
    // Drains everything that is available; because this process holds a writer, read never reports
    // end of file and stops with -1 once the pipe is empty.
    while ((n = read(readFd_, buffer, sizeof buffer)) > 0)
        pending_.append(buffer, static_cast<size_t>(n));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(pending_.substr(start, end - start));
    pending_.erase(0, start);
    // What remains has no newline; past MaxLineLength it is handed on whole as one line so the
    // caller refuses it.
    if (pending_.size() > MaxLineLength) {
        lines.push_back(pending_);
        pending_.clear();
    }
    std::erase_if(lines, isBlank);
    return lines;
}

}  // namespace sim

