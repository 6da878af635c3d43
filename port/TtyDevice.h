#pragma once
// What the serial line asks the system about a device, never by opening it: the real path
// behind a link, whether this user may open it and whether another program holds it (a lock
// file, a lock on the device); the lock file the line writes for itself; and what an open
// descriptor tells: a vanished device, the driver's error counters.

#include "port/SerialLine.h"

#include <QString>
#include <array>
#include <optional>

// The device's real path with every symbolic link resolved; empty when it does not exist.
QString RealDevicePath(const QString& path);

// Whether this user may open the device now: not found, no permission (naming the group that
// may use it), in use (a live process's lock file, or another process's flock on the device,
// naming that process), a lock file an ended program left that this user cannot remove, or
// None. The open asks it first; the port listing and the port dialog ask it alone.
OpenResult MayOpen(const QString& path);

// The failure of the open or of its first question to the tty, from its errno.
OpenResult OpenFailed(int error, const QString& realPath);
// A failure the person can only be told about, in the system's words for errno error.
OpenResult SystemError(int error);

// The process holding a flock on the device, once the line's own flock was refused.
OpenResult HeldByFlock(const QString& realPath);

// Writes this process's lock file for the device in the standard folder, in the standard
// format (the process number as ten characters and a line end), replacing one whose process
// has ended; the file written, or empty where the folder does not allow it or a live process's
// file is there.
QString WriteOwnLockFile(const QString& realPath);
// Removes the file only while it still names this process.
void RemoveOwnLockFile(const QString& lockFile);

// The device behind fd has gone away: a hang-up, EIO or ENODEV.
bool DeviceGone(int fd);

// Frame, parity, overrun and break counts of the driver; nothing where it keeps none (a pty).
using LineErrorCounts = std::array<int, 4>;
std::optional<LineErrorCounts> ReadLineErrorCounts(int fd);
