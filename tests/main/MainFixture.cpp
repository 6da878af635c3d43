/*
 * Drives the real main window against a FakeLine whose every frame is answered by a simulated
 * meter core, and labels sent frames so tests can compare request sequences. SetUp installs the UI
 * recorder, swaps in the fake line, routes each frame to Answer and shows the built forms;
 * TearDown undoes these in reverse and clears StopFlag. Answer counts cycles, advances a fake
 * clock, takes the meter's first reply and lets spoil alter it. Read resets the log and cycle
 * count before pressing Read.
 */
#include "tests/main/MainFixture.h"

#include "protocol/Wn2.h"
#include "ui/main/Startup.h"

#include <QApplication>

std::string FrameKind(const Bytes& frame)
{
    const std::string text(frame.begin(), frame.end());
    if (text.size() >= 5 && text[0] == '>') {
        // For example, ">01F..." has 'F' at index 3 and is an identify frame.
        if (text[3] == 'F')
            return "I";
        if (text.compare(3, 2, "09") == 0)
            return "S";
        // A point read is twelve characters with "11" at index 3 and "03" at index 7; its object
        // is the two hex digits at index 5, so "1A" gives P26.
        if (text.compare(3, 2, "11") == 0 && text.size() == 12 && text.compare(7, 2, "03") == 0)
            return "P" + std::to_string(std::stoi(text.substr(5, 2), nullptr, 16));
    }
    // Binary frames are told apart by byte values rather than by text.
    if (frame.size() == 11 && frame[0] == '!' && frame[5] == 'R' && frame[6] == '2' && frame[7] == 2 && frame[8] == 0
        && frame[9] == 12)
        return "B";
    if (frame.size() == 8 && frame[0] == '!' && frame[5] == 'R' && frame[6] == '3')
        return "N";
    return "?";
}

std::vector<std::string> CycleKinds()
{
    // 3 + 6 + 19 + 8 + 1 gives the 37 kinds.
    std::vector<std::string> kinds{"I", "S", "B"};
    for (int object : {0, 1, 5, 4, 2, 3})
        kinds.push_back("P" + std::to_string(object));
    for (int object = 6; object <= 24; ++object)
        kinds.push_back("P" + std::to_string(object));
    for (int object : {25, 27, 26, 28, 29, 30, 31, 32})
        kinds.push_back("P" + std::to_string(object));
    kinds.push_back("N");
    return kinds;
}

void MainFixture::SetUp()
{
    InstallUiRecorder(&ui);
    previousLine_ = N2UseLine(&line);
    line.setResponder([this](const Bytes& frame) { return Answer(frame); });
    CreateAllForms();
    FormMain->show();
    QCoreApplication::processEvents();   // lays the window out as a first paint would
}

void MainFixture::TearDown()
{
    DestroyAllForms();
    N2ClosePort();
    N2UseLine(previousLine_);
    InstallUiRecorder(nullptr);
    StopFlag = 0;
}

FakeLine::Reply MainFixture::Answer(const Bytes& frame)
{
    // Only identify frames start a cycle; StopFlag is set as cycle stopAfter_ starts, and that
    // cycle still runs to its end.
    if (FrameKind(frame) == "I" && ++cyclesStarted_ == stopAfter_)
        StopFlag = 1;
    if (onFrame)
        onFrame(frame);
    // The clock moves 20 ms per frame, so the meter sees time pass between requests.
    clockMs_ += 20;
    const auto replies = meter.feed(frame.data(), frame.size(), clockMs_);
    Bytes reply = replies.empty() ? Bytes{} : replies.front();
    if (spoil)
        spoil(frame, reply);
    // No reply becomes an answer with no chunks, so the line stays silent.
    if (reply.empty())
        return {};
    return {FakeLine::Chunk{0, reply}};
}

void MainFixture::Read(const QString& address)
{
    line.clearLog();
    // Reset so StopAfterCycles counts only the cycles of this run.
    cyclesStarted_ = 0;
    FormMain->EditEnd->setText(address);
    FormMain->ButtonRead->click();
}

std::vector<std::string> MainFixture::Kinds() const
{
    std::vector<std::string> kinds;
    for (const Bytes& frame : line.frames())
        kinds.push_back(FrameKind(frame));
    return kinds;
}

QLineEdit* MainFixture::Edit(const char* name) const
{
    return FormMain->findChild<QLineEdit*>(name);
}

QString MainFixture::Text(const char* name) const
{
    return Edit(name)->text();
}
