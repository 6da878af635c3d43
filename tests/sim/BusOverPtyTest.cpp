// A bus of simulated meters on a pty, through the real link: the runner in the test's process
// and n2-meter-sim changed while it runs through its control FIFO.

#include "protocol/N2Decode.h"
#include "protocol/Wn2.h"
#include "sim/PtyMeter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns 0 when the status reply is not exactly 28 bytes or does not decode, so a silent or
// garbled meter reads as serial number 0.
uint32_t StatusSerialNumber(int address)
{
    uint8_t reply[256];
    N2Status status{};
    if (N2ReadStatus(address, reply) != 28 || !N2DecodeStatus(reply, 28, status))
        return 0;
    return static_cast<uint32_t>(status.serialNumber);
}

bool Answers(int address)
{
    uint8_t reply[256];
    // True only for a reply of exactly the identify length; a short or missing reply counts as no
    // answer.
    return N2Identify(address, reply) == N2IdentifyReplyLength;
}

sim::MeterSettings Meter(int address, uint32_t serialNumber, int turnaroundMs = 0)
{
    sim::MeterSettings s;
    s.address = address;
    s.serialNumber = serialNumber;
    // The default of 0 means the meter replies without an added turnaround.
    s.faults.turnaroundMs = turnaroundMs;
    return s;
}

