/*
 * Runs the address-discovery dialog. Descobrir starts ScanAddresses in the chosen order, which
 * calls BeforeAddress before each try, and then shows a found address in the main window or
 * reports failure. The scan runs on the user-interface thread, and BeforeAddress pumps events so
 * that Cancel or a close can set StopFlag to 2, ending it. scanning_ marks a scan in progress, so
 * hiding the dialog sets StopFlag only while one runs. Every way out of a scan resets the cursor.
 */
#include "ui/dialogs/Descobrirend.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHideEvent>

#include "meter/AddressScan.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/services/UiServices.h"

TFormDescobrirEnd* FormDescobrirEnd = nullptr;

namespace {

const QString NotFoundText = QStringLiteral(
    "Could not find the device address. Make sure there is only on device on the N2 network and try again. ");

}  // namespace

TFormDescobrirEnd::TFormDescobrirEnd(QWidget* parent)
    : TDialogForm(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    EnterPressesFocusedButton(this);
    // Ids 0 and 1 are increasing and decreasing. ButtonDescobrirClick treats any id but 1,
    // including -1 when nothing is checked, as increasing.
    ordem_ = new QButtonGroup(this);
    ordem_->addButton(RadioButtonIncreasing, 0);
    ordem_->addButton(RadioButtonDecreasing, 1);
    // The filter puts the default cursor back when the pointer reaches Cancel, while the scan
    // shows the hourglass everywhere else.
    ButtonCancel->installEventFilter(this);
    connect(ButtonDescobrir, &QPushButton::clicked, this, &TFormDescobrirEnd::ButtonDescobrirClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormDescobrirEnd::ButtonCancelClick);
    FormCreate();
}

int TFormDescobrirEnd::RadioGroupOrdemIndex() const
{
    return ordem_->checkedId();
}

void TFormDescobrirEnd::SetRadioGroupOrdemIndex(int index)
{
    if (QAbstractButton* button = ordem_->button(index))
        button->setChecked(true);
}

void TFormDescobrirEnd::FormCreate()
{
    CentreOnScreen(this);
}

void TFormDescobrirEnd::FormShow()
{
    EditEnd->clear();
    RadioGroupOrdem->setEnabled(true);
    ButtonDescobrir->setEnabled(true);
    ButtonDescobrir->setFocus();
    // Every show starts with increasing order selected.
    SetRadioGroupOrdemIndex(0);
}

// Every way the dialog can go away (its "&Close", done(), reject(), a window close) ends up
// here; a scan must never go on behind a closed dialog.
void TFormDescobrirEnd::hideEvent(QHideEvent* event)
{
    TDialogForm::hideEvent(event);
    // Hides the window system reports on its own, such as minimizing, leave a running scan alone.
    if (event->spontaneous())
        return;
    if (scanning_)
        StopFlag = 2;
    FormClose();
}

void TFormDescobrirEnd::FormClose()
{
    SetDefaultCursor();
}

bool TFormDescobrirEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ButtonCancel && (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter))
        ButtonCancelMouseMove();
    return TDialogForm::eventFilter(watched, event);
}

void TFormDescobrirEnd::ButtonCancelMouseMove()
{
    SetDefaultCursor();
}

void TFormDescobrirEnd::ButtonCancelClick()
{
    StopFlag = 2;
    reject();
}

void TFormDescobrirEnd::ButtonDescobrirClick()
{
    EditEnd->clear();
    ButtonDescobrir->setEnabled(false);
    RadioGroupOrdem->setEnabled(false);
    const ScanOrder order = RadioGroupOrdemIndex() == 1 ? ScanOrder::Decreasing : ScanOrder::Increasing;
    // Cleared first, so a 2 left by an earlier Cancel can't stop this scan before its first
    // address.
    StopFlag = 0;
    scanning_ = true;
    const ScanResult result = ScanAddresses(order, [this](int address) { return BeforeAddress(address); });
    if (result.kind == ScanResult::Stopped) {
        // The dialog is closing; the next show enables the controls again.
        scanning_ = false;
        SetDefaultCursor();
        return;
    }
    if (result.kind == ScanResult::Found) {
        FormMain->ShowAddress(result.address);
    } else {
        Beep();
        ShowMessageBox(NotFoundText, QStringLiteral("Error"), BoxIcon::Critical);
    }
    EndScan();
}

// Between two addresses "&Close" can run; the address about to be tried is shown.
bool TFormDescobrirEnd::BeforeAddress(int address)
{
    SetHourglassCursor();
    // This is the only point where clicks are handled during a scan; a false return ends the scan
    // as Stopped.
    QCoreApplication::processEvents();
    if (StopFlag == 2)
        return false;
    EditEnd->setText(QString::number(address));
    return true;
}

void TFormDescobrirEnd::EndScan()
{
    scanning_ = false;
    ButtonDescobrir->setEnabled(true);
    RadioGroupOrdem->setEnabled(true);
    SetDefaultCursor();
}
