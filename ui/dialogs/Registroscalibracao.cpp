/*
 * Runs the calibration-register dialog. On show it copies the eight values from the configuration
 * view's edits. On Alterar it checks each value, writes the block to the meter whose serial number
 * the configuration view read, and after confirmation puts the values back into that view. With no
 * serial number held there it refuses to write, so calibration only goes to the meter last read in
 * that view. Enter in a value edit moves focus on.
 */
#include "ui/dialogs/Registroscalibracao.h"

#include "codecs/Geral.h"
#include "codecs/NumberText.h"
#include "meter/MeterSteps.h"
#include "ui/dialogs/Alteranserie.h"
#include "ui/dialogs/Calibracao.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/services/UiServices.h"

#include <cmath>
#include <limits>

TFormRegistrosCalibracao* FormRegistrosCalibracao = nullptr;

namespace {

// One message per value, indexed in the same order as ValueEdit.
const char* const InvalidValueText[CalibrationBlock::ValueCount] = {
    " Invalid KU value! ",    " Invalid KI value!",     " Invalid CAL_U1 value!", " Invalid CAL_U2 value!",
    " Invalid CAL_U3 value!", " Invalid CAL_I1 value!", " Invalid CAL_I2 value!", " Invalid CAL_I3 value!",
};

}  // namespace

TFormRegistrosCalibracao::TFormRegistrosCalibracao(QWidget* parent)
    : TDialogForm(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    EnterPressesFocusedButton(this);
    for (int which = 0; which < CalibrationBlock::ValueCount; ++which)
        ValueEdit(which)->installEventFilter(this);
    connect(ButtonAlterarCAL, &QPushButton::clicked, this, &TFormRegistrosCalibracao::ButtonAlterarCALClick);
    connect(ButtonFechar, &QPushButton::clicked, this, &TFormRegistrosCalibracao::ButtonFecharClick);
    CentreOnScreen(this);
}

QLineEdit* TFormRegistrosCalibracao::ValueEdit(int which) const
{
    // Same order as the configuration view's CalibrationEdit; FormShow copies index to index and
    // relies on the two matching.
    QLineEdit* const edits[CalibrationBlock::ValueCount] = {EditKU,         EditKI,         EditCalAtualU1,
                                                            EditCalAtualU2, EditCalAtualU3, EditCalAtualI1,
                                                            EditCalAtualI2, EditCalAtualI3};
    return edits[which];
}

void TFormRegistrosCalibracao::FormShow()
{
    for (int which = 0; which < CalibrationBlock::ValueCount; ++which)
        ValueEdit(which)->setText(FormConfiguracao->CalibrationEdit(which)->text());
}

bool TFormRegistrosCalibracao::eventFilter(QObject* watched, QEvent* event)
{
    if (qobject_cast<QLineEdit*>(watched) && EditKUKeyPress(event))
        return true;
    return TDialogForm::eventFilter(watched, event);
}

bool TFormRegistrosCalibracao::EditKUKeyPress(QEvent* event)
{
    return EnterMovesFocus(this, event);
}

void TFormRegistrosCalibracao::ButtonAlterarCALClick()
{
    int32_t serialNumber = 0;
    if (!FormConfiguracao->SerialNumberRead(serialNumber)) {
        Beep();
        ShowMessageBox("Read the device in the configuration view first.", "Warning", BoxIcon::Warning);
        return;
    }
    CalibrationBlock calibration;
    if (!ReadValues(calibration))
        return;
    SetHourglassCursor();
    // Without the jumper the meter ignores the write: only the block read back proves it.
    const StepOutcome outcome = WriteCalibration(serialNumber, calibration);
    SetDefaultCursor();
    // Only a send failure shows a communication code; every other unconfirmed outcome gets the
    // jumper warning.
    if (outcome.kind == StepOutcome::SendFailed) {
        ShowCommError(outcome.code);
        return;
    }
    // Set to 1 on every outcome past a send failure, before confirmation is checked.
    StopFlag = 1;
    if (!outcome.confirmed()) {
        ShowJumperConfigWarning();
        return;
    }
    ShowMessageBox("Parameters changed.", "Message", BoxIcon::Information);
    FormConfiguracao->ShowCalibration(calibration);
    accept();
}

bool TFormRegistrosCalibracao::ReadValues(CalibrationBlock& calibration)
{
    for (int which = 0; which < CalibrationBlock::ValueCount; ++which) {
        if (!ReadValue(static_cast<CalibrationBlock::Value>(which), calibration.values[which]))
            return false;
    }
    return true;
}

bool TFormRegistrosCalibracao::ReadValue(CalibrationBlock::Value which, float& value)
{
    QLineEdit* edit = ValueEdit(which);
    // Only KU and KI are normalized; the six per-phase values are parsed as typed.
    if (which == CalibrationBlock::KU || which == CalibrationBlock::KI)
        edit->setText(NormalizeDecimalText(edit->text()));
    double typed = 0;
    // Unparsable text, or a value beyond float range, leaves 0 in value and is refused without
    // consulting Holds.
    const bool single = TextToFloat(edit->text(), typed) && std::fabs(typed) <= std::numeric_limits<float>::max();
    value = single ? static_cast<float>(typed) : 0;
    // Holds applies the per-value range; a parsed value outside it is refused with that value's
    // message.
    if (single && CalibrationBlock::Holds(which, value))
        return true;
    RefuseInput(edit, InvalidValueText[which], "Warning", BoxIcon::Critical);
    return false;
}

void TFormRegistrosCalibracao::ButtonFecharClick()
{
    reject();
}
