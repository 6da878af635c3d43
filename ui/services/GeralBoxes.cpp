// The Geral unit's communication-error box: the rest of the unit needs no widget.
#include "codecs/Geral.h"
#include "ui/services/UiServices.h"

int ShowCommError(int code)
{
    const QString text = code == -2 ? QStringLiteral("Code %1: MESSAGE ERROR").arg(code)
                                    : QStringLiteral("Code %1: \"Communication Error\"").arg(code);
    Beep();
    return ShowMessageBox(text, QStringLiteral("Error"), BoxIcon::Critical);
}
