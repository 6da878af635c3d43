// The --mqtt options: broker URLs, a password never taken from the command line, the names a
// poller gets on the broker, and the refusals, each one sentence that gives away no secret.
#include "poll/MqttSettings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const MqttOrigin Bench{QStringLiteral("lab-pc.example"), QString(), QString(), QStringLiteral("/dev/ttyUSB0")};

MqttSettingsReading Read(const QStringList& options, const MqttOrigin& origin = Bench)
{
    QCommandLineParser parser;
    parser.addOptions(MqttCommandLineOptions());
    EXPECT_TRUE(parser.parse(QStringList{QStringLiteral("qvt-n2-poll")} + options)) << parser.errorText().toStdString();
    return ReadMqttSettings(parser, origin);
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(MqttOptions, BrokerUrls)
{
    const struct {
        const char* url;
        const char* host;
        int port;
        bool tls;
        const char* user;
    } good[] = {
        {"mqtt://broker.lan", "broker.lan", 1883, false, ""},
        {"mqtt://10.0.0.5:1884/", "10.0.0.5", 1884, false, ""},
        {"mqtts://broker.lan", "broker.lan", 8883, true, ""},
        {"mqtts://bench%40lab@broker.lan:9999", "broker.lan", 9999, true, "bench@lab"},
        {"mqtt://[::1]:1883", "::1", 1883, false, ""},
    };
    for (const auto& c : good) {
        const MqttSettingsReading reading = Read({"--mqtt", c.url});
        ASSERT_TRUE(reading.settings) << c.url << ": " << reading.problem.toStdString();
        EXPECT_EQ(reading.settings->host, c.host) << c.url;
        EXPECT_EQ(reading.settings->port, c.port) << c.url;
        EXPECT_EQ(reading.settings->tls, c.tls) << c.url;
        EXPECT_EQ(reading.settings->userName, c.user) << c.url;
        EXPECT_TRUE(reading.settings->password.isEmpty()) << c.url;
    }
    EXPECT_EQ(Read({"--mqtt", "mqtt://[::1]:1883"}).settings->BrokerName(), "[::1]:1883");

    const struct {
        const char* url;
        const char* says;
    } bad[] = {
        {"broker.lan:1883", "mqtt://[user@]host[:port]"},
        {"http://broker.lan", "mqtt://[user@]host[:port]"},
        {"mqtt://", "names no host"},
        {"mqtt://broker.lan/qvt", "no path, query or fragment"},
        {"mqtt://broker.lan?x=1", "no path, query or fragment"},
        {"mqtt://broker.lan:0", "from 1 to 65535"},
        {"mqtt://broker.lan:70000", "mqtt://[user@]host[:port]"},
        // A password in any form, even in a URL that is wrong besides, and never echoed.
        {"mqtt://bench:s3cret@broker.lan", "--mqtt-password-file"},
        {"mqtts://bench:@broker.lan:8883", "--mqtt-password-file"},
        {"mqtt://bench:s3cret@broker.lan:x/y?z", "--mqtt-password-file"},
        {"bench:s3cret@broker.lan", "--mqtt-password-file"},
    };
    for (const auto& c : bad) {
        const MqttSettingsReading reading = Read({"--mqtt", c.url});
        EXPECT_FALSE(reading.settings) << c.url;
        EXPECT_TRUE(reading.problem.startsWith("--mqtt: ")) << reading.problem.toStdString();
        EXPECT_TRUE(reading.problem.contains(c.says)) << c.url << ": " << reading.problem.toStdString();
        EXPECT_FALSE(reading.problem.contains("s3cret")) << reading.problem.toStdString();
    }
}

// From --mqtt-password-file, else from the service's credential; a file may end with a line end.
TEST(MqttOptions, PasswordOnlyFromAFile)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("pw"), "s3cret word\n");
    WriteFile(dir.filePath("pw-crlf"), "s3cret\r\n");
    WriteFile(dir.filePath("empty"), "\n");
    QDir(dir.path()).mkdir("credentials");
    WriteFile(dir.filePath("credentials/mqtt-password"), "from-systemd");
    MqttOrigin service = Bench;
    service.credentialsDirectory = dir.filePath("credentials");
    MqttOrigin serviceWithout = Bench;
    serviceWithout.credentialsDirectory = dir.path();

    const QString user = QStringLiteral("mqtt://bench@broker.lan");
    const struct {
        QStringList options;
        const MqttOrigin& origin;
        const char* password;
    } good[] = {
        {{"--mqtt", user, "--mqtt-password-file", dir.filePath("pw")}, Bench, "s3cret word"},
        {{"--mqtt", user, "--mqtt-password-file", dir.filePath("pw-crlf")}, Bench, "s3cret"},
        {{"--mqtt", user}, service, "from-systemd"},
        {{"--mqtt", user, "--mqtt-password-file", dir.filePath("pw")}, service, "s3cret word"},
        {{"--mqtt", user}, serviceWithout, ""},
        {{"--mqtt", user}, Bench, ""},
    };
    for (const auto& c : good) {
        const MqttSettingsReading reading = Read(c.options, c.origin);
        ASSERT_TRUE(reading.settings) << reading.problem.toStdString();
        EXPECT_EQ(reading.settings->password, c.password);
    }

    const struct {
        QStringList options;
        const MqttOrigin& origin;
        QString says;
    } bad[] = {
        {{"--mqtt", user, "--mqtt-password-file", dir.filePath("none")}, Bench,
         QStringLiteral("--mqtt-password-file %1: cannot read it (").arg(dir.filePath("none"))},
        {{"--mqtt", user, "--mqtt-password-file", dir.filePath("empty")}, Bench, QStringLiteral("holds no password")},
        {{"--mqtt", "mqtt://broker.lan", "--mqtt-password-file", dir.filePath("pw")}, Bench,
         QStringLiteral("a password needs the user name in the URL")},
        {{"--mqtt", "mqtt://broker.lan"}, service, QStringLiteral("a password needs the user name in the URL")},
    };
    for (const auto& c : bad) {
        const MqttSettingsReading reading = Read(c.options, c.origin);
        EXPECT_FALSE(reading.settings);
        EXPECT_TRUE(reading.problem.contains(c.says)) << reading.problem.toStdString();
        EXPECT_FALSE(reading.problem.contains("s3cret")) << reading.problem.toStdString();
    }
}

