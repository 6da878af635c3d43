#pragma once
// Where and how the poller publishes its records to an MQTT broker: the --mqtt options, read and
// checked before anything opens. The password only ever comes from a file, since any user of the
// machine can read a command line in /proc.

#include <QByteArray>
#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;

struct MqttSettings {
    QString host;
    int port = 0;
    bool tls = false;
    QString caFile;        // with TLS: empty means the system's certificate authorities
    QString userName;      // empty: none
    QByteArray password;   // only with a user name
    QString topicPrefix;
    QString clientId;      // one per poller, so that two pollers never knock each other off
    QString hostName;      // the poller's own status topic: <prefix>/poller/<hostName>/<instance>/status
    QString instance;
    int queueLimit = 0;    // records kept while the broker is away

    QString BrokerName() const;   // "host:port"
};

// What the defaults come from: the machine, and the service the poller runs as, if any.
struct MqttOrigin {
    QString hostName;
    QString serviceInstance;        // <instance> of qvt-n2-poll@<instance>.service; empty outside it
    QString credentialsDirectory;   // $CREDENTIALS_DIRECTORY, where systemd puts a service's credentials
    QString portName;               // the poller's --port
};
MqttOrigin ThisProcessOrigin(const QString& portName);
// The instance of qvt-n2-poll@<instance>.service that a /proc/<pid>/cgroup text names, or empty.
QString ServiceInstance(const QByteArray& cgroup);

// --mqtt, --mqtt-ca, --mqtt-password-file, --mqtt-topic, --mqtt-client-id and --mqtt-queue.
QList<QCommandLineOption> MqttCommandLineOptions();

struct MqttSettingsReading {
    std::optional<MqttSettings> settings;   // none without --mqtt
    QString problem;                        // one sentence when an option is refused
};
// The parser must have the options above and have parsed the command line.
MqttSettingsReading ReadMqttSettings(const QCommandLineParser& parser, const MqttOrigin& origin);
