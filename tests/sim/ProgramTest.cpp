// n2-meter-sim as a technician starts it: options, first output line, link, log, clean stop.

#include "protocol/N2Decode.h"
#include "protocol/Wn2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// One run of the program: a test name, options added after the fixed address, link and log
// options, and a check made while the port is open.
struct ProgramCase {
    const char* name;
    QStringList options;
    std::function<void()> check;   // runs against the program's line, opened as port
};

// Reads the status of the meter at address 5, the address every parameterized run passes, and
// requires a 28-byte reply that decodes; serialNumber is signed, so a serial number of 4294967295
// compares equal to -1.
void ExpectStatus(int32_t serialNumber, uint16_t code)
{
    uint8_t reply[256];
    N2Status status{};
    ASSERT_EQ(N2ReadStatus(5, reply), 28);
    ASSERT_TRUE(N2DecodeStatus(reply, 28, status));
    EXPECT_EQ(status.serialNumber, serialNumber);
    EXPECT_EQ(status.errorCode, code);
}

// Assembles the serial number from reply bytes 1 to 4, most significant first, after requiring a
// 5-byte read.
uint32_t SerialReadBack()
{
    uint8_t reply[256] = {};
    EXPECT_EQ(CfgReadSerialNumber(reply), 5);
    return uint32_t(reply[1]) << 24 | reply[2] << 16 | reply[3] << 8 | reply[4];
}

// gtest finds this PrintTo by argument-dependent lookup and shows a case by its name instead of
// its raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class Program : public testing::TestWithParam<ProgramCase> {};

TEST_P(Program, ServesWithItsOptions)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("meter");
    const QString log = dir.filePath("traffic.log");
    QProcess sim;
    sim.start(SIM_PROGRAM, QStringList{"--address", "5", "--link", link, "--log", log} +
                               GetParam().options);
    ASSERT_TRUE(sim.waitForStarted());
    // Data can arrive without a whole line, so this waits until one is there; each wait may take
    // up to 5 s, and a timeout ends the test.
    while (!sim.canReadLine())
        ASSERT_TRUE(sim.waitForReadyRead(5000));
    // The first output line is the pty the program opened, and the link must point at it.
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    EXPECT_TRUE(path.startsWith("/dev/pts/")) << path.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(link), path);

    // The port is opened through the link, not the pty path; 1 means it opened.
    ASSERT_EQ(N2OpenPort(link, 9600, 8, 0, 0), 1);
    GetParam().check();
    N2ClosePort();

    // terminate() sends SIGTERM; the program must then end by itself with code 0 and remove its
    // link, and its log must show both received and sent traffic.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(link));
    QFile traffic(log);
    ASSERT_TRUE(traffic.open(QIODevice::ReadOnly));
    const QByteArray lines = traffic.readAll();
    EXPECT_TRUE(lines.contains(" RX ") && lines.contains(" TX ")) << lines.toStdString();
}

// Each case runs the whole start, talk and stop sequence above; the last argument names each test
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Options, Program,
    testing::Values(
        ProgramCase{"Defaults", {}, [] { ExpectStatus(1234567, 0); }},
        ProgramCase{"SerialAndStatus", {"--serial", "4294967295", "--status", "7"},
                    [] { ExpectStatus(-1, 7); }},
        ProgramCase{"Silent", {"--silent"}, [] {
                        uint8_t reply[256];
                        // With --silent the meter does not answer, so identify gives -1.
                        EXPECT_EQ(N2Identify(5, reply), -1);
                    }},
        ProgramCase{"JumperTakesSerialNumber", {"--jumper"}, [] {
                        // With --jumper the written serial number is taken and reads back as 300.
                        CfgWriteSerialNumber(300);
                        EXPECT_EQ(SerialReadBack(), 300u);
                    }},
        ProgramCase{"NoJumperKeepsSerialNumber", {}, [] {
                        // Without --jumper the read-back stays at the default 1234567.
                        CfgWriteSerialNumber(300);
                        EXPECT_EQ(SerialReadBack(), 1234567u);
                    }},
        ProgramCase{"FrozenWithoutNoise", {"--frozen", "--no-noise", "--seed", "9", "--pace"}, [] {
                        uint8_t reply[256];
                        float first = 0, second = 0;
                        // With values frozen, noise off and a fixed seed, two reads of the same
                        // point must decode to the same float, compared exactly.
                        ASSERT_EQ(N2ReadPoint(5, 25, 3, reply), 14);
                        ASSERT_TRUE(N2DecodePoint(reply, 14, first));
                        ASSERT_EQ(N2ReadPoint(5, 25, 3, reply), 14);
                        ASSERT_TRUE(N2DecodePoint(reply, 14, second));
                        EXPECT_EQ(first, second);
                    }}),
    [](const auto& info) { return info.param.name; });

