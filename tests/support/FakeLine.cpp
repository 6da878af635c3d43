/*
 * Implements a scripted SerialLine for tests whose waits are only virtual. A successful write
 * queues its echo and then the next scripted or responder reply as timed chunks in pending_; a
 * read drains those chunks by arrival time under the interval and total time-outs and advances
 * both virtual clocks by what the real port would have waited. The flags open_ and unplugged_ and
 * the failure counters decide whether a call succeeds, and open() and purgeInput() empty pending_,
 * so a reply only reaches reads made after its write on the same opening.
 */
#include "tests/support/FakeLine.h"

#include <algorithm>

// A plain reply is one chunk with no delay, there as soon as the next read starts.
void FakeLine::queueReply(const std::vector<uint8_t>& bytes)
{
    script_.push_back(Reply{Chunk{0, bytes}});
}

void FakeLine::queueReply(const Reply& chunks)
{
    script_.push_back(chunks);
}

void FakeLine::setResponder(Responder responder)
{
    responder_ = std::move(responder);
}

// Resetting first means an earlier setOpenResult is replaced either way.
void FakeLine::setOpenFails(bool fails)
{
    openResult_ = {};
    if (fails)
        openResult_.failure = OpenFailure::NotFound;
}

void FakeLine::setOpenResult(const OpenResult& result)
{
    openResult_ = result;
}

void FakeLine::unplug()
{
    unplugged_ = true;
}

void FakeLine::plugIn()
{
    unplugged_ = false;
}

void FakeLine::failNextWrites(int count)
{
    writeFailures_ = count;
}

void FakeLine::failNextReads(int count)
{
    readFailures_ = count;
}

void FakeLine::setEcho(bool echoes)
{
    echoes_ = echoes;
}

std::vector<FakeLine::Event> FakeLine::events() const
{
    std::vector<Event> events;
    for (const Record& r : log_)
        events.push_back(r.event);
    return events;
}

std::vector<std::vector<uint8_t>> FakeLine::frames() const
{
    std::vector<std::vector<uint8_t>> frames;
    for (const Record& r : log_) {
        if (r.event == Event::Write)
            frames.push_back(r.bytes);
    }
    return frames;
}

// Only virtualMs_ restarts, so time can be measured from here while clockMs() keeps its count.
void FakeLine::clearLog()
{
    log_.clear();
    virtualMs_ = 0;
}

void FakeLine::record(Event event, bool ok)
{
    Record r;
    r.event = event;
    r.ok = ok;
    r.at = std::chrono::steady_clock::now();
    log_.push_back(r);
}

void FakeLine::pass(long long ms)
{
    virtualMs_ += ms;
    clockMs_ += ms;
}

OpenResult FakeLine::open(const QString& devicePath, int baudRate, uint8_t, uint8_t, uint8_t)
{
    // An unplugged device overrides the configured result and reads as NotFound.
    OpenResult result = openResult_;
    if (unplugged_) {
        result = {};
        result.failure = OpenFailure::NotFound;
    }
    open_ = result.ok();
    // A successful open raises RTS; a failed one leaves it as it was.
    rts_ = rts_ || open_;
    record(Event::Open, open_);
    devicePath_ = devicePath;
    baudRate_ = baudRate;
    // Bytes and line errors from an earlier opening never reach reads after this one; path and
    // baud rate are kept even when the open fails.
    pending_.clear();
    lineError_ = false;
    return result;
}

bool FakeLine::close()
{
    // Closing a port that is not open is logged with ok false and returns false.
    const bool wasOpen = open_;
    open_ = false;
    record(Event::Close, wasOpen);
    return wasOpen;
}

void FakeLine::setRts(bool raised)
{
    rts_ = raised;
    record(raised ? Event::RtsRaised : Event::RtsDropped);
}

void FakeLine::purgeOutput()
{
    record(Event::PurgeOutput);
}

void FakeLine::purgeInput()
{
    pending_.clear();
    lineError_ = false;
    record(Event::PurgeInput);
}

void FakeLine::clearError()
{
    record(Event::ClearError);
}

LineFault FakeLine::fault()
{
    // A hang-up outranks a line error, and neither shows while the port is closed.
    if (open_ && unplugged_)
        return LineFault::HungUp;
    return open_ && lineError_ ? LineFault::LineError : LineFault::None;
}

