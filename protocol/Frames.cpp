/*
 * Converts bytes to and from two-digit upper-case hex and builds both frame dialects in fixed
 * areas. An N2Frame holds '>', then the address and command as text. Its finish() appends the
 * 8-bit sum of every character after '>' and a CR, so it must come after the last addHex. A
 * CfgFrame holds '!', four raw serial-number bytes, the operation and the digit, and its finish()
 * adds only CR.
 */
#include "protocol/Frames.h"

namespace {

constexpr uint8_t CarriageReturn = 0x0D;

uint8_t HexDigitValue(uint8_t character)
{
    uint8_t value = static_cast<uint8_t>(character - '0');
    // Upper-case only: 'A' minus '0' is 17, and less 7 gives 10.
    if (value > 9)
        value = static_cast<uint8_t>(value - 7);
    return value;
}

uint8_t HexDigit(uint8_t nibble)
{
    uint8_t digit = static_cast<uint8_t>(nibble + '0');
    if (digit > '9')
        digit = static_cast<uint8_t>(digit + 7);
    return digit;
}

}  // namespace

void N2HexByte(uint8_t value, uint8_t* out)
{
    out[0] = HexDigit(value >> 4);
    out[1] = HexDigit(value & 0x0F);
}

uint8_t N2ParseHexByte(const uint8_t* text)
{
    return static_cast<uint8_t>(HexDigitValue(text[0]) * 16 + HexDigitValue(text[1]));
}

int N2Checksum(const uint8_t* chars, int count)
{
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + chars[i]);
    return sum;
}

N2Frame::N2Frame(int address, const char* command)
{
    area_.put('>');
    addHex(address);
    for (const char* c = command; *c; ++c)
        area_.put(static_cast<uint8_t>(*c));
}

void N2Frame::addHex(int value)
{
    uint8_t digits[2];
    N2HexByte(static_cast<uint8_t>(value), digits);
    area_.put(digits[0]);
    area_.put(digits[1]);
}

void N2Frame::finish()
{
    const std::span<const uint8_t> summed = bytes().subspan(1);
    // For address 1 and command "F" the summed text is "01F": 0x30 + 0x31 + 0x46 = 0xA7, appended
    // as "A7".
    addHex(N2Checksum(summed.data(), static_cast<int>(summed.size())));
    area_.put(CarriageReturn);
}

CfgFrame::CfgFrame(uint32_t serialNumber, char operation, char digit)
{
    area_.put('!');
    for (int shift = 24; shift >= 0; shift -= 8)
        area_.put(static_cast<uint8_t>(serialNumber >> shift));
    area_.put(static_cast<uint8_t>(operation));
    area_.put(static_cast<uint8_t>(digit));
}

void CfgFrame::finish()
{
    area_.put(CarriageReturn);
}
