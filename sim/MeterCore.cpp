/*
 * Implements one simulated meter behind a shared Impl, which holds the settings and the copy last
 * applied, the visible MeterState, the measurement model, a fault generator and the exchange log.
 * Each frame, whether feed() cut it here or MeterBus handed it in through hear(), goes through the
 * same steps. First any changed settings are synced into state, then the model advances to the
 * given time, the reply is built and a fault may be applied to it. feed() also resyncs settings
 * before every byte.
 */
#include "sim/MeterCore.h"
#include "sim/MeterImpl.h"
#include "sim/ReplyFaults.h"

#include <cstring>

namespace sim {

namespace {
// Parameter block: TP 1.0, TC 5.0, KE 1000, TL 10, TI 15.
constexpr uint8_t DefaultParameters[12] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xA0, 0x40,
                                           0xE8, 0x03, 0x0A, 0x0F};
// Calibration block: KU 0.98764, KI 1.0, then CAL_I3, CAL_U3 ... CAL_U1 close to 1.
constexpr uint8_t DefaultCalibration[18] = {0x7E, 0x7C, 0xD6, 0x7F, 0x00, 0x00,
                                            0x09, 0x10, 0xF2, 0x0F, 0x04, 0x10,
                                            0xFB, 0x0F, 0x0C, 0x10, 0xF7, 0x0F};
// Offset of the parameter byte that refreshPoints passes to the model as its demand window in
// minutes.
constexpr int TiByte = 11;
}  // namespace

MeterCore::Impl::Impl(const MeterSettings& s)
    : settings(s), applied(s), model(s.seed, s.noNoise, s.load), faultRng(FaultGenerator(s.seed))
{
    state.address = s.address;
    state.serialNumber = s.serialNumber;
    state.statusCode = s.statusCode;
    state.jumperInstalled = s.jumperInstalled;
    state.startCounter = s.startCounter;
    std::memcpy(state.bank1, DefaultCalibration, sizeof DefaultCalibration);
    std::memcpy(state.bank2, DefaultParameters, sizeof DefaultParameters);
    // Points are filled at once, so state() shows values before the first frame.
    for (int k = 0; k < PointCount; ++k)
        state.points[k] = model.value(k);
}

void MeterCore::Impl::syncSettings()
{
    // Only fields whose setting changed since the last sync overwrite state, so a value changed
    // through state() survives until that setting itself is edited.
    if (settings.address != applied.address)
        state.address = settings.address;
    if (settings.serialNumber != applied.serialNumber)
        state.serialNumber = settings.serialNumber;
    if (settings.statusCode != applied.statusCode)
        state.statusCode = settings.statusCode;
    if (settings.jumperInstalled != applied.jumperInstalled)
        state.jumperInstalled = settings.jumperInstalled;
    if (settings.startCounter != applied.startCounter)
        state.startCounter = settings.startCounter;
    model.setNoNoise(settings.noNoise);
    // applied remembers what was last copied, so the comparisons above detect only new edits.
    applied = settings;
}

void MeterCore::Impl::refreshPoints(double nowMs)
{
    // The demand window is read from the live parameter bank, so a change to bank2 reaches the
    // model at the next frame.
    model.advance(nowMs, settings.frozenEnergies, state.bank2[TiByte]);
    for (int k = 0; k < PointCount; ++k)
        state.points[k] = model.value(k);
}

Bytes MeterCore::Impl::answer(const Frame& frame)
{
    return frame.kind == FrameKind::N2 ? answerN2(frame.bytes) : answerConfig(frame.bytes);
}

bool MeterCore::Impl::injectFaults(Bytes& reply)
{
    // Silence counts as an injected fault, and the reply is emptied without any random draw.
    if (settings.faults.silent) {
        reply.clear();
        return true;
    }
    return DrawReplyFaults(settings.faults, faultRng, reply);
}

MeterCore::MeterCore(const MeterSettings& settings) : impl_(std::make_shared<Impl>(settings)) {}

std::vector<Bytes> MeterCore::feed(const uint8_t* bytes, size_t length, double nowMs)
{
    Impl& m = *impl_;
    std::vector<Bytes> replies;
    std::vector<Frame> frames;
    for (size_t i = 0; i < length; ++i) {
        // Syncing before every byte lets a settings change take effect partway through a buffer.
        m.syncSettings();
        frames.clear();
        m.splitter.push(bytes[i], frames);
        for (const Frame& frame : frames)
            if (const Exchange& heard = hear(frame, nowMs); !heard.reply.empty())
                replies.push_back(heard.reply);
    }
    return replies;
}

const Exchange& MeterCore::hear(const Frame& frame, double nowMs)
{
    Impl& m = *impl_;
    m.syncSettings();
    m.refreshPoints(nowMs);
    Bytes reply = m.answer(frame);
    bool fault = false;
    // Faults are tried only on a non-empty reply, so a frame the meter ignores never raises
    // injectedFaults.
    if (!reply.empty() && m.injectFaults(reply)) {
        fault = true;
        ++m.state.injectedFaults;
    }
    m.exchanges.push_back({nowMs, frame.bytes, std::move(reply), fault});
    // The returned reference points into the exchange log, and the next hear() or clearExchanges()
    // can invalidate it.
    return m.exchanges.back();
}

int MeterCore::turnaroundFor(const Frame& frame) const
{
    const Faults& faults = impl_->settings.faults;
    // An empty slowCommand never matches, not even the empty CommandCode of a short frame.
    const bool slow = !faults.slowCommand.empty() && CommandCode(frame) == faults.slowCommand;
    return slow ? faults.slowCommandTurnaroundMs : faults.turnaroundMs;
}

const MeterState& MeterCore::state() const { return impl_->state; }
MeterState& MeterCore::state() { return impl_->state; }
const std::vector<Exchange>& MeterCore::exchanges() const { return impl_->exchanges; }
void MeterCore::clearExchanges() { impl_->exchanges.clear(); }
MeterSettings& MeterCore::settings() { return impl_->settings; }

void MeterCore::setPoint(int object, float value)
{
    impl_->model.fix(object, value);
    // The model ignores an out-of-range object, and state is guarded the same way; the fixed value
    // shows at once rather than at the next refresh.
    if (object >= 0 && object < PointCount)
        impl_->state.points[object] = value;
}

}  // namespace sim
