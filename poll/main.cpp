// qvt-n2-poll: the window's polling cycle without a window, for the meters of a line, one record
// per meter and cycle.
#include "poll/MqttPublisher.h"
#include "poll/PollOptions.h"
#include "poll/Poller.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const PollCommand command = ReadPollCommand(QCoreApplication::arguments());
    std::fputs(command.output.toLocal8Bit().constData(), stdout);
    std::fputs(command.error.toLocal8Bit().constData(), stderr);
    if (command.exitStatus)
        return *command.exitStatus;
    std::fflush(stdout);
    return RunPoller(command.options, [](const MqttSettings& settings, RecordPublisher::Report report) {
        return std::make_unique<MqttPublisher>(settings, std::move(report));
    });
}
