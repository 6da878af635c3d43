/*
 * Tests the strict text-to-number parsers and the address parser. TextToInt accepts an optional
 * sign and ASCII digits only. TextToFloat accepts the current locale's decimal separator, forgives
 * surrounding blanks and refuses non-finite or out-of-range values. ParseAddress only classifies
 * the text and leaves the 1..255 range to InRange. Outputs start at -5 so that a success leaving
 * them unwritten shows.
 */
#include "codecs/NumberText.h"
#include "tests/common/LocaleGuard.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// A NUL inside the text must not cut the parse short at "12".
QString WithNul()
{
    return QStringLiteral("12") + QChar(u'\0') + QStringLiteral("3");
}

struct IntCase { QString text; std::optional<int> value; };

TEST(TextToInt, SignAndDecimalDigitsOnly)
{
    // Leading zeros past any int width still parse, while values one past the int limits and a
    // 10000-digit string are refused rather than wrapped; only ASCII 0 to 9 count as digits. The
    // lowest value is written as -2147483647 - 1 because 2147483648 alone is not an int literal.
    const IntCase cases[] = {
        {"12", 12},
        {"-12", -12},
        {"+7", 7},
        {"-0", 0},
        {"000000000000000000000042", 42},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {QString(10000, QLatin1Char('9')), std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"$10", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {WithNul(), std::nullopt},
        {QString::fromUtf8("\u0661\u0662"), std::nullopt},   // Arabic-Indic digits
        {QString::fromUtf8("\uFF11\uFF12"), std::nullopt},   // full-width digits
        {QString::fromUtf8("\u00B2"), std::nullopt},         // superscript two
    };
    for (const auto& c : cases) {
        int value = -5;
        EXPECT_EQ(TextToInt(c.text, value), c.value.has_value()) << c.text.left(20).toStdString();
        if (c.value) {
            EXPECT_EQ(value, *c.value) << c.text.toStdString();
        }
    }
}

struct FloatCase { QString text; std::optional<double> withDot; std::optional<double> withComma; };

TEST(TextToFloat, LocaleSeparatorNoGroupingFiniteOnly)
{
    // Under the full stop "1,000" is refused, and under the comma it is 1.0, not a thousand: no
    // grouping is read, and a text that mixes both separators fails in both locales.
    const FloatCase cases[] = {
        {"1.5", 1.5, std::nullopt},
        {"1,5", std::nullopt, 1.5},
        {"-2.25e3", -2250.0, std::nullopt},
        {"-2,25E3", std::nullopt, -2250.0},
        {"+1", 1.0, 1.0},
        {"1e-3", 0.001, 0.001},
        {"42", 42.0, 42.0},
        {" 1.5 ", 1.5, std::nullopt},   // surrounding blanks are forgiven, as typed numbers often carry them
        {".5", 0.5, std::nullopt},
        {"1.5e", std::nullopt, std::nullopt},
        {"1,000", std::nullopt, 1.0},
        {"1.000", 1.0, std::nullopt},
        {"1,000.5", std::nullopt, std::nullopt},
        {"1.000,5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"-inf", std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt},
        {"-1e999", std::nullopt, std::nullopt},
        {QString(10000, QLatin1Char('9')), std::nullopt, std::nullopt},
        {QString(10000, QLatin1Char('x')), std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1.5.5", std::nullopt, std::nullopt},
        {"e5", std::nullopt, std::nullopt},
        {WithNul(), std::nullopt, std::nullopt},
        {QString::fromUtf8("\uFF11"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each text is tried under both locales, so one case fixes the behaviour with the full
        // stop and with the comma separately.
        for (const bool comma : {false, true}) {
            LocaleGuard guard(comma ? CommaLocale() : DotLocale());
            const std::optional<double>& expected = comma ? c.withComma : c.withDot;
            double value = -5;
            EXPECT_EQ(TextToFloat(c.text, value), expected.has_value()) << c.text.left(20).toStdString() << " comma " << comma;
            if (expected) {
                EXPECT_DOUBLE_EQ(value, *expected) << c.text.toStdString();
            }
        }
    }
}

// 1.17549435e-38 is the smallest normal float, so the parse must succeed and give a positive value
// rather than fail as an underflow.
TEST(TextToFloat, SmallestSingleStillParses)
{
    LocaleGuard guard(DotLocale());
    double value = 0;
    ASSERT_TRUE(TextToFloat(QStringLiteral("1.17549435e-38"), value));
    EXPECT_GT(value, 0.0);
}

TEST(ParseAddress, StatesTheFactsAndLeavesTheRulesToTheForms)
{
    using A = TypedAddress;
    struct Case { QString text; A::Kind kind; int value; bool inRange; };
    // Only digits within int range become Integer: "99999999999" overflows and counts as
    // NotInteger, while 0, 256 and -1 are Integer but out of range; only empty text is Empty.
    const Case cases[] = {
        {"", A::Empty, 0, false},
        {" ", A::NotInteger, 0, false},       // blanks are text, not an empty box
        {"12a", A::NotInteger, 0, false},
        {"0x10", A::NotInteger, 0, false},
        {"99999999999", A::NotInteger, 0, false},
        {"0", A::Integer, 0, false},
        {"1", A::Integer, 1, true},
        {"+255", A::Integer, 255, true},
        {"256", A::Integer, 256, false},
        {"-1", A::Integer, -1, false},
    };
    for (const Case& c : cases) {
        const A typed = ParseAddress(c.text);
        EXPECT_EQ(typed.kind, c.kind) << c.text.toStdString();
        EXPECT_EQ(typed.InRange(), c.inRange) << c.text.toStdString();
        if (c.kind == A::Integer) {
            EXPECT_EQ(typed.value, c.value) << c.text.toStdString();
        }
    }
}

}  // namespace