FakeLine::Reply FakeLine::nextReply(const std::vector<uint8_t>& frame)
{
    // Scripted replies come first; with no responder an empty Reply leaves the line silent.
    if (script_.empty())
        return responder_ ? responder_(frame) : Reply{};
    Reply reply = script_.front();
    script_.pop_front();
    return reply;
}

bool FakeLine::write(const uint8_t* bytes, int length, int timeoutMs)
{
    Record r;
    r.event = Event::Write;
    // A negative length is logged as an empty frame.
    r.bytes.assign(bytes, bytes + std::max(length, 0));
    r.timeoutMs = timeoutMs;
    r.ok = open_ && !unplugged_ && writeFailures_ == 0;
    // The counter only counts down on an open port, so failures set before opening wait for it;
    // failed attempts are logged too, so frames() includes them.
    if (open_ && writeFailures_ > 0)
        --writeFailures_;
    r.at = std::chrono::steady_clock::now();
    log_.push_back(r);
    if (!r.ok)
        return false;
    // The echo is queued before the reply, so a read sees the frame first.
    if (echoes_)
        pending_.push_back(Chunk{0, r.bytes});
    for (const Chunk& chunk : nextReply(r.bytes))
        pending_.push_back(chunk);
    return true;
}

int FakeLine::read(uint8_t* buffer, int maxLength, int intervalMs, int totalMs)
{
    Record r;
    r.event = Event::Read;
    r.timeoutMs = totalMs;
    r.intervalMs = intervalMs;
    r.maxLength = maxLength;
    r.ok = open_ && !unplugged_ && readFailures_ == 0;
    if (open_ && readFailures_ > 0)
        --readFailures_;
    r.at = std::chrono::steady_clock::now();
    if (!r.ok) {
        // A port that is not open waits as a silent line; an open one fails at once.
        if (!open_)
            pass(totalMs);
        log_.push_back(r);
        return -1;
    }
    int elapsedMs = 0;
    // The call returns at once in real time; only the virtual clocks move, by elapsedMs.
    const int count = takeArrived(buffer, maxLength, intervalMs, totalMs, elapsedMs);
    pass(elapsedMs);
    r.bytes.assign(buffer, buffer + count);
    log_.push_back(r);
    return count;
}

// The real port's rule: stop at maxLength bytes, intervalMs after the last byte, or totalMs.
int FakeLine::takeArrived(uint8_t* buffer, int maxLength, int intervalMs, int totalMs, int& elapsedMs)
{
    // Worked example: chunks AB at delay 5 and CD at delay 30, intervalMs 20, totalMs 100. AB
    // arrives at 5 and is taken; CD would come 30 ms after it, more than 20, so the read stops
    // with 2 bytes, elapsedMs is min(100, 5 + 20) = 25, and CD's delay becomes 5 + 30 - 25 = 10
    // for the next read.
    int count = 0;
    int lastArrival = 0;
    while (count < maxLength && !pending_.empty()) {
        Chunk& chunk = pending_.front();
        const int arrival = lastArrival + chunk.delayMs;
        // The first chunk is bounded only by totalMs; the interval applies only once a byte has
        // been taken.
        const bool late = arrival > totalMs || (count > 0 && arrival - lastArrival > intervalMs);
        if (late)
            break;
        lastArrival = arrival;
        chunk.delayMs = 0;
        // A line error stays set until the next open or purgeInput.
        lineError_ = lineError_ || chunk.lineError;
        // A full buffer splits a chunk; its rest stays at the front with no delay left.
        const int take = std::min<int>(static_cast<int>(chunk.bytes.size()), maxLength - count);
        std::copy_n(chunk.bytes.begin(), take, buffer + count);
        chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + take);
        if (chunk.bytes.empty())
            pending_.pop_front();
        count += take;
    }
    // A full buffer returns when its last byte arrived, an empty read waits the whole totalMs, and
    // anything else waits intervalMs past the last byte, capped at totalMs.
    if (count == maxLength)
        elapsedMs = lastArrival;
    else
        elapsedMs = count == 0 ? totalMs : std::min(totalMs, lastArrival + intervalMs);
    // What has not arrived yet comes that much closer for the next read.
    if (!pending_.empty())
        pending_.front().delayMs = std::max(0, lastArrival + pending_.front().delayMs - elapsedMs);
    return count;
}
