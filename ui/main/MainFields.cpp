// The main window's display fields: each one is written here only, in its one format.
#include "ui/main/N2testeqvtmain.h"

#include "codecs/Geral.h"
#include "codecs/NumberText.h"
#include "meter/ConfigBlocks.h"
#include "meter/PollingPoints.h"
#include "port/PortState.h"
#include "ui/FormSupport.h"

#include <QLabel>

namespace {

using MainEdit = QLineEdit* Ui::TFormMain::*;
using MainLabel = QLabel* Ui::TFormMain::*;
using M = Ui::TFormMain;

// Where the window shows each measurement, and its unit label: a scaled value's prefixed unit,
// or the fixed caption of the layout.
struct Field {
    Quantity quantity;
    Phase phase;
    MainEdit edit;
    MainLabel unitLabel;
};

// Each quantity and phase pair appears once, so FieldFor's first match is the only one.
// Power-factor rows have a null label, so ShowMeasurement stops after writing their number.
const Field Fields[] = {
    {Quantity::U, Phase::Total, &M::EditU, &M::LabelU},
    {Quantity::I, Phase::Total, &M::EditI, &M::LabelI},
    {Quantity::P, Phase::Total, &M::EditP, &M::LabelP},
    {Quantity::Q, Phase::Total, &M::EditQ, &M::LabelQ},
    {Quantity::FP, Phase::Total, &M::EditFP, nullptr},
    {Quantity::S, Phase::Total, &M::EditS, &M::LabelS},
    {Quantity::Freq, Phase::Total, &M::EditFreq, &M::LabelFreq},
    {Quantity::U, Phase::L1, &M::EditU1, &M::LabelU1},
    {Quantity::U, Phase::L2, &M::EditU2, &M::LabelU2},
    {Quantity::U, Phase::L3, &M::EditU3, &M::LabelU3},
    {Quantity::I, Phase::L1, &M::EditI1, &M::LabelI1},
    {Quantity::I, Phase::L2, &M::EditI2, &M::LabelI2},
    {Quantity::I, Phase::L3, &M::EditI3, &M::LabelI3},
    {Quantity::P, Phase::L1, &M::EditP1, &M::LabelP1},
    {Quantity::P, Phase::L2, &M::EditP2, &M::LabelP2},
    {Quantity::P, Phase::L3, &M::EditP3, &M::LabelP3},
    {Quantity::Q, Phase::L1, &M::EditQ1, &M::LabelQ1},
    {Quantity::Q, Phase::L2, &M::EditQ2, &M::LabelQ2},
    {Quantity::Q, Phase::L3, &M::EditQ3, &M::LabelQ3},
    {Quantity::S, Phase::L1, &M::EditS1, &M::LabelS1},
    {Quantity::S, Phase::L2, &M::EditS2, &M::LabelS2},
    {Quantity::S, Phase::L3, &M::EditS3, &M::LabelS3},
    {Quantity::FP, Phase::L1, &M::EditFP1, nullptr},
    {Quantity::FP, Phase::L2, &M::EditFP2, nullptr},
    {Quantity::FP, Phase::L3, &M::EditFP3, nullptr},
    {Quantity::EAPos, Phase::Total, &M::EditEAPos, &M::LabelEAPos},
    {Quantity::EANeg, Phase::Total, &M::EditEANeg, &M::LabelEANeg},
    {Quantity::ERPos, Phase::Total, &M::EditERPos, &M::LabelERPos},
    {Quantity::ERNeg, Phase::Total, &M::EditERNeg, &M::LabelERNeg},
    {Quantity::MDA, Phase::Total, &M::EditMDA, &M::LabelUniMDA},
    {Quantity::DA, Phase::Total, &M::EditDA, &M::LabelUniDA},
    {Quantity::MDS, Phase::Total, &M::EditMDS, &M::LabelUniMDS},
    {Quantity::DS, Phase::Total, &M::EditDS, &M::LabelUniDS},
};

// Linear search over the table; a null result means the window doesn't show that point, and
// ShowMeasurement then does nothing.
const Field* FieldFor(const MeterPoint& point)
{
    for (const Field& field : Fields) {
        if (field.quantity == point.quantity && field.phase == point.phase)
            return &field;
    }
    return nullptr;
}

// The number text of a point and, for a scaled one, its prefixed unit.
QString PointText(const MeterPoint& point, float value, QString& unitText)
{
    // Fixed3 breaks out so that the three-decimal return below covers it and any format the switch
    // doesn't name.
    switch (point.format) {
    case PointFormat::Scaled: return FormatMeasurement(value, point.unit, unitText);
    case PointFormat::Fixed4: return FormatFixed(value, 4);
    case PointFormat::Fixed3: break;
    }
    return FormatFixed(value, 3);
}

}  // namespace

