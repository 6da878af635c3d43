/*
 * Turns the poller's arguments into PollOptions, or into one line that refuses them.
 * ReadPollCommand parses the command line once, and if --config is set, puts the file's entries in
 * as arguments just after the program path, leaving out any option the command line already sets.
 * A second PollParser parses the merged list, so the file's values get the same parsing as the
 * command line's. OptionsProblem then checks the options in a fixed order (port, mode, addresses,
 * timing, output, MQTT), filling PollOptions as it goes and stopping at the first refusal.
 * whereFrom carries the file and line of each option taken from the file, so that a refusal of one
 * of them can name its line.
 */
#include "poll/PollOptions.h"

#include "codecs/NumberText.h"
#include "poll/AddressList.h"
#include "poll/ConfigFile.h"
#include "port/PortMap.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>
#include <map>
#include <optional>

namespace {

// The largest --interval or --retry, in seconds; Milliseconds refuses more, which keeps the result
// within an int: 86400 s is 86,400,000 ms.
constexpr double MaxSeconds = 86400;
// The largest --reply-time that TimingProblem accepts.
constexpr int MaxReplyTimeMs = 2000;

// The poller's own options. The common ones come from AddCommonOptions and the MQTT ones from
// MqttCommandLineOptions; PollParser holds all three.
struct Options {
    QCommandLineOption address{QStringLiteral("address"),
                               QStringLiteral("The meters to read, in this order: addresses 1 to 255 and ranges, "
                                              "e.g. 1,5,17-20."),
                               QStringLiteral("LIST")};
    QCommandLineOption count{QStringLiteral("count"),
                             QStringLiteral("Passes to run (each reads every listed meter once); 0 (the default) "
                                            "runs until stopped."),
                             QStringLiteral("N")};
    QCommandLineOption interval{QStringLiteral("interval"),
                                QStringLiteral("Starts a pass every SECONDS (a decimal), counted from the start of "
                                               "the run; 0 (the default) runs the passes back to back."),
                                QStringLiteral("SECONDS")};
    // The default of 30 in this text matches the 30000 ms that retryMs starts at in PollOptions.
    QCommandLineOption retry{QStringLiteral("retry"),
                             QStringLiteral("An offline meter (its identify unanswered in 3 cycles in a row) gets "
                                            "one identify every SECONDS (a decimal; 30 by default) instead of its "
                                            "cycle."),
                             QStringLiteral("SECONDS")};
    QCommandLineOption replyTime{QStringLiteral("reply-time"),
                                 QStringLiteral("Adds MS (0 to 2000; 0 by default) to every read time-out, for a "
                                                "slow meter or one behind a radio modem or a network gateway."),
                                 QStringLiteral("MS")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("csv (the default: RFC 4180, one header row) or jsonl (one JSON "
                                             "object per line)."),
                              QStringLiteral("FORMAT")};
    QCommandLineOption output{QStringLiteral("output"),
                              QStringLiteral("Writes the records (or what the survey or scan found) to FILE "
                                             "instead of standard output, replacing it unless --append. strftime "
                                             "fields such as %Y-%m-%d in the name give a file a day, each added to."),
                              QStringLiteral("FILE")};
    // A flag: with no value name, PollParser::names lists it among the flags, so a config file
    // turns it on with "append = true".
    QCommandLineOption append{QStringLiteral("append"),
                              QStringLiteral("Adds to the --output and --trace files that are there instead of "
                                             "replacing them; a CSV file must have this run's header.")};
    // When this is set, ReadPollCommand reads the file through AddConfigFile before the second
    // parse.
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("Reads options from FILE, one a line as name = value (the long names "
                                             "without their dashes; a flag as name = true); the command line wins."),
                              QStringLiteral("FILE")};
    QCommandLineOption survey{QStringLiteral("survey"),
                              QStringLiteral("Lists every meter on the line: tries 1 to 255 once, and reads the "
                                             "status of each meter found.")};
    QCommandLineOption scan{QStringLiteral("scan"),
                            QStringLiteral("Finds the address of a meter alone on the line, trying 1 to 255, "
                                           "and prints it.")};
    QCommandLineOption decreasing{QStringLiteral("decreasing"),
                                  QStringLiteral("With --survey or --scan: tries 255 down to 1.")};
};

