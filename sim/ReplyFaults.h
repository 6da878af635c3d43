#pragma once
// Drawing the faults of a reply, for a meter's own faults and for the line's alike.

#include "sim/MeterCore.h"

#include <random>

namespace sim {

// The generator of a meter's or a line's faults: repeatable for one seed, apart from the noise's.
std::mt19937 FaultGenerator(uint32_t seed);

// Drops, cuts or garbles the reply as the shares say; true when it was altered or suppressed.
bool DrawReplyFaults(const ReplyFaults& faults, std::mt19937& generator, std::vector<uint8_t>& reply);

}  // namespace sim
