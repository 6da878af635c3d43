/*
 * Produces the point values of a three-phase meter from fixed nominal voltages, currents and power
 * factors, scaled by load. sample() redraws the instantaneous quantities with Gaussian noise into
 * snapshot_, at most once per second of the time it is given. grow() integrates energies and
 * demands from the noiseless nominal powers instead. advance() must be called with each new time,
 * and its first call only starts the clock. value() prefers a fixed value over a computed one, and
 * resetRegister() zeroes both.
 */
#include "sim/MeterModel.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {
constexpr double NominalU[3] = {220.1, 219.6, 220.8};
constexpr double NominalI[3] = {5.00, 4.70, 5.30};
constexpr double NominalFp[3] = {0.92, 0.88, 0.95};
constexpr double NominalHz = 60.0;
constexpr double SampleMs = 1000;
constexpr double MsPerHour = 3600e3;
// Negative energy flows back now and then: a small share of the positive one.
constexpr double BackflowShare = 0.002;

double nominalPowerKw(bool apparent)
{
    double sum = 0;
    for (int k = 0; k < 3; ++k)
        sum += NominalU[k] * NominalI[k] * (apparent ? 1.0 : NominalFp[k]);
    return sum / 1000;
}

double nominalReactiveKvar()
{
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double s = NominalU[k] * NominalI[k];
        // Reactive power per phase is sqrt(S² − P²), which is S·sin φ.
        sum += std::sqrt(s * s - std::pow(s * NominalFp[k], 2));
    }
    return sum / 1000;
}
}  // namespace

MeterModel::MeterModel(uint32_t seed, bool noNoise, double load)
    : rng_(seed), noNoise_(noNoise), load_(load),
      energy_{1523.417 * load, 412.885 * load, 3.210 * load, 1.044 * load},
      maxDemandP_(3.512 * load), maxDemandS_(3.705 * load)
{
    // A first sample fills snapshot_, so value() has instantaneous readings before any advance().
    sample();
}

double MeterModel::activeKw() const { return nominalPowerKw(false) * load_; }
double MeterModel::apparentKva() const { return nominalPowerKw(true) * load_; }
double MeterModel::reactiveKvar() const { return nominalReactiveKvar() * load_; }

double MeterModel::noisy(double nominal, double relative)
{
    if (noNoise_)
        return nominal;
    // relative is the standard deviation as a fraction of nominal; 0.001 on 220.1 V spreads
    // readings by about 0.22 V.
    std::normal_distribution<double> noise(0.0, relative);
    return nominal * (1.0 + noise(rng_));
}

void MeterModel::sample()
{
    double p = 0, q = 0, s = 0, u = 0, i = 0;
    for (int k = 0; k < 3; ++k) {
        const double uk = noisy(NominalU[k], 0.001);
        const double ik = noisy(NominalI[k] * load_, 0.002);
        // Clamped so that P never exceeds S and the square root below stays real.
        const double fpk = std::clamp(noisy(NominalFp[k], 0.002), 0.0, 1.0);
        const double sk = uk * ik;
        const double pk = sk * fpk;
        const double qk = std::sqrt(std::max(0.0, sk * sk - pk * pk));
        // Each per-phase quantity takes three consecutive objects from 7 up: voltages 7–9,
        // currents 10–12, and so on to power factors 22–24.
        snapshot_[7 + k] = static_cast<float>(uk);
        snapshot_[10 + k] = static_cast<float>(ik);
        snapshot_[13 + k] = static_cast<float>(pk);
        snapshot_[16 + k] = static_cast<float>(qk);
        snapshot_[19 + k] = static_cast<float>(sk);
        snapshot_[22 + k] = static_cast<float>(fpk);
        p += pk; q += qk; s += sk; u += uk; i += ik;
    }
    // Three-phase voltage and current are the phase averages; powers are the sums.
    snapshot_[0] = static_cast<float>(u / 3);
    snapshot_[1] = static_cast<float>(i / 3);
    // The total power factor is the summed P over the summed S, not the mean of the phase factors.
    snapshot_[2] = static_cast<float>(p / s);
    snapshot_[3] = static_cast<float>(s);
    snapshot_[4] = static_cast<float>(q);
    snapshot_[5] = static_cast<float>(p);
    snapshot_[6] = static_cast<float>(noisy(NominalHz, 0.0002));
}