// A decimal number of seconds as milliseconds, '.' whatever the locale.
std::optional<int> Milliseconds(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const double seconds = text.toDouble();
    // For example "86400.5" is refused, while "86400" passes.
    if (seconds > MaxSeconds)
        return std::nullopt;
    // Rounded to the nearest millisecond, halves away from zero: "2.5" gives 2500, "0.0005" gives
    // 1 and "0.0004" gives 0.
    return int(std::llround(seconds * 1000));
}

// Refuses an option that the chosen mode does not use; an empty string means the options fit the
// mode.
QString ModeProblem(const QCommandLineParser& parser, const Options& o, PollMode mode)
{
    // The options that only a poll uses. --format is left out of this set because the survey
    // writes its findings as CSV or JSON Lines too; only the scan refuses it.
    const bool pollOptions = parser.isSet(o.address) || parser.isSet(o.count) || parser.isSet(o.interval)
                             || parser.isSet(o.retry);
    switch (mode) {
    case PollMode::Scan:
        if (pollOptions || parser.isSet(o.format))
            return QStringLiteral("--scan finds the address and reads nothing: leave out --address, --count, "
                                  "--interval, --retry and --format.");
        break;
    case PollMode::Survey:
        if (pollOptions)
            return QStringLiteral("--survey tries every address once: leave out --address, --count, --interval "
                                  "and --retry.");
        break;
    case PollMode::Poll:
        if (parser.isSet(o.decreasing))
            return QStringLiteral("--decreasing goes with --survey or --scan.");
        // A poll has nothing to read without addresses, and no default list exists.
        if (!parser.isSet(o.address))
            return QStringLiteral("Give the meters' addresses with --address LIST (e.g. 1,5,17-20), or find them "
                                  "with --survey.");
        // The parser keeps every occurrence, while value() gives only the last, so a repeated
        // --address is refused instead of one list silently replacing the other.
        if (parser.values(o.address).size() > 1)
            return QStringLiteral("--address is given once: list every meter in it, e.g. --address 1,5,17-20.");
        break;
    }
    return QString();
}

// Fills count, intervalMs, retryMs and replyTimeMs from the options that are set; an unset option
// keeps the default from PollOptions.
QString TimingProblem(const QCommandLineParser& parser, const Options& o, PollOptions& options)
{
    // A count of 0 is accepted and means run until stopped; only a negative number or text
    // TextToInt does not take is refused.
    if (parser.isSet(o.count) && (!TextToInt(parser.value(o.count), options.count) || options.count < 0))
        return QStringLiteral("--count '%1': give a number of passes, or 0 to run until stopped.")
            .arg(parser.value(o.count));
    if (parser.isSet(o.interval)) {
        const std::optional<int> ms = Milliseconds(parser.value(o.interval));
        if (!ms)
            return QStringLiteral("--interval '%1': give the seconds from the start of one pass to the next, a "
                                  "decimal such as 2.5, from 0 to 86400.").arg(parser.value(o.interval));
        options.intervalMs = *ms;
    }
    if (parser.isSet(o.retry)) {
        const std::optional<int> ms = Milliseconds(parser.value(o.retry));
        if (!ms)
            return QStringLiteral("--retry '%1': give the seconds between two identifies of an offline meter, a "
                                  "decimal such as 30, from 0 to 86400.").arg(parser.value(o.retry));
        options.retryMs = *ms;
    }
    // --reply-time is whole milliseconds from 0 to MaxReplyTimeMs, not a decimal of seconds like
    // --interval and --retry.
    if (parser.isSet(o.replyTime)
        && (!TextToInt(parser.value(o.replyTime), options.replyTimeMs) || options.replyTimeMs < 0
            || options.replyTimeMs > MaxReplyTimeMs))
        return QStringLiteral("--reply-time '%1': give the milliseconds to add to every read time-out, 0 to %2.")
            .arg(parser.value(o.replyTime))
            .arg(MaxReplyTimeMs);
    return QString();
}

// Fills format, outputPath, tracePath and append; an unset --format keeps CSV.
QString OutputProblem(const QCommandLineParser& parser, const Options& o, const CommonOptions& common,
                      PollOptions& options)
{
    if (parser.isSet(o.format)) {
        if (parser.value(o.format) == QLatin1String("csv"))
            options.format = RecordFormat::Csv;
        else if (parser.value(o.format) == QLatin1String("jsonl"))
            options.format = RecordFormat::JsonLines;
        else
            return QStringLiteral("--format '%1': csv or jsonl.").arg(parser.value(o.format));
    }
    // value() of an unset option is empty, so without --output the path is empty and the records
    // go to standard output.
    options.outputPath = parser.value(o.output);
    options.tracePath = parser.value(common.trace);
    options.append = parser.isSet(o.append);
    // isSet tells "--output=" apart from no --output at all: the first gives an empty name and is
    // refused, the second means standard output.
    if (parser.isSet(o.output) && options.outputPath.isEmpty())
        return QStringLiteral("--output needs a file name.");
    if (parser.isSet(common.trace) && options.tracePath.isEmpty())
        return QStringLiteral("--trace needs a file name.");
    return QString();
}

