// Which device a COM name means as devices come and go, on stand-in ports: an adapter plugged
// in after the start takes the place of a port on which nothing has answered; a port that
// answered waits for its own device and never falls back to another bus; a device given by
// path comes back under another kernel name and is found through its by-id name, where that
// name carries a serial number.
#include "LinkFixture.h"

#include "port/PortState.h"
#include "tests/support/StandInPorts.h"

#include <QDir>
#include <QFile>

namespace {

using Chunk = FakeLine::Chunk;

class PortFollow : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = N2UseLine(&line_);
        N2WatchPort([this](const N2PortStatus& status) { told_.push_back(status); });
    }
    void TearDown() override
    {
        N2WatchPort(nullptr);
        N2ClosePort();
        N2UseLine(previous_);
    }
    void Answering()
    {
        line_.setResponder([](const std::vector<uint8_t>&) { return FakeLine::Reply{Chunk{0, Bytes("ABCDEF")}}; });
    }
    // Requests for a little over two seconds of the line's clock: two reopen tries at least.
    void RequestForTwoSeconds()
    {
        const long long start = line_.clockMs();
        while (line_.clockMs() - start < 2100)
            N2Identify(1, reply_);
    }
    // Identify requests until the port is open on path, at most limit of them.
    bool RequestUntilOpenOn(const QString& path, int limit = 40)
    {
        for (int i = 0; i < limit && !(line_.isOpen() && line_.devicePath() == path); ++i)
            N2Identify(1, reply_);
        return line_.isOpen() && line_.devicePath() == path;
    }

    StandInPorts ports_;
    FakeLine line_;
    std::vector<N2PortStatus> told_;
    uint8_t reply_[256] = {};

private:
    SerialLine* previous_ = nullptr;
};

// No adapter at the start, not even the by-id folder: COM1 is the silent built-in port. The
// adapter plugged in later becomes COM1, as the mapping says.
TEST_F(PortFollow, AdapterPluggedInLaterTakesThePlaceOfASilentBuiltInPort)
{
    ASSERT_TRUE(QDir(ports_.path("by-id")).removeRecursively());
    const QString builtin = ports_.device("ttyS0");
    ASSERT_EQ(N2OpenPort("COM1", 9600), 1);
    EXPECT_EQ(line_.devicePath(), builtin);
    RequestForTwoSeconds();
    EXPECT_EQ(line_.devicePath(), builtin) << "nothing came: the port stays where it is";

    ASSERT_TRUE(QDir(ports_.path("")).mkdir("by-id"));
    const QString adapter = ports_.adapter("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", ports_.device("ttyUSB0"));
    told_.clear();
    ASSERT_TRUE(RequestUntilOpenOn(adapter));
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_TRUE(told_[0].open);
    EXPECT_EQ(told_[0].sentence, "COM1 is now " + adapter + "; it was " + builtin + ".");
    Answering();
    EXPECT_EQ(N2Identify(1, reply_), 6);
}

// Once a meter answered, the port keeps its adapter: lost, it waits for that adapter by its
// by-id name, while another adapter, which the mapping now names COM1, is never opened.
TEST_F(PortFollow, PortThatAnsweredWaitsForItsOwnDevice)
{
    const QString first = ports_.adapter("usb-FTDI_A-if00-port0", ports_.device("ttyUSB0"));
    ASSERT_EQ(N2OpenPort("COM1", 9600), 1);
    Answering();
    ASSERT_EQ(N2Identify(1, reply_), 6);

    line_.unplug();
    ASSERT_TRUE(QFile::remove(first));
    EXPECT_EQ(N2Identify(1, reply_), -1);
    EXPECT_EQ(N2CurrentPortStatus().reason, "lost");
    const QString other = ports_.adapter("usb-FTDI_B-if00-port0", ports_.device("ttyUSB1"));
    line_.plugIn();
    OpenResult missing;
    missing.failure = OpenFailure::NotFound;
    line_.setOpenResult(missing);
    RequestForTwoSeconds();
    EXPECT_EQ(N2DevicePath("COM1"), other);
    EXPECT_EQ(line_.devicePath(), first);
    EXPECT_FALSE(line_.isOpen());
    EXPECT_EQ(N2CurrentPortStatus().reason, "lost");

    ports_.adapter("usb-FTDI_A-if00-port0", ports_.device("ttyUSB2"));
    line_.setOpenResult({});
    EXPECT_TRUE(RequestUntilOpenOn(first));
    EXPECT_EQ(N2CurrentPortStatus().sentence, "");
}

struct FollowCase {
    const char* name;
    QString serialNumber;   // the adapter's, as the system's information gives it
    bool followed;          // found again through its by-id name
};

void PrintTo(const FollowCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathFollow : public PortFollow, public ::testing::WithParamInterface<FollowCase> {};

// --port /dev/ttyUSB0: the adapter goes and comes back as ttyUSB1 (ttyUSB0 was still held when
// it came back). With a serial number its by-id name leads to it; identical adapters without
// one share a name, so none is guessed.
TEST_P(PathFollow, DeviceGivenByPathIsFoundUnderAnotherKernelName)
{
    const FollowCase& c = GetParam();
    const QString usb0 = ports_.device("ttyUSB0");
    const QString stable = ports_.adapter("usb-FTDI_FT232R_USB_UART-if00-port0", usb0);
    ports_.ports = {{usb0, "FT232R USB UART", "FTDI", true, 0x0403, 0x6001, c.serialNumber}};
    N2SetPortDevice("COM1", usb0);
    ASSERT_EQ(N2OpenPort("COM1", 9600), 1);
    EXPECT_EQ(line_.devicePath(), usb0);

    line_.unplug();
    EXPECT_EQ(N2Identify(1, reply_), -1);
    ASSERT_TRUE(QFile::remove(stable) && QFile::remove(usb0));
    const QString usb1 = ports_.device("ttyUSB1");
    ports_.adapter("usb-FTDI_FT232R_USB_UART-if00-port0", usb1);
    ports_.ports = {{usb1, "FT232R USB UART", "FTDI", true, 0x0403, 0x6001, c.serialNumber}};
    line_.plugIn();
    told_.clear();
    EXPECT_TRUE(RequestUntilOpenOn(c.followed ? stable : usb0));
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].sentence, c.followed ? "COM1 is now " + stable + "; it was " + usb0 + "." : QString());
}

INSTANTIATE_TEST_SUITE_P(Adapters, PathFollow,
                         ::testing::Values(FollowCase{"WithASerialNumber", "A1B2C3", true},
                                           FollowCase{"WithoutOne", QString(), false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
