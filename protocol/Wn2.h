#pragma once
// The N2 serial link: one port per process, N2 (ASCII) and config (raw) frames,
// one blocking request at a time on the user-interface thread.

#include "protocol/Frames.h"

#include <QString>
#include <cstdint>
#include <span>

class SerialLine;

extern int ConfigWriteDelay;   // ms; 3000 once the start-up open ran
extern int CommandDelay;       // ms; 1000 once the start-up open ran
// ms added to both time-outs of every reply read (the gap after a byte and the whole read), for
// a slow meter or one behind a radio modem or a network gateway. 0 unless a front end sets it:
// the window never does.
extern int ReplyTimeAllowance;

// Transport
int N2OpenPort(const QString& portName, int baudRate);   // start-up form
int N2OpenPort(const QString& portName, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity);
int N2ClosePort();
int N2SendFrame(std::span<const uint8_t> frame, uint32_t& written);
// Reads a reply of up to buffer.size() bytes.
int N2ReceiveReply(std::span<uint8_t> buffer, uint32_t& received);

// A failed request may still be answered after its read time-out, into the next request's read,
// where a purge cannot catch bytes still on their way. So after a failure the next request
// (a config write too: on a half-duplex bus it would collide with the late reply) first listens
// until the line has been quiet for a read's gap (the interval time-out and ReplyTimeAllowance),
// dropping what arrives, for at most its own read time-out; after a request that went well
// nothing is added. The link sees silence, short replies and failed sends and reads itself; a
// reply of the right length that does not decode, or a config reply short of its block, only its
// reader can judge: it says so here.
void N2ReplyRefused();

// While one lives, requests go out without that wait: the probe of an address by the scan and
// the bus survey, where silence is the answer at nearly every address and a hit needs a second
// answer anyway, so a wait after each silent address would only stretch them by more than half.
class N2SendAtOnce {
public:
    N2SendAtOnce();
    ~N2SendAtOnce();
    N2SendAtOnce(const N2SendAtOnce&) = delete;
    N2SendAtOnce& operator=(const N2SendAtOnce&) = delete;

private:
    bool previous_;
};

// The line under the transport. nullptr restores the real serial port; returns the previous line.
// Tests install a FakeLine here before N2OpenPort.
SerialLine* N2UseLine(SerialLine* line);

// The reply length each request asks for (status and point replies: protocol/N2Decode.h). A request
// whose reply buffer is smaller is refused with -1 and sends nothing.
constexpr int N2IdentifyReplyLength = 6;
constexpr int N2WriteReplyLength = 4;
constexpr int CfgReplyLength = 256;

// N2 frames
int N2Identify(int address, std::span<uint8_t> reply);
int N2ReadStatus(int address, std::span<uint8_t> reply);
int N2ReadPoint(int address, int object, int attribute, std::span<uint8_t> reply);
int N2WriteCommand(int address, int object, int attribute, int value, std::span<uint8_t> reply);
int N2WriteValue(int address, int object, int value, std::span<uint8_t> reply);

// Config frames
int CfgReadSerialNumber(std::span<uint8_t> reply);
int CfgWriteSerialNumber(uint32_t newSerialNumber);
int CfgWriteAddress(uint32_t serialNumber, uint8_t newAddress);
int CfgReadBlock(uint32_t serialNumber, uint8_t bank, uint8_t start, uint8_t count, std::span<uint8_t> reply);
// data.size() is the count; a block too large for the frame area (over 245 bytes) is refused.
int CfgWriteBlock(uint32_t serialNumber, uint8_t bank, uint8_t start, std::span<const uint8_t> data);
int CfgReadInfo(uint32_t serialNumber, std::span<uint8_t> reply);
