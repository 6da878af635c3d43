// The poller's command line and config file: what each option sets, and the refusals that end it
// with status 2.
#include "poll/PollOptions.h"
#include "port/PortMap.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

PollCommand Read(const QStringList& options)
{
    return ReadPollCommand(QStringList{"/usr/bin/qvt-n2-poll"} + options);
}

TEST(PollOptions, EachOptionSetsItsValue)
{
    const PollCommand command = Read({"--port", "com3", "--address", "17,3-5", "--count", "5", "--format", "jsonl",
                                      "--output", "out.jsonl", "--trace", "line.trace", "--interval", "2.5",
                                      "--retry", "0.25", "--reply-time", "50"});
    ASSERT_FALSE(command.exitStatus);
    EXPECT_TRUE(command.error.isEmpty());
    const PollOptions& o = command.options;
    EXPECT_EQ(o.portName, "COM3");
    EXPECT_EQ(o.mode, PollMode::Poll);
    EXPECT_EQ(o.addresses, (std::vector<int>{17, 3, 4, 5}));
    EXPECT_EQ(o.count, 5);
    EXPECT_EQ(o.intervalMs, 2500);
    EXPECT_EQ(o.retryMs, 250);
    EXPECT_EQ(o.replyTimeMs, 50);
    EXPECT_EQ(o.format, RecordFormat::JsonLines);
    EXPECT_EQ(o.outputPath, "out.jsonl");
    EXPECT_EQ(o.tracePath, "line.trace");
}

TEST(PollOptions, Defaults)
{
    const PollOptions o = Read({"--address", "1"}).options;
    EXPECT_EQ(o.portName, "COM1");
    EXPECT_EQ(o.addresses, std::vector<int>{1});
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.intervalMs, 0);
    EXPECT_EQ(o.retryMs, 30000);
    EXPECT_EQ(o.replyTimeMs, 0);
    EXPECT_EQ(o.format, RecordFormat::Csv);
    EXPECT_TRUE(o.outputPath.isEmpty());
    EXPECT_TRUE(o.tracePath.isEmpty());
    // Said out loud, 0 means what it means by default: until stopped.
    const PollCommand untilStopped = Read({"--address", "1", "--count", "0"});
    EXPECT_FALSE(untilStopped.exitStatus) << untilStopped.error.toStdString();
    EXPECT_EQ(untilStopped.options.count, 0);
}

// As for the window: a device path is what COM1 means.
TEST(PollOptions, ADevicePathBecomesComOne)
{
    EXPECT_EQ(Read({"--address", "1", "--port", "/dev/ttyUSB0"}).options.portName, "COM1");
    EXPECT_EQ(N2DevicePath("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(Read({"--address", "1", "--port", "./meter"}).options.portName, "COM1");
    EXPECT_EQ(N2DevicePath("COM1"), QDir::current().filePath("meter"));
    N2SetPortDevice("COM1", QString());
}

TEST(PollOptions, ScanAndSurveyInBothOrders)
{
    const PollOptions increasing = Read({"--scan"}).options;
    EXPECT_EQ(increasing.mode, PollMode::Scan);
    EXPECT_EQ(increasing.order, ScanOrder::Increasing);
    EXPECT_EQ(Read({"--scan", "--decreasing"}).options.order, ScanOrder::Decreasing);
    const PollOptions survey = Read({"--survey", "--decreasing", "--format", "jsonl", "--reply-time", "20"}).options;
    EXPECT_EQ(survey.mode, PollMode::Survey);
    EXPECT_EQ(survey.order, ScanOrder::Decreasing);
    EXPECT_EQ(survey.format, RecordFormat::JsonLines);
    EXPECT_EQ(survey.replyTimeMs, 20);
}

TEST(PollOptions, SecondsAreDecimalsWithAPointWhateverTheLocale)
{
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"30", 30000}, {"0.5", 500}, {".25", 250}, {"2.", 2000},
                                                 {"0.001", 1}, {"86400", 86400000}};
    for (const auto& [text, ms] : cases) {
        EXPECT_EQ(Read({"--address", "1", "--interval", text}).options.intervalMs, ms) << text;
        EXPECT_EQ(Read({"--address", "1", "--retry", text}).options.retryMs, ms) << text;
    }
}

