#pragma once
// The poller's run: the trace and the output opened, the port opened, then the passes over the
// listed meters (or the survey, or the address scan) until done or stopped; returns the exit
// status.

#include "poll/PollOptions.h"

int RunPoller(const PollOptions& options);
