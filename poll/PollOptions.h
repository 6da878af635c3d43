#pragma once
// The poller's command line, and the options of a --config file under it. A bad option or value
// ends the program before anything is opened, with one line on standard error (naming the file
// and line of one from the config file) and exit status 2.

#include "codecs/CommandAnswer.h"
#include "meter/AddressScan.h"
#include "poll/MqttSettings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

enum class RecordFormat { Csv, JsonLines };

// Poll: the cycles of the listed meters. Scan: the address of a lone meter. Survey: every
// meter of the bus once.
enum class PollMode { Poll, Scan, Survey };

struct PollOptions {
    QString portName = QStringLiteral("COM1");   // a device path given with --port is COM1's device
    PollMode mode = PollMode::Poll;
    std::vector<int> addresses;   // in the order each pass reads them
    int count = 0;                // passes to run; 0: until stopped
    int intervalMs = 0;           // between the starts of two passes; 0: back to back
    int retryMs = 30000;          // between two identifies of an offline meter
    int replyTimeMs = 0;          // added to every read time-out
    RecordFormat format = RecordFormat::Csv;
    QString outputPath;   // empty: standard output; may hold strftime fields
    bool append = false;  // an output or trace file there is added to, not replaced
    ScanOrder order = ScanOrder::Increasing;
    QString tracePath;   // empty: no trace; may hold strftime fields
    std::optional<MqttSettings> mqtt;   // none: no publishing
};

struct PollCommand : CommandAnswer {
    PollCommand() = default;
    PollCommand(const CommandAnswer& answer) : CommandAnswer(answer) {}

    PollOptions options;
};

// The arguments as the program received them, its own path first.
PollCommand ReadPollCommand(const QStringList& arguments);
