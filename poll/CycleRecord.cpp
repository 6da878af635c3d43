/*
 * Fills a CycleRecord by running the shared polling cycle with a CycleRecorder as its reader.
 * Reads land in the record's fields, and each failure bumps the failure count and replaces the
 * kept failure. Finished tells a cycle that ran its course apart from one a stop cut short.
 */
#include "poll/CycleRecord.h"

#include <algorithm>

namespace {

// By object: each translation unit may hold its own copy of the point list.
size_t PointIndex(const MeterPoint& point)
{
    const auto found = std::find_if(PollingPoints.begin(), PollingPoints.end(),
                                    [&point](const MeterPoint& p) { return p.object == point.object; });
    return static_cast<size_t>(found - PollingPoints.begin());
}

bool EndsCycle(const CycleRecord::Failure& failure)
{
    // A failure with no point (identify, status, parameters or starts) always ends the cycle.
    return !failure.point || failure.point->failureEndsCycle;
}

}  // namespace

bool CycleRecord::Finished() const
{
    // If reactive power L2 fails and a stop then comes before starts, the kept failure does not
    // end the cycle, so the record is not finished.
    return Succeeded() || (failure && EndsCycle(*failure));
}

void CycleRecorder::PointRead(const MeterPoint& point, float value)
{
    record_.points[PointIndex(point)] = value;
}

void CycleRecorder::RequestFailed(CycleRequest request, const MeterPoint* point, const StepOutcome& outcome)
{
    ++record_.failedRequests_;
    // A later failure overwrites an earlier one, so a failed point is replaced when a request that
    // ends the cycle fails after it.
    record_.failure = CycleRecord::Failure{request, point, outcome.code};
}

CycleRecord ReadCycle(int address, const std::function<bool()>& goOn)
{
    CycleRecord record;
    record.time = QDateTime::currentDateTime();
    record.address = address;
    CycleRecorder recorder(record, goOn);
    RunPollingCycle(address, recorder);
    return record;
}
