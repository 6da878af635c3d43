/*
 * Serves a simulated meter bus on a new pseudo-terminal or a given serial device from one
 * background thread. The constructor opens the line, places the optional link and starts run(),
 * which polls the descriptor and hands each read to serve(). serve() feeds the bytes to the bus
 * under the mutex, logs each new exchange, then times every reply after its turnaround and the
 * reply before it, and passes the bytes to the outlet; the outlet holds them for the adapter
 * latency and writes them to the descriptor. The public methods take the same mutex to read or
 * change the bus while the thread serves. stop() sets the flag, wakes any sleep and joins the
 * thread, and only then removes the link and closes the line.
 */
#include "sim/PtyMeter.h"
#include "sim/Line.h"
#include "sim/Outlet.h"
#include "sim/TrafficLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {
using Clock = std::chrono::steady_clock;
// The longest a poll waits before stopping is checked again, and the pause between reads of a
// hung-up device.
constexpr int PollMs = 50;
// The timeout passed to each WriteAll when the outlet writes to the line.
constexpr int WriteTimeoutMs = 500;

// Wraps one meter's settings in a bus holding only that meter, with the line derived from the
// meter and given its log path, so that both constructors share one Impl.
BusSettings AloneOnItsLine(const MeterSettings& meter)
{
    BusSettings bus;
    FollowMeter(bus.line, meter);
    bus.line.logPath = meter.logPath;
    bus.meters.push_back(meter);
    return bus;
}
}  // namespace

struct PtyMeter::Impl {
    Impl(const BusSettings& settings, bool alone, const std::string& linkPath, const std::string& devicePath)
        : bus(settings), alone(alone), log(settings.line.logPath), linkPath(linkPath), start(Clock::now())
    {
        // An empty devicePath means a new pseudo-terminal is opened.
        ends = devicePath.empty() ? OpenPty() : OpenDevice(devicePath);
        // A throw out of this constructor runs neither ~PtyMeter nor stop(), so the line that was
        // just opened is closed here before the exception leaves.
        try {
            if (!linkPath.empty())
                PlaceLink(linkPath, ends.path);
        } catch (...) {
            CloseLine(ends);
            throw;
        }
        // The thread starts last, once the line, the link and every member it reads are in place.
        thread = std::thread([this] { run(); });
    }

    // Milliseconds since construction: the clock for arrival, reply and delivery times.
    double nowMs() const
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // Turns a time on the meter's clock back into a steady_clock point for wait_until.
    Clock::time_point at(double ms) const
    {
        return start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double, std::milli>(ms));
    }
    // Sleeps until ms on the meter's clock; false when stop() came first.
    bool sleepUntil(double ms)
    {
        std::unique_lock<std::mutex> lock(sleepMutex);
        // With the predicate, a spurious wakeup keeps waiting, and wait_until returns true only
        // when stopping was set; the negation makes true mean the deadline was reached.
        return !wake.wait_until(lock, at(ms), [this] { return stopping.load(); });
    }
    // Sleeps until ms, sending on the way what the adapter's latency timer lets go.
    bool waitUntil(double ms) { return outlet.deliverUntil(ms) && sleepUntil(ms); }
    // Hands bytes to the adapter on their way to the program.
    void put(const uint8_t* bytes, size_t length, double ms)
    {
        // Counted before the outlet takes the bytes, so holdsBytes reports them as held until the
        // write callback adds them to bytesWritten.
        bytesPut += length;
        outlet.put(bytes, length, ms);
    }

    void run();
    void serve(const uint8_t* bytes, size_t length, double arrivalMs);
    // Feeds the bytes to the bus at time ms; logs the frames; returns the replies.
    std::vector<LineReply> feed(const uint8_t* bytes, size_t length, double ms, bool& pacing);
    void send(const LineReply& reply, double startMs, bool pacing);
    // A meter alone on its line takes its line along when its settings change.
    void followTheMeterAlone()
    {
        if (alone && !bus.meters().empty())
            FollowMeter(bus.line(), bus.meters().front().settings());
    }

    mutable std::mutex mutex;   // guards bus and log
    MeterBus bus;
    const bool alone;           // one meter, whose settings the line follows
    TrafficLog log;
    std::string linkPath;
    LineEnds ends;
    Clock::time_point start;
    double lineFreeMs = 0;      // when the last paced character has been received or sent
    // The first callback writes to the line and counts what left. The second lets the outlet wait
    // through sleepUntil, so stop() can cut a held delivery short.
    Outlet outlet{[this](const uint8_t* bytes, size_t length) {
                      WriteAll(ends.fd, bytes, length, WriteTimeoutMs);
                      bytesWritten += length;
                  },
                  [this](double ms) { return sleepUntil(ms); }};
    std::atomic<size_t> bytesPut{0};       // handed to the adapter
    std::atomic<size_t> bytesWritten{0};   // gone on from the adapter to the program
    std::mutex sleepMutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

