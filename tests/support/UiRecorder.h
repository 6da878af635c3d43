#pragma once
// Records the program's boxes and beeps while installed, in order, so tests can check them and
// no box waits for a person.

#include "ui/services/UiServices.h"

#include <QString>
#include <vector>

struct UiEvent {
    enum Kind { Box, Beep } kind;
    QString text;
    QString title;
    BoxIcon icon;
    CursorState cursor = CursorState::Arrow;   // a box's: the pointer while it waited
};

struct UiRecorder : UiSink {
    std::vector<UiEvent> events;
    int beeps() const;
    int boxes() const;
    const UiEvent* lastBox() const;
    void clear() { events.clear(); }

    void box(const QString& text, const QString& title, BoxIcon icon, CursorState cursor) override;
    void beep() override;
};
void InstallUiRecorder(UiRecorder* recorder);   // nullptr uninstalls
