/*
 * Probes one bus address in three steps: a double identify, a status read, and a config read
 * addressed by the status's serial number. It keeps the status only when all three succeed.
 * SurveyOrder lists the addresses to probe.
 */
#include "poll/Survey.h"

#include "codecs/NumberText.h"
#include "meter/MeterSteps.h"

#include <algorithm>

namespace {

SurveyFinding::Reply ReplyOf(const StepOutcome& outcome)
{
    switch (outcome.kind) {
    case StepOutcome::GarbledReply: return SurveyFinding::Garbled;
    case StepOutcome::ShortReply: return SurveyFinding::Short;
    // Any other outcome kind counts as no reply.
    default: return SurveyFinding::NoReply;
    }
}

}  // namespace

std::optional<SurveyFinding> SurveyAddress(int address)
{
    SurveyFinding finding;
    finding.time = QDateTime::currentDateTime();
    finding.address = address;
    // The time is taken before the identifies, so it records when the address was first tried.
    if (!AnswersTwice(address))
        return std::nullopt;
    N2Status status{};
    const StepOutcome read = ReadStatus(address, status);
    if (!read.confirmed()) {
        finding.reply = ReplyOf(read);
        return finding;
    }
    // Only the meter with that serial number answers a config read: a mixed reply names none.
    uint16_t starts = 0;
    if (!ReadStarts(status.serialNumber, starts).confirmed()) {
        finding.reply = SurveyFinding::Unconfirmed;
        return finding;
    }
    // Only here does the finding keep its status; reply stays at its default, Read.
    finding.status = status;
    return finding;
}

std::vector<int> SurveyOrder(ScanOrder order)
{
    std::vector<int> addresses;
    for (int address = FirstAddress; address <= LastAddress; ++address)
        addresses.push_back(address);
    if (order == ScanOrder::Decreasing)
        std::reverse(addresses.begin(), addresses.end());
    return addresses;
}
