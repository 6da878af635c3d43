/*
 * Turns a cycle record or a survey finding into one CSV row or one JSON Lines object. Fields lists
 * the values in column order, each as Empty, Number or Text. CsvText joins their texts, so an
 * Empty field leaves nothing between two commas. JsonText pairs each field with its column name by
 * position, writing null, a bare number or a quoted string. RecordColumns and SurveyColumns must
 * stay in the same order as their Fields.
 */
#include "poll/RecordFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// One field of a record: its text, and whether JSON takes it as a number, a string or null.
struct Field {
    // Empty: no value; JSON writes null and CSV an empty field. Number: written bare in JSON.
    // Text: quoted in JSON.
    enum Kind { Empty, Number, Text };
    Kind kind = Empty;
    QByteArray text;
};

Field Integer(long long value)
{
    return {Field::Number, QByteArray::number(value)};
}

// CSV keeps the shortest round-trip text ("nan", "inf" included); JSON has no number for a
// value that is not finite, so it gets the text.
Field Float(float value)
{
    // A float's shortest round-trip text is far shorter than 32 characters, so to_chars does not
    // run out of room.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return {std::isfinite(value) ? Field::Number : Field::Text, QByteArray(buffer, int(end - buffer))};
}

Field Text(const QString& text)
{
    return {Field::Text, text.toUtf8()};
}

// Gives an Empty field when the value is absent, otherwise the field that make builds from it.
template <typename T, typename Make>
Field Optional(const std::optional<T>& value, Make make)
{
    return value ? make(*value) : Field{};
}

// Local time with its offset from UTC spelled out, "+00:00" included.
QString Timestamp(const QDateTime& time)
{
    // offsetFromUtc is in seconds. For example -16200 s gives -270 minutes, written "-04:30"; an
    // offset of 0 gives "+00:00".
    const int offsetMinutes = time.offsetFromUtc() / 60;
    const int minutes = std::abs(offsetMinutes);
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(offsetMinutes < 0 ? '-' : '+')
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The request of a failed cycle as the failed_request column writes it; a failed point is named by
// its own column, for example "U_L1_V".
QString RequestName(const CycleRecord::Failure& failure)
{
    switch (failure.request) {
    case CycleRequest::Identify: return QStringLiteral("identify");
    case CycleRequest::Status: return QStringLiteral("status");
    case CycleRequest::Parameters: return QStringLiteral("parameters");
    case CycleRequest::Point: return PointColumn(*failure.point);
    case CycleRequest::Starts: return QStringLiteral("starts");
    }
    return QString();
}

Field EventField(MeterEvent event)
{
    switch (event) {
    case MeterEvent::None: return {};
    case MeterEvent::Offline: return Text(QStringLiteral("offline"));
    case MeterEvent::Back: return Text(QStringLiteral("back"));
    }
    return {};
}

std::vector<Field> Fields(const CycleRecord& r)
{
    // The order here is the order of RecordColumns: time and address, then the status, parameter,
    // point, starts, failure and event columns.
    std::vector<Field> fields{Text(Timestamp(r.time)), Integer(r.address)};
    fields.push_back(Optional(r.status, [](const N2Status& s) { return Integer(s.serialNumber); }));
    fields.push_back(Optional(r.status, [](const N2Status& s) { return Integer(s.errorCode); }));
    fields.push_back(Optional(r.parameters, [](const ParameterBlock& p) { return Float(p.tp); }));
    fields.push_back(Optional(r.parameters, [](const ParameterBlock& p) { return Float(p.tc); }));
    fields.push_back(Optional(r.parameters, [](const ParameterBlock& p) { return Integer(p.ke); }));
    fields.push_back(Optional(r.parameters, [](const ParameterBlock& p) { return Integer(p.tl); }));
    fields.push_back(Optional(r.parameters, [](const ParameterBlock& p) { return Integer(p.ti); }));
    // One field per entry of r.points, which JsonText names by position after the PollingPoints
    // columns, so the two must be as long as each other.
    for (const std::optional<float>& value : r.points)
        fields.push_back(Optional(value, Float));
    fields.push_back(Optional(r.starts, [](uint16_t starts) { return Integer(starts); }));
    // The failed request and its code are both Empty when the cycle did not fail.
    fields.push_back(Optional(r.failure, [](const CycleRecord::Failure& f) { return Text(RequestName(f)); }));
    fields.push_back(Optional(r.failure, [](const CycleRecord::Failure& f) { return Integer(f.code); }));
    fields.push_back(EventField(r.event));
    return fields;
}

QString ReplyName(SurveyFinding::Reply reply)
{
    switch (reply) {
    case SurveyFinding::Read: return QStringLiteral("read");
    case SurveyFinding::Garbled: return QStringLiteral("garbled");
    case SurveyFinding::Short: return QStringLiteral("short");
    case SurveyFinding::NoReply: return QStringLiteral("none");
    case SurveyFinding::Unconfirmed: return QStringLiteral("unconfirmed");
    }
    return QString();
}

std::vector<Field> Fields(const SurveyFinding& f)
{
    return {Text(Timestamp(f.time)), Integer(f.address),
            Optional(f.status, [](const N2Status& s) { return Integer(s.serialNumber); }),
            Optional(f.status, [](const N2Status& s) { return Integer(s.errorCode); }), Text(ReplyName(f.reply))};
}

QByteArray JsonString(const QByteArray& text)
{
    // The texts are time stamps, names and "nan"/"inf": nothing to escape.
    return '"' + text + '"';
}

// For example a cycle with no status writes nothing for serial_number and status_code:
// "...,3,,,...".
QByteArray CsvText(const std::vector<Field>& fields)
{
    QByteArrayList texts;
    for (const Field& field : fields)
        texts.append(field.text);
    // CRLF ends each row, as RFC 4180 has it.
    return texts.join(',') + "\r\n";
}

QByteArray JsonText(const QStringList& columns, const std::vector<Field>& fields)
{
    QByteArray line = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        // columns is indexed by the field's position, so it must have at least as many names as
        // there are fields.
        line += JsonString(columns[int(i)].toUtf8()) + ':';
        switch (fields[i].kind) {
        case Field::Empty: line += "null"; break;
        case Field::Number: line += fields[i].text; break;
        case Field::Text: line += JsonString(fields[i].text); break;
        }
    }
    return line + "}\n";
}

