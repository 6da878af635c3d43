/*
 * Runs the parameter dialog. On show it copies the main window's address, TP, TC, KE, TL and TI
 * into its edits. On Alterar it validates all of them, identifies the meter, reads its serial
 * number and writes the parameter block addressed by that serial number. Each step stops at its
 * first failure, restoring the cursor remembered beforehand and showing the error. Only a
 * confirmed write updates the main window's parameters, and only when a reading is already shown
 * there. Enter in any of the six edits moves focus on through the event filter.
 */
#include "ui/dialogs/Qvtparametros.h"

#include "codecs/Geral.h"
#include "codecs/NumberText.h"
#include "meter/MeterSteps.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/services/UiServices.h"

#include <cmath>
#include <limits>

TFormSetParametros* FormSetParametros = nullptr;

TFormSetParametros::TFormSetParametros(QWidget* parent)
    : TDialogForm(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    move(299, 154);
    setEscapeCloses(true);
    EnterPressesFocusedButton(this);
    for (QLineEdit* edit : {EditEnd, EditTP, EditTC, EditKE, EditTL, EditTI})
        edit->installEventFilter(this);
    connect(BitBtnAlterar, &QPushButton::clicked, this, &TFormSetParametros::BitBtnAlterarClick);
    connect(BitBtnClose, &QPushButton::clicked, this, &TFormSetParametros::reject);
}

void TFormSetParametros::FormShow()
{
    // With an address already known, focus goes straight to TP.
    if (!FormMain->EditEnd->text().isEmpty()) {
        EditEnd->setText(FormMain->EditEnd->text());
        EditTP->setFocus();
    } else {
        EditEnd->setFocus();
    }
    EditTP->setText(FormMain->EditTP->text());
    EditTC->setText(FormMain->EditTC->text());
    EditKE->setText(FormMain->EditKE->text());
    EditTL->setText(FormMain->EditTL->text());
    EditTI->setText(FormMain->EditTI->text());
}

bool TFormSetParametros::eventFilter(QObject* watched, QEvent* event)
{
    if (qobject_cast<QLineEdit*>(watched) && EditEndKeyPress(event))
        return true;
    return TDialogForm::eventFilter(watched, event);
}

bool TFormSetParametros::EditEndKeyPress(QEvent* event)
{
    return EnterMovesFocus(this, event);
}

void TFormSetParametros::BitBtnAlterarClick()
{
    // Taken before the hourglass, so every failure path after it can put the previous cursor back.
    const CursorState remembered = CurrentCursor();
    Values values{};
    if (!ReadValues(values))
        return;
    // The main window shows the address before the identify, even if the meter then fails to
    // answer.
    FormMain->ShowAddress(values.address);
    const StepOutcome identified = Identify(values.address);
    if (!identified.confirmed()) {
        Beep();
        ShowCommError(identified.code);
        // This failure comes before the hourglass is set, so no cursor needs restoring.
        return;
    }
    SetHourglassCursor();
    int32_t serialNumber = 0;
    if (!ReadSerialNumber(values.address, remembered, serialNumber)
        || !WriteBlock(serialNumber, values.parameters, remembered))
        return;
    Beep();
    ShowMessageBox("Parameters changed.", "Message", BoxIcon::Information);
    // ReadingShown tests the total-voltage edit; while it is empty, the main window's parameter
    // fields are left as they are.
    if (FormMain->ReadingShown())
        FormMain->ShowParameters(values.parameters);
    RestoreCursor(remembered);
    accept();
}

