/*
 * Parses the --address text into addresses by splitting it on commas and reading each trimmed item
 * as a number or a FIRST-LAST range. The first bad item ends parsing: the result then holds no
 * addresses and a problem sentence that quotes the whole text.
 */
#include "poll/AddressList.h"

#include "codecs/NumberText.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Digits only: "+5", "0x10" and "5.0" are not addresses.
bool ReadNumber(const QString& text, int& value)
{
    // At most nine digits, so toInt cannot overflow an int; a sign, a space or a decimal point
    // fails the match.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(text).hasMatch())
        return false;
    value = text.toInt();
    return true;
}

QString OutOfRange(int value)
{
    return QStringLiteral("%1 is not an address: addresses run from %2 to %3.").arg(value).arg(FirstAddress).arg(LastAddress);
}

bool InRange(int value)
{
    return value >= FirstAddress && value <= LastAddress;
}

// One item: "N" or "FIRST-LAST"; appends its addresses or says why not.
QString ReadItem(const QString& item, std::vector<int>& addresses)
{
    if (item.isEmpty())
        return QStringLiteral("an empty item; separate the addresses with single commas.");
    // A single number splits into one part, so first and last both read it; "17-20" gives two
    // parts; "1-2-3" gives three and is refused; "-5" leaves an empty first part, which fails the
    // digit check.
    const QStringList ends = item.split(QLatin1Char('-'));
    int first = 0;
    int last = 0;
    if (ends.size() > 2 || !ReadNumber(ends.first().trimmed(), first) || !ReadNumber(ends.last().trimmed(), last))
        return QStringLiteral("'%1' is neither an address nor a range such as 17-20.").arg(item);
    if (!InRange(first))
        return OutOfRange(first);
    if (!InRange(last))
        return OutOfRange(last);
    if (last < first)
        return QStringLiteral("the range %1 runs backwards; write %2-%3.").arg(item).arg(last).arg(first);
    for (int address = first; address <= last; ++address) {
        // The search covers every address appended so far, across items, so "1,1-3" is refused at
        // address 1.
        if (std::find(addresses.begin(), addresses.end(), address) != addresses.end())
            return QStringLiteral("address %1 is listed twice.").arg(address);
        addresses.push_back(address);
    }
    return QString();
}

}  // namespace

AddressList ParseAddressList(const QString& text)
{
    AddressList list;
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString problem = ReadItem(item.trimmed(), list.addresses);
        if (!problem.isEmpty())
            return {{}, QStringLiteral("--address '%1': %2").arg(text, problem)};
    }
    return list;
}
