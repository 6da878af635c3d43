/*
 * Runs the configuration view for one meter. Each time the view is shown, it parses the main
 * window's address, identifies the meter, reads its status to get the serial number, and then
 * reads its calibration block into the view's edits. The serial number is both shown and kept in
 * serialNumber_, and SerialNumberRead hands it to the calibration dialog. For that reason, every
 * refused address or failed read clears it along with the calibration edits. At construction the
 * view gives its measurement edits to the main window, which then writes polled readings into
 * them. Its buttons open the calibration, serial-number and address dialogs modally.
 */
#include "ui/dialogs/Calibracao.h"

#include "codecs/Geral.h"
#include "codecs/NumberText.h"
#include "meter/ConfigBlocks.h"
#include "meter/MeterSteps.h"
#include "meter/PollingPoints.h"
#include "ui/dialogs/Alteraend.h"
#include "ui/dialogs/Alteranserie.h"
#include "ui/dialogs/Registroscalibracao.h"
#include "ui/main/N2testeqvtmain.h"
#include "ui/services/ConversionError.h"
#include "ui/services/UiServices.h"

// Starts null, and other dialogs dereference it unchecked, so it must point at the constructed
// view before they run.
TFormConfiguracao* FormConfiguracao = nullptr;

TFormConfiguracao::TFormConfiguracao(QWidget* parent)
    : TDialogForm(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Locks the window to the size the setupUi layout produced.
    setFixedSize(size());
    setEscapeCloses(true);
    EnterPressesFocusedButton(this);
    // Values longer than their edit show their leading digits, not their tail.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, edit, [edit] { edit->setCursorPosition(0); });
    connect(BitBtn3, &QPushButton::clicked, this, &TFormConfiguracao::BitBtn3Click);
    connect(ButtonAlterarCAL, &QPushButton::clicked, this, &TFormConfiguracao::ButtonAlterarCALClick);
    connect(ButtonSetNSerie, &QPushButton::clicked, this, &TFormConfiguracao::ButtonSetNSerieClick);
    connect(Button1, &QPushButton::clicked, this, &TFormConfiguracao::Button1Click);
    // Runs once per construction, and the main window only appends to its copy list, so a second
    // view would add a second set of copies.
    RegisterMeasurementCopies();
    CentreOnScreen(this);
}

void TFormConfiguracao::FormShow()
{
    const QString text = FormMain->EditEnd->text();
    // ParseAddress gives a kind and a value; only the Integer kind has a usable value.
    const TypedAddress typed = ParseAddress(text);
    // A serial number kept from an earlier read would send calibration to that meter.
    if (typed.kind != TypedAddress::Integer) {
        ClearSerialNumber();
        ShowIntegerConversionError(text);
        return;
    }
    const int address = typed.value;
    if (!typed.InRange()) {
        ClearSerialNumber();
        Beep();
        ShowMessageBox("Device address must be between 1 and 255", "Error", BoxIcon::Critical);
        return;
    }
    // The address is shown before any read, so a failed read still shows which address was tried.
    ShowAddress(address);
    int32_t serialNumber = 0;
    // A failed identity read clears the calibration too, since the edits would otherwise hold the
    // previous meter's values next to an empty serial number.
    if (!ReadIdentity(address, serialNumber)) {
        ClearSerialNumber();
        ClearCalibration();
        return;
    }
    // Calibration shown beside another meter's serial number would be written to the wrong meter.
    if (!ReadCalibration(serialNumber))
        ClearCalibration();
}

// An unconfirmed identify only beeps and reports its code. The status read still runs, and only
// that read's failure makes this return false. On success, the serial number is stored and shown
// here, and the main window also gets it and the meter's error code.
bool TFormConfiguracao::ReadIdentity(int address, int32_t& serialNumber)
{
    const StepOutcome identified = Identify(address);
    if (!identified.confirmed()) {
        Beep();
        ShowCommError(identified.code);
    }
    N2Status status{};
    if (!ReadStatus(address, status).confirmed())
        return false;
    serialNumber = status.serialNumber;
    ShowSerialNumber(serialNumber);
    FormMain->ShowSerialNumber(serialNumber);
    FormMain->ShowMeterStatus(status.errorCode);
    return true;
}