bool TFormSetParametros::ReadValues(Values& values)
{
    ParameterBlock& parameters = values.parameters;
    int ke = 0;
    int tl = 0;
    int ti = 0;
    // Edits are checked in form order and the first refusal ends the read, so only one message
    // appears. The range checks make the casts below exact: KE up to 65535 fits 16 bits, and TL up
    // to 255 and TI up to 60 fit 8.
    if (!ReadAddress(values.address) || !ReadRatio(EditTP, "TP", parameters.tp) || !ReadRatio(EditTC, "TC", parameters.tc)
        || !ReadWhole(EditKE, "KE", 65535, ke) || !ReadWhole(EditTL, "TL", 255, tl) || !ReadWhole(EditTI, "TI", 60, ti))
        return false;
    parameters.ke = static_cast<uint16_t>(ke);
    parameters.tl = static_cast<uint8_t>(tl);
    parameters.ti = static_cast<uint8_t>(ti);
    return true;
}

bool TFormSetParametros::ReadAddress(int& address)
{
    const TypedAddress typed = ParseAddress(EditEnd->text());
    if (typed.kind == TypedAddress::Empty) {
        RefuseInput(EditEnd, "Type the device address.", "Warning", BoxIcon::Warning);
        return false;
    }
    if (typed.kind == TypedAddress::NotInteger) {
        RefuseInput(EditEnd, "Device address incorrect!", "Error", BoxIcon::Critical);
        return false;
    }
    // Only the low 8 bits would reach the line and another meter would take the block.
    if (!typed.InRange()) {
        RefuseInput(EditEnd, "Device address must be between 1 and 255", "Error", BoxIcon::Critical);
        return false;
    }
    address = typed.value;
    return true;
}

bool TFormSetParametros::ReadRatio(QLineEdit* edit, const QString& name, float& value)
{
    // The normalized text is written back before parsing, so the edit shows exactly what gets
    // parsed.
    edit->setText(NormalizeDecimalText(edit->text()));
    double typed = 0;
    // The meter stores a single: anything beyond its range would arrive as infinity.
    if (!TextToFloat(edit->text(), typed) || std::fabs(typed) > std::numeric_limits<float>::max()) {
        RefuseInput(edit, "Invalid " + name + " value!", "Error", BoxIcon::Critical);
        return false;
    }
    value = static_cast<float>(typed);
    // The negated test also refuses NaN, which value <= 0 would pass. A typed 1e-50 becomes 0 as a
    // float and is refused here too.
    if (!(value > 0)) {
        RefuseInput(edit, name + " value must be > 0.", "Message", BoxIcon::Warning);
        return false;
    }
    return true;
}

bool TFormSetParametros::ReadWhole(QLineEdit* edit, const QString& name, int maximum, int& value)
{
    if (!TextToInt(edit->text(), value)) {
        RefuseInput(edit, "Invalid " + name + " value!", "Error", BoxIcon::Critical);
        return false;
    }
    // For example, TL typed as 300 is refused with "TL value must be between 0 and 255.".
    if (value < 0 || value > maximum) {
        RefuseInput(edit, QString("%1 value must be between 0 and %2.").arg(name).arg(maximum), "Message", BoxIcon::Warning);
        return false;
    }
    return true;
}

bool TFormSetParametros::ReadSerialNumber(int address, CursorState remembered, int32_t& serialNumber)
{
    // The :: prefix calls the free ReadSerialNumber; the cursor is restored before the message box
    // appears.
    const StepOutcome read = ::ReadSerialNumber(address, serialNumber);
    if (!read.confirmed()) {
        Beep();
        RestoreCursor(remembered);
        ShowCommError(read.code);
        return false;
    }
    FormMain->ShowSerialNumber(serialNumber);
    return true;
}

bool TFormSetParametros::WriteBlock(int32_t serialNumber, const ParameterBlock& parameters, CursorState remembered)
{
    const StepOutcome written = WriteParameters(serialNumber, parameters);
    if (written.confirmed())
        return true;
    RestoreCursor(remembered);
    // Every unconfirmed kind except NotConfirmed carries a communication code to show.
    // NotConfirmed gets its own message and beep instead.
    if (written.kind != StepOutcome::NotConfirmed) {
        ShowCommError(written.code);
        return false;
    }
    Beep();
    ShowMessageBox("The device did not confirm the parameters. Check the connection and try again.", "Error",
                   BoxIcon::Critical);
    return false;
}
