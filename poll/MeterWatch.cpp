/*
 * Tracks one meter's online state from the identifies its cycles and retries send, adding up time
 * spent offline over its spells.
 */
#include "poll/MeterWatch.h"

MeterEvent MeterWatch::cycleRead(bool identifyAnswered, int64_t nowMs)
{
    if (!online_)
        return MeterEvent::None;
    // Any answered identify resets the count: unanswered, unanswered, answered keeps the meter
    // online.
    unanswered_ = identifyAnswered ? 0 : unanswered_ + 1;
    if (unanswered_ < UnansweredCyclesToOffline)
        return MeterEvent::None;
    online_ = false;
    unanswered_ = 0;
    offlineSince_ = nowMs;
    retryAt_ = nowMs + retryMs_;
    return MeterEvent::Offline;
}

MeterEvent MeterWatch::retried(bool answered, int64_t nowMs)
{
    if (online_)
        return MeterEvent::None;
    if (!answered) {
        retryAt_ = nowMs + retryMs_;
        return MeterEvent::None;
    }
    online_ = true;
    // The ended spell joins offlineBefore_.
    offlineBefore_ += nowMs - offlineSince_;
    return MeterEvent::Back;
}

int64_t MeterWatch::offlineMs(int64_t nowMs) const
{
    return offlineBefore_ + (online_ ? 0 : nowMs - offlineSince_);
}
