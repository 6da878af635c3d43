#include "protocol/Wn2.h"

#include "port/PortState.h"
#include "protocol/EchoFilter.h"
#include "protocol/Frames.h"
#include "protocol/LinkTrace.h"
#include "protocol/N2Decode.h"

#include <QThread>

int ConfigWriteDelay = 3000;
int CommandDelay = 1000;
int ReplyTimeAllowance = 0;

namespace {

constexpr int ReadIntervalMs = 50;
constexpr int ReadTotalConstantMs = 10;
constexpr int ReadTotalPerByteMs = 10;
constexpr int WriteTotalConstantMs = 100;
constexpr int WriteTotalPerByteMs = 10;
constexpr int RtsLeadMs = 1;
constexpr int RtsTailMs = 2;   // the last character needs about 1.04 ms at 9600 baud

SerialLine* InstalledLine = nullptr;
EchoFilter Echo;

SerialLine& Line()
{
    // Created on first use so that no QObject exists before the application; kept for the run.
    static SerialLine* systemLine = NewSystemSerialLine();
    return InstalledLine ? *InstalledLine : *systemLine;
}

// Every send begins here: devices that came or went and a port that is not open get their
// chance, and nothing left in the transmit queue goes out ahead of the frame.
void PrepareSend()
{
    PortBeforeRequest(Line());
    Line().purgeOutput();
    TraceLink({.event = LinkEvent::PurgedOutput});
}

// A reply buffer too small for the reply, or a frame that did not fit its area, sends nothing.
template <typename Frame>
int Request(const Frame& frame, std::span<uint8_t> reply, int replyLength)
{
    if (reply.size() < static_cast<size_t>(replyLength) || !frame.fits())
        return -1;
    PrepareSend();
    // Stale bytes (a late reply to an earlier request) must not be read as this reply.
    Line().purgeInput();
    TraceLink({.event = LinkEvent::PurgedInput});
    uint32_t written = 0;
    N2SendFrame(frame.bytes(), written);
    uint32_t received = 0;
    N2ReceiveReply(reply.first(replyLength), received);
    return received > 0 ? static_cast<int>(received) : -1;
}

// Config writes read nothing: whatever the meter answers waits for the next read's purge.
int SendConfigWrite(const CfgFrame& frame)
{
    if (!frame.fits())
        return -1;
    PrepareSend();
    uint32_t written = 0;
    return N2SendFrame(frame.bytes(), written);
}

// What the line reported after a send or a read goes to the trace.
LineFault TracedFault(SerialLine& line)
{
    const LineFault fault = PortFault(line);
    switch (fault) {
    case LineFault::None: break;
    case LineFault::LineError:
        TraceLink({.event = LinkEvent::LineError, .detail = "framing, parity, overrun or break"});
        break;
    case LineFault::HungUp:
        TraceLink({.event = LinkEvent::LineError, .detail = "hang-up: the device went away"});
        break;
    case LineFault::SendTimedOut:
        TraceLink({.event = LinkEvent::LineError, .detail = "send time-out: the frame did not leave in time"});
        break;
    }
    return fault;
}

void TraceReply(const uint8_t* reply, int count, int maxLength)
{
    const LinkEvent event = count > 0 ? LinkEvent::Received : LinkEvent::TimedOut;
    TraceLink({.event = event, .bytes = reply, .length = count, .expected = maxLength});
}

}  // namespace

SerialLine* N2UseLine(SerialLine* line)
{
    SerialLine* previous = InstalledLine;
    InstalledLine = line;
    PortLineChanged(Line());
    return previous;
}

int N2OpenPort(const QString& portName, int baudRate)
{
    ConfigWriteDelay = 3000;
    CommandDelay = 1000;
    return N2OpenPort(portName, baudRate, 8, 0, 0);
}

int N2OpenPort(const QString& portName, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity)
{
    return PortOpen(Line(), portName, {baudRate, byteSize, stopBits, parity});
}

int N2ClosePort()
{
    return PortClose(Line());
}

