#pragma once
// A real MQTT broker for a test and subscribers to it, for the suites that publish: mosquitto on
// a free loopback port with persistence on, in a folder of its own, and mosquitto_sub reading
// each message as it arrives. Both are stopped when they go.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace mqtt_test {

constexpr int WaitMs = 30000;   // generous: other builds may load the machine

inline void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A tool of the broker's package (mosquitto_passwd) or openssl, which must succeed.
inline void RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(WaitMs)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAll().toStdString();
}

inline int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0
                       && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(fd);
    EXPECT_TRUE(bound);
    return ntohs(address.sin_port);
}

class Broker {
public:
    // listener: lines of mosquitto.conf for its one listener.
    explicit Broker(const QStringList& listener = {QStringLiteral("allow_anonymous true")}) : port_(FreePort())
    {
        QStringList lines{QStringLiteral("listener %1 127.0.0.1").arg(port_)};
        lines += listener;
        lines += {QStringLiteral("persistence true"), QStringLiteral("persistence_location %1/").arg(dir_.path()),
                  QStringLiteral("max_queued_messages 0"), QStringLiteral("log_dest stderr"),
                  QStringLiteral("connection_messages false")};
        // Else it would become the user mosquitto, who may not read this folder.
        if (geteuid() == 0)
            lines += QStringLiteral("user root");
        WriteFile(dir_.filePath("mosquitto.conf"), lines.join('\n').toUtf8() + '\n');
        Start();
    }
    ~Broker() { Stop(); }

    int port() const { return port_; }
    QString Url(const char* scheme = "mqtt") const { return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port_); }

    void Start()
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), dir_.filePath("mosquitto.conf")});
        QByteArray log;
        QDeadlineTimer deadline(WaitMs);
        while (!log.contains(" running") && process_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            process_.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
            log += process_.readAll();
        }
        EXPECT_TRUE(log.contains(" running")) << "mosquitto did not start: " << log.toStdString();
    }
    // SIGTERM: the broker saves its sessions and retained messages, then ends.
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        EXPECT_TRUE(process_.waitForFinished(WaitMs));
    }
    // The broker still holds its connections but reads nothing from them.
    void Freeze() { ::kill(pid_t(process_.processId()), SIGSTOP); }
    void Kill()
    {
        process_.kill();
        EXPECT_TRUE(process_.waitForFinished(WaitMs));
    }

private:
    QTemporaryDir dir_;
    int port_;
    QProcess process_;
};

// A broker that lets in only the user bench, with the password "right horse"; files holding
// the right password and a wrong one.
class PasswordBroker {
public:
    PasswordBroker() : users_(Users(secrets_)), broker_({"allow_anonymous false", "password_file " + users_})
    {
        WriteFile(rightPasswordFile(), "right horse\n");
        WriteFile(wrongPasswordFile(), "wrong horse\n");
    }

    int port() const { return broker_.port(); }
    QString Url() const { return QStringLiteral("mqtt://bench@127.0.0.1:%1").arg(broker_.port()); }
    QString rightPasswordFile() const { return secrets_.filePath("right"); }
    QString wrongPasswordFile() const { return secrets_.filePath("wrong"); }
    QString file(const QString& name) const { return secrets_.filePath(name); }

private:
    static QString Users(const QTemporaryDir& secrets)
    {
        const QString users = secrets.filePath("users");
        RunTool("mosquitto_passwd", {"-b", "-c", users, "bench", "right horse"});
        return users;
    }

    QTemporaryDir secrets_;
    QString users_;
    Broker broker_;
};

struct Message {
    bool retained;
    int qos;
    QString topic;
    QByteArray payload;
};

// mosquitto_sub, line-buffered so that each message is read as it arrives.
class Subscriber {
public:
    Subscriber(int port, const QStringList& options)
    {
        process_.start(QStringLiteral("stdbuf"), QStringList{"-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p",
                                                             QString::number(port), "-d", "-F", "%r %q %t %p"}
                                                     + options);
        EXPECT_TRUE(WaitFor([this] { return subscribed_; })) << "mosquitto_sub did not subscribe";
    }
    ~Subscriber()
    {
        process_.terminate();
        process_.waitForFinished(WaitMs);
    }

    bool WaitFor(const std::function<bool()>& done, int ms = WaitMs)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            Read();
            if (done())
                return true;
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)));
        }
    }
    bool WaitFor(const QString& topic, const QByteArray& payload)
    {
        return WaitFor([&] { return Latest(topic) == payload; });
    }

    const std::vector<Message>& messages() const { return messages_; }
    std::vector<Message> On(const QString& topic) const
    {
        std::vector<Message> found;
        std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(found),
                     [&](const Message& m) { return m.topic == topic; });
        return found;
    }
    QByteArray Latest(const QString& topic) const
    {
        const std::vector<Message> found = On(topic);
        return found.empty() ? QByteArray() : found.back().payload;
    }

private:
    // "<retained> <qos> <topic> <payload>"; the debug lines start with a word.
    void Read()
    {
        process_.waitForReadyRead(0);   // without an event loop, only a wait reads the pipe
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().chopped(1);
            subscribed_ = subscribed_ || line.startsWith("Subscribed (");
            const qsizetype topicEnd = line.indexOf(' ', 4);
            if (line.size() > 4 && (line[0] == '0' || line[0] == '1') && line[1] == ' ' && line[3] == ' ' && topicEnd > 0)
                messages_.push_back({line[0] == '1', line[2] - '0', QString::fromUtf8(line.mid(4, topicEnd - 4)),
                                     line.mid(topicEnd + 1)});
        }
    }

    QProcess process_;
    bool subscribed_ = false;
    std::vector<Message> messages_;
};

}  // namespace mqtt_test
