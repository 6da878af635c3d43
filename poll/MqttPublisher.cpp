#include "poll/MqttPublisher.h"

#include "poll/RecordFormat.h"

#include <QDeadlineTimer>
#include <QFile>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr int AnswerMs = 5000;    // from an attempt to the broker's answer
constexpr int DrainMs = 4000;     // at the clean end, for what is still queued
constexpr int GoodbyeMs = 1000;   // at the clean end, for the poller's offline status
constexpr int TickMs = 100;       // the longest a new record waits before it goes
constexpr size_t RecordsInFlight = 20;   // libmosquitto's own limit: records seldom wait inside it
constexpr int FirstRetryMs = 1000;
constexpr int LastRetryMs = 30000;

struct Message {
    quint64 number;   // the records' order
    QByteArray topic;
    QByteArray payload;
};

struct Retained {
    QByteArray payload;
    int qos;
};

// What one record gives the broker.
struct Publication {
    Message record;
    std::vector<std::pair<QByteArray, QByteArray>> values;   // topic, number
    QByteArray statusTopic;
    QByteArray status;
};

// libmosquitto's text for an error, without its full stop, to stand inside a sentence.
QString ErrorText(int code)
{
    QString text = QString::fromUtf8(mosquitto_strerror(code));
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The codes 1 to 5 of MQTT 3.1.1; 3 (server unavailable) is passing and tried again.
QString RefusalText(int code, const QString& clientId)
{
    switch (code) {
    case 1: return QStringLiteral("does not take MQTT 3.1.1");
    case 2: return QStringLiteral("refused the client id '%1'").arg(clientId);
    case 4: return QStringLiteral("refused the user name or password");
    case 5: return QStringLiteral("refused the user name or password (not authorised)");
    }
    return QStringLiteral("refused the connection (code %1)").arg(code);
}

bool IsFiniteNumber(const QByteArray& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

// Columns that hold a number but are no reading: the meter's identity (in the topic already) and
// the code of a failure, which a retained copy would show long after the failure had passed.
bool IsReading(const QString& column)
{
    return column != QLatin1String("address") && column != QLatin1String("serial_number")
           && column != QLatin1String("failure_code");
}

}  // namespace

// The broker's side: one thread owns every libmosquitto call, so that library needs no locks of
// ours; the poller's thread and this one share only what mutex_ guards. A connection gets a
// fresh libmosquitto client, so nothing of a lost connection is sent again behind our back: the
// records it had not seen acknowledged come back to the front of the queue instead.
class MqttPublisher::Connection {
public:
    explicit Connection(const MqttSettings& settings)
        : settings_(settings),
          pollerStatus_(QStringLiteral("%1/poller/%2/%3/status")
                            .arg(settings.topicPrefix, settings.hostName, settings.instance)
                            .toUtf8())
    {
    }
    ~Connection() { Finish(); }

    QString Start()
    {
        static std::once_flag library;
        std::call_once(library, [] { mosquitto_lib_init(); });
        // Every signal blocked in the connection's thread, which inherits the mask: signals stay
        // the poller's, and a write to a closed TLS connection (OpenSSL writes without
        // MSG_NOSIGNAL) fails with EPIPE instead of raising SIGPIPE.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        thread_ = std::thread([this] { Run(); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(AnswerMs + 1000), [this] { return answered_; });
        // Too late an answer is no longer the first: a refusal then is reported and tried again.
        answered_ = true;
        return refusal_;
    }

    void Add(Publication publication)
    {
        std::lock_guard lock(mutex_);
        publication.record.number = nextNumber_++;
        queue_.push_back(std::move(publication.record));
        Trim();
        for (auto& [topic, number] : publication.values) {
            retained_[topic] = {number, 0};
            due_.insert(topic);
        }
        Retained& status = retained_[publication.statusTopic];
        if (status.payload != publication.status) {
            status = {publication.status, 1};
            due_.insert(publication.statusTopic);
        }
    }

    std::vector<Change> TakeChanges()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(changes_, {});
    }

    void Finish()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    Tally Figures() const
    {
        std::lock_guard lock(mutex_);
        Tally tally = tally_;
        tally.unsent = qint64(queue_.size());
        return tally;
    }

private:
    struct Attempt {
        enum Result { Connected, Failed, Refused, Stopped } result;
        QString text;   // why it failed, for Failed and Refused
    };

    // The connection's thread.
    void Run()
    {
        int retryMs = FirstRetryMs;
        QString lastTrouble;
        bool connectedBefore = false;
        while (!stopping_) {
            const Attempt attempt = Connect();
            QString loss;
            // Noted before the first answer, so that Start reports it.
            if (attempt.result == Attempt::Connected) {
                Note(QStringLiteral("connected to the MQTT broker at %1").arg(settings_.BrokerName()), connectedBefore);
                Answer(QString());
                connectedBefore = true;
                retryMs = FirstRetryMs;
                lastTrouble.clear();
                loss = Serve();
            }
            mosquitto_destroy(client_);
            client_ = nullptr;
            RequeueInFlight();
            if (attempt.result == Attempt::Stopped || (attempt.result == Attempt::Connected && loss.isEmpty()))
                return;
            if (attempt.result == Attempt::Refused && Answer(attempt.text))
                return;
            const QString trouble = attempt.result == Attempt::Connected
                                        ? QStringLiteral("lost the MQTT broker at %1 (%2)").arg(settings_.BrokerName(), loss)
                                        : attempt.text;
            // A broker away for days would otherwise fill the trace with the same line.
            if (trouble != lastTrouble)
                Note(trouble + QStringLiteral("; trying again"), false);
            lastTrouble = trouble;
            Answer(QString());
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(retryMs), [this] { return stopping_.load(); });
            retryMs = std::min(2 * retryMs, LastRetryMs);
        }
    }

    Attempt Connect()
    {
        client_ = mosquitto_new(settings_.clientId.toUtf8().constData(), true, this);
        if (!client_)
            return {Attempt::Failed, QStringLiteral("cannot make an MQTT client: out of memory")};
        mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int code) {
            static_cast<Connection*>(self)->connack_ = code;
        });
        mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
            static_cast<Connection*>(self)->Acknowledged(mid);
        });
        mosquitto_log_callback_set(client_, [](mosquitto*, void* self, int level, const char* text) {
            // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
            if (level == MOSQ_LOG_ERR && qstrncmp(text, "OpenSSL", 7) == 0)
                static_cast<Connection*>(self)->tlsTrouble_ = QString::fromUtf8(text).section(QLatin1Char(':'), -1).trimmed();
        });
        mosquitto_will_set(client_, pollerStatus_.constData(), 7, "offline", 1, true);
        if (!settings_.userName.isEmpty())
            mosquitto_username_pw_set(client_, settings_.userName.toUtf8().constData(),
                                      settings_.password.isEmpty() ? nullptr : settings_.password.constData());
        if (settings_.tls && !settings_.caFile.isEmpty())
            mosquitto_tls_set(client_, QFile::encodeName(settings_.caFile).constData(), nullptr, nullptr, nullptr, nullptr);
        else if (settings_.tls)
            mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);

        connack_ = -1;
        tlsTrouble_.clear();
        QDeadlineTimer deadline(AnswerMs);
        int code = mosquitto_connect_async(client_, settings_.host.toUtf8().constData(), settings_.port, KeepAliveSeconds);
        while (code == MOSQ_ERR_SUCCESS && connack_ < 0 && !stopping_ && !deadline.hasExpired())
            code = mosquitto_loop(client_, TickMs, 1);
        const QString error = ErrorText(code);   // at once: it may be errno's text

        const QString broker = settings_.BrokerName();
        if (connack_ == 0)
            return {Attempt::Connected, QString()};
        if (stopping_)
            return {Attempt::Stopped, QString()};
        if (connack_ > 0 && connack_ != 3)
            return {Attempt::Refused, QStringLiteral("the MQTT broker at %1 %2").arg(broker, RefusalText(connack_, settings_.clientId))};
        if (connack_ == 3)
            return {Attempt::Failed, QStringLiteral("the MQTT broker at %1 is unavailable").arg(broker)};
        if (settings_.tls && (code == MOSQ_ERR_TLS || !tlsTrouble_.isEmpty()))
            return {Attempt::Refused, QStringLiteral("cannot make a TLS connection with the MQTT broker at %1 (%2)")
                                          .arg(broker, tlsTrouble_.isEmpty() ? error : tlsTrouble_)};
        if (code != MOSQ_ERR_SUCCESS)
            return {Attempt::Failed, QStringLiteral("cannot reach the MQTT broker at %1 (%2)").arg(broker, error)};
        return {Attempt::Failed, QStringLiteral("no answer from the MQTT broker at %1 within %2 s").arg(broker).arg(AnswerMs / 1000)};
    }

    // Until the connection is lost (returns why) or the run ends (returns nothing).
    QString Serve()
    {
        mosquitto_publish(client_, nullptr, pollerStatus_.constData(), 6, "online", 1, true);
        {
            std::lock_guard lock(mutex_);
            for (const auto& [topic, value] : retained_)
                due_.insert(topic);
        }
        while (!stopping_) {
            HandOver();
            const int code = mosquitto_loop(client_, TickMs, 1);
            if (code != MOSQ_ERR_SUCCESS)
                return ErrorText(code);
        }
        SayGoodbye();
        return QString();
    }

    // The records first, in order and no more than RecordsInFlight unacknowledged; then the
    // retained values and statuses due.
    void HandOver()
    {
        std::vector<Message> records;
        std::vector<std::pair<QByteArray, Retained>> retained;
        {
            std::lock_guard lock(mutex_);
            while (inFlight_.size() + records.size() < RecordsInFlight && !queue_.empty()) {
                records.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            for (const QByteArray& topic : due_)
                retained.emplace_back(topic, retained_.at(topic));
            due_.clear();
        }
        for (auto record = records.begin(); record != records.end(); ++record) {
            int mid = 0;
            if (mosquitto_publish(client_, &mid, record->topic.constData(), int(record->payload.size()),
                                  record->payload.constData(), 1, false)
                != MOSQ_ERR_SUCCESS) {
                Requeue({std::make_move_iterator(record), std::make_move_iterator(records.end())});
                break;
            }
            inFlight_.emplace(mid, std::move(*record));
        }
        // One that fails goes again with all the others on the next connection.
        for (const auto& [topic, value] : retained)
            mosquitto_publish(client_, nullptr, topic.constData(), int(value.payload.size()), value.payload.constData(),
                              value.qos, true);
    }

    // The clean end: what is queued, the poller's own offline status, the disconnect.
    void SayGoodbye()
    {
        QDeadlineTimer drain(DrainMs);
        int code = MOSQ_ERR_SUCCESS;
        do {
            HandOver();
            code = mosquitto_loop(client_, TickMs, 1);
        } while (code == MOSQ_ERR_SUCCESS && !drain.hasExpired() && !(QueueEmpty() && inFlight_.empty()));
        int mid = 0;
        if (code != MOSQ_ERR_SUCCESS
            || mosquitto_publish(client_, &mid, pollerStatus_.constData(), 7, "offline", 1, true) != MOSQ_ERR_SUCCESS)
            return;
        goodbyeMid_ = mid;
        QDeadlineTimer goodbye(GoodbyeMs);
        while (code == MOSQ_ERR_SUCCESS && goodbyeMid_ != 0 && !goodbye.hasExpired())
            code = mosquitto_loop(client_, TickMs, 1);
        mosquitto_disconnect(client_);
        while (code == MOSQ_ERR_SUCCESS && !goodbye.hasExpired())
            code = mosquitto_loop(client_, TickMs, 1);
    }

    void Acknowledged(int mid)
    {
        if (mid == goodbyeMid_)
            goodbyeMid_ = 0;
        const auto found = inFlight_.find(mid);
        if (found == inFlight_.end())
            return;
        inFlight_.erase(found);
        std::lock_guard lock(mutex_);
        ++tally_.published;
    }

    // Records that were taken from the queue are older than any left in it.
    void Requeue(std::vector<Message> records)
    {
        std::sort(records.begin(), records.end(), [](const Message& a, const Message& b) { return a.number < b.number; });
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.begin(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
        Trim();
    }

    void RequeueInFlight()
    {
        std::vector<Message> records;
        for (auto& [mid, record] : inFlight_)
            records.push_back(std::move(record));
        inFlight_.clear();
        Requeue(std::move(records));
    }

    // With mutex_ held.
    void Trim()
    {
        while (queue_.size() > size_t(settings_.queueLimit)) {
            queue_.pop_front();
            ++tally_.dropped;
        }
    }

    bool QueueEmpty() const
    {
        std::lock_guard lock(mutex_);
        return queue_.empty();
    }

    // The outcome of an attempt, for Start: refusal is empty unless the broker refused.
    // Returns whether this was the first, which Start waits for.
    bool Answer(const QString& refusal)
    {
        {
            std::lock_guard lock(mutex_);
            if (answered_)
                return false;
            answered_ = true;
            refusal_ = refusal;
        }
        wake_.notify_all();
        return true;
    }

    void Note(const QString& text, bool reconnection)
    {
        std::lock_guard lock(mutex_);
        changes_.push_back({text});
        tally_.reconnections += reconnection ? 1 : 0;
    }

    const MqttSettings settings_;
    const QByteArray pollerStatus_;
    std::thread thread_;

    // Shared between the poller's thread and the connection's.
    mutable std::mutex mutex_;
    std::condition_variable wake_;   // for Start, and to end a wait before the next attempt
    std::atomic<bool> stopping_ = false;
    std::deque<Message> queue_;      // oldest first
    quint64 nextNumber_ = 0;
    std::map<QByteArray, Retained> retained_;   // the latest payload of every retained topic
    std::set<QByteArray> due_;                  // retained topics to publish
    std::vector<Change> changes_;
    bool answered_ = false;   // the first attempt's outcome, or Start gave up waiting for it
    QString refusal_;
    Tally tally_;

    // The connection's thread only.
    mosquitto* client_ = nullptr;
    std::map<int, Message> inFlight_;   // by message id: handed to the broker, not yet acknowledged
    int connack_ = -1;
    int goodbyeMid_ = 0;
    QString tlsTrouble_;
};

MqttPublisher::MqttPublisher(const MqttSettings& settings, Report report)
    : connection_(std::make_unique<Connection>(settings)), report_(std::move(report)), prefix_(settings.topicPrefix.toUtf8())
{
}

MqttPublisher::~MqttPublisher()
{
    Finish();
}

QString MqttPublisher::Start()
{
    const QString refusal = connection_->Start();
    ReportChanges();
    return refusal;
}

void MqttPublisher::Publish(const CycleRecord& record, MeterPresence meter)
{
    const QStringList columns = RecordColumns();
    const QList<QByteArray> fields = CsvRow(record).chopped(2).split(',');
    const QByteArray serial = fields.value(columns.indexOf(QLatin1String("serial_number")));
    if (!serial.isEmpty())
        serialAt_[record.address] = serial;
    const auto known = serialAt_.find(record.address);
    const QByteArray topic =
        prefix_ + '/' + (known != serialAt_.end() ? known->second : "address/" + QByteArray::number(record.address)) + '/';

    Publication publication{{0, topic + "record", JsonLine(record).chopped(1)}, {}, topic + "status",
                            meter == MeterPresence::Online ? "online" : "offline"};
    for (qsizetype i = 0; i < std::min(columns.size(), fields.size()); ++i) {
        if (IsReading(columns[i]) && IsFiniteNumber(fields[i]))
            publication.values.emplace_back(topic + columns[i].toUtf8(), fields[i]);
    }
    connection_->Add(std::move(publication));
    ReportChanges();
}

void MqttPublisher::ReportChanges()
{
    for (const Change& change : connection_->TakeChanges()) {
        if (report_)
            report_(change);
    }
}

void MqttPublisher::Finish()
{
    connection_->Finish();
    ReportChanges();
}

MqttPublisher::Tally MqttPublisher::Figures() const
{
    return connection_->Figures();
}
