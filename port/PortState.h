#pragma once
// The port's life under the link: the last open and why it failed, in the person's words; a
// port that is not open opened again by the next request, at most once a second; a port whose
// device went away closed at once, between requests too; the device a COM name means worked
// out again while nothing has answered on it, as devices come and go. It shows nothing itself:
// the window watches it.

#include "port/SerialLine.h"

#include <QString>
#include <cstdint>
#include <functional>

struct N2PortStatus {
    bool open = false;
    QString portName;     // "COM1"
    QString devicePath;   // the device the name means now
    // Empty while open, else "not found", "no permission", "in use", "not open" or "lost".
    QString reason;
    // While not open, the whole story with the device and what to do, e.g.
    // "COM1 (/dev/ttyUSB0): no permission. Add your user to the dialout group and log in again."
    // While open, empty, unless the device behind the name changed at this open:
    // "COM1 is now /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0; it was /dev/ttyS0."
    QString sentence;
};

const N2PortStatus& N2CurrentPortStatus();

// Hears every open by name, and every change since: a lost device, a port open again, another
// device behind the name, a different reason. nullptr stops the watching.
void N2WatchPort(std::function<void(const N2PortStatus&)> watcher);

// The words panel 0's sentence and the port listing share: the reason ("in use") and what to
// do about it ("Process 4321 (minicom) holds its lock file ...").
QString N2OpenReason(const OpenResult& result);
QString N2OpenAdvice(const OpenResult& result);

// For a program with nothing to do until its port is there (the poller started before its
// adapter): waits while the port of the last open by name is tried as requests would try it
// (at most once a second, a device that appears as soon as its try is due). Ends when it opens,
// when stopFd (-1: none) becomes readable or a signal arrives (Interrupted: the caller looks at
// why), or after timeoutMs (-1: no limit).
enum class PortWait { Open, Interrupted, TimedOut };
PortWait N2WaitForPort(int timeoutMs, int stopFd = -1);

// For the link's own operations.
struct PortSettings {
    int baudRate = 9600;
    uint8_t byteSize = 8;
    uint8_t stopBits = 0;
    uint8_t parity = 0;
};

// Opens by name (start-up, the port dialog): 1, or -1 when the device cannot be opened.
int PortOpen(SerialLine& line, const QString& portName, const PortSettings& settings);
// Closes on purpose: no request opens it again until the next open by name.
int PortClose(SerialLine& line);
// Before a request: the devices that came or went since the last one are looked at, and the
// wanted port is opened again if it is not open and its last try is a second old.
void PortBeforeRequest(SerialLine& line);
// A reply arrived: from now on the port keeps its device, whatever the mapping says.
void PortAnswered();
// The link put another line under it (tests do): the port's life follows that one from now on.
void PortLineChanged(SerialLine& line);
// After a send or a read: what the line reported, for the caller to trace and act on. A hang-up
// closes the port at once, which frees the device for its return under the same name.
LineFault PortFault(SerialLine& line);
