#pragma once
// --config FILE: the poller's long options as "name = value" lines, for a service or a bench set
// up once. "#" starts a comment line; blank lines are skipped; a flag is "name = true" or
// "name = false"; the value is the rest of the line, without the spaces at its ends (no quotes).

#include <QString>
#include <QStringList>

#include <vector>

struct ConfigEntry {
    QString name;    // the long option without its dashes
    QString value;   // for a flag: "true" or "false"
    int line = 0;
};

struct ConfigReading {
    std::vector<ConfigEntry> entries;   // in the file's order
    QString problem;                    // one sentence with the file and the line, when refused
};

// valueNames and flagNames: the names the file may give. A name it may not, a line that is no
// "name = value", a flag that is neither true nor false or a name given twice is refused.
ConfigReading ReadConfigFile(const QString& path, const QStringList& valueNames, const QStringList& flagNames);