// Every option of the poller, in one parser.
struct PollParser {
    // Declared before common on purpose: members are built in declaration order, and common's
    // initializer adds its options to this parser.
    QCommandLineParser parser;
    const CommonOptions common;
    const Options o;
    // The poller's own options, used both to register them with the parser and to list the names a
    // config file may use.
    const QList<QCommandLineOption> own{o.config, o.address, o.count,  o.interval, o.retry,     o.replyTime,
                                        o.format, o.output,  o.append, o.survey,   o.scan,      o.decreasing};
    const QList<QCommandLineOption> mqtt = MqttCommandLineOptions();

    PollParser() : common(AddCommonOptions(parser))
    {
        // A single dash before a word reads as a long option, so "-address 5" is taken as
        // "--address 5" rather than as a run of one-letter options.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral(
            "Reads every live measurement of the listed N2 meters over and over, as the QVT_N2 window does for\n"
            "one, and writes one record per meter and cycle: a failed cycle too, with the request that failed and\n"
            "its code. Ctrl-C (SIGINT), SIGTERM or SIGHUP ends the run after the request in progress; the cycle\n"
            "it cuts short is not written. SIGUSR1 opens the output and trace files again by name.\n"
            "Exit status: 0 when every listed meter had a whole cycle (the survey and the scan: a meter was\n"
            "found); 1 when one had none or the port did not open; 2 for a bad option or config file, an output\n"
            "or trace file that cannot be written, or an MQTT broker that refused the poller."));
        parser.addOptions(own);
        parser.addOptions(mqtt);
    }

    // The answer's exitStatus is what ReadPollCommand checks to end the run before any option is
    // used.
    CommandAnswer parse(const QStringList& arguments, const QString& program)
    {
        return ParseCommandLine(parser, common, arguments, program,
                                QStringLiteral("Usage: %1 --address LIST [options]\n"
                                               "       %1 --survey [--decreasing] [options]\n"
                                               "       %1 --scan [--decreasing] [options]\n"
                                               "       %1 --config FILE [options]\n")
                                    .arg(program),
                                QStringLiteral(QVT_N2_VERSION));
    }

    // The long names of the options that take a value, and of the flags.
    void names(QStringList& valueNames, QStringList& flagNames) const
    {
        // The common options taken into a config file are only help, version, port and trace;
        // together with the poller's own and the MQTT options they make up every name
        // ReadConfigFile is given.
        for (const QCommandLineOption& option : QList{common.help, common.version, common.port, common.trace} + own + mqtt) {
            for (const QString& name : option.names()) {
                // Only long names count, since the file writes options by their long names; a
                // one-letter alias is skipped.
                if (name.size() > 1)
                    (option.valueName().isEmpty() ? flagNames : valueNames).append(name);
            }
        }
    }
};

// The file's options as arguments, ahead of the command line's, which win: an option given there
// leaves the file's out. whereFrom: "FILE:LINE" of each option taken from the file.
QString AddConfigFile(PollParser& commandLine, QStringList& arguments, std::map<QString, QString>& whereFrom)
{
    const QString path = commandLine.parser.value(commandLine.o.config);
    QStringList valueNames;
    QStringList flagNames;
    commandLine.names(valueNames, flagNames);
    const ConfigReading reading = ReadConfigFile(path, valueNames, flagNames);
    if (!reading.problem.isEmpty())
        return reading.problem;
    QStringList fromFile;
    for (const ConfigEntry& entry : reading.entries) {
        // The first parser has read only the command line, so an option set there skips the file's
        // entry: that is how the command line wins.
        if (commandLine.parser.isSet(entry.name))
            continue;
        // Keyed by the option's long name, which is what the refusal pattern in ReadPollCommand
        // captures.
        whereFrom[entry.name] = QStringLiteral("%1:%2").arg(path).arg(entry.line);
        // A value option is written as "--name=value", so a value that begins with a dash stays
        // the option's value. A flag becomes "--name" only for "true"; any other value adds
        // nothing here.
        if (!flagNames.contains(entry.name))
            fromFile.append(QStringLiteral("--%1=%2").arg(entry.name, entry.value));
        else if (entry.value == QLatin1String("true"))
            fromFile.append(QStringLiteral("--%1").arg(entry.name));
    }
    // Placed after the program path and before the command line's own arguments.
    arguments = arguments.mid(0, 1) + fromFile + arguments.mid(1);
    return QString();
}

