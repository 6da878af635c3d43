/*
 * Converts between floats and the meter's two byte formats, normalizes the decimal separator in
 * typed text, formats scaled measurements and pauses the thread. The fixed-point pair stores a
 * magnitude in steps of 1/4096 with the sign in bit 7 of the second byte. The exponent-first pair
 * puts a biased exponent byte ahead of a sign bit and a 23-bit fraction. FormatMeasurement picks a
 * band from the value's magnitude, scales the value and passes it to FormatFixed, so its separator
 * follows the default QLocale, as NormalizeDecimalText's does.
 */
#include "codecs/Geral.h"
#include "codecs/NumberText.h"

#include <QLocale>
#include <QThread>
#include <bit>
#include <cmath>

namespace {

// Read on every call, so a QLocale::setDefault between calls changes the separator later calls
// use.
QString LocaleSeparator()
{
    return QLocale().decimalPoint();
}

// Bits 0 to 15 of the truncated magnitude; larger magnitudes wrap as the stored format
// has no room for them. Non-finite values have no defined magnitude and encode as 0.
uint32_t LowSixteenBits(float magnitude)
{
    if (!std::isfinite(magnitude))
        return 0;
    // Example: 70000.7 truncates to 70000, and fmod by 65536 leaves 4464.
    return static_cast<uint32_t>(std::fmod(std::trunc(double(magnitude)), 65536.0));
}

// Byte 0 is the exponent; byte 1 holds the sign in bit 7 and fraction bits 22..16; bytes 2 and 3
// hold the remaining 16 fraction bits.
void WriteExponentFirst(uint8_t exponent, bool negative, uint32_t fraction23, uint8_t* bytes)
{
    bytes[0] = exponent;
    bytes[1] = uint8_t((negative ? 0x80 : 0x00) | ((fraction23 >> 16) & 0x7F));
    bytes[2] = uint8_t((fraction23 >> 8) & 0xFF);
    bytes[3] = uint8_t(fraction23 & 0xFF);
}

// Infinity and NaN are given their IEEE pattern, which this format mirrors.
void WriteNonFinite(float value, uint8_t* bytes)
{
    // The exponent sits in bits 23..30 and the sign in bit 31; they are moved to the front as this
    // format lays them out.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    WriteExponentFirst(uint8_t((bits >> 23) & 0xFF), (bits >> 31) != 0, bits & 0x7FFFFF, bytes);
}

struct Band {
    double limit;     // magnitudes below this belong to the band
    double factor;
    int decimals;
    const char* prefix;
};

// Scanned in order, and the first band whose limit exceeds the magnitude wins. Example: 0.5 lands
// in "m" and shows as 500.0, and 2500 lands in "K" and shows as 2.500. Zero falls in the first
// band.
constexpr Band Bands[] = {
    {1.0, 1000.0, 1, "m"},
    {1000.0, 1.0, 3, ""},
    {1000000.0, 0.001, 3, "K"},
    {1000000000.0, 0.000001, 3, "M"},
};
// Returned when no band matches, meaning magnitudes of 1e9 and more, and NaN, which fails both
// comparisons; its limit is never read.
constexpr Band GigaBand{0.0, 0.000000001, 3, "G"};

const Band& BandFor(float value)
{
    for (const Band& band : Bands) {
        if (value >= 0 ? value < band.limit : value > -band.limit)
            return band;
    }
    return GigaBand;
}

}  // namespace

// Example: bytes {0x00, 0x10} give 4096 / 4096 = 1.0, and {0x00, 0x90} give -1.0.
void FixedToFloat(const uint8_t* bytes, float& value)
{
    const bool negative = (bytes[1] & 0x80) != 0;
    const int magnitude = bytes[0] + 256 * (bytes[1] & 0x7F);
    value = static_cast<float>(magnitude * 0.000244140625);
    if (negative)
        value = -value;
}

void FloatToFixed(float value, uint8_t* bytes)
{
    // Example: 1.5 becomes 6144 = 0x1800, stored as bytes 0x00, 0x18.
    float product = value * 4096.0f;
    const bool negative = product < 0;
    if (negative)
        product = -product;
    const uint32_t magnitude = LowSixteenBits(product);
    bytes[0] = uint8_t(magnitude & 0xFF);
    bytes[1] = uint8_t(((magnitude >> 8) & 0xFF) | (negative ? 0x80 : 0x00));
}

double BytesToFloat(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    const uint32_t fraction = (uint32_t(b1 & 0x7F) << 16) | (uint32_t(b2) << 8) | b3;
    // Every pattern is read with an implicit leading 1. Example: b0 = 127 and b1 = 0x40 give a
    // fraction of 0x400000 and a value of 1.5 * 2^0 = 1.5.
    const double mantissa = 1.0 + std::ldexp(double(fraction), -23);
    const double value = std::ldexp(mantissa, int(b0) - 127);
    return (b1 & 0x80) ? -value : value;
}

void FloatToBytes(float value, uint8_t* bytes)
{
    if (value == 0) {
        WriteExponentFirst(0, false, 0, bytes);
        return;
    }
    if (!std::isfinite(value)) {
        WriteNonFinite(value, bytes);
        return;
    }
    int n = 0;
    // frexp writes value = m * 2^n with m in [0.5, 1), which equals (2m) * 2^(n-1), so the biased
    // exponent is n - 1 + 127 = n + 126. Example: 1.0 gives m = 0.5 and n = 1, so the exponent is
    // 127 and bits24 = 0x800000, whose low 23 bits are 0.
    const double m = std::frexp(std::fabs(double(value)), &n);   // 0.5 <= m < 1
    // All 24 bits of a single fit exactly, so truncating to 24 bits drops nothing it had.
    const uint32_t bits24 = static_cast<uint32_t>(std::ldexp(m, 24));
    // The double modulo keeps negative n inside 0..255. Example: n = -130 gives -4, which wraps to
    // 252.
    const int exponent = ((n + 126) % 256 + 256) % 256;
    WriteExponentFirst(uint8_t(exponent), value < 0, bits24 & 0x7FFFFF, bytes);
}

QString NormalizeDecimalText(const QString& text)
{
    const QString separator = LocaleSeparator();
    // In any locale whose separator is not '.', the '.' is treated as foreign, and only its first
    // occurrence is replaced.
    const QChar foreign = separator == QLatin1String(".") ? QLatin1Char(',') : QLatin1Char('.');
    const qsizetype at = text.indexOf(foreign);
    if (at < 0)
        return text;
    QString result = text;
    result.replace(at, 1, separator);
    return result;
}

QString FormatMeasurement(float value, const QString& unit, QString& unitText)
{
    const Band& band = BandFor(value);
    // The product is computed in double, then narrowed to float.
    const float scaled = static_cast<float>(double(value) * band.factor);
    unitText = QLatin1String(band.prefix) + unit;
    // leftJustified pads to 10 characters but does not cut text that is longer.
    return FormatFixed(scaled, band.decimals).leftJustified(10, QLatin1Char(' '));
}

void Pause(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}
