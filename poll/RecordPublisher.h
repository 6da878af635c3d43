#pragma once
// Where the poller hands each record it has written, besides its output: the MQTT publisher
// (poll/MqttPublisher.h), which lives in a library of its own so that only a program that
// publishes needs libmosquitto. A publisher never holds up the polling.

#include "poll/CycleRecord.h"
#include "poll/MqttSettings.h"

#include <QString>

#include <functional>
#include <memory>

enum class MeterPresence { Online, Offline };

class RecordPublisher {
public:
    // A connection change, for the trace and standard error.
    struct Change {
        QString text;   // e.g. "lost the MQTT broker at host:1883 (The connection was lost); trying again"
    };
    struct Tally {
        qint64 published = 0;    // records the broker acknowledged
        qint64 dropped = 0;      // the oldest records, dropped while the queue was full
        qint64 unsent = 0;       // records queued, not yet sent: after Finish, never sent
        int reconnections = 0;   // connections after the first
    };
    using Report = std::function<void(const Change&)>;

    virtual ~RecordPublisher() = default;

    // Once, before the first record: one sentence when the broker refused the poller (the run
    // ends), else empty.
    virtual QString Start() = 0;
    // The record of the meter at record.address, whose state is given after this record.
    virtual void Publish(const CycleRecord& record, MeterPresence meter) = 0;
    // Reports the connection changes since the last report.
    virtual void ReportChanges() = 0;
    // The clean end; then reports the last changes.
    virtual void Finish() = 0;
    virtual Tally Figures() const = 0;
};

// Makes the publisher for --mqtt; report is called on the poller's thread only.
using RecordPublisherMaker =
    std::function<std::unique_ptr<RecordPublisher>(const MqttSettings& settings, RecordPublisher::Report report)>;
