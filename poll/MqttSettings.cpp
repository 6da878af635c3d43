/*
 * Turns the --mqtt options, together with facts about the machine and the service, into either an
 * MqttSettings value or one sentence refusing an option. ReadMqttSettings runs a chain of readers
 * over one shared MqttSettings: the URL, the CA file, the credentials, the topic prefix, the
 * client id and the queue limit. Each reader fills its own fields and returns an empty string when
 * it is satisfied. The order matters, since ReadCa relies on tls and ReadCredentials on userName,
 * both set by ReadUrl. ThisProcessOrigin gathers the origin that the client id and credentials
 * fall back on.
 */
#include "poll/MqttSettings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

namespace {

const QString UrlOption = QStringLiteral("mqtt");
const QString CaOption = QStringLiteral("mqtt-ca");
const QString PasswordFileOption = QStringLiteral("mqtt-password-file");
const QString TopicOption = QStringLiteral("mqtt-topic");
const QString ClientIdOption = QStringLiteral("mqtt-client-id");
const QString QueueOption = QStringLiteral("mqtt-queue");

const QString ServiceName = QStringLiteral("qvt-n2-poll");
const QString CredentialName = QStringLiteral("mqtt-password");
constexpr int DefaultQueue = 10000;
constexpr int LargestQueue = 1000000;

// A host or port name made fit for a topic level and a client id.
QString TopicLevel(const QString& name)
{
    // Every character outside ASCII letters, digits, '.', '_' and '-' becomes '_'. For example,
    // "bench pc:1" gives "bench_pc_1", so a name can never add a topic level or a wildcard.
    static const QRegularExpression unfit(QStringLiteral("[^A-Za-z0-9._-]"));
    return QString(name).replace(unfit, QStringLiteral("_"));
}

// Read on the text itself, before QUrl: a URL QUrl refuses may hold a password all the same.
bool HoldsPassword(const QString& url)
{
    const qsizetype start = url.indexOf(QLatin1String("://"));
    const QString rest = start < 0 ? url : url.mid(start + 3);
    const QString authority = rest.section(QRegularExpression(QStringLiteral("[/?#]")), 0, 0);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    return at > 0 && authority.left(at).contains(QLatin1Char(':'));
}

// Never echoes the URL: whatever is wrong with it, it might hold a secret.
QString ReadUrl(const QString& text, MqttSettings& settings)
{
    if (HoldsPassword(text))
        return QStringLiteral("--mqtt: the URL holds a password, which any user of this machine can read on the "
                              "command line; give it in a file with --mqtt-password-file instead.");
    const QUrl url(text, QUrl::StrictMode);
    const QString form = QStringLiteral("mqtt://[user@]host[:port] or mqtts://[user@]host[:port]");
    if (!url.isValid() || (url.scheme() != QLatin1String("mqtt") && url.scheme() != QLatin1String("mqtts")))
        return QStringLiteral("--mqtt: give the broker as %1.").arg(form);
    if (url.host().isEmpty())
        return QStringLiteral("--mqtt: the URL names no host; give %1.").arg(form);
    if (!(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() || url.hasFragment())
        return QStringLiteral("--mqtt: the URL takes no path, query or fragment; give %1.").arg(form);
    settings.tls = url.scheme() == QLatin1String("mqtts");
    settings.host = url.host();
    // A URL without a port takes 1883, or 8883 with mqtts. An explicit ":0" yields 0, which the
    // check below refuses.
    settings.port = url.port(settings.tls ? 8883 : 1883);
    if (settings.port < 1)
        return QStringLiteral("--mqtt: the port must be from 1 to 65535.");
    // FullyDecoded turns percent-escapes in the user name back into the characters the broker
    // expects.
    settings.userName = url.userName(QUrl::FullyDecoded);
    return QString();
}

// The content of a password file without its final line end.
QString ReadPassword(const QString& path, const QString& source, QByteArray& password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 %2: cannot read it (%3).").arg(source, path, file.errorString());
    password = file.readAll();
    // Only one final line end goes: "secret\r\n" and "secret\n" both give "secret", while
    // "secret\n\n" keeps one '\n'.
    if (password.endsWith('\n'))
        password.chop(password.endsWith("\r\n") ? 2 : 1);
    // A file holding nothing but a line end also ends up empty here and is refused.
    if (password.isEmpty())
        return QStringLiteral("%1 %2 holds no password.").arg(source, path);
    return QString();
}

QString ReadCredentials(const QCommandLineParser& parser, const MqttOrigin& origin, MqttSettings& settings)
{
    QString problem;
    const QString credential = origin.credentialsDirectory + QLatin1Char('/') + CredentialName;
    // --mqtt-password-file wins over the service credential. With neither one present, the
    // password stays empty and the broker is reached without one.
    if (parser.isSet(PasswordFileOption))
        problem = ReadPassword(parser.value(PasswordFileOption), QStringLiteral("--mqtt-password-file"), settings.password);
    else if (!origin.credentialsDirectory.isEmpty() && QFileInfo::exists(credential))
        problem = ReadPassword(credential, QStringLiteral("The service credential"), settings.password);
    // This relies on ReadUrl having run first, since userName is only set there.
    if (problem.isEmpty() && !settings.password.isEmpty() && settings.userName.isEmpty())
        problem = QStringLiteral("--mqtt: a password needs the user name in the URL: mqtt://user@host:port.");
    return problem;
}

QString ReadTopicPrefix(const QCommandLineParser& parser, MqttSettings& settings)
{
    settings.topicPrefix = parser.isSet(TopicOption) ? parser.value(TopicOption) : QStringLiteral("qvt-n2");
    const QStringList levels = settings.topicPrefix.split(QLatin1Char('/'));
    // "site/bench" splits into two non-empty levels and passes. "site//bench", "/site" and "site/"
    // each hold an empty level and are refused. NUL is refused along with the wildcards.
    const bool fit = !settings.topicPrefix.startsWith(QLatin1Char('$')) && !levels.contains(QString())
                     && !settings.topicPrefix.contains(QRegularExpression(QStringLiteral("[+#\\x{0}]")));
    return fit ? QString()
               : QStringLiteral("--mqtt-topic '%1': give one or more topic levels such as site/bench, without "
                                "+, # or empty levels, not starting with $.")
                     .arg(settings.topicPrefix);
}

QString ReadClientId(const QCommandLineParser& parser, const MqttOrigin& origin, MqttSettings& settings)
{
    settings.hostName = TopicLevel(origin.hostName);
    if (parser.isSet(ClientIdOption)) {
        // The given name also becomes the status topic's instance level. That is why '/' is
        // refused, since it would add a level there.
        settings.clientId = settings.instance = parser.value(ClientIdOption);
        if (settings.clientId.isEmpty() || settings.clientId.contains(QRegularExpression(QStringLiteral("[/+#\\x{0}]"))))
            return QStringLiteral("--mqtt-client-id '%1': give a name without /, + or #.").arg(settings.clientId);
        return QString();
    }
    // The client id must be unique on the broker, which many machines may share: hence the host.
    settings.instance = TopicLevel(origin.serviceInstance.isEmpty() ? QFileInfo(origin.portName).fileName()
                                                                    : origin.serviceInstance);
    settings.clientId = ServiceName + QLatin1Char('-') + settings.hostName + QLatin1Char('-') + settings.instance;
    return QString();
}

QString ReadQueueLimit(const QCommandLineParser& parser, MqttSettings& settings)
{
    settings.queueLimit = DefaultQueue;
    if (!parser.isSet(QueueOption))
        return QString();
    bool ok = false;
    // toInt leaves ok false on text that is not a whole number. In-range numbers are then also
    // bounded, so "0" and "1000001" are refused.
    settings.queueLimit = parser.value(QueueOption).toInt(&ok);
    if (ok && settings.queueLimit >= 1 && settings.queueLimit <= LargestQueue)
        return QString();
    return QStringLiteral("--mqtt-queue '%1': give a number of records from 1 to %2.")
        .arg(parser.value(QueueOption))
        .arg(LargestQueue);
}

QString ReadCa(const QCommandLineParser& parser, MqttSettings& settings)
{
    if (!parser.isSet(CaOption))
        return QString();
    // caFile is kept even when refused below. The file is opened only to prove it can be read; its
    // content is not checked here.
    settings.caFile = parser.value(CaOption);
    if (!settings.tls)
        return QStringLiteral("--mqtt-ca goes with a broker reached by TLS: mqtts://host:port.");
    QFile file(settings.caFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("--mqtt-ca %1: cannot read it (%2).").arg(settings.caFile, file.errorString());
    return QString();
}

}  // namespace

QString MqttSettings::BrokerName() const
{
    // An IPv6 literal is bracketed so that the port stays apart, for example host "::1" with port
    // 1883 gives "[::1]:1883".
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':')
           + QString::number(port);
}

QString ServiceInstance(const QByteArray& cgroup)
{
    const QString prefix = ServiceName + QLatin1Char('@');
    const QString suffix = QStringLiteral(".service");
    for (const QByteArray& line : cgroup.split('\n')) {
        for (const QString& unit : QString::fromUtf8(line.mid(line.lastIndexOf(':') + 1)).split(QLatin1Char('/'))) {
            if (unit.startsWith(prefix) && unit.endsWith(suffix) && unit.size() > prefix.size() + suffix.size())
                return unit.mid(prefix.size(), unit.size() - prefix.size() - suffix.size());
        }
    }
    return QString();
}

MqttOrigin ThisProcessOrigin(const QString& portName)
{
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    // Without a readable cgroup file the text is empty, so the instance is empty and ReadClientId
    // falls back on the port name.
    const QByteArray text = cgroup.open(QIODevice::ReadOnly) ? cgroup.readAll() : QByteArray();
    // When CREDENTIALS_DIRECTORY is unset it reads as empty, and ReadCredentials then skips the
    // service credential.
    return {QSysInfo::machineHostName(), ServiceInstance(text), qEnvironmentVariable("CREDENTIALS_DIRECTORY"), portName};
}

QList<QCommandLineOption> MqttCommandLineOptions()
{
    return {
        {UrlOption,
         QStringLiteral("Also publishes every record to the MQTT broker at URL: mqtt://[user@]host[:port] (port "
                        "1883 by default) or mqtts://[user@]host[:port] (TLS, port 8883). Never put the password in "
                        "the URL: see --mqtt-password-file."),
         QStringLiteral("URL")},
        {CaOption,
         QStringLiteral("With mqtts: the certificate authorities (PEM) that sign the broker's certificate, instead of "
                        "the system's."),
         QStringLiteral("FILE")},
        {PasswordFileOption,
         QStringLiteral("The password of the URL's user: the file's content without its final line end. A service "
                        "gets it from its credential mqtt-password (LoadCredential=) instead."),
         QStringLiteral("FILE")},
        {TopicOption,
         QStringLiteral("The first levels of every topic (default qvt-n2): PREFIX/<meter>/record (each record as a "
                        "JSON object), PREFIX/<meter>/<column> (each value read, retained), PREFIX/<meter>/status "
                        "(online or offline, retained); <meter> is the serial number, or address/<n> before one "
                        "is read."),
         QStringLiteral("PREFIX")},
        {ClientIdOption,
         QStringLiteral("The MQTT client id, also the NAME of the poller's own status topic "
                        "PREFIX/poller/<host>/NAME/status (online, or offline once it ends or is lost); default: "
                        "qvt-n2-poll-<host>-<service instance or port name>."),
         QStringLiteral("NAME")},
        {QueueOption,
         QStringLiteral("Records kept while the broker is away (default 10000), sent once it is back; beyond, the "
                        "oldest are dropped and counted."),
         QStringLiteral("N")},
    };
}

MqttSettingsReading ReadMqttSettings(const QCommandLineParser& parser, const MqttOrigin& origin)
{
    // Without --mqtt, any other MQTT option is refused, and the first one found is named. With
    // none of them set, the reading holds no settings and no problem.
    if (!parser.isSet(UrlOption)) {
        for (const QString& name : {CaOption, PasswordFileOption, TopicOption, ClientIdOption, QueueOption}) {
            if (parser.isSet(name))
                return {std::nullopt, QStringLiteral("--%1 goes with --mqtt URL.").arg(name)};
        }
        return {};
    }
    MqttSettings settings;
    // A braced list evaluates its elements left to right, so every reader runs before the loop,
    // each seeing the fields written by those before it. Only the first non-empty problem is
    // returned.
    for (const QString& problem : {ReadUrl(parser.value(UrlOption), settings), ReadCa(parser, settings),
                                   ReadCredentials(parser, origin, settings), ReadTopicPrefix(parser, settings),
                                   ReadClientId(parser, origin, settings), ReadQueueLimit(parser, settings)}) {
        if (!problem.isEmpty())
            return {std::nullopt, problem};
    }
    return {settings, QString()};
}
