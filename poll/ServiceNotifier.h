#pragma once
// The poller as a systemd service of Type=notify: ready once it reads (or waits for its port), a
// line of status saying what it does, the watchdog's heartbeat from the polling loop itself (waits
// included), stopping at the end. Outside such a service (no NOTIFY_SOCKET) nothing is sent.

#include <QString>

#include <cstdint>

class ServiceNotifier {
public:
    // Reads the watchdog's period: WATCHDOG_USEC, when WATCHDOG_PID is unset or this process.
    ServiceNotifier();

    // The run is under way, doing what status says ("reading 4 meters on COM1 (/dev/ttyUSB0)").
    // READY=1 the first time, STATUS= whenever it changes, and the heartbeat when due. A run that
    // waits for its port calls it too, so that a service waiting for its adapter neither times out
    // its start nor holds up the boot.
    void Ready(const QString& status);
    // WATCHDOG=1 when a quarter of the watchdog's period has passed since the last one.
    void Heartbeat();
    // How long a wait may last before the next Heartbeat is due; 60 s without a watchdog.
    int64_t msToHeartbeat() const;
    // STOPPING=1, once: as soon as the run ends, before what it still has to finish.
    void Stopping();

private:
    int64_t watchdogMs_ = 0;   // 0: no watchdog
    int64_t lastBeatMs_ = 0;
    bool ready_ = false;
    bool stopping_ = false;
    QString status_;
};
