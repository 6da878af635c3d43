#pragma once
// When the poller's passes start with --interval: on a grid counted from the start of the
// first pass, so that the passes never drift. A pass that ends after the next one was due is followed at
// once by that one, counted late; the grid points it overran are skipped, never caught up in a
// burst. An interval of 0 runs the passes back to back. Times are milliseconds on any steady
// clock.

#include <cstdint>

class PassSchedule {
public:
    explicit PassSchedule(int64_t intervalMs) : intervalMs_(intervalMs) {}

    // Asked before the first pass, which starts at once and at the grid's start, and after each
    // pass (nowMs): when the next pass starts. notBeforeMs: no meter has anything to do before
    // then, so the grid points until then are passed over, and that pass is not late.
    int64_t next(int64_t nowMs, int64_t notBeforeMs = 0);

    int late() const { return late_; }

private:
    int64_t gridPoint(int64_t index) const { return startMs_ + index * intervalMs_; }
    // The first grid point at or after ms.
    int64_t indexFrom(int64_t ms) const;

    int64_t intervalMs_;
    int64_t startMs_ = 0;
    int64_t nextIndex_ = -1;   // the grid point the next pass belongs to, unless it is late; -1: none yet
    int late_ = 0;
};
