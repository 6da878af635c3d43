#pragma once
// The poller's run: the trace and the output opened, the MQTT publisher started, the port
// opened, then the passes over the listed meters (or the survey, or the address scan) until done
// or stopped; returns the exit status.

#include "poll/PollOptions.h"
#include "poll/RecordPublisher.h"

// Exit status 2 besides a bad option: a file that cannot be written, or a broker that refused
// the poller. Trying again would fail again, so the service does not restart on it.
constexpr int ExitNotRetried = BadUsage;

// makePublisher: for --mqtt.
int RunPoller(const PollOptions& options, const RecordPublisherMaker& makePublisher);

// The port as the run's lines name it: "COM1 (/dev/ttyUSB0)".
QString PortText();
