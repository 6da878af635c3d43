/*
 * Sends boxes and beeps either to the installed UiSink or to the screen, and keeps the override
 * cursor at most one deep. ShowMessageBox saves the cursor state, shows the arrow for the box's
 * wait and restores the saved state afterwards. With a sink, the sink sees the arrow and the call
 * returns Ok at once.
 */
#include "ui/services/UiServices.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>

namespace {

UiSink* InstalledSink = nullptr;

QMessageBox::Icon ToQtIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Critical: return QMessageBox::Critical;
    case BoxIcon::NoIcon: break;
    }
    // NoIcon and any value outside the enum both end up with no icon.
    return QMessageBox::NoIcon;
}

int ExecBox(const QString& text, const QString& title, BoxIcon icon)
{
    // The active window as parent centres the box over it; with no active window the box has no
    // parent.
    QMessageBox box(ToQtIcon(icon), title, text, QMessageBox::Ok, QApplication::activeWindow());
    // Boxes quote what the user typed; markup in it must show as typed.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

}  // namespace

void InstallUiSink(UiSink* sink)
{
    InstalledSink = sink;
}

int ShowMessageBox(const QString& text, const QString& title, BoxIcon icon)
{
    const QString shownTitle = title.isEmpty() ? QStringLiteral("QVT_N2") : title;
    // A box shown during a wait waits for the person, who must not see the hourglass over it.
    const CursorState before = CurrentCursor();
    SetDefaultCursor();
    // The value a sink's box returns, as if the one OK button had been pressed.
    int result = QMessageBox::Ok;
    if (InstalledSink)
        InstalledSink->box(text, shownTitle, icon, CurrentCursor());
    else
        result = ExecBox(text, shownTitle, icon);
    RestoreCursor(before);
    return result;
}

void Beep()
{
    if (InstalledSink) {
        InstalledSink->beep();
        return;
    }
    QApplication::beep();
}

CursorState CurrentCursor()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    // Any override shape other than the arrow counts as the hourglass.
    return !cursor || cursor->shape() == Qt::ArrowCursor ? CursorState::Arrow : CursorState::Hourglass;
}

void SetHourglassCursor()
{
    // Changing the existing override instead of pushing a new one keeps the stack one deep.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void SetDefaultCursor()
{
    // Pops every override, so the arrow returns however many were pushed.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void RestoreCursor(CursorState remembered)
{
    if (remembered == CursorState::Hourglass)
        SetHourglassCursor();
    else
        SetDefaultCursor();
}
