#pragma once
// A whole record as a cycle would give it, made up for the MQTT tests. Its start counter holds a
// sequence number, so that a subscriber can tell the records apart and check their order.

#include "poll/CycleRecord.h"

inline CycleRecord SyntheticRecord(int address, std::optional<int32_t> serialNumber, int sequence)
{
    CycleRecord record;
    record.time = QDateTime::currentDateTime();
    record.address = address;
    if (serialNumber)
        record.status = N2Status{*serialNumber, 7};
    record.parameters = ParameterBlock{};
    record.parameters->tp = 5;
    record.parameters->tc = 1;
    record.parameters->ke = 1000;
    for (size_t i = 0; i < record.points.size(); ++i)
        record.points[i] = 220.1f + 0.25f * float(i) + float(sequence % 10);
    record.starts = uint16_t(sequence);
    return record;
}
