#pragma once
// The FIFO a running simulator takes its commands from. It is made when missing and removed at
// the end if made here; the simulator holds it open for writing too, so that a writer closing
// it never ends the stream and `echo silent 5 > PATH` may be repeated at will.

#include <string>
#include <vector>

namespace sim {

// Why path cannot be the control FIFO: empty when nothing or a FIFO is there.
std::string ControlPathRefusal(const std::string& path);

class ControlFifo {
public:
    explicit ControlFifo(const std::string& path);   // throws std::system_error
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

    int fd() const { return readFd_; }   // readable when lines may have come
    // The whole lines that came since the last call, without their newline; blank ones left out.
    std::vector<std::string> readLines();

private:
    void release();

    std::string path_;
    bool made_ = false;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::string pending_;   // the start of a line still coming
};

}  // namespace sim
