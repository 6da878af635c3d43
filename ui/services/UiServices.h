#pragma once
// Every message box, beep and cursor change of the program goes through here, so tests can
// record them (through a UiSink) and boxes never block a test.

#include <QString>

enum class BoxIcon { NoIcon, Information, Warning, Critical };

// The screen cursor. At most one override cursor is ever set.
enum class CursorState { Arrow, Hourglass };

// Where boxes and beeps go instead of the screen while one is installed (tests record them
// there); a box then returns at once. cursor: the pointer while the box waited.
class UiSink {
public:
    virtual ~UiSink() = default;
    virtual void box(const QString& text, const QString& title, BoxIcon icon, CursorState cursor) = 0;
    virtual void beep() = 0;
};
void InstallUiSink(UiSink* sink);   // nullptr: boxes and beeps reach the screen again

// A real modal QMessageBox with one OK button; the text shows as plain text. A box with an
// empty title (the plain NoIcon boxes) is titled "QVT_N2"; a sink gets that title too.
// The pointer is the arrow while the box waits; the cursor from before returns after it.
int ShowMessageBox(const QString& text, const QString& title, BoxIcon icon);
void Beep();

CursorState CurrentCursor();
void SetHourglassCursor();
void SetDefaultCursor();
void RestoreCursor(CursorState remembered);
