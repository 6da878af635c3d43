#include "poll/PassSchedule.h"

#include <algorithm>

int64_t PassSchedule::indexFrom(int64_t ms) const
{
    return ms <= startMs_ ? 0 : (ms - startMs_ + intervalMs_ - 1) / intervalMs_;
}

int64_t PassSchedule::next(int64_t nowMs, int64_t notBeforeMs)
{
    if (intervalMs_ <= 0)
        return std::max(nowMs, notBeforeMs);
    if (nextIndex_ < 0) {
        startMs_ = nowMs;
        nextIndex_ = 1;
        return nowMs;
    }
    const int64_t index = std::max(nextIndex_, indexFrom(notBeforeMs));
    if (nowMs <= gridPoint(index)) {
        nextIndex_ = index + 1;
        return gridPoint(index);
    }
    ++late_;
    // This pass belongs to the grid point it overran into; the next one keeps to the grid.
    nextIndex_ = (nowMs - startMs_) / intervalMs_ + 1;
    return nowMs;
}
