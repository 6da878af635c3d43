#pragma once
// The polling run over a list of meters on one line: passes, each reading every listed meter
// in list order (its whole cycle, or a single identify while it is offline), one record per
// meter and cycle (also handed to the publisher), the waits of --interval between passes, and
// the summary at the end.

#include "poll/PollOptions.h"

class RecordOutput;
class Upkeep;

// The port is open. Returns the exit status: 0 when every listed meter had a whole cycle, 2 when
// a file could not be written.
int PollMeters(const PollOptions& options, RecordOutput& output, Upkeep& upkeep);
