#pragma once
// Whether one meter of the poller's list answers: a meter whose identify went unanswered in
// three cycles in a row is offline; it then gets a single identify once every retry period
// instead of its cycle, and the first one it answers brings it back. Times are milliseconds on
// any steady clock.

#include <cstdint>

// A record's last field: empty, or the change in the meter's state that the record marks.
enum class MeterEvent { None, Offline, Back };

class MeterWatch {
public:
    static constexpr int UnansweredCyclesToOffline = 3;

    explicit MeterWatch(int64_t retryMs) : retryMs_(retryMs) {}

    bool online() const { return online_; }
    // Offline: when its next identify is due.
    int64_t retryAt() const { return retryAt_; }
    bool retryDue(int64_t nowMs) const { return !online_ && nowMs >= retryAt_; }

    // A cycle read while online, its identify answered or not; Offline on the third unanswered
    // identify in a row (that cycle's record says so).
    MeterEvent cycleRead(bool identifyAnswered, int64_t nowMs);
    // The single identify of an offline meter: Back when it answered.
    MeterEvent retried(bool answered, int64_t nowMs);

    // Time spent offline up to nowMs, the present spell included.
    int64_t offlineMs(int64_t nowMs) const;

private:
    int64_t retryMs_;
    bool online_ = true;
    int unanswered_ = 0;        // identifies unanswered in a row, while online
    int64_t offlineSince_ = 0;
    int64_t retryAt_ = 0;
    int64_t offlineBefore_ = 0;   // the spells that ended
};