// One client id per poller and host: the service instance, else the port; or the one given.
TEST(MqttOptions, ClientIdAndPollerStatusTopic)
{
    MqttOrigin service = Bench;
    service.serviceInstance = QStringLiteral("bench-1");
    MqttOrigin byId = Bench;
    byId.portName = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    MqttOrigin oddHost = Bench;
    oddHost.hostName = QStringLiteral("lab pc/2");
    oddHost.portName = QStringLiteral("COM1");
    const struct {
        QStringList options;
        const MqttOrigin& origin;
        const char* clientId;
        const char* hostName;
        const char* instance;
    } cases[] = {
        {{}, Bench, "qvt-n2-poll-lab-pc.example-ttyUSB0", "lab-pc.example", "ttyUSB0"},
        {{}, service, "qvt-n2-poll-lab-pc.example-bench-1", "lab-pc.example", "bench-1"},
        {{}, byId, "qvt-n2-poll-lab-pc.example-usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "lab-pc.example",
         "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
        {{}, oddHost, "qvt-n2-poll-lab_pc_2-COM1", "lab_pc_2", "COM1"},
        {{"--mqtt-client-id", "rack-3"}, service, "rack-3", "lab-pc.example", "rack-3"},
    };
    for (const auto& c : cases) {
        const MqttSettingsReading reading = Read(QStringList{"--mqtt", "mqtt://broker.lan"} + c.options, c.origin);
        ASSERT_TRUE(reading.settings) << reading.problem.toStdString();
        EXPECT_EQ(reading.settings->clientId, c.clientId);
        EXPECT_EQ(reading.settings->hostName, c.hostName);
        EXPECT_EQ(reading.settings->instance, c.instance);
    }
}

TEST(MqttOptions, TopicQueueAndCertificateAuthority)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
    const struct {
        QStringList options;
        const char* says;   // empty: accepted
    } cases[] = {
        {{"--mqtt", "mqtt://h"}, ""},
        {{"--mqtt", "mqtt://h", "--mqtt-topic", "site/bench", "--mqtt-queue", "1"}, ""},
        {{"--mqtt", "mqtt://h", "--mqtt-queue", "1000000"}, ""},
        {{"--mqtt", "mqtts://h", "--mqtt-ca", dir.filePath("ca.pem")}, ""},
        {{"--mqtt", "mqtt://h", "--mqtt-topic", "site/+"}, "--mqtt-topic 'site/+': give one or more topic levels"},
        {{"--mqtt", "mqtt://h", "--mqtt-topic", "#"}, "--mqtt-topic '#'"},
        {{"--mqtt", "mqtt://h", "--mqtt-topic", "site/"}, "--mqtt-topic 'site/'"},
        {{"--mqtt", "mqtt://h", "--mqtt-topic", "/site"}, "--mqtt-topic '/site'"},
        {{"--mqtt", "mqtt://h", "--mqtt-topic", ""}, "--mqtt-topic ''"},
        {{"--mqtt", "mqtt://h", "--mqtt-topic", "$SYS"}, "--mqtt-topic '$SYS'"},
        {{"--mqtt", "mqtt://h", "--mqtt-client-id", "a/b"}, "--mqtt-client-id 'a/b': give a name without /, + or #"},
        {{"--mqtt", "mqtt://h", "--mqtt-client-id", ""}, "--mqtt-client-id ''"},
        {{"--mqtt", "mqtt://h", "--mqtt-queue", "0"}, "--mqtt-queue '0': give a number of records from 1 to 1000000"},
        {{"--mqtt", "mqtt://h", "--mqtt-queue", "1000001"}, "--mqtt-queue '1000001'"},
        {{"--mqtt", "mqtt://h", "--mqtt-queue", "ten"}, "--mqtt-queue 'ten'"},
        {{"--mqtt", "mqtt://h", "--mqtt-ca", dir.filePath("ca.pem")}, "--mqtt-ca goes with a broker reached by TLS"},
        {{"--mqtt", "mqtts://h", "--mqtt-ca", dir.filePath("none")}, "--mqtt-ca "},
        {{"--mqtt-queue", "5"}, "--mqtt-queue goes with --mqtt URL."},
        {{"--mqtt-password-file", "pw"}, "--mqtt-password-file goes with --mqtt URL."},
    };
    for (const auto& c : cases) {
        const MqttSettingsReading reading = Read(c.options);
        const QString options = c.options.join(' ');
        if (*c.says)
            EXPECT_TRUE(reading.problem.startsWith(c.says)) << options.toStdString() << ": " << reading.problem.toStdString();
        else
            EXPECT_TRUE(reading.problem.isEmpty()) << options.toStdString() << ": " << reading.problem.toStdString();
    }
    EXPECT_EQ(Read({"--mqtt", "mqtt://h"}).settings->topicPrefix, "qvt-n2");
    EXPECT_EQ(Read({"--mqtt", "mqtt://h"}).settings->queueLimit, 10000);
    EXPECT_FALSE(Read({}).settings);
    EXPECT_TRUE(Read({}).problem.isEmpty());
}

TEST(MqttOptions, ServiceInstanceFromTheControlGroup)
{
    const struct {
        const char* cgroup;
        const char* instance;
    } cases[] = {
        {"0::/system.slice/system-qvt\\x2dn2\\x2dpoll.slice/qvt-n2-poll@bench1.service\n", "bench1"},
        {"12:pids:/system.slice/system-qvt\\x2dn2\\x2dpoll.slice/qvt-n2-poll@rack-2.service\n"
         "1:name=systemd:/system.slice/system-qvt\\x2dn2\\x2dpoll.slice/qvt-n2-poll@rack-2.service\n",
         "rack-2"},
        // A terminal in a desktop session: other services, none of the poller's.
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/vte-spawn-1.scope\n", ""},
        {"0::/system.slice/qvt-n2-poll@.service\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceInstance(c.cgroup), c.instance) << c.cgroup;
}

}  // namespace