int N2SendFrame(std::span<const uint8_t> frame, uint32_t& written)
{
    const uint8_t* bytes = frame.data();
    const int length = static_cast<int>(frame.size());
    SerialLine& line = Line();
    written = 0;
    line.setRts(true);
    TraceLink({.event = LinkEvent::RtsRaised});
    QThread::msleep(RtsLeadMs);
    if (!line.write(bytes, length, WriteTotalConstantMs + WriteTotalPerByteMs * length)) {
        const LineFault fault = TracedFault(line);
        line.clearError();
        Echo.forget();
        TraceLink({.event = LinkEvent::WriteFailed, .bytes = bytes, .length = length});
        // A transmitter left on by a stuck adapter would block every meter's reply: what is
        // left of the frame goes, then RTS drops. After any other failure RTS stays raised; the
        // next send raises it again and drops it at its end.
        if (fault == LineFault::SendTimedOut) {
            line.purgeOutput();
            TraceLink({.event = LinkEvent::PurgedOutput});
            line.setRts(false);
            TraceLink({.event = LinkEvent::RtsDropped});
        }
        return -1;
    }
    Echo.sent(bytes, length);
    TraceLink({.event = LinkEvent::Sent, .bytes = bytes, .length = length});
    QThread::msleep(RtsTailMs);
    line.setRts(false);
    TraceLink({.event = LinkEvent::RtsDropped});
    written = static_cast<uint32_t>(length);
    return 1;
}

int N2ReceiveReply(std::span<uint8_t> buffer, uint32_t& received)
{
    SerialLine& line = Line();
    const int maxLength = static_cast<int>(buffer.size());
    const int count = Echo.readReply(line, buffer.data(), maxLength, ReadIntervalMs + ReplyTimeAllowance,
                                     ReadTotalConstantMs + ReadTotalPerByteMs * maxLength + ReplyTimeAllowance);
    // A line error or a hang-up during the request spoils whatever arrived.
    if (TracedFault(line) != LineFault::None || count < 0) {
        received = 0;
        line.clearError();
        TraceLink({.event = LinkEvent::ReadFailed});
        return -1;
    }
    if (count > 0)
        PortAnswered();
    TraceReply(buffer.data(), count, maxLength);
    received = static_cast<uint32_t>(count);
    return 1;
}

int N2Identify(int address, std::span<uint8_t> reply)
{
    N2Frame frame(address, "F");
    frame.finish();
    return Request(frame, reply, N2IdentifyReplyLength);
}

int N2ReadStatus(int address, std::span<uint8_t> reply)
{
    N2Frame frame(address, "09");
    frame.finish();
    return Request(frame, reply, N2StatusReplyLength);
}

int N2ReadPoint(int address, int object, int attribute, std::span<uint8_t> reply)
{
    N2Frame frame(address, "11");
    frame.addHex(object);
    frame.addHex(attribute);
    frame.finish();
    return Request(frame, reply, N2PointReplyLength);
}

int N2WriteCommand(int address, int object, int attribute, int value, std::span<uint8_t> reply)
{
    N2Frame frame(address, "24");
    frame.addHex(object);
    frame.addHex(attribute);
    // Attribute 1 carries a one-byte value, every other attribute two bytes.
    if (attribute != 1)
        frame.addHex(value >> 8);
    frame.addHex(value);
    frame.finish();
    return Request(frame, reply, N2WriteReplyLength);
}

int N2WriteValue(int address, int object, int value, std::span<uint8_t> reply)
{
    N2Frame frame(address, "26");
    frame.addHex(object);
    frame.addHex(value >> 8);
    frame.addHex(value);
    frame.finish();
    return Request(frame, reply, N2WriteReplyLength);
}

int CfgReadSerialNumber(std::span<uint8_t> reply)
{
    CfgFrame frame(0, 'R', '0');
    frame.finish();
    return Request(frame, reply, CfgReplyLength);
}

int CfgWriteSerialNumber(uint32_t newSerialNumber)
{
    CfgFrame frame(newSerialNumber, 'W', '0');
    frame.finish();
    return SendConfigWrite(frame);
}

int CfgWriteAddress(uint32_t serialNumber, uint8_t newAddress)
{
    CfgFrame frame(serialNumber, 'W', '1');
    frame.add(newAddress);
    frame.finish();
    return SendConfigWrite(frame);
}

int CfgReadBlock(uint32_t serialNumber, uint8_t bank, uint8_t start, uint8_t count, std::span<uint8_t> reply)
{
    CfgFrame frame(serialNumber, 'R', '2');
    frame.add(bank);
    frame.add(start);
    frame.add(count);
    frame.finish();
    return Request(frame, reply, CfgReplyLength);
}

int CfgWriteBlock(uint32_t serialNumber, uint8_t bank, uint8_t start, std::span<const uint8_t> data)
{
    CfgFrame frame(serialNumber, 'W', '2');
    frame.add(bank);
    frame.add(start);
    frame.add(static_cast<uint8_t>(data.size()));
    for (const uint8_t byte : data)
        frame.add(byte);
    frame.finish();
    return SendConfigWrite(frame);
}

int CfgReadInfo(uint32_t serialNumber, std::span<uint8_t> reply)
{
    CfgFrame frame(serialNumber, 'R', '3');
    frame.finish();
    return Request(frame, reply, CfgReplyLength);
}
