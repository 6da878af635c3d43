#pragma once
// Tells when serial devices may have come or gone, without a polling loop: inotify on the
// folders where they appear (the built-in ports' folder, the by-id folder, the wanted device's
// folder). A folder that does not exist yet (/dev/serial/by-id before the first adapter) is
// watched through its nearest parent until it appears.

#include <QStringList>

class DeviceWatch {
public:
    DeviceWatch() = default;
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Watches these folders, in place of what was watched.
    void start(const QStringList& folders);
    void stop();
    // Readable while events wait (for a QSocketNotifier or poll); -1 when nothing is watched.
    int descriptor() const;
    // Reads the events that wait, without blocking; true when any came.
    bool takeEvents();

private:
    void arm();

    int fd_ = -1;
    QStringList folders_;
};