// The options once parsed, checked one by one: the first refusal, or empty.
QString OptionsProblem(const PollParser& p, PollOptions& options)
{
    const QCommandLineParser& parser = p.parser;
    const Options& o = p.o;
    // The port comes first: N2PortArgument gives an empty name for text it does not accept, and
    // that text is refused.
    if (parser.isSet(p.common.port)) {
        options.portName = N2PortArgument(parser.value(p.common.port));
        if (options.portName.isEmpty())
            return N2PortArgumentProblem(parser.value(p.common.port));
    }
    if (parser.isSet(o.scan) && parser.isSet(o.survey))
        return QStringLiteral("--scan and --survey: choose one.");
    // Scan and survey are exclusive, checked just above; with neither flag the mode is a poll.
    options.mode = parser.isSet(o.scan) ? PollMode::Scan : parser.isSet(o.survey) ? PollMode::Survey : PollMode::Poll;
    if (const QString problem = ModeProblem(parser, o, options.mode); !problem.isEmpty())
        return problem;
    // Only reached for a scan or survey, since ModeProblem refuses --decreasing in a poll.
    if (parser.isSet(o.decreasing))
        options.order = ScanOrder::Decreasing;
    if (parser.isSet(o.address)) {
        const AddressList list = ParseAddressList(parser.value(o.address));
        if (!list.problem.isEmpty())
            return list.problem;
        options.addresses = list.addresses;
    }
    if (const QString problem = TimingProblem(parser, o, options); !problem.isEmpty())
        return problem;
    if (const QString problem = OutputProblem(parser, o, p.common, options); !problem.isEmpty())
        return problem;
    // The port as typed on the command line or in the file, else the default name in PollOptions;
    // ThisProcessOrigin takes it for the MQTT settings.
    const QString port = parser.isSet(p.common.port) ? parser.value(p.common.port) : options.portName;
    MqttSettingsReading mqtt = ReadMqttSettings(parser, ThisProcessOrigin(port));
    // MQTT settings are read in every mode, so that a survey or scan given them is refused instead
    // of ignoring them.
    if (mqtt.settings && options.mode != PollMode::Poll)
        return QStringLiteral("--mqtt publishes the records of the meters read with --address; the survey and the "
                              "scan publish nothing.");
    options.mqtt = std::move(mqtt.settings);
    // Empty when the MQTT options are fine, which makes this the last check's answer and the whole
    // function's.
    return mqtt.problem;
}

}  // namespace

PollCommand ReadPollCommand(const QStringList& arguments)
{
    const QString program = ProgramName(arguments, QStringLiteral("qvt-n2-poll"));
    // This first parser reads the command line alone: its answer can end the call, and it tells
    // AddConfigFile which options the command line sets.
    PollParser commandLine;
    const CommandAnswer answer = commandLine.parse(arguments, program);
    // An answer with an exit status is returned as it is, before any config file is read.
    if (answer.exitStatus)
        return answer;

    QStringList all = arguments;
    std::map<QString, QString> whereFrom;
    if (commandLine.parser.isSet(commandLine.o.config)) {
        if (const QString problem = AddConfigFile(commandLine, all, whereFrom); !problem.isEmpty())
            return BadUse(program, problem);
    }
    // A fresh parser reads the merged list, so the file's values go through the same parse as the
    // command line's.
    PollParser withFile;
    const CommandAnswer parsed = withFile.parse(all, program);
    if (parsed.exitStatus)
        return parsed;

    PollCommand command;
    QString problem = OptionsProblem(withFile, command.options);
    if (problem.isEmpty())
        return command;
    // Every refusal of a value begins with its option: one from the file is found on its line.
    static const QRegularExpression option(QStringLiteral("^--([a-z-]+)"));
    // For example a file line "interval = x" gives "--interval 'x': ...", whose captured name
    // "interval" finds its "FILE:LINE" in whereFrom; that is put in front of the refusal.
    const auto from = whereFrom.find(option.match(problem).captured(1));
    if (from != whereFrom.end())
        problem = from->second + QStringLiteral(": ") + problem;
    return BadUse(program, problem);
}
