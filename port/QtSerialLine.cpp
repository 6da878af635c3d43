/*
 * QtSerialLine puts the SerialLine calls onto one QSerialPort. open drops any earlier device,
 * opens read-write, lowers RTS and DTR, applies the settings and clears the error state. write
 * blocks until the output buffer drains and remembers a time-out for fault(). read loops over the
 * port's buffer and waits in slices cut to the total and inter-byte budgets. fault derives its
 * answer from the port's current error and that remembered time-out.
 */
#include "port/QtSerialLine.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

// Parity and stop-bit codes arrive as the Windows codes the callers pass (0 = none / one).
QSerialPort::Parity ParityFromCode(uint8_t parity)
{
    // Codes 1 to 4 are odd, even, mark and space; any other value, 0 included, gives no parity.
    switch (parity) {
    case 1: return QSerialPort::OddParity;
    case 2: return QSerialPort::EvenParity;
    case 3: return QSerialPort::MarkParity;
    case 4: return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits StopBitsFromCode(uint8_t stopBits)
{
    // 1 is one and a half, 2 is two; any other value gives one stop bit.
    switch (stopBits) {
    case 1: return QSerialPort::OneAndHalfStop;
    case 2: return QSerialPort::TwoStop;
    default: return QSerialPort::OneStop;
    }
}

OpenResult FromPortError(const QSerialPort& port)
{
    OpenResult result;
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError: result.failure = OpenFailure::NotFound; break;
    case QSerialPort::PermissionError: result.failure = OpenFailure::InUse; break;
    default:
        result.failure = OpenFailure::Other;
        result.systemError = port.errorString();
        break;
    }
    return result;
}

// A wait that ends without data is a time-out unless the port reported a real error.
bool ReadFailed(QSerialPort::SerialPortError error)
{
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

}  // namespace

SerialLine* NewSystemSerialLine()
{
    return new QtSerialLine;
}

OpenResult QtSerialLine::open(const QString& devicePath, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity)
{
    // Closing first lets setPortName act on a closed port when the line is reopened.
    close();
    port_.setPortName(devicePath);
    if (!port_.open(QIODevice::ReadWrite))
        return FromPortError(port_);
    // Failures here are ignored on purpose: some drivers refuse the modem lines.
    port_.setRequestToSend(false);
    port_.setDataTerminalReady(false);
    port_.setBaudRate(baudRate);
    port_.setDataBits(static_cast<QSerialPort::DataBits>(byteSize));
    port_.setParity(ParityFromCode(parity));
    port_.setStopBits(StopBitsFromCode(stopBits));
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Errors left by the modem-line and setting calls above must not show up later as faults.
    port_.clearError();
    sendTimedOut_ = false;
    return {};
}

bool QtSerialLine::close()
{
    if (!port_.isOpen())
        return false;
    port_.close();
    return true;
}

bool QtSerialLine::isOpen() const
{
    return port_.isOpen();
}

void QtSerialLine::setRts(bool raised)
{
    if (port_.isOpen() && !port_.setRequestToSend(raised))
        port_.clearError();
}

void QtSerialLine::purgeOutput()
{
    if (port_.isOpen())
        port_.clear(QSerialPort::Output);
}

void QtSerialLine::purgeInput()
{
    if (port_.isOpen())
        port_.clear(QSerialPort::Input);
}

bool QtSerialLine::write(const uint8_t* bytes, int length, int timeoutMs)
{
    if (!port_.isOpen() || port_.write(reinterpret_cast<const char*>(bytes), length) != length)
        return false;
    QElapsedTimer timer;
    timer.start();
    // Each wait gets what remains of timeoutMs: a 500 ms time-out with 320 ms gone waits at most
    // 180 ms.
    while (port_.bytesToWrite() > 0) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !port_.waitForBytesWritten(static_cast<int>(left))) {
            // A failure that is neither a spent budget nor a Qt time-out returns false without
            // SendTimedOut.
            sendTimedOut_ = left <= 0 || port_.error() == QSerialPort::TimeoutError;
            return false;
        }
    }
    return true;
}

int QtSerialLine::read(uint8_t* buffer, int maxLength, int intervalMs, int totalMs)
{
    if (!port_.isOpen()) {
        // A negative totalMs sleeps 0 ms.
        QThread::msleep(static_cast<unsigned long>(std::max(totalMs, 0)));
        return -1;
    }
    // Only errors raised during this read then count for ReadFailed.
    port_.clearError();
    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer sinceLast;
    int count = 0;
    while (count < maxLength) {
        const qint64 got = port_.read(reinterpret_cast<char*>(buffer + count), maxLength - count);
        if (got < 0)
            return -1;
        if (got > 0) {
            count += static_cast<int>(got);
            sinceLast.start();
            continue;
        }
        // With totalMs 1000 and intervalMs 50, bytes received and 40 ms since the last, the wait
        // is at most 10 ms. A budget of 0 or less ends the read with the count so far, possibly 0.
        qint64 budget = totalMs - sinceStart.elapsed();
        if (count > 0)
            budget = std::min(budget, intervalMs - sinceLast.elapsed());
        if (budget <= 0)
            break;
        // A wait that times out loops back: the next read returns 0 and the budget is worked out
        // again.
        if (!port_.waitForReadyRead(static_cast<int>(budget)) && ReadFailed(port_.error()))
            return -1;
    }
    return count;
}

LineFault QtSerialLine::fault()
{
    if (!port_.isOpen())
        return LineFault::None;
    // QSerialPort reports ResourceError when the device becomes unavailable, such as an adapter
    // pulled out.
    if (port_.error() == QSerialPort::ResourceError)
        return LineFault::HungUp;
    return sendTimedOut_ ? LineFault::SendTimedOut : LineFault::None;
}

void QtSerialLine::clearError()
{
    port_.clearError();
    sendTimedOut_ = false;
}
