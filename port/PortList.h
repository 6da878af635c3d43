#pragma once
// The port listing of the command line: every serial port the system sees, with the name to
// use for it, what it is, the COM names that reach it and whether this user may open it.

#include <QString>

QString PortListText();

// Whether this user may open the device now, found without opening it: "yes", or "no: " with
// the reason and the advice panel 0 would give, e.g. "no: in use. Process 4321 (minicom) holds
// its lock file /var/lock/LCK..ttyUSB0; close that program or choose another port."
QString MayOpenText(const QString& devicePath);
