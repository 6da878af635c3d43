/*
 * Writes a new serial number to the meter. Enter in the edit moves the focus on. Button1 refuses
 * an empty edit, then converts the text to an integer under the hourglass cursor. Next it writes
 * the number and relies on the confirmation read back. On success the main and configuration forms
 * show the number, the dialog is accepted and a beep and box follow. On failure the jumper warning
 * appears and the focus goes back to the edit.
 */
#include "ui/dialogs/Alteranserie.h"

#include "codecs/NumberText.h"
#include "meter/MeterSteps.h"
#include "ui/dialogs/Calibracao.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/services/ConversionError.h"
#include "ui/services/UiServices.h"

TFormAlteraNSerie* FormAlteraNSerie = nullptr;

// The box names the missing jumper first and a communication error as the other cause. Both give
// the same unconfirmed result.
void ShowJumperConfigWarning()
{
    Beep();
    ShowMessageBox("The device doesn't have a Jumper CONFIG, try again. If the device has a Jumper then you "
                   "should verify if there is a communication error.",
                   "Warning", BoxIcon::Warning);
}

TFormAlteraNSerie::TFormAlteraNSerie(QWidget* parent)
    : TDialogForm(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    EnterPressesFocusedButton(this);
    EditNewNSerie->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, &TFormAlteraNSerie::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormAlteraNSerie::Button2Click);
    FormCreate();
}

void TFormAlteraNSerie::FormCreate()
{
    CentreOnScreen(this);
}

void TFormAlteraNSerie::FormShow()
{
    EditNewNSerie->setFocus();
}

bool TFormAlteraNSerie::eventFilter(QObject* watched, QEvent* event)
{
    // Only a swallowed Enter stops here; every other event still reaches the base filter.
    if (watched == EditNewNSerie && EditNewNSerieKeyPress(event))
        return true;
    return TDialogForm::eventFilter(watched, event);
}

bool TFormAlteraNSerie::EditNewNSerieKeyPress(QEvent* event)
{
    return EnterMovesFocus(this, event);
}

void TFormAlteraNSerie::Button1Click()
{
    const QString text = EditNewNSerie->text();
    if (text.isEmpty()) {
        RefuseInput(EditNewNSerie, "Inform the new serial number.", "Message", BoxIcon::Warning);
        return;
    }
    // The hourglass is set before the conversion, so a conversion failure must restore it too
    // before its box.
    const CursorState remembered = CurrentCursor();
    SetHourglassCursor();
    int serialNumber = 0;
    if (!TextToInt(text, serialNumber)) {
        RestoreCursor(remembered);
        ShowIntegerConversionError(text);
        return;
    }
    // Only the number read back proves the meter took it: without the jumper it ignores the write.
    const bool confirmed = WriteSerialNumber(serialNumber).confirmed();
    RestoreCursor(remembered);
    if (!confirmed) {
        ShowJumperConfigWarning();
        // The typed text stays, so the technician can fit the jumper and press again.
        EditNewNSerie->setFocus();
        return;
    }
    FormMain->ShowSerialNumber(serialNumber);
    FormConfiguracao->ShowSerialNumber(serialNumber);
    // Unlike the address dialog, this one is accepted before its beep and box.
    accept();
    Beep();
    ShowMessageBox("New serial number changed.", "Message", BoxIcon::Information);
}

void TFormAlteraNSerie::Button2Click()
{
    reject();
}
