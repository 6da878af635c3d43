/*
 * Wraps sd_notify: READY=1 together with STATUS on the first Ready, STATUS again only when it
 * changes, WATCHDOG=1 paced by the steady clock, and STOPPING=1 once.
 */
#include "poll/ServiceNotifier.h"

#include "poll/RunSignals.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

ServiceNotifier::ServiceNotifier()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0)
        watchdogMs_ = int64_t(std::max<uint64_t>(usec / 1000, 4));
    lastBeatMs_ = SteadyMs();
}

void ServiceNotifier::Ready(const QString& status)
{
    if (!ready_ || status != status_)
        sd_notify(0, QStringLiteral("%1STATUS=%2").arg(ready_ ? QString() : QStringLiteral("READY=1\n"), status).toUtf8().constData());
    ready_ = true;
    status_ = status;
    Heartbeat();
}

void ServiceNotifier::Heartbeat()
{
    if (watchdogMs_ == 0 || msToHeartbeat() > 0)
        return;
    sd_notify(0, "WATCHDOG=1");
    lastBeatMs_ = SteadyMs();
}

int64_t ServiceNotifier::msToHeartbeat() const
{
    // A quarter of the period: the loop stays well inside the half that systemd asks for.
    return watchdogMs_ > 0 ? std::max<int64_t>(0, lastBeatMs_ + watchdogMs_ / 4 - SteadyMs()) : 60000;
}

void ServiceNotifier::Stopping()
{
    if (!stopping_)
        sd_notify(0, "STOPPING=1");
    stopping_ = true;
}
