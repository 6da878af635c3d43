#pragma once
// The serial port on systems other than Linux, over QSerialPort (exclusive where the system
// allows it). Linux has its own line, TtyLine.

#include "port/SerialLine.h"

#include <QSerialPort>

class QtSerialLine : public SerialLine {
public:
    OpenResult open(const QString& devicePath, int baudRate, uint8_t byteSize, uint8_t stopBits, uint8_t parity) override;
    bool close() override;
    bool isOpen() const override;
    void setRts(bool raised) override;
    void purgeOutput() override;
    void purgeInput() override;
    bool write(const uint8_t* bytes, int length, int timeoutMs) override;
    int read(uint8_t* buffer, int maxLength, int intervalMs, int totalMs) override;
    LineFault fault() override;
    void clearError() override;

private:
    QSerialPort port_;
    bool sendTimedOut_ = false;
};
