/*
 * Fuzz check of typed-number parsing and display. The first byte picks the default locale with its
 * low seven bits, and with its top bit chooses whether the rest is read as UTF-8 or as raw UTF-16
 * units. TextToInt must agree with a separate integer reader, and TextToFloat may only give finite
 * values and may not accept text that contains the group separator. NormalizeDecimalText may
 * change at most one character. The first eight bytes of the rest, read as a double, must come
 * back through FormatFixed or FormatGeneral followed by TextToFloat.
 */
#include "fuzz/FuzzChecks.h"

#include "codecs/Geral.h"
#include "codecs/NumberText.h"

#include <QLocale>
#include <QString>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Locales with '.' or ',' separators, a blank group separator and non-ASCII digits.
const char* const LocaleNames[] = {"C", "en_US", "de_DE", "pt_BR", "fr_FR", "ar_EG", "fa_IR", "hi_IN"};
constexpr size_t LocaleCount = sizeof LocaleNames / sizeof LocaleNames[0];

QString TextFrom(uint8_t flags, const uint8_t* bytes, size_t length)
{
    if ((flags & 0x80) == 0)
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
    // An odd trailing byte is dropped, and the units take the host's byte order.
    std::u16string units(length / 2, u'\0');
    std::memcpy(units.data(), bytes, units.size() * sizeof(char16_t));
    return QString::fromStdU16String(units);
}

// What a decimal integer of 32 bits looks like, written out without the code under test.
bool IsPlainInteger(const QString& text, long long& value)
{
    const bool negative = text.startsWith(u'-');
    qsizetype at = negative || text.startsWith(u'+') ? 1 : 0;
    if (at == text.size())
        return false;
    // Leading zeros are skipped, but the last digit is kept so that "000" still reads as 0.
    while (at + 1 < text.size() && text[at] == u'0')
        ++at;
    // Once zeros are stripped, more than 10 digits cannot fit an int, and 10 digits cannot
    // overflow a long long.
    if (text.size() - at > 10)
        return false;
    long long magnitude = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < u'0' || text[at] > u'9')
            return false;
        magnitude = magnitude * 10 + (text[at].unicode() - u'0');
    }
    value = negative ? -magnitude : magnitude;
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

void CheckInteger(const QString& text)
{
    int value = 0;
    long long expected = 0;
    const bool ok = TextToInt(text, value);
    FUZZ_REQUIRE(ok == IsPlainInteger(text, expected));
    if (ok)
        FUZZ_REQUIRE(value == expected);
}

void CheckFloat(const QString& text)
{
    double value = 0;
    if (TextToFloat(text, value)) {
        FUZZ_REQUIRE(std::isfinite(value));
        FUZZ_REQUIRE(!text.contains(QLocale().groupSeparator()));
    }
    const QString normalized = NormalizeDecimalText(text);
    FUZZ_REQUIRE(normalized.size() == text.size());
    qsizetype changed = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        changed += normalized[i] != text[i] ? 1 : 0;
    FUZZ_REQUIRE(changed <= 1);
    // The result is not checked; the call only runs the parser on the normalized text.
    TextToFloat(normalized, value);
}

// A number the program shows must read back as the number shown.
void CheckShownNumberReadsBack(const uint8_t* bytes, size_t length)
{
    if (length < sizeof(double))
        return;
    double shown = 0;
    std::memcpy(&shown, bytes, sizeof shown);
    // Above 1e12 the four fixed decimals would fall below double precision, so such values are
    // skipped.
    if (!std::isfinite(shown) || std::fabs(shown) > 1e12)
        return;
    double back = 0;
    FUZZ_REQUIRE(TextToFloat(FormatFixed(shown, 4), back));
    // 0.00005 is half of the fourth decimal that FormatFixed shows, with a small relative slack
    // added for large values.
    FUZZ_REQUIRE(std::fabs(back - shown) <= 0.00005 + std::fabs(shown) * 1e-15);
    FUZZ_REQUIRE(TextToFloat(FormatGeneral(shown), back));
    // %.15g keeps 15 significant digits, so the value read back stays within a relative 1e-14.
    FUZZ_REQUIRE(std::fabs(back - shown) <= std::fabs(shown) * 1e-14);
}

}  // namespace

void CheckTypedNumbers(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    QLocale::setDefault(QLocale(QLatin1String(LocaleNames[(data[0] & 0x7F) % LocaleCount])));
    const QString text = TextFrom(data[0], data + 1, size - 1);
    CheckInteger(text);
    CheckFloat(text);
    CheckShownNumberReadsBack(data + 1, size - 1);
}