// Indexed by point.quantity, so the order of these names must follow that enum's values;
// PhaseNames index 0 adds no suffix.
const char* const QuantityNames[] = {"U", "I", "P", "Q", "FP", "S", "Freq", "EAPos", "EANeg",
                                     "ERPos", "ERNeg", "MDA", "DA", "MDS", "DS"};
const char* const PhaseNames[] = {"", "_L1", "_L2", "_L3"};

}  // namespace

QString PointColumn(const MeterPoint& point)
{
    // For example the quantity at index 0, phase index 1 and unit "V" give "U_L1_V".
    QString name = QString::fromLatin1(QuantityNames[int(point.quantity)]) + QLatin1String(PhaseNames[int(point.phase)]);
    // A unit whose first character is the terminating zero adds no suffix, leaving for example
    // "FP_L1".
    if (*point.unit)
        name += QLatin1Char('_') + QLatin1String(point.unit);
    return name;
}

QStringList RecordColumns()
{
    // Names in the same order as Fields(const CycleRecord&) writes its values.
    QStringList columns{"time", "address", "serial_number", "status_code", "TP", "TC", "KE", "TL", "TI"};
    for (const MeterPoint& point : PollingPoints)
        columns.append(PointColumn(point));
    columns.append({"starts", "failed_request", "failure_code", "event"});
    return columns;
}

QStringList SurveyColumns()
{
    // Same order as Fields(const SurveyFinding&) writes its values.
    return {"time", "address", "serial_number", "status_code", "status_reply"};
}

// No field can hold a comma, a double quote or a line end (numbers, names, time stamps), so
// none needs quoting.
QByteArray CsvHeader(const QStringList& columns)
{
    return columns.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

QByteArray CsvRow(const CycleRecord& record)
{
    return CsvText(Fields(record));
}

QByteArray JsonLine(const CycleRecord& record)
{
    // The column list is built again on each call and only names the fields by position.
    return JsonText(RecordColumns(), Fields(record));
}

QByteArray CsvRow(const SurveyFinding& finding)
{
    return CsvText(Fields(finding));
}

QByteArray JsonLine(const SurveyFinding& finding)
{
    return JsonText(SurveyColumns(), Fields(finding));
}
