/*
 * Reads a --config file line by line into entries, checking each non-blank, non-comment line
 * against the option names the caller allows. The first bad line ends the reading; the result then
 * holds no entries and a problem that names the path and the line number.
 */
#include "poll/ConfigFile.h"

#include <QFile>

#include <map>

namespace {

// Options that make no sense in a file: the file itself, and those that end the program at once.
bool CommandLineOnly(const QString& name)
{
    // These names are refused even when the caller's lists contain them, because this check comes
    // before the lists are consulted.
    return name == QLatin1String("config") || name == QLatin1String("help") || name == QLatin1String("version");
}

QString CheckedEntry(const QString& text, const QStringList& valueNames, const QStringList& flagNames,
                     ConfigEntry& entry)
{
    // The split is at the first '=', so "password = a=b" gives the name "password" and the value
    // "a=b".
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QStringLiteral("give a line as name = value, e.g. address = 1,5.");
    entry.name = text.left(equals).trimmed();
    entry.value = text.mid(equals + 1).trimmed();
    if (entry.name.startsWith(QLatin1String("--")))
        return QStringLiteral("'%1': give the option's name without its dashes.").arg(entry.name);
    if (CommandLineOnly(entry.name))
        return QStringLiteral("--%1 goes on the command line only.").arg(entry.name);
    // Flags are checked before value names, so a name in both lists is read as a flag; "True" or
    // "yes" is refused.
    if (flagNames.contains(entry.name)) {
        if (entry.value != QLatin1String("true") && entry.value != QLatin1String("false"))
            return QStringLiteral("%1 = '%2': %1 is a flag; give true or false.").arg(entry.name, entry.value);
        return QString();
    }
    // The value of a value option is not checked here; only its name is.
    if (!valueNames.contains(entry.name))
        return QStringLiteral("no option is named '%1'; the names are the long options of --help without their "
                              "dashes.")
            .arg(entry.name);
    return QString();
}

}  // namespace

ConfigReading ReadConfigFile(const QString& path, const QStringList& valueNames, const QStringList& flagNames)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {{}, QStringLiteral("--config %1: cannot read it (%2).").arg(path, file.errorString())};
    ConfigReading reading;
    std::map<QString, int> lineOf;
    // Counts every line read, blank and comment lines included, so the reported number matches the
    // file's line.
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        // Trimmed first, so an indented "#" line is also a comment.
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        ConfigEntry entry;
        entry.line = number;
        QString problem = CheckedEntry(text, valueNames, flagNames, entry);
        // The duplicate test runs only on an entry that passed every other check; lineOf gives the
        // earlier line for the message.
        if (problem.isEmpty() && lineOf.count(entry.name))
            problem = QStringLiteral("%1 is given already on line %2.").arg(entry.name).arg(lineOf[entry.name]);
        if (!problem.isEmpty())
            return {{}, QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(problem)};
        lineOf[entry.name] = number;
        reading.entries.push_back(entry);
    }
    return reading;
}
