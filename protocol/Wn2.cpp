#include "protocol/Wn2.h"

#include "port/PortState.h"
#include "protocol/EchoFilter.h"
#include "protocol/Frames.h"
#include "protocol/LinkTrace.h"
#include "protocol/N2Decode.h"

#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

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

// The gap after a byte that ends a read, and the longest a read of length bytes takes.
int ReadGapMs()
{
    return ReadIntervalMs + ReplyTimeAllowance;
}

int ReadTotalMs(int length)
{
    return ReadTotalConstantMs + ReadTotalPerByteMs * length + ReplyTimeAllowance;
}

int WriteTotalMs(int length)
{
    return WriteTotalConstantMs + WriteTotalPerByteMs * length;
}

SerialLine* InstalledLine = nullptr;
EchoFilter Echo;
bool LineUnsettled = false;   // the last request failed: its reply may still be on its way
bool SendAtOnce = false;

SerialLine& Line()
{
    // Created on first use so that no QObject exists before the application; kept for the run.
    static SerialLine* systemLine = NewSystemSerialLine();
    return InstalledLine ? *InstalledLine : *systemLine;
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

// Before the request after a failed one: reads and drops what arrives until the line has been
// quiet for a read's gap, or limitMs have passed. One byte a read, so that each read
// that finds nothing counts its silence from the last byte. A port that is not open hears nothing.
void AwaitQuietLine(int limitMs)
{
    SerialLine& line = Line();
    if (!std::exchange(LineUnsettled, false) || SendAtOnce || !line.isOpen())
        return;
    std::vector<uint8_t> dropped;
    const long long startMs = line.clockMs();
    for (long long leftMs = limitMs; leftMs > 0; leftMs = limitMs - (line.clockMs() - startMs)) {
        uint8_t byte = 0;
        const int windowMs = static_cast<int>(std::min<long long>(ReadGapMs(), leftMs));
        const int count = line.read(&byte, 1, ReadGapMs(), windowMs);
        if (count < 0) {
            TracedFault(line);
            line.clearError();
            break;
        }
        if (count == 0)
            break;
        dropped.push_back(byte);
    }
    TraceLink({.event = LinkEvent::QuietWaited, .bytes = dropped.data(), .length = static_cast<int>(dropped.size())});
}

// An N2 reply has a fixed length; a config reply ends by the gap after its last byte, so only
// its reader knows whether it is whole.
bool Whole(uint32_t received, int replyLength)
{
    return replyLength == CfgReplyLength ? received > 0 : received == static_cast<uint32_t>(replyLength);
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
    AwaitQuietLine(ReadTotalMs(replyLength));
    PrepareSend();
    // Stale bytes that have arrived (a late reply to an earlier request) must not be read as this reply.
    Line().purgeInput();
    TraceLink({.event = LinkEvent::PurgedInput});
    uint32_t written = 0;
    const int sent = N2SendFrame(frame.bytes(), written);
    uint32_t received = 0;
    N2ReceiveReply(reply.first(replyLength), received);
    LineUnsettled = sent != 1 || !Whole(received, replyLength);
    return received > 0 ? static_cast<int>(received) : -1;
}

// Config writes read nothing: whatever the meter answers waits for the next read's purge.
// Having no read time-out, a write listens for a quiet line at most for its write time-out.
int SendConfigWrite(const CfgFrame& frame)
{
    if (!frame.fits())
        return -1;
    AwaitQuietLine(WriteTotalMs(static_cast<int>(frame.bytes().size())));
    PrepareSend();
    uint32_t written = 0;
    const int sent = N2SendFrame(frame.bytes(), written);
    LineUnsettled = sent != 1;
    return sent;
}

void TraceReply(const uint8_t* reply, int count, int maxLength)
{
    const LinkEvent event = count > 0 ? LinkEvent::Received : LinkEvent::TimedOut;
    TraceLink({.event = event, .bytes = reply, .length = count, .expected = maxLength});
}

}  // namespace

void N2ReplyRefused()
{
    LineUnsettled = true;
}

N2SendAtOnce::N2SendAtOnce() : previous_(std::exchange(SendAtOnce, true)) {}

N2SendAtOnce::~N2SendAtOnce()
{
    SendAtOnce = previous_;
}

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
    // A port opened by name starts with nothing owed from an earlier line.
    LineUnsettled = false;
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
    if (!line.write(bytes, length, WriteTotalMs(length))) {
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
    const int count = Echo.readReply(line, buffer.data(), maxLength, ReadGapMs(), ReadTotalMs(maxLength));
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
