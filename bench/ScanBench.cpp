/*
 * Times the discovery dialog's scan, in its first order, over a line whose meter never answers. It
 * counts the requests and request characters the meter saw, and checks that the last message box
 * begins with the not-found text. The meter is silent only during the scan and answers again
 * afterwards, so later runs on the same meter get replies.
 */
#include "bench/Bench.h"

#include "tests/support/UiRecorder.h"
#include "ui/dialogs/Descobrirend.h"

namespace bench {

ScanResult RunScan(sim::PtyMeter& meter)
{
    meter.withCore([](sim::MeterCore& core) { core.settings().faults.silent = true; });
    meter.clearExchanges();
    UiRecorder recorder;
    InstallUiRecorder(&recorder);
    FormDescobrirEnd->show();
    FormDescobrirEnd->SetRadioGroupOrdemIndex(0);
    const Clocks start = Now();
    FormDescobrirEnd->ButtonDescobrirClick();
    const Clocks end = Now();
    FormDescobrirEnd->hide();
    InstallUiRecorder(nullptr);
    meter.withCore([](sim::MeterCore& core) { core.settings().faults.silent = false; });

    ScanResult result;
    result.wallMs = end.wallMs - start.wallMs;
    // The CPU share is CPU time over wall time across the single ButtonDescobrirClick call.
    result.cpuShare = (end.cpuMs - start.cpuMs) / result.wallMs;
    for (const sim::Exchange& e : meter.exchanges()) {
        ++result.requests;
        result.requestCharacters += static_cast<int>(e.request.size());
    }
    const UiEvent* box = recorder.lastBox();
    result.notFoundBox = box && box->text.startsWith(QStringLiteral("Could not find the device address."));
    return result;
}

}  // namespace bench
