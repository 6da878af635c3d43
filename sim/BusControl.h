#pragma once
// The commands a running simulator takes for its bus, one a line:
//   silent A        the meter at address A stops answering
//   answer A        it answers again
//   add A[:S]       plugs in a meter at address A (serial number S, else the lowest free one)
//   remove A        unplugs the meter at address A

#include "sim/MeterBus.h"

#include <string>

namespace sim {

// Applies one line to the bus; a meter added starts from newMeter. True with the command as
// applied in outcome (an add with the serial number taken), false with why not.
bool ObeyBusCommand(MeterBus& bus, const std::string& line, const MeterSettings& newMeter,
                    std::string& outcome);

}  // namespace sim
