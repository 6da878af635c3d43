// A bus of simulated meters on a pty, through the real link.

#include "link/N2Decode.h"
#include "link/Wn2.h"
#include "sim/PtyMeter.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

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
    return N2Identify(address, reply) == N2IdentifyReplyLength;
}

sim::MeterSettings Meter(int address, uint32_t serialNumber, int turnaroundMs = 0)
{
    sim::MeterSettings s;
    s.address = address;
    s.serialNumber = serialNumber;
    s.faults.turnaroundMs = turnaroundMs;
    return s;
}

// Reads from fd until count bytes have come or two seconds have passed.
Bytes ReadBytes(int fd, size_t count)
{
    Bytes bytes;
    QElapsedTimer waited;
    waited.start();
    while (bytes.size() < count && waited.elapsed() < 2000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        uint8_t buffer[64];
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
    const int fd = ::open(bus.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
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
    EXPECT_EQ(std::string(first.begin() + 9, first.begin() + 17), "11111111");
    EXPECT_EQ(std::string(second.begin() + 9, second.begin() + 17), "55555555");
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

    EXPECT_TRUE(bus.withMeter(5, [](sim::MeterCore& meter) { meter.settings().faults.silent = true; }));
    EXPECT_FALSE(bus.withMeter(9, [](sim::MeterCore&) {}));
    bus.withBus([](sim::MeterBus& line) { EXPECT_EQ(line.plug(Meter(9, 9009)), ""); });
    EXPECT_FALSE(Answers(5));
    EXPECT_TRUE(Answers(1));
    EXPECT_EQ(StatusSerialNumber(9), 9009u);
    EXPECT_EQ(bus.state().serialNumber, 1001u) << "the first meter";
    N2ClosePort();
}

}  // namespace