TEST(PollOptions, HelpAndVersionEndAtOnceWithStatus0)
{
    const PollCommand help = Read({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.output.startsWith("Usage: qvt-n2-poll --address LIST [options]\n"
                                       "       qvt-n2-poll --survey [--decreasing] [options]\n"));
    for (const char* option : {"--port", "--address", "--count", "--interval", "--retry", "--reply-time", "--format",
                               "--output", "--survey", "--scan", "--decreasing", "--trace", "--version", "SIGHUP",
                               "--config", "--append", "SIGUSR1", "--mqtt", "--mqtt-password-file"})
        EXPECT_TRUE(help.output.contains(option)) << option;
    const PollCommand version = Read({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.output, "qvt-n2-poll " QVT_N2_VERSION "\n");
}

TEST(PollOptions, BadOptionsEndWithStatus2AndOneLine)
{
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{}, "--address LIST"},
        {{"--address", ""}, "an empty item"},
        {{"--address", "12a"}, "'12a' is neither"},
        {{"--address", "0"}, "0 is not an address"},
        {{"--address", "1,1"}, "listed twice"},
        {{"--address", "1", "--address", "2"}, "--address is given once"},
        {{"--address", "1", "--count", "-1"}, "--count '-1'"},
        {{"--address", "1", "--interval", "-1"}, "--interval '-1'"},
        {{"--address", "1", "--interval", "1,5"}, "--interval '1,5'"},
        {{"--address", "1", "--interval", "86401"}, "--interval '86401'"},
        {{"--address", "1", "--interval", "nan"}, "--interval 'nan'"},
        {{"--address", "1", "--retry", "1e3"}, "--retry '1e3'"},
        {{"--address", "1", "--retry", ""}, "--retry ''"},
        {{"--address", "1", "--reply-time", "2001"}, "--reply-time '2001'"},
        {{"--address", "1", "--reply-time", "-5"}, "--reply-time '-5'"},
        {{"--address", "1", "--reply-time", "0.5"}, "--reply-time '0.5'"},
        {{"--address", "1", "--count", "many"}, "--count 'many'"},
        {{"--address", "1", "--format", "xml"}, "csv or jsonl"},
        {{"--address", "1", "--port", "ttyS0"}, "--port ttyS0"},
        {{"--address", "1", "--port", "COM0"}, "--port COM0"},
        {{"--address", "1", "--output", ""}, "--output needs a file name"},
        {{"--address", "1", "--trace", ""}, "--trace needs a file name"},
        {{"--address", "1", "--decreasing"}, "--decreasing goes with --survey or --scan"},
        {{"--scan", "--address", "1"}, "leave out --address"},
        {{"--scan", "--count", "2"}, "leave out --address"},
        {{"--scan", "--interval", "2"}, "leave out --address"},
        {{"--scan", "--survey"}, "choose one"},
        {{"--survey", "--address", "1"}, "--survey tries every address once"},
        {{"--survey", "--retry", "1"}, "--survey tries every address once"},
        {{"--address", "1", "extra"}, "Unexpected argument 'extra'"},
        {{"--address", "1", "--bogus"}, "bogus"},
        {{"--address"}, "address"},
    };
    for (const auto& [options, words] : cases) {
        const PollCommand command = Read(options);
        const std::string shown = options.join(' ').toStdString();
        EXPECT_EQ(command.exitStatus, BadUsage) << shown;
        EXPECT_TRUE(command.output.isEmpty()) << shown;
        EXPECT_TRUE(command.error.startsWith("qvt-n2-poll: ")) << shown;
        EXPECT_TRUE(command.error.contains(words)) << shown << ": " << command.error.toStdString();
        EXPECT_EQ(command.error.count('\n'), 1) << shown;
        EXPECT_TRUE(command.error.endsWith("See 'qvt-n2-poll --help'.\n")) << shown;
    }
}

}  // namespace

