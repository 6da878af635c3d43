#pragma once
// The poller's command line. A bad option or value ends the program before anything is opened,
// with one line on standard error and exit status 2.

#include "codecs/CommandAnswer.h"
#include "meter/AddressScan.h"

#include <QString>
#include <QStringList>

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
    QString outputPath;   // empty: standard output
    ScanOrder order = ScanOrder::Increasing;
    QString tracePath;   // empty: no trace
};

struct PollCommand : CommandAnswer {
    PollCommand() = default;
    PollCommand(const CommandAnswer& answer) : CommandAnswer(answer) {}

    PollOptions options;
};

// The arguments as the program received them, its own path first.
PollCommand ReadPollCommand(const QStringList& arguments);
