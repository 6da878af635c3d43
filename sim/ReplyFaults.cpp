/*
 * Draws at most one fault per reply from the generator it is given: a drop first, else a cut, else
 * a garble. Each is tried only when its rate is positive, and a zero rate takes no draw from the
 * generator. The cut needs at least two bytes, and the garble a reply with decodable fields; it
 * puts one non-hex character into one of them.
 */
#include "sim/ReplyFaults.h"

namespace sim {

namespace {
// Characters that a decoder must refuse as hex digits.
constexpr char NonHex[] = "GHJKXZabcdef?";

// Positions of the fields the program decodes, for the replies that have any.
std::vector<size_t> fieldPositions(const std::vector<uint8_t>& reply)
{
    std::vector<size_t> positions;
    // Only replies starting with 'A' that are 28 or 14 bytes long have fields: 12 positions (9..16
    // and 21..24) or 8 (3..10). Any other reply, the empty one included, cannot be garbled.
    if (reply.empty() || reply[0] != 'A')
        return positions;
    if (reply.size() == 28) {
        for (size_t i = 9; i <= 16; ++i)
            positions.push_back(i);
        for (size_t i = 21; i <= 24; ++i)
            positions.push_back(i);
    } else if (reply.size() == 14) {
        for (size_t i = 3; i <= 10; ++i)
            positions.push_back(i);
    }
    return positions;
}
}  // namespace

std::mt19937 FaultGenerator(uint32_t seed)
{
    return std::mt19937(seed ^ 0x5EEDFA17u);
}

bool DrawReplyFaults(const ReplyFaults& faults, std::mt19937& generator, std::vector<uint8_t>& reply)
{
    std::uniform_real_distribution<double> share(0.0, 1.0);
    if (faults.dropRate > 0 && share(generator) < faults.dropRate) {
        reply.clear();
        return true;
    }
    if (faults.cutRate > 0 && reply.size() > 1 && share(generator) < faults.cutRate) {
        // A cut keeps at least one byte and loses at least one; a 14-byte reply keeps 1 to 13.
        std::uniform_int_distribution<size_t> keep(1, reply.size() - 1);
        reply.resize(keep(generator));
        return true;
    }
    const std::vector<size_t> fields = fieldPositions(reply);
    if (faults.garbleRate > 0 && !fields.empty() && share(generator) < faults.garbleRate) {
        std::uniform_int_distribution<size_t> where(0, fields.size() - 1);
        // sizeof counts the terminating NUL, so minus 2 is the index of the last character: 0..12
        // for these 13 characters, never the NUL.
        std::uniform_int_distribution<size_t> what(0, sizeof NonHex - 2);
        reply[fields[where(generator)]] = static_cast<uint8_t>(NonHex[what(generator)]);
        return true;
    }
    return false;
}

}  // namespace sim