namespace {

// A config file for one test, in a folder of its own.
class ConfigFile {
public:
    explicit ConfigFile(const QByteArray& content) : path_(dir_.filePath("bench.conf"))
    {
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QString& path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
};

TEST(PollConfig, TheFileGivesOptionsAndTheCommandLineWins)
{
    const ConfigFile config("# a bench\n"
                            "\n"
                            "   address = 1,5  \n"
                            "interval=60\n"
                            "format = jsonl\n"
                            "append = true\n"
                            "survey = false\n"
                            "output = /var/lib/qvt-n2/bench/meter-%Y-%m-%d.jsonl\n"
                            "mqtt-topic = site/bench\n"
                            "mqtt = mqtt://poller@broker.example\n");
    const PollCommand fromFile = Read({"--config", config.path()});
    ASSERT_FALSE(fromFile.exitStatus) << fromFile.error.toStdString();
    const PollOptions& o = fromFile.options;
    EXPECT_EQ(o.mode, PollMode::Poll);
    EXPECT_EQ(o.addresses, (std::vector<int>{1, 5}));
    EXPECT_EQ(o.intervalMs, 60000);
    EXPECT_EQ(o.format, RecordFormat::JsonLines);
    EXPECT_TRUE(o.append);
    EXPECT_EQ(o.outputPath, "/var/lib/qvt-n2/bench/meter-%Y-%m-%d.jsonl");
    ASSERT_TRUE(o.mqtt);
    EXPECT_EQ(o.mqtt->host, "broker.example");
    EXPECT_EQ(o.mqtt->userName, "poller");
    EXPECT_EQ(o.mqtt->topicPrefix, "site/bench");

    const PollCommand overridden = Read({"--address", "7", "--config", config.path(), "--interval", "2.5",
                                         "--format", "csv"});
    ASSERT_FALSE(overridden.exitStatus) << overridden.error.toStdString();
    EXPECT_EQ(overridden.options.addresses, std::vector<int>{7});
    EXPECT_EQ(overridden.options.intervalMs, 2500);
    EXPECT_EQ(overridden.options.format, RecordFormat::Csv);
    EXPECT_TRUE(overridden.options.append);
}

// Each refusal names the file and the line, and ends with status 2; a problem of the command line
// names no line.
TEST(PollConfig, RefusalsNameTheFileAndTheLine)
{
    const std::pair<QByteArray, QString> cases[] = {
        {"adress = 1\n", ":1: no option is named 'adress'"},
        {"address = 1\ncount = many\n", ":2: --count 'many': give a number of passes"},
        {"address = 1\n\n# all day\nappend = yes\n", ":4: append = 'yes': append is a flag; give true or false."},
        {"address = 1\nconfig = other.conf\n", ":2: --config goes on the command line only."},
        {"address = 1\nhelp = true\n", ":2: --help goes on the command line only."},
        {"address 1\n", ":1: give a line as name = value"},
        {"address = 1\naddress = 2\n", ":2: address is given already on line 1."},
        {"--address = 1\n", ":1: '--address': give the option's name without its dashes."},
        {"address = 1\nport = ttyS0\n", ":2: --port ttyS0: give a COM name"},
        {"address = 1,1\n", ":1: --address '1,1': address 1 is listed twice."},
        {"address = 1\noutput =\n", ":2: --output needs a file name."},
        {"address = 1\nmqtt = mqtt://poller:secret@broker\n", ":2: --mqtt: the URL holds a password"},
        {"survey = true\nretry = 5\n", ":1: --survey tries every address once"},
    };
    for (const auto& [content, words] : cases) {
        const ConfigFile config(content);
        const PollCommand command = Read({"--config", config.path()});
        EXPECT_EQ(command.exitStatus, BadUsage) << content.toStdString();
        EXPECT_TRUE(command.error.startsWith("qvt-n2-poll: " + config.path() + words))
            << content.toStdString() << ": " << command.error.toStdString();
        EXPECT_EQ(command.error.count('\n'), 1) << command.error.toStdString();
    }
    const PollCommand missing = Read({"--config", "/nonexistent/bench.conf"});
    EXPECT_EQ(missing.exitStatus, BadUsage);
    EXPECT_TRUE(missing.error.startsWith("qvt-n2-poll: --config /nonexistent/bench.conf: cannot read it"))
        << missing.error.toStdString();
    const ConfigFile fine("address = 1\n");
    const PollCommand ofTheCommandLine = Read({"--config", fine.path(), "--count", "many"});
    EXPECT_EQ(ofTheCommandLine.exitStatus, BadUsage);
    EXPECT_TRUE(ofTheCommandLine.error.startsWith("qvt-n2-poll: --count 'many'")) << ofTheCommandLine.error.toStdString();
}

// The packaged example reads as it is, and so does every option it leaves commented out.
TEST(PollConfig, TheExampleConfigReadsWithItsCommentedOptionsToo)
{
    QFile example(EXAMPLE_CONFIG);
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QByteArray text = example.readAll();
    const PollCommand asShipped = Read({"--config", EXAMPLE_CONFIG});
    ASSERT_FALSE(asShipped.exitStatus) << asShipped.error.toStdString();
    EXPECT_EQ(N2DevicePath("COM1"), "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    EXPECT_EQ(asShipped.options.addresses, (std::vector<int>{1, 5, 17, 18, 19, 20}));
    EXPECT_TRUE(asShipped.options.append);
    EXPECT_TRUE(asShipped.options.outputPath.contains("%Y-%m-%d"));

    static const QRegularExpression commented(QStringLiteral("^#([a-z-]+ = .*)$"), QRegularExpression::MultilineOption);
    const ConfigFile everything(QString::fromUtf8(text).replace(commented, QStringLiteral("\\1")).toUtf8());
    const PollCommand all = Read({"--config", everything.path()});
    ASSERT_FALSE(all.exitStatus) << all.error.toStdString();
    EXPECT_FALSE(all.options.tracePath.isEmpty());
    EXPECT_TRUE(all.options.mqtt);
    N2SetPortDevice("COM1", QString());
}

}  // namespace
