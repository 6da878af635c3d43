/*
 * Moves a meter to a new address. FormShow clears the new address and copies the current one from
 * the main window's address edit. Enter in either edit moves the focus on. Button1 checks the
 * current edit, then the new one. With the hourglass cursor it identifies the meter at the current
 * address and reads its serial number. It then writes the new address to that serial number and
 * acts on the outcome. Only a confirmed outcome updates the main and configuration forms and
 * accepts the dialog.
 */
#include "ui/dialogs/Alteraend.h"

#include "codecs/Geral.h"
#include "codecs/NumberText.h"
#include "meter/MeterSteps.h"
#include "protocol/Wn2.h"
#include "ui/dialogs/Calibracao.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/services/UiServices.h"

TFormAlteraEnd* FormAlteraEnd = nullptr;

namespace {

// Shown when the meter at the current address does not answer or its serial number cannot be read,
// with the focus back in the current address edit.
const QString CommErrorText =
    QStringLiteral("Communication error. Make sure the device current address is correct and try again. ");
const QString NotConfirmedText = QStringLiteral(
    "The device did not confirm its new address. Check the connection and read the device again.");

// One address edit, checked as the technician reads it: present, a number, then in range.
// which is "current" or "new", as the boxes name the edit.
bool ReadAddressEdit(QLineEdit* edit, const QString& which, int& address)
{
    // The checks run in this order, so an empty edit gets the warning box and never the range
    // error. The address is set only when all three pass.
    const TypedAddress typed = ParseAddress(edit->text());
    if (typed.kind == TypedAddress::Empty) {
        RefuseInput(edit, QStringLiteral("Type the device %1 address.").arg(which), QStringLiteral("Message"),
                    BoxIcon::Warning);
        return false;
    }
    if (typed.kind == TypedAddress::NotInteger) {
        RefuseInput(edit, QStringLiteral("Device %1 address incorrect").arg(which), QStringLiteral("Error"),
                    BoxIcon::Critical);
        return false;
    }
    if (!typed.InRange()) {
        RefuseInput(edit, QStringLiteral("Device %1 address must be between 1 and 255").arg(which),
                    QStringLiteral("Error"), BoxIcon::Critical);
        return false;
    }
    address = typed.value;
    return true;
}

}  // namespace

TFormAlteraEnd::TFormAlteraEnd(QWidget* parent)
    : TDialogForm(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    EnterPressesFocusedButton(this);
    EditEndAtual->installEventFilter(this);
    EditNewEnd->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TFormAlteraEnd::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormAlteraEnd::Button2Click);
    FormCreate();
}

void TFormAlteraEnd::FormCreate()
{
    CentreOnScreen(this);
}

void TFormAlteraEnd::FormShow()
{
    EditNewEnd->clear();
    EditEndAtual->setText(FormMain->EditEnd->text());
    // With no address known in the main window, the technician starts at the current address;
    // otherwise at the new one.
    if (EditEndAtual->text().isEmpty())
        EditEndAtual->setFocus();
    else
        EditNewEnd->setFocus();
}

bool TFormAlteraEnd::eventFilter(QObject* watched, QEvent* event)
{
    // Both edits share one key handler, and its result alone decides whether the event is
    // swallowed; only other objects reach the base filter.
    if (watched == EditEndAtual || watched == EditNewEnd)
        return EditEndAtualKeyPress(event);
    return TDialogForm::eventFilter(watched, event);
}

bool TFormAlteraEnd::EditEndAtualKeyPress(QEvent* event)
{
    return EnterMovesFocus(this, event);
}

void TFormAlteraEnd::Button2Click()
{
    reject();
}

void TFormAlteraEnd::Button1Click()
{
    int current = 0;
    int newAddress = 0;
    if (!ReadAddresses(current, newAddress))
        return;
    // The cursor is restored on every path before any box appears, so no box waits under the
    // hourglass.
    const CursorState remembered = CurrentCursor();
    SetHourglassCursor();
    int32_t serialNumber = 0;
    if (!ReadSerialNumber(current, serialNumber)) {
        RestoreCursor(remembered);
        RefuseInput(EditEndAtual, CommErrorText, QStringLiteral("Error"), BoxIcon::Critical);
        return;
    }
    // The address write gets no reply, so the meter must answer at its new address with the
    // same serial number; an answer from any other meter there proves nothing.
    const StepOutcome outcome = WriteAddress(serialNumber, newAddress);
    RestoreCursor(remembered);
    // A send failure shows its code. Any other unconfirmed outcome gets the not-confirmed box, and
    // only a confirmed one reports the change.
    if (outcome.kind == StepOutcome::SendFailed) {
        ShowCommError(outcome.code);
    } else if (!outcome.confirmed()) {
        Beep();
        ShowMessageBox(NotConfirmedText, QStringLiteral("Error"), BoxIcon::Critical);
    } else {
        ShowChanged(newAddress, serialNumber);
    }
}

bool TFormAlteraEnd::ReadAddresses(int& current, int& newAddress)
{
    // The && stops at the first refused edit, so at most one box appears and the new address is
    // not checked while the current one is wrong.
    return ReadAddressEdit(EditEndAtual, QStringLiteral("current"), current) &&
           ReadAddressEdit(EditNewEnd, QStringLiteral("new"), newAddress);
}

// Identify, then the status reply that carries the serial number the address write is sent to.
// Without an answer or a clean serial number nothing may be written.
bool TFormAlteraEnd::ReadSerialNumber(int current, int32_t& serialNumber)
{
    // A failed identify returns before the status request is sent, leaving serialNumber untouched.
    if (!Identify(current).confirmed())
        return false;
    Pause(CommandDelay);
    // The :: picks the free function of this name; without it the call would reach this member and
    // recurse.
    const bool read = ::ReadSerialNumber(current, serialNumber).confirmed();
    // This pause also spaces the read from the address write the caller sends next.
    Pause(CommandDelay);
    return read;
}

void TFormAlteraEnd::ShowChanged(int newAddress, int32_t serialNumber)
{
    FormMain->ShowAddress(newAddress);
    FormConfiguracao->ShowMovedAddress(newAddress);
    FormMain->ShowSerialNumber(serialNumber);
    Beep();
    ShowMessageBox(QStringLiteral("Device address changed."), QStringLiteral("Message"), BoxIcon::Information);
    // The dialog closes only after the other forms show the new address and the box has been
    // called.
    accept();
}
