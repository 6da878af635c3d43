#pragma once
// Configuration view: one meter's address, serial number and calibration registers, and the
// live per-phase readings the polling loop writes into it. Modeless and always on top.

#include "ui/FormSupport.h"
#include "ui_Calibracao.h"

#include <cstdint>
#include <optional>

struct CalibrationBlock;

class TFormConfiguracao : public TDialogForm, public Ui::TFormConfiguracao {
    Q_OBJECT
public:
    explicit TFormConfiguracao(QWidget* parent = nullptr);

    // The view's fields, each written through one of these.
    void ShowAddress(int address);
    // The address dialog moved a meter, which may not be the one this view read: its address
    // shows, and the serial number and calibration read before go until the view reads again.
    void ShowMovedAddress(int address);
    // The serial number this view read from the meter, or that the serial-number dialog
    // confirmed; the calibration dialog writes to no other.
    void ShowSerialNumber(int32_t serialNumber);
    bool SerialNumberRead(int32_t& serialNumber) const;
    void ShowCalibration(const CalibrationBlock& calibration);
    // The view's edit of each calibration value, in the block's value order.
    QLineEdit* CalibrationEdit(int which) const;

public slots:
    void BitBtn3Click();
    void ButtonAlterarCALClick();
    void ButtonSetNSerieClick();
    void Button1Click();

private:
    void FormShow() override;
    // Hands the main window this view's copies of the measurements the polling loop shows.
    void RegisterMeasurementCopies();
    bool ReadIdentity(int address, int32_t& serialNumber);
    bool ReadCalibration(int32_t serialNumber);
    void ClearCalibration();
    void ClearSerialNumber();

    std::optional<int32_t> serialNumber_;
};

extern TFormConfiguracao* FormConfiguracao;
