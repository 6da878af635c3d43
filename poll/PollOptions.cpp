#include "poll/PollOptions.h"

#include "codecs/NumberText.h"
#include "poll/AddressList.h"
#include "port/PortMap.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace {

constexpr double MaxSeconds = 86400;
constexpr int MaxReplyTimeMs = 2000;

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
                              QStringLiteral("Writes the records (or what the survey or scan found) to FILE, "
                                             "replacing it, instead of standard output."),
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
    if (seconds > MaxSeconds)
        return std::nullopt;
    return int(std::llround(seconds * 1000));
}

QString ModeProblem(const QCommandLineParser& parser, const Options& o, PollMode mode)
{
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
        if (!parser.isSet(o.address))
            return QStringLiteral("Give the meters' addresses with --address LIST (e.g. 1,5,17-20), or find them "
                                  "with --survey.");
        if (parser.values(o.address).size() > 1)
            return QStringLiteral("--address is given once: list every meter in it, e.g. --address 1,5,17-20.");
        break;
    }
    return QString();
}

QString TimingProblem(const QCommandLineParser& parser, const Options& o, PollOptions& options)
{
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
    if (parser.isSet(o.replyTime)
        && (!TextToInt(parser.value(o.replyTime), options.replyTimeMs) || options.replyTimeMs < 0
            || options.replyTimeMs > MaxReplyTimeMs))
        return QStringLiteral("--reply-time '%1': give the milliseconds to add to every read time-out, 0 to %2.")
            .arg(parser.value(o.replyTime))
            .arg(MaxReplyTimeMs);
    return QString();
}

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
    options.outputPath = parser.value(o.output);
    options.tracePath = parser.value(common.trace);
    if ((parser.isSet(o.output) && options.outputPath.isEmpty())
        || (parser.isSet(common.trace) && options.tracePath.isEmpty()))
        return QStringLiteral("--output and --trace need a file name.");
    return QString();
}

}  // namespace

PollCommand ReadPollCommand(const QStringList& arguments)
{
    const QString program = ProgramName(arguments, QStringLiteral("qvt-n2-poll"));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Reads every live measurement of the listed N2 meters over and over, as the QVT_N2 window does for\n"
        "one, and writes one record per meter and cycle: a failed cycle too, with the request that failed and\n"
        "its code. Ctrl-C (SIGINT), SIGTERM or SIGHUP ends the run after the request in progress; the cycle\n"
        "it cuts short is not written. Exit status: 0 when every listed meter had a whole cycle (the survey:\n"
        "a meter was found), 1 when one had none or the port did not open, 2 for a bad option."));
    const CommonOptions common = AddCommonOptions(parser);
    const Options o;
    parser.addOptions({o.address, o.count, o.interval, o.retry, o.replyTime, o.format, o.output, o.survey, o.scan,
                       o.decreasing});

    const CommandAnswer parsed =
        ParseCommandLine(parser, common, arguments, program,
                         QStringLiteral("Usage: %1 --address LIST [options]\n"
                                        "       %1 --survey [--decreasing] [options]\n"
                                        "       %1 --scan [--decreasing] [options]\n")
                             .arg(program),
                         QStringLiteral(QVT_N2_VERSION));
    if (parsed.exitStatus)
        return parsed;

    PollCommand command;
    PollOptions& options = command.options;
    if (parser.isSet(common.port)) {
        options.portName = N2PortArgument(parser.value(common.port));
        if (options.portName.isEmpty())
            return BadUse(program, N2PortArgumentProblem(parser.value(common.port)));
    }
    if (parser.isSet(o.scan) && parser.isSet(o.survey))
        return BadUse(program, QStringLiteral("--scan and --survey: choose one."));
    options.mode = parser.isSet(o.scan) ? PollMode::Scan : parser.isSet(o.survey) ? PollMode::Survey : PollMode::Poll;
    if (const QString problem = ModeProblem(parser, o, options.mode); !problem.isEmpty())
        return BadUse(program, problem);
    if (parser.isSet(o.decreasing))
        options.order = ScanOrder::Decreasing;
    if (parser.isSet(o.address)) {
        const AddressList list = ParseAddressList(parser.value(o.address));
        if (!list.problem.isEmpty())
            return BadUse(program, list.problem);
        options.addresses = list.addresses;
    }
    if (const QString problem = TimingProblem(parser, o, options); !problem.isEmpty())
        return BadUse(program, problem);
    if (const QString problem = OutputProblem(parser, o, common, options); !problem.isEmpty())
        return BadUse(program, problem);
    return command;
}
