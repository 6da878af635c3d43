#pragma once
// The serial port on Linux: the link owns the tty's descriptor, as libmodbus's RTU backend
// does. The open checks for another holder before it touches the device, locks it at once,
// drops RTS and DTR before any setting changes, and the close puts back what it found.

#include "port/SerialLine.h"
#include "port/TtyDevice.h"

#include <functional>
#include <optional>
#include <termios.h>

class TtyLine : public SerialLine {
public:
    // Waits until the driver's transmitter is empty (tcdrain); a test may put a slower one.
    // It returns -1 with errno EINTR when a signal cuts it short.
    using Drain = std::function<int(int fd)>;

    TtyLine() = default;
    ~TtyLine() override;
    TtyLine(const TtyLine&) = delete;
    TtyLine& operator=(const TtyLine&) = delete;

    OpenResult open(const QString& devicePath, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity) override;
    bool close() override;
    bool isOpen() const override;
    void setRts(bool raised) override;
    void purgeOutput() override;
    void purgeInput() override;
    bool write(const uint8_t* bytes, int length, int timeoutMs) override;
    int read(uint8_t* buffer, int maxLength, int intervalMs, int totalMs) override;
    LineFault fault() override;
    void clearError() override;
    int descriptor() const override;

    void setDrain(Drain drain);

private:
    enum class Sent { Done, Failed, TimedOut };
    OpenResult takeOver(const QString& realPath, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity);
    void requestLowLatency();
    Sent writeAll(const uint8_t* bytes, int length, long long deadlineMs);
    Sent drainUntil(long long deadlineMs);

    int fd_ = -1;
    termios found_{};                  // the settings the port had when it was opened
    bool lowLatencySet_ = false;       // the open set the driver's low-latency flag, which was off
    QString lockFile_;
    Drain drain_ = ::tcdrain;
    std::optional<LineErrorCounts> countsAtPurge_;
    bool sendTimedOut_ = false;
};
