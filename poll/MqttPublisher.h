#pragma once
// The poller's records published to an MQTT broker, without ever holding up the polling.
//
// Per meter, under <prefix>/<meter>/ (<meter>: the serial number last read at its address, else
// address/<n>): "record", each record as its JSON object (QoS 1, not retained); "<column>", each
// value the record read, as the record writes it (retained, QoS 0: the latest is what counts);
// "status", online or offline (retained, QoS 1). The poller's own <prefix>/poller/<host>/<instance>/status is online while
// connected, and offline after a clean end or, through the broker's last will, a lost poller.
//
// A thread of the publisher's own owns the connection: it connects, keeps the connection alive
// and reconnects after a loss, 1 s doubling to 30 s apart, whatever the poller is doing. Records
// wait in a queue of at most queueLimit (the oldest dropped beyond) until the broker has
// acknowledged them: after a reconnection the unacknowledged ones go again, in order, so a record
// may arrive twice but never out of order or not at all. The retained values and statuses go
// again after every reconnection.

#include "poll/RecordPublisher.h"

#include <QByteArray>

#include <map>
#include <memory>

class MqttPublisher : public RecordPublisher {
public:
    // report is called only on the thread that calls Start, Publish, ReportChanges and Finish.
    MqttPublisher(const MqttSettings& settings, Report report);
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;
    ~MqttPublisher() override;   // Finish, if not done

    // Once. Connects, waiting at most about 5 s for the broker's answer. Returns one sentence
    // when the broker refused the user, password or client id, or its TLS certificate did not
    // verify (then nothing more is tried); empty otherwise, a broker out of reach included: that
    // one is tried again in the background like a lost one.
    QString Start() override;
    // Queues the record for the meter at record.address, whose state is given after this
    // record. Takes well under a millisecond: it never waits for the network.
    void Publish(const CycleRecord& record, MeterPresence meter) override;
    void ReportChanges() override;
    // The clean end: if connected, sends what is queued (for at most about 5 s), publishes the
    // poller's offline status and disconnects. Then reports the last changes.
    void Finish() override;
    Tally Figures() const override;

private:
    class Connection;
    std::unique_ptr<Connection> connection_;
    Report report_;
    const QByteArray prefix_;
    std::map<int, QByteArray> serialAt_;   // address: the serial number last read there
};
