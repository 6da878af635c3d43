/*
 * A byte-at-a-time state machine that recognizes N2 frames, which run from '>' to CR, and config
 * frames, which start with '!' and have a length set by their operation code. The current frame is
 * collected in buf_, and push() dispatches on mode_. A finished frame is moved into out and the
 * splitter returns to Idle, while invalid or overlong input is dropped without notice.
 */
#include "sim/FrameSplitter.h"

namespace sim {

namespace {
constexpr uint8_t N2Start = '>';
constexpr uint8_t ConfigStart = '!';
constexpr uint8_t Cr = 0x0D;
// The longest N2 request is 16 characters; anything longer without a CR is noise.
constexpr size_t MaxN2Length = 16;
}

std::string CommandCode(const Frame& frame)
{
    const std::vector<uint8_t>& b = frame.bytes;
    // The config operation code is bytes 5 and 6 (for example "R2"); an N2 command code is bytes 3
    // and 4.
    if (frame.kind == FrameKind::Config)
        return b.size() > 6 ? std::string(b.begin() + 5, b.begin() + 7) : std::string();
    // The identify is the one N2 command of a single character.
    if (b.size() > 3 && b[3] == 'F')
        return "F";
    return b.size() > 4 ? std::string(b.begin() + 3, b.begin() + 5) : std::string();
}

void FrameSplitter::push(uint8_t byte, std::vector<Frame>& out)
{
    switch (mode_) {
    case Mode::Idle:
        if (byte == N2Start)
            start(Mode::N2, byte);
        else if (byte == ConfigStart)
            start(Mode::Config, byte);
        break;
    case Mode::N2:
        pushN2(byte, out);
        break;
    case Mode::Config:
        pushConfig(byte, out);
        break;
    }
}

void FrameSplitter::start(Mode mode, uint8_t byte)
{
    mode_ = mode;
    buf_.assign(1, byte);
}

void FrameSplitter::pushN2(uint8_t byte, std::vector<Frame>& out)
{
    // N2 frames are printable text: a start character inside one begins a new frame.
    if (byte == N2Start || byte == ConfigStart) {
        // A start character inside an N2 frame discards the partial frame; a '!' switches to
        // collecting a config frame.
        start(byte == N2Start ? Mode::N2 : Mode::Config, byte);
        return;
    }
    buf_.push_back(byte);
    if (byte == Cr) {
        // buf_ has been moved from, so clear() puts it back into a known empty state.
        out.push_back({FrameKind::N2, std::move(buf_)});
        mode_ = Mode::Idle;
        buf_.clear();
    } else if (buf_.size() >= MaxN2Length) {
        mode_ = Mode::Idle;
        buf_.clear();
    }
}

void FrameSplitter::pushConfig(uint8_t byte, std::vector<Frame>& out)
{
    buf_.push_back(byte);
    // Config bytes are taken raw, with no restart on '>' or '!', because data bytes may hold those
    // values.
    const int length = configLength();
    if (length == 0)
        return;
    const bool complete = length > 0 && buf_.size() == static_cast<size_t>(length);
    // A frame of the full length is emitted only if its last byte is CR; otherwise it is dropped.
    if (complete && byte == Cr)
        out.push_back({FrameKind::Config, std::move(buf_)});
    if (length < 0 || complete) {
        mode_ = Mode::Idle;
        buf_.clear();
    }
}

int FrameSplitter::configLength() const
{
    // The operation letters sit at offsets 5 and 6, so nothing is known before 7 bytes have come.
    if (buf_.size() < 7)
        return 0;
    const uint8_t kind = buf_[5];
    const uint8_t op = buf_[6];
    if (kind == 'R' && (op == '0' || op == '3'))
        return 8;
    if (kind == 'W' && op == '0')
        return 8;
    if (kind == 'W' && op == '1')
        return 9;
    if (kind == 'R' && op == '2')
        return 11;
    if (kind == 'W' && op == '2')
        return buf_.size() < 10 ? 0 : 11 + buf_[9];
    // An unknown operation makes pushConfig abandon the frame at once.
    return -1;
}

}  // namespace sim
