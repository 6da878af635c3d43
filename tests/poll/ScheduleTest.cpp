// The poller's two clocks of its own, on made-up times: when a meter goes offline and comes
// back, and when each pass starts with --interval.
#include "poll/MeterWatch.h"
#include "poll/PassSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t RetryMs = 30000;

TEST(MeterWatch, OfflineOnTheThirdUnansweredIdentifyInARow)
{
    MeterWatch watch(RetryMs);
    // An answered identify in between starts the count again; a cycle that failed later does
    // not count at all (the caller passes identifyAnswered = true for it).
    const bool answered[] = {false, false, true, false, false, true, true, false, false};
    for (bool a : answered)
        EXPECT_EQ(watch.cycleRead(a, 0), MeterEvent::None);
    EXPECT_TRUE(watch.online());
    EXPECT_EQ(watch.cycleRead(false, 1000), MeterEvent::Offline);
    EXPECT_FALSE(watch.online());
    EXPECT_EQ(watch.retryAt(), 1000 + RetryMs);
}

TEST(MeterWatch, OneIdentifyPerRetryPeriodThenBack)
{
    MeterWatch watch(RetryMs);
    for (int i = 0; i < 3; ++i)
        watch.cycleRead(false, 500);
    ASSERT_FALSE(watch.online());
    EXPECT_FALSE(watch.retryDue(500 + RetryMs - 1));
    EXPECT_TRUE(watch.retryDue(500 + RetryMs));
    // Unanswered: the next is due a whole period after it, however late it came.
    EXPECT_EQ(watch.retried(false, 40000), MeterEvent::None);
    EXPECT_FALSE(watch.retryDue(40000 + RetryMs - 1));
    EXPECT_EQ(watch.offlineMs(60000), 59500);
    EXPECT_EQ(watch.retried(true, 70000), MeterEvent::Back);
    EXPECT_TRUE(watch.online());
    EXPECT_FALSE(watch.retryDue(1000000));
    EXPECT_EQ(watch.offlineMs(90000), 69500);
    // Back, it needs three unanswered identifies again to go offline, and the spells add up.
    EXPECT_EQ(watch.cycleRead(false, 91000), MeterEvent::None);
    EXPECT_EQ(watch.cycleRead(false, 92000), MeterEvent::None);
    EXPECT_EQ(watch.cycleRead(false, 93000), MeterEvent::Offline);
    EXPECT_EQ(watch.offlineMs(94000), 69500 + 1000);
}

TEST(MeterWatch, EventsOnlyAtTheChanges)
{
    MeterWatch watch(RetryMs);
    EXPECT_EQ(watch.retried(true, 0), MeterEvent::None);   // online: nothing to come back from
    for (int i = 0; i < 3; ++i)
        watch.cycleRead(false, 0);
    EXPECT_EQ(watch.cycleRead(false, 10), MeterEvent::None);   // already offline
    EXPECT_EQ(watch.retried(true, RetryMs), MeterEvent::Back);
    EXPECT_EQ(watch.retried(true, 2 * RetryMs), MeterEvent::None);
}

// Passes of a given length, each started when the schedule says: the start times.
std::vector<int64_t> Starts(int64_t intervalMs, const std::vector<int64_t>& passLengths)
{
    PassSchedule schedule(intervalMs);
    std::vector<int64_t> starts;
    int64_t now = 1000;
    for (int64_t length : passLengths) {
        now = schedule.next(now);
        starts.push_back(now);
        now += length;
    }
    return starts;
}

TEST(PassSchedule, OnTheGridFromTheStartOfTheFirstPass)
{
    EXPECT_EQ(Starts(500, {200, 499, 500, 0, 100}), (std::vector<int64_t>{1000, 1500, 2000, 2500, 3000}));
    // However long after the run's start the first pass comes, it is on time.
    PassSchedule schedule(500);
    EXPECT_EQ(schedule.next(7), 7);
    EXPECT_EQ(schedule.next(300), 507);
    EXPECT_EQ(schedule.late(), 0);
}

TEST(PassSchedule, ALatePassIsFollowedAtOnceAndTheGridKept)
{
    PassSchedule schedule(500);
    EXPECT_EQ(schedule.next(0), 0);
    EXPECT_EQ(schedule.next(1700), 1700);   // overran 500, 1000 and 1500: one late pass, no burst
    EXPECT_EQ(schedule.late(), 1);
    EXPECT_EQ(schedule.next(1800), 2000);   // back on the grid
    EXPECT_EQ(schedule.next(2501), 2501);
    EXPECT_EQ(schedule.next(2600), 3000);
    EXPECT_EQ(schedule.late(), 2);
    EXPECT_EQ(schedule.next(3500), 3500);   // ended exactly on the next point: on time
    EXPECT_EQ(schedule.late(), 2);
}

TEST(PassSchedule, BackToBackWithoutAnInterval)
{
    PassSchedule schedule(0);
    EXPECT_EQ(schedule.next(0), 0);
    EXPECT_EQ(schedule.next(230), 230);
    EXPECT_EQ(schedule.next(9000), 9000);
    EXPECT_EQ(schedule.late(), 0);
}

// Every meter offline: nothing to do before the first retry, whose grid point then comes.
TEST(PassSchedule, NothingToDoWaitsForTheFirstRetryOnTheGrid)
{
    PassSchedule schedule(1000);
    EXPECT_EQ(schedule.next(0), 0);
    EXPECT_EQ(schedule.next(300, 30200), 31000);
    EXPECT_EQ(schedule.next(31100), 32000);
    EXPECT_EQ(schedule.late(), 0);
    PassSchedule backToBack(0);
    EXPECT_EQ(backToBack.next(300, 30200), 30200);
    EXPECT_EQ(backToBack.next(30300, 0), 30300);
}

}  // namespace
