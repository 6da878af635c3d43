#include "poll/Upkeep.h"

#include "poll/RecordOutput.h"
#include "poll/RecordPublisher.h"
#include "poll/RunSignals.h"
#include "poll/ServiceNotifier.h"
#include "port/PortState.h"
#include "protocol/LinkTrace.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Only the tests set it: the path of a FIFO. A byte written there holds the loop where it keeps
// up, until the next byte, so that a test sees the watchdog's heartbeat stop with the loop.
constexpr char TestHoldVariable[] = "QVT_N2_POLL_TEST_HOLD";

// The broker's connection changes reach standard error within this, also during a long wait.
constexpr int64_t ReportMs = 1000;
// A wait with nothing else to keep up looks again after this.
constexpr int64_t LongestWaitMs = 60000;

}  // namespace

Upkeep::Upkeep(const RunSignals& runSignals, RecordOutput& output, ServiceNotifier& service, RecordPublisher* publisher)
    : signals_(runSignals), output_(output), service_(service), publisher_(publisher)
{
    // Read and write, so that the FIFO always has a writer and a wait on it blocks.
    if (qEnvironmentVariableIsSet(TestHoldVariable))
        holdFd_ = open(QFile::encodeName(qEnvironmentVariable(TestHoldVariable)).constData(),
                       O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

Upkeep::~Upkeep()
{
    if (holdFd_ >= 0)
        close(holdFd_);
}

bool Upkeep::between()
{
    holdForTests();
    if (StopRequested || !filesWritable())
        return false;
    service_.Heartbeat();
    if (publisher_)
        publisher_->ReportChanges();
    return true;
}

bool Upkeep::waitUntil(int64_t deadlineMs)
{
    for (;;) {
        if (!between())
            return false;
        const int64_t left = deadlineMs - SteadyMs();
        if (left <= 0)
            return true;
        signals_.waitForSignal(std::min(left, waitMs()));
    }
}

bool Upkeep::waitForPort()
{
    for (;;) {
        if (!between())
            return false;
        switch (N2WaitForPort(int(waitMs()), signals_.wakeDescriptor())) {
        case PortWait::Open: return true;
        case PortWait::Interrupted: signals_.waitForSignal(0); break;
        case PortWait::TimedOut: break;
        }
    }
}

int64_t Upkeep::waitMs() const
{
    return std::min(service_.msToHeartbeat(), publisher_ ? ReportMs : LongestWaitMs);
}

bool Upkeep::filesWritable()
{
    if (ReopenRequested) {
        ReopenRequested = 0;
        if (output_.reopen())
            N2ReopenTrace();
    }
    if (!traceFailureSaid_ && !N2TraceProblem().isEmpty()) {
        Say(N2TraceProblem());
        traceFailureSaid_ = true;
    }
    return !fileFailed();
}

bool Upkeep::fileFailed() const
{
    return output_.failed() || !N2TraceProblem().isEmpty();
}

void Upkeep::holdForTests()
{
    char byte = 0;
    if (holdFd_ < 0 || read(holdFd_, &byte, 1) != 1)
        return;
    pollfd next{holdFd_, POLLIN, 0};
    while (poll(&next, 1, -1) != 1 || read(holdFd_, &byte, 1) != 1) {
    }
}
