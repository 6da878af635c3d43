#pragma once
// The one seam under the link: the system's serial port (TtyLine on Linux, QtSerialLine
// elsewhere) or a FakeLine in tests. Results are plain return codes; nothing here throws.

#include <QString>
#include <chrono>
#include <cstdint>

// Why a device could not be opened, told apart from the system's error numbers.
enum class OpenFailure { None, NotFound, NoPermission, InUse, StaleLock, Other };

struct OpenResult {
    OpenFailure failure = OpenFailure::None;
    QString lockFile;      // InUse or StaleLock through a lock file: that file
    long long holder = 0;  // InUse: the process that holds the lock file or the lock on the device
    QString holderName;    // InUse: that process's name, where the system tells it
    QString group;         // NoPermission: the group that may use the device, where one may
    QString permissions;   // NoPermission: the device's mode, owner and group
    QString systemError;   // Other: the system's own words
    bool ok() const { return failure == OpenFailure::None; }
};

// What the line reports after a send or a read.
enum class LineFault {
    None,
    LineError,      // a framing, parity or overrun error or a break since the last input purge
    HungUp,         // the device went away: end of file, a hang-up, EIO or ENODEV
    SendTimedOut,   // the last write did not leave the port within its time-out
};

class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Opens the device exclusively and applies 9600-style settings.
    virtual OpenResult open(const QString& devicePath, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity) = 0;
    virtual bool close() = 0;
    virtual bool isOpen() const = 0;
    virtual void setRts(bool raised) = 0;
    virtual void purgeOutput() = 0;
    virtual void purgeInput() = 0;
    // Writes all bytes and returns once the last one has left the transmitter; false on a
    // failure or when the write time-out passed (fault() then says SendTimedOut).
    virtual bool write(const uint8_t* bytes, int length, int timeoutMs) = 0;
    // Reads up to maxLength bytes: returns at maxLength bytes, intervalMs after the last byte
    // once one arrived, or totalMs after the start. The count (possibly 0), or -1 on a failure.
    // A line that is not open fails after totalMs, as a silent line would.
    virtual int read(uint8_t* buffer, int maxLength, int intervalMs, int totalMs) = 0;
    // What the line reports since the last clearError().
    virtual LineFault fault() = 0;
    virtual void clearError() = 0;
    // A monotonic clock in ms: paces the reopening of a port that is not open. The system's
    // steady clock, unless a test's line keeps time of its own.
    virtual long long clockMs() const
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    // The open device's descriptor, for a watch of the idle line; -1 where there is none.
    virtual int descriptor() const { return -1; }
};

// The system's own serial port, created on first use by the link.
SerialLine* NewSystemSerialLine();