// Reads from fd until count bytes have come or two seconds have passed.
Bytes ReadBytes(int fd, size_t count)
{
    Bytes bytes;
    QElapsedTimer waited;
    waited.start();
    // Polls in 50 ms slices so the 2 s limit is checked even while nothing arrives.
    while (bytes.size() < count && waited.elapsed() < 2000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        uint8_t buffer[64];
        // Never reads more than is still missing, so the bytes of a following reply stay in the
        // pty for the next call.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (n > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

TEST(BusOnPty, OneTalkerAtATime)
{
    // Meter 1 waits 60 ms before it talks, meter 5 not at all: asked in one breath, meter 5
    // still waits for the line, and each reply comes whole.
    sim::BusSettings settings;
    settings.line.wirePacing = true;
    settings.meters = {Meter(1, 0x11111111, 60), Meter(5, 0x55555555)};
    sim::PtyMeter bus(settings);
    // O_NONBLOCK keeps read from blocking after poll; O_NOCTTY keeps the pty from becoming the
    // controlling terminal of the test process.
    const int fd = ::open(bus.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Two status requests, to meters 1 and 5, go out in one write, so both meters hear theirs
    // before either replies.
    const std::string requests = ">0109CA\r>0509CE\r";
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::write(fd, requests.data(), requests.size()), ssize_t(requests.size()));
    const Bytes first = ReadBytes(fd, 28);
    const qint64 firstMs = clock.elapsed();
    const Bytes second = ReadBytes(fd, 28);
    ::close(fd);
    ASSERT_EQ(first.size(), 28u);
    ASSERT_EQ(second.size(), 28u);
    // The serial number sits at characters 9 to 16 of the 28-byte status reply, as 8 hex digits.
    EXPECT_EQ(std::string(first.begin() + 9, first.begin() + 17), "11111111");
    EXPECT_EQ(std::string(second.begin() + 9, second.begin() + 17), "55555555");
    // Meter 1's 60 ms turnaround plus 28 paced reply characters at about 1 ms each give the
    // minimum time before the first reply is complete.
    EXPECT_GE(firstMs, 60 + 28);
}

TEST(BusOnPty, ChangedWhileItRuns)
{
    sim::BusSettings settings;
    settings.meters = {Meter(1, 1001), Meter(5, 5005)};
    sim::PtyMeter bus(settings);
    ASSERT_EQ(N2OpenPort(QString::fromStdString(bus.path()), 9600, 8, 0, 0), 1);
    EXPECT_EQ(StatusSerialNumber(1), 1001u);
    EXPECT_EQ(StatusSerialNumber(5), 5005u);
    EXPECT_FALSE(Answers(9));

    // withMeter returns false for an address with no meter, and the lambda then does not run.
    EXPECT_TRUE(bus.withMeter(5, [](sim::MeterCore& meter) { meter.settings().faults.silent = true; }));
    EXPECT_FALSE(bus.withMeter(9, [](sim::MeterCore&) {}));
    // plug returns an empty string when it accepts the meter.
    bus.withBus([](sim::MeterBus& line) { EXPECT_EQ(line.plug(Meter(9, 9009)), ""); });
    EXPECT_FALSE(Answers(5));
    EXPECT_TRUE(Answers(1));
    EXPECT_EQ(StatusSerialNumber(9), 9009u);
    // state() reports the first meter in the settings, whatever was changed or added since.
    EXPECT_EQ(bus.state().serialNumber, 1001u) << "the first meter";
    N2ClosePort();
}

// n2-meter-sim with a control FIFO, as a test of a poller drives it.
class BusProgram : public testing::Test {
protected:
    void SetUp() override
    {
        // Meters 1 and 17 take serial numbers picked by the program (1234567 and 1234568 in the
        // tests), while meter 5 is given 123456.
        sim.start(SIM_PROGRAM, {"--meter", "1", "--meter", "5:123456", "--meter", "17", "--link", link,
                                "--control", control, "--log", log});
        ASSERT_TRUE(sim.waitForStarted());
        // The simulator's first line of standard output is its pty path, and it must come before
        // the port is opened on the link.
        EXPECT_TRUE(nextLine().startsWith("/dev/pts/"));
        ASSERT_EQ(N2OpenPort(link, 9600, 8, 0, 0), 1);
    }
    void TearDown() override
    {
        N2ClosePort();
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(5000));
        EXPECT_EQ(sim.exitCode(), 0);
        // The simulator removes the FIFO it created when it is terminated.
        EXPECT_FALSE(QFile::exists(control)) << "the FIFO made is gone";
    }
    // Writes one command to the FIFO; returns the line the simulator printed once it took it.
    QString command(const QByteArray& line)
    {
        QFile fifo(control);
        // A write-only open of a FIFO waits until a reader has it open.
        EXPECT_TRUE(fifo.open(QIODevice::WriteOnly));
        fifo.write(line + "\n");
        fifo.close();
        // Waiting for the printed line means the command has been applied before the test goes on.
        return nextLine();
    }
    QString nextLine()
    {
        QElapsedTimer waited;
        waited.start();
        // Waits up to 5 s; after that readLine returns whatever is there, which may be empty.
        while (!sim.canReadLine() && waited.elapsed() < 5000)
            sim.waitForReadyRead(100);
        return QString::fromLocal8Bit(sim.readLine()).trimmed();
    }
    // The first line on standard error; waiting on standard output reads it on the way.
    QString errorLine()
    {
        QElapsedTimer waited;
        waited.start();
        // errors accumulates across calls, and only the text up to its first newline is returned.
        while (!errors.contains('\n') && waited.elapsed() < 5000) {
            sim.waitForReadyRead(50);
            errors += sim.readAllStandardError();
        }
        return QString::fromLocal8Bit(errors.left(errors.indexOf('\n')));
    }

    QTemporaryDir dir;
    const QString link = dir.filePath("bus");
    const QString control = dir.filePath("control");
    const QString log = dir.filePath("traffic.log");
    QProcess sim;
    QByteArray errors;
};

TEST_F(BusProgram, MetersSilencedRevivedAddedAndRemoved)
{
    EXPECT_EQ(StatusSerialNumber(1), 1234567u);
    EXPECT_EQ(StatusSerialNumber(5), 123456u);
    EXPECT_EQ(StatusSerialNumber(17), 1234568u);
    EXPECT_FALSE(Answers(9));

    EXPECT_EQ(command("silent 5"), "silent 5");
    EXPECT_FALSE(Answers(5));
    EXPECT_TRUE(Answers(1));
    EXPECT_TRUE(Answers(17));
    EXPECT_EQ(command("answer 5"), "answer 5");
    EXPECT_TRUE(Answers(5));

    EXPECT_EQ(command("add 9"), "add 9:1234569");
    EXPECT_EQ(StatusSerialNumber(9), 1234569u);

    // A bad command is told on standard error and changes nothing; the next one is taken.
    EXPECT_EQ(command("add 9:777\nremove 9"), "remove 9");
    EXPECT_FALSE(Answers(9));
    EXPECT_EQ(errorLine(), "n2-meter-sim: control: \"add 9:777\": address 9 is taken");
}

TEST_F(BusProgram, SerialNumberReadOfThreeMetersCollides)
{
    uint8_t reply[256];
    ASSERT_EQ(CfgReadSerialNumber(reply), 5);
    // The serial number is read big-endian from reply bytes 1 to 4.
    const uint32_t heard = uint32_t(reply[1]) << 24 | reply[2] << 16 | reply[3] << 8 | reply[4];
    // With three meters talking at once, a 0 bit from any of them wins, so the serial number heard
    // is the bitwise AND of the three.
    EXPECT_EQ(heard, 1234567u & 123456u & 1234568u);
    QFile traffic(log);
    ASSERT_TRUE(traffic.open(QIODevice::ReadOnly));
    EXPECT_TRUE(traffic.readAll().contains(" (collision)\n"));
}

TEST(BusProgramOptions, RefusedWithOneLine)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Each list must be refused: the options as given, a repeated address, a repeated serial
    // number, a silent-meter option that names an address with no meter, and a --control path that
    // is an existing regular file.
    const QStringList cases[] = {{"--meter", "1", "--address", "1"},
                                 {"--meter", "1", "--meter", "1"},
                                 {"--meter", "1:9", "--meter", "2:9"},
                                 {"--meter", "1", "--silent-meter", "2"},
                                 {"--control", file}};
    for (const QStringList& options : cases) {
        QProcess sim;
        sim.start(SIM_PROGRAM, options);
        ASSERT_TRUE(sim.waitForFinished(5000));
        // Exit code 2 marks a refusal; the error goes to standard error with the program's prefix,
        // and nothing is written to standard output.
        EXPECT_EQ(sim.exitCode(), 2) << options.join(' ').toStdString();
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        EXPECT_TRUE(error.startsWith("n2-meter-sim: ")) << error.toStdString();
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
    }
    // A refused --control leaves the existing file where it was.
    EXPECT_TRUE(QFile::exists(file));
}

}  // namespace