void PtyMeter::Impl::run()
{
    // A read takes at most 512 bytes; any more that are waiting are read on the next turn of the
    // loop.
    uint8_t buffer[512];
    while (!stopping) {
        pollfd p{ends.fd, POLLIN, 0};
        // The timeout comes from the outlet, given PollMs, so the loop can wake in time for held
        // bytes. deliverUntil then sends whatever is due, whether or not input came.
        const int ready = poll(&p, 1, outlet.msUntilDue(nowMs(), PollMs));
        outlet.deliverUntil(nowMs());
        // A timeout or a failed poll, for instance on EINTR, just goes round again and checks
        // stopping.
        if (ready <= 0)
            continue;
        const ssize_t n = read(ends.fd, buffer, sizeof buffer);
        // The bytes are stamped with the moment they were read.
        if (n > 0)
            serve(buffer, static_cast<size_t>(n), nowMs());
        else if (!(p.revents & POLLIN))
            sleepUntil(nowMs() + PollMs);   // a hung-up device: do not spin
    }
}

void PtyMeter::Impl::serve(const uint8_t* bytes, size_t length, double arrivalMs)
{
    // The line settings are copied once under the lock, so a withBus change made during this batch
    // takes effect with the next batch. pacing is refreshed by feed().
    bool pacing;
    bool echo;
    {
        std::lock_guard<std::mutex> lock(mutex);
        pacing = bus.line().wirePacing;
        echo = bus.line().echo;
        outlet.setLatency(bus.line().latencyMs);
    }
    // Paced, each character is taken when it would have finished arriving at 9600 baud;
    // the schedule is absolute, so sleeping late once does not delay the rest.
    const size_t step = pacing ? 1 : length;
    // Paced, each turn takes one character; unpaced, one turn feeds the whole read. A stop ends
    // the loop between characters.
    for (size_t i = 0; i < length && !stopping; i += step) {
        double ms = arrivalMs;
        if (pacing) {
            // With lineFreeMs at 100 after a reply and a character read at 90, the character is
            // taken at 100 + CharTimeMs. A character read at 200 on an idle line is taken at 200 +
            // CharTimeMs.
            lineFreeMs = std::max(lineFreeMs, arrivalMs) + CharTimeMs;
            ms = lineFreeMs;
            if (!waitUntil(ms))
                return;
        }
        // The echo is handed on before the bus sees the character, and carries the same time.
        if (echo)
            put(bytes + i, step, ms);
        const std::vector<LineReply> replies = feed(bytes + i, step, ms, pacing);
        // Paced, heardMs is when the last character finished arriving; unpaced, it is the time
        // after feeding.
        const double heardMs = pacing ? lineFreeMs : nowMs();
        // One talker at a time: a reply waits for its turnaround and for the one before it.
        for (const LineReply& reply : replies) {
            // With heardMs 100, a turnaround of 20 and an earlier reply that left lineFreeMs at
            // 150, this reply starts at 150, not at 120.
            const double replyMs = std::max(heardMs + reply.turnaroundMs, pacing ? lineFreeMs : nowMs());
            if (!waitUntil(replyMs))
                return;
            send(reply, replyMs, pacing);
        }
    }
}