void MeterModel::advance(double nowMs, bool frozen, int demandWindowMin)
{
    // The first call only starts the clock, so no energy is added for the time before it.
    if (!lastMs_) {
        lastMs_ = nowMs;
        lastSampleMs_ = nowMs;
        return;
    }
    // A time that goes backwards adds nothing rather than subtracting energy.
    const double dt = std::max(0.0, nowMs - *lastMs_);
    lastMs_ = nowMs;
    if (nowMs - lastSampleMs_ >= SampleMs) {
        sample();
        lastSampleMs_ = nowMs;
    }
    if (!frozen)
        grow(dt, demandWindowMin);
}

void MeterModel::grow(double dtMs, int demandWindowMin)
{
    // Growth uses the load-scaled nominal powers, not the noisy snapshot, so the energies for a
    // given sequence of times do not depend on the noise.
    const double p = activeKw(), s = apparentKva(), q = reactiveKvar();
    const double hours = dtMs / MsPerHour;
    energy_[0] += p * hours;
    energy_[1] += q * hours;
    energy_[2] += p * BackflowShare * hours;
    energy_[3] += q * BackflowShare * hours;
    meterMs_ += dtMs;
    // A demand rises over its window towards the mean power and starts again at the next one.
    const double windowMs = std::max(1, demandWindowMin) * 60e3;
    // A window restarts when a call finds its end passed, at the current meter time, so after a
    // long gap the new window starts then and not on a fixed grid.
    if (meterMs_ - windowStartP_ >= windowMs)
        windowStartP_ = meterMs_;
    if (meterMs_ - windowStartS_ >= windowMs)
        windowStartS_ = meterMs_;
    // Demand rises linearly: halfway through a window it is half the power.
    demandP_ = p * (meterMs_ - windowStartP_) / windowMs;
    demandS_ = s * (meterMs_ - windowStartS_) / windowMs;
    maxDemandP_ = std::max(maxDemandP_, demandP_);
    maxDemandS_ = std::max(maxDemandS_, demandS_);
}

float MeterModel::value(int object) const
{
    if (object < 0 || object >= PointCount)
        return 0;
    // A fixed value takes precedence over energies, demands and snapshot alike.
    if (fixed_[object])
        return *fixed_[object];
    switch (object) {
    case EAPosPoint: return static_cast<float>(energy_[0]);
    case ERPosPoint: return static_cast<float>(energy_[1]);
    case EANegPoint: return static_cast<float>(energy_[2]);
    case ERNegPoint: return static_cast<float>(energy_[3]);
    case MDAPoint: return static_cast<float>(maxDemandP_);
    case DAPoint: return static_cast<float>(demandP_);
    case MDSPoint: return static_cast<float>(maxDemandS_);
    case DSPoint: return static_cast<float>(demandS_);
    default: return snapshot_[object];
    }
}

void MeterModel::fix(int object, float value)
{
    if (object >= 0 && object < PointCount)
        fixed_[object] = value;
}

void MeterModel::resetRegister(int object)
{
    // A fixed register is set to zero rather than unfixed, so it then stays at zero while growth
    // still passes it by.
    if (object >= 0 && object < PointCount && fixed_[object])
        fixed_[object] = 0.0f;
    switch (object) {
    case EAPosPoint: energy_[0] = 0; break;
    case ERPosPoint: energy_[1] = 0; break;
    case EANegPoint: energy_[2] = 0; break;
    case ERNegPoint: energy_[3] = 0; break;
    case MDAPoint: maxDemandP_ = 0; break;
    // Resetting a demand also restarts its window, so it rises from zero again.
    case DAPoint: demandP_ = 0; windowStartP_ = meterMs_; break;
    case MDSPoint: maxDemandS_ = 0; break;
    case DSPoint: demandS_ = 0; windowStartS_ = meterMs_; break;
    default: break;
    }
}

}  // namespace sim
