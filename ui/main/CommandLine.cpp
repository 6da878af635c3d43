/*
 * Parses the program's arguments before any window exists. The shared options, --list-ports and
 * Qt's own options go on one QCommandLineParser, and ParseCommandLine handles help, version and
 * bad use. The result either carries an exit status, ending the program with its text, or the port
 * to open at start, which is COM1 unless --port names another. --port is checked before
 * --list-ports so the listing uses it, and the trace starts only when no other option has already
 * ended the program.
 */
#include "ui/main/CommandLine.h"

#include "port/PortList.h"
#include "port/PortMap.h"
#include "protocol/LinkTrace.h"
#include "ui/main/Version.h"

#include <QCommandLineParser>

namespace {

// Qt's application options: with a value, then without. Hidden from the help, passed on to Qt.
const char* const QtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "session", "display", "name", "visual",
    "style", "stylesheet", "qmljsdebugger"};
const char* const QtFlags[] = {"reverse", "testability", "dograb", "nograb", "widgetcount", "qdevel", "qdebug"};

// Registered only so the parser accepts these options instead of calling them unknown; their
// values are never read here.
void AddQtOptions(QCommandLineParser& parser)
{
    for (const char* name : QtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : QtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

}  // namespace

CommandLine ReadCommandLine(const QStringList& arguments)
{
    const QString program = ProgramName(arguments, QStringLiteral("qvt_n2"));

    QCommandLineParser parser;
    // Qt's options take one dash, like -platform; this mode reads such a word as one long option
    // rather than as single letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Service tool for an N2 meter on an RS-485 line. Qt's own options "
                       "(-platform, -style, ...) are accepted too."));
    const CommonOptions common = AddCommonOptions(parser);
    const QCommandLineOption listPorts(QStringLiteral("list-ports"),
                                       QStringLiteral("Lists the serial ports, the COM names that reach them and "
                                                      "whether you may open them."));
    parser.addOption(listPorts);
    AddQtOptions(parser);

    const CommandAnswer parsed = ParseCommandLine(parser, common, arguments, program,
                                                  QStringLiteral("Usage: %1 [options]\n").arg(program),
                                                  QString::fromLatin1(ProgramVersion));
    // A nonzero exit status from help, version or bad use ends here, before any port or trace
    // work.
    if (parsed.exitStatus)
        return parsed;
    CommandLine start;
    if (parser.isSet(common.port)) {
        start.startPort = N2PortArgument(parser.value(common.port));
        // An empty result means the argument was refused; N2PortArgumentProblem gives the text
        // explaining why.
        if (start.startPort.isEmpty())
            return BadUse(program, N2PortArgumentProblem(parser.value(common.port)));
    }
    if (parser.isSet(listPorts))
        return Ending(0, PortListText());
    QString traceError;
    if (parser.isSet(common.trace) && !N2StartTrace(parser.value(common.trace), traceError))
        return Ending(BadUsage, QString(), QStringLiteral("%1: %2\n").arg(program, traceError));
    return start;
}
