#pragma once
// The survey of a bus: every address from 1 to 255 once (or 255 down to 1), an address counting
// when a second identify there answers too, then that meter's status read.

#include "meter/AddressScan.h"
#include "protocol/N2Decode.h"

#include <QDateTime>

#include <optional>
#include <vector>

struct SurveyFinding {
    // How the status read at the address went. Unconfirmed: a status reply that decodes but
    // whose serial number no meter answers config frames at; two meters on one address talk at
    // once and their replies mix, which may still read as hex.
    enum Reply { Read, Garbled, Short, NoReply, Unconfirmed };

    QDateTime time;   // when the address was tried
    int address = 0;
    Reply reply = Read;
    std::optional<N2Status> status;   // Read only: a number from any other reply would be noise
};

// The finding at one address; nothing when no meter answers two identifies there.
std::optional<SurveyFinding> SurveyAddress(int address);

// The addresses of a survey in its order.
std::vector<int> SurveyOrder(ScanOrder order);
