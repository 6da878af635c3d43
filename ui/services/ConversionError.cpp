/*
 * Builds the stop-icon box for text that would not convert, naming the expected kind and quoting
 * at most 64 characters of the text.
 */
#include "ui/services/ConversionError.h"
#include "ui/services/UiServices.h"

namespace {

const QString ConversionErrorTitle = QStringLiteral("QVT_N2");
constexpr qsizetype ShownTextLimit = 64;

// A pasted novel must not make a box wider than the screen.
QString ShownText(const QString& text)
{
    if (text.size() <= ShownTextLimit)
        return text;
    // A 100-character text shows as its first 64 characters plus "...", 67 in all.
    return text.left(ShownTextLimit) + QStringLiteral("...");
}

void ShowConversionError(const QString& text, const char* kind)
{
    // The two-string arg fills %1 and %2 in one pass, so a "%2" inside the typed text stays as
    // typed.
    ShowMessageBox(QStringLiteral("'%1' is not a valid %2 value").arg(ShownText(text), QLatin1String(kind)),
                   ConversionErrorTitle, BoxIcon::Critical);
}

}  // namespace

void ShowIntegerConversionError(const QString& text)
{
    ShowConversionError(text, "integer");
}

void ShowFloatConversionError(const QString& text)
{
    ShowConversionError(text, "floating point");
}