bool TFormConfiguracao::ReadCalibration(int32_t serialNumber)
{
    CalibrationBlock calibration;
    // The :: prefix calls the free ReadCalibration, not this member. When the meter doesn't
    // confirm, the edits are left untouched and the caller clears them.
    if (!::ReadCalibration(serialNumber, calibration).confirmed())
        return false;
    ShowCalibration(calibration);
    return true;
}

void TFormConfiguracao::ShowAddress(int address)
{
    EditEnd->setText(QString::number(address));
}

void TFormConfiguracao::ShowMovedAddress(int address)
{
    ShowAddress(address);
    ClearSerialNumber();
    ClearCalibration();
}

void TFormConfiguracao::RegisterMeasurementCopies()
{
    struct Copy {
        Quantity quantity;
        Phase phase;
        QLineEdit* edit;
    };
    // Ten pairs: total power and the three per-phase voltages, currents and power factors.
    // ShowMeasurement refreshes each edit whenever its quantity and phase are polled.
    const Copy copies[] = {
        {Quantity::P, Phase::Total, EditP},  {Quantity::U, Phase::L1, EditU1},  {Quantity::U, Phase::L2, EditU2},
        {Quantity::U, Phase::L3, EditU3},    {Quantity::I, Phase::L1, EditI1},  {Quantity::I, Phase::L2, EditI2},
        {Quantity::I, Phase::L3, EditI3},    {Quantity::FP, Phase::L1, EditFP1}, {Quantity::FP, Phase::L2, EditFP2},
        {Quantity::FP, Phase::L3, EditFP3},
    };
    for (const Copy& copy : copies)
        FormMain->CopyMeasurementTo(copy.quantity, copy.phase, copy.edit);
}

void TFormConfiguracao::ShowCalibration(const CalibrationBlock& calibration)
{
    for (int which = 0; which < CalibrationBlock::ValueCount; ++which)
        CalibrationEdit(which)->setText(FormatGeneral(calibration.values[which]));
}

// which must be from 0 to ValueCount - 1. The order is 0 KU, 1 KI, 2 to 4 U1 to U3, and 5 to 7 I1
// to I3, and ShowCalibration and the calibration dialog rely on it.
QLineEdit* TFormConfiguracao::CalibrationEdit(int which) const
{
    QLineEdit* const edits[CalibrationBlock::ValueCount] = {EditKU,         EditKI,         EditCalAtualU1,
                                                            EditCalAtualU2, EditCalAtualU3, EditCalAtualI1,
                                                            EditCalAtualI2, EditCalAtualI3};
    return edits[which];
}

void TFormConfiguracao::ClearCalibration()
{
    for (int which = 0; which < CalibrationBlock::ValueCount; ++which)
        CalibrationEdit(which)->clear();
}

void TFormConfiguracao::ShowSerialNumber(int32_t serialNumber)
{
    // The optional is set together with the edit, so SerialNumberRead and the text shown always
    // agree.
    serialNumber_ = serialNumber;
    EditNSerie->setText(QString::number(serialNumber));
}

bool TFormConfiguracao::SerialNumberRead(int32_t& serialNumber) const
{
    // An empty optional means nothing has been read since the last clear; serialNumber is then
    // left as the caller passed it.
    if (!serialNumber_)
        return false;
    serialNumber = *serialNumber_;
    return true;
}

void TFormConfiguracao::ClearSerialNumber()
{
    serialNumber_.reset();
    EditNSerie->clear();
}

void TFormConfiguracao::BitBtn3Click()
{
    // Hides rather than deletes, so the edits registered with the main window stay alive.
    hide();
}

void TFormConfiguracao::ButtonAlterarCALClick()
{
    FormRegistrosCalibracao->exec();
}

void TFormConfiguracao::ButtonSetNSerieClick()
{
    FormAlteraNSerie->exec();
}

void TFormConfiguracao::Button1Click()
{
    FormAlteraEnd->exec();
}