void TFormMain::ShowAddress(int address)
{
    EditEnd->setText(QString::number(address));
}

void TFormMain::ShowSerialNumber(int32_t serialNumber)
{
    Refresh(EditNSerie, QString::number(serialNumber));
}

void TFormMain::ShowPortState()
{
    const N2PortStatus& status = N2CurrentPortStatus();
    QString text = " Port : " + PortName;
    // The status panel gets the short reason only while the port is closed; the tooltip always
    // carries the full sentence.
    if (!status.open)
        text += " - " + status.reason;
    SetStatusText(0, text);
    StatusPanel(0)->setToolTip(status.sentence);
}

void TFormMain::ShowMeterStatus(int code)
{
    // %02d pads to two digits, so code 5 shows as [05]. ReportCommError writes the same panel
    // unpadded.
    SetStatusText(2, " Status : Error Code [" + QString::asprintf("%02d", code) + "]");
}

void TFormMain::ReportCommError(int count, int code)
{
    SetStatusText(2, " Status : Error Code [" + QString::number(code) + "]");
    SetStatusText(3, " Error Communication : " + QString::number(count));
}

void TFormMain::ShowParameters(const ParameterBlock& parameters)
{
    // TP and TC show four decimals; KE, TL and TI are whole numbers.
    Refresh(EditTP, FormatFixed(parameters.tp, 4));
    Refresh(EditTC, FormatFixed(parameters.tc, 4));
    Refresh(EditKE, QString::number(parameters.ke));
    Refresh(EditTL, QString::number(parameters.tl));
    Refresh(EditTI, QString::number(parameters.ti));
}

void TFormMain::ShowMeasurement(const MeterPoint& point, float value)
{
    const Field* field = FieldFor(point);
    if (!field)
        return;
    QString unitText;
    const QString number = PointText(point, value, unitText);
    // The main edit and every registered copy of the same quantity and phase get the identical
    // text.
    Refresh(this->*field->edit, number);
    for (const MeasurementCopy& copy : copies_) {
        // Null copy edits are skipped here and in CycleFields.
        if (copy.edit && copy.quantity == point.quantity && copy.phase == point.phase)
            Refresh(copy.edit, number);
    }
    if (!field->unitLabel)
        return;
    QLabel* label = this->*field->unitLabel;
    // Only a scaled point rewrites its label; other formats keep the layout's caption, but the
    // label is still marked as refreshed.
    if (point.format == PointFormat::Scaled)
        label->setText(unitText);
    Refresh(label);
}

void TFormMain::CopyMeasurementTo(Quantity quantity, Phase phase, QLineEdit* copy)
{
    // Copies are only appended, never removed, so each edit must stay alive while the main window
    // shows measurements.
    copies_.push_back({quantity, phase, copy});
}

void TFormMain::ShowStarts(int starts)
{
    Refresh(EditPartidas, QString::number(starts));
}

bool TFormMain::ReadingShown() const
{
    return !EditU->text().isEmpty();
}

// Refreshing a label clears its old look and records it as refreshed without changing its text.
void TFormMain::Refresh(QWidget* field)
{
    ShowAsOld(field, false);
    refreshed_.insert(field);
}

void TFormMain::Refresh(QLineEdit* field, const QString& text)
{
    ShowValue(field, text);
    refreshed_.insert(field);
}

std::vector<QWidget*> TFormMain::CycleFields() const
{
    // Every field a polling cycle can refresh: the serial number, the five parameters and the
    // starts count, then each measurement edit and label, then each copy.
    std::vector<QWidget*> fields{EditNSerie, EditTP, EditTC, EditKE, EditTL, EditTI, EditPartidas};
    for (const Field& field : Fields) {
        fields.push_back(this->*field.edit);
        if (field.unitLabel)
            fields.push_back(this->*field.unitLabel);
    }
    for (const MeasurementCopy& copy : copies_) {
        if (copy.edit)
            fields.push_back(copy.edit);
    }
    return fields;
}

// Fields recorded in refreshed_ keep their look; every other cycle field, such as a reading that
// got no answer, is marked old.
void TFormMain::ShowOldFields()
{
    for (QWidget* field : CycleFields()) {
        if (!refreshed_.count(field))
            ShowAsOld(field, true);
    }
}
