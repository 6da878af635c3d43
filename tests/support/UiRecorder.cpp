/*
 * Each count and lastBox scan the whole events vector, which only box, beep and clear change, so
 * the results cover every call since the last clear.
 */
#include "tests/support/UiRecorder.h"

#include <algorithm>

int UiRecorder::beeps() const
{
    return int(std::count_if(events.begin(), events.end(), [](const UiEvent& e) { return e.kind == UiEvent::Beep; }));
}

int UiRecorder::boxes() const
{
    return int(std::count_if(events.begin(), events.end(), [](const UiEvent& e) { return e.kind == UiEvent::Box; }));
}

const UiEvent* UiRecorder::lastBox() const
{
    const auto it = std::find_if(events.rbegin(), events.rend(), [](const UiEvent& e) { return e.kind == UiEvent::Box; });
    // The pointer points into events, so a later box, beep or clear can leave it dangling.
    return it == events.rend() ? nullptr : &*it;
}

void UiRecorder::box(const QString& text, const QString& title, BoxIcon icon, CursorState cursor)
{
    events.push_back({UiEvent::Box, text, title, icon, cursor});
}

void UiRecorder::beep()
{
    // A beep has empty text and title, NoIcon and the default Arrow cursor.
    events.push_back({UiEvent::Beep, QString(), QString(), BoxIcon::NoIcon});
}

void InstallUiRecorder(UiRecorder* recorder)
{
    InstallUiSink(recorder);
}