TEST(ProgramOptions, HelpAndRefusals)
{
    struct Case {
        QStringList options;
        int exitCode;
    };
    // Expected codes: 0 for help, 2 for an option refused while parsing, 1 for a device path that
    // does not exist.
    const Case cases[] = {{{"--help"}, 0},
                          {{"--address", "256"}, 2},
                          {{"--drop", "1.5"}, 2},
                          {{"--serial"}, 2},
                          {{"--bogus"}, 2},
                          {{"--latency", "256"}, 2},
                          {{"--latency", "-1"}, 2},
                          {{"--device", "/nonexistent/tty"}, 1}};
    for (const Case& c : cases) {
        QProcess sim;
        sim.start(SIM_PROGRAM, c.options);
        // Each run must end by itself within 5 s; the options are printed to tell failing cases
        // apart.
        ASSERT_TRUE(sim.waitForFinished(5000)) << c.options.join(' ').toStdString();
        EXPECT_EQ(sim.exitCode(), c.exitCode) << c.options.join(' ').toStdString();
    }
}

TEST(ProgramOptions, Version)
{
    QProcess sim;
    sim.start(SIM_PROGRAM, {"--version"});
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    // The adjacent literals join with QVT_N2_VERSION, so stdout must be exactly the program name,
    // a space, the version and a newline.
    EXPECT_EQ(sim.readAllStandardOutput().toStdString(), "n2-meter-sim " QVT_N2_VERSION "\n");
}

TEST(ProgramOptions, LinkReplacesOnlyASymbolicLink)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("notes.txt");
    const QString folder = dir.filePath("folder");
    {
        QFile notes(file);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("keep me\n");
    }
    ASSERT_TRUE(QDir().mkdir(folder));
    // A regular file and a folder at the link path are both refused with code 2 and a message on
    // stderr, and nothing is printed on stdout.
    for (const QString& path : {file, folder}) {
        QProcess sim;
        sim.start(SIM_PROGRAM, {"--link", path, "--echo", "--latency", "16"});
        ASSERT_TRUE(sim.waitForFinished(5000));
        EXPECT_EQ(sim.exitCode(), 2);
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        EXPECT_TRUE(error.startsWith("n2-meter-sim: --link " + path + " is a ")) << error.toStdString();
        EXPECT_TRUE(error.contains("not a symbolic link")) << error.toStdString();
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
    }
    // The refusals left the file's contents and the folder as they were.
    QFile notes(file);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "keep me\n");
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A link left by an earlier run, even one pointing nowhere, is taken over.
    const QString link = dir.filePath("meter");
    // The link points at a file that does not exist.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), link));
    QProcess sim;
    sim.start(SIM_PROGRAM, {"--link", link});
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const QString pty = QString::fromLocal8Bit(sim.readLine()).trimmed();
    // After taking over, the link points at the new pty.
    EXPECT_EQ(QFile::symLinkTarget(link), pty);
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
}

}  // namespace
