#include "poll/RunSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

volatile std::sig_atomic_t StopRequested = 0;
volatile std::sig_atomic_t ReopenRequested = 0;

namespace {

// The handler writes a byte here, so that a wait on its other end ends however close to the
// start of the wait the signal came (the self-pipe way).
int WakeFds[2] = {-1, -1};

void Wake()
{
    if (WakeFds[1] >= 0)
        [[maybe_unused]] const ssize_t ignored = write(WakeFds[1], "", 1);
}

void RequestStop(int)
{
    const int saved = errno;
    StopRequested = 1;
    Wake();
    errno = saved;
}

void RequestReopen(int)
{
    const int saved = errno;
    ReopenRequested = 1;
    Wake();
    errno = saved;
}

}  // namespace

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

RunSignals::RunSignals()
{
    StopRequested = 0;
    ReopenRequested = 0;
    if (pipe2(WakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        WakeFds[0] = WakeFds[1] = -1;
    handlers_ = std::make_unique<SignalHandlers>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP}, RequestStop);
    reopen_ = std::make_unique<SignalHandlers>(std::initializer_list<int>{SIGUSR1}, RequestReopen);
    ignored_ = std::make_unique<SignalHandlers>(std::initializer_list<int>{SIGPIPE}, SIG_IGN);
}

RunSignals::~RunSignals()
{
    ignored_.reset();
    reopen_.reset();
    handlers_.reset();
    for (int& fd : WakeFds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void RunSignals::waitForSignal(int64_t ms) const
{
    // A descriptor of -1 is skipped: without the pipe the signal still cuts the sleep short.
    pollfd wake{WakeFds[0], POLLIN, 0};
    if (poll(&wake, 1, int(std::clamp<int64_t>(ms, 0, 60000))) > 0) {
        char bytes[64];
        while (read(WakeFds[0], bytes, sizeof bytes) > 0) {
        }
    }
}

int RunSignals::wakeDescriptor() const
{
    return WakeFds[0];
}
