// The poller's command line: what each option sets, and the refusals that end it with status 2.
#include "poll/PollOptions.h"
#include "port/PortMap.h"

#include <QDir>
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
                               "--output", "--survey", "--scan", "--decreasing", "--trace", "--version", "SIGHUP"})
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
        {{"--address", "1", "--output", ""}, "need a file name"},
        {{"--address", "1", "--trace", ""}, "need a file name"},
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