std::vector<LineReply> PtyMeter::Impl::feed(const uint8_t* bytes, size_t length, double ms, bool& pacing)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The index of the first exchange this feed adds, so only the new exchanges are logged.
    const size_t before = bus.exchanges().size();
    std::vector<LineReply> replies = bus.feed(bytes, length, ms);
    // Read again under the same lock after feeding, so the replies are sent with the line's
    // current pacing.
    pacing = bus.line().wirePacing;
    const std::vector<Exchange>& all = bus.exchanges();
    for (size_t k = before; k < all.size(); ++k) {
        const Exchange& e = all[k];
        log.received(e.timeMs, e.request);
        // A request whose reply an injected fault left empty is also logged as suppressed.
        if (e.reply.empty() && e.injectedFault)
            log.suppressed(e.timeMs);
    }
    return replies;
}

void PtyMeter::Impl::send(const LineReply& reply, double startMs, bool pacing)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Logged at the reply's start time, under the lock that guards the log, before any byte
        // goes out.
        log.sent(startMs, reply.bytes, reply.injectedFault, reply.talkers > 1);
    }
    if (!pacing) {
        // Unpaced, the whole reply goes to the outlet at once; the outlet still applies the
        // latency.
        put(reply.bytes.data(), reply.bytes.size(), startMs);
        return;
    }
    // Paced, the characters follow one another from startMs, each CharTimeMs after the last.
    // lineFreeMs ends where the last one finishes, and later input and replies wait for that.
    lineFreeMs = startMs;
    for (uint8_t byte : reply.bytes) {
        if (!waitUntil(lineFreeMs))
            return;
        put(&byte, 1, lineFreeMs);
        lineFreeMs += CharTimeMs;
    }
}

PtyMeter::PtyMeter(const MeterSettings& settings, const std::string& linkPath,
                   const std::string& devicePath)
    : impl_(std::make_unique<Impl>(AloneOnItsLine(settings), true, linkPath, devicePath))
{
}

PtyMeter::PtyMeter(const BusSettings& bus, const std::string& linkPath, const std::string& devicePath)
    : impl_(std::make_unique<Impl>(bus, false, linkPath, devicePath))
{
}

// Stopping here joins the thread before impl_ and its members are destroyed.
PtyMeter::~PtyMeter() { stop(); }

std::string PtyMeter::path() const { return impl_->ends.path; }

std::vector<Exchange> PtyMeter::exchanges() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->bus.exchanges();
}

std::vector<std::vector<uint8_t>> PtyMeter::frames() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::vector<uint8_t>> result;
    for (const Exchange& e : impl_->bus.exchanges())
        result.push_back(e.request);
    return result;
}

void PtyMeter::clearExchanges()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->bus.clearExchanges();
}

MeterState PtyMeter::state() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::vector<MeterCore>& meters = impl_->bus.meters();
    return meters.empty() ? MeterState{} : meters.front().state();
}

bool PtyMeter::holdsBytes() const
{
    // Reads two atomics, no lock: the counts differ while the outlet still holds bytes.
    return impl_->bytesWritten != impl_->bytesPut;
}

void PtyMeter::withCore(const std::function<void(MeterCore&)>& f)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<MeterCore>& meters = impl_->bus.meters();
    if (meters.empty())
        return;
    f(meters.front());
    // A meter alone on its line takes its line along after f, in case f changed its settings.
    impl_->followTheMeterAlone();
}

bool PtyMeter::withMeter(int address, const std::function<void(MeterCore&)>& f)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    MeterCore* meter = impl_->bus.find(address);
    if (meter)
        f(*meter);
    // Runs whether or not a meter was found.
    impl_->followTheMeterAlone();
    return meter != nullptr;
}

void PtyMeter::withBus(const std::function<void(MeterBus&)>& f)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    f(impl_->bus);
    impl_->followTheMeterAlone();
}

void PtyMeter::stop()
{
    Impl& m = *impl_;
    // exchange makes stop idempotent, so the destructor after an explicit stop() returns here.
    if (m.stopping.exchange(true))
        return;
    {
        // Taking sleepMutex between setting the flag and notifying means a thread that has just
        // checked the predicate is already waiting when the notification comes, so it cannot miss
        // it.
        std::lock_guard<std::mutex> lock(m.sleepMutex);
    }
    m.wake.notify_all();
    if (m.thread.joinable())
        m.thread.join();
    // The link is removed and the line closed only after the join, so the thread never touches a
    // closed descriptor.
    if (!m.linkPath.empty())
        RemoveLink(m.linkPath, m.ends.path);
    CloseLine(m.ends);
}

}  // namespace sim
