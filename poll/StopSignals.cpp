#include "poll/StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

volatile std::sig_atomic_t StopRequested = 0;

namespace {

// The handler writes a byte here, so that a wait on its other end ends however close to the
// start of the wait the signal came (the self-pipe way).
int WakeFds[2] = {-1, -1};

void RequestStop(int)
{
    const int saved = errno;
    StopRequested = 1;
    if (WakeFds[1] >= 0)
        [[maybe_unused]] const ssize_t ignored = write(WakeFds[1], "", 1);
    errno = saved;
}

}  // namespace

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

StopSignals::StopSignals()
{
    StopRequested = 0;
    if (pipe2(WakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        WakeFds[0] = WakeFds[1] = -1;
    handlers_ = std::make_unique<SignalHandlers>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP}, RequestStop);
    ignored_ = std::make_unique<SignalHandlers>(std::initializer_list<int>{SIGPIPE}, SIG_IGN);
}

StopSignals::~StopSignals()
{
    ignored_.reset();
    handlers_.reset();
    for (int& fd : WakeFds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

bool StopSignals::waitUntil(int64_t deadlineMs) const
{
    for (;;) {
        if (StopRequested)
            return false;
        const int64_t left = deadlineMs - SteadyMs();
        if (left <= 0)
            return true;
        // A descriptor of -1 is skipped: without the pipe the signal still cuts the sleep short.
        pollfd wake{WakeFds[0], POLLIN, 0};
        poll(&wake, 1, int(std::min<int64_t>(left, 60000)));
    }
}
