#include "port/DeviceWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A device node or link that comes, goes or changes its permissions (udev sets the group
// just after the kernel makes the node).
constexpr uint32_t DeviceEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QString NearestExisting(QString folder)
{
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

}  // namespace

DeviceWatch::~DeviceWatch()
{
    stop();
}

void DeviceWatch::start(const QStringList& folders)
{
    stop();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    folders_ = folders;
    arm();
}

void DeviceWatch::stop()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    folders_.clear();
}

int DeviceWatch::descriptor() const
{
    return fd_;
}

bool DeviceWatch::takeEvents()
{
    if (fd_ < 0)
        return false;
    alignas(inotify_event) char events[4096];
    bool any = false;
    while (::read(fd_, events, sizeof events) > 0)
        any = true;
    // A folder that has just appeared is watched itself from now on.
    if (any)
        arm();
    return any;
}

void DeviceWatch::arm()
{
    // Adding a folder watched already changes nothing.
    for (const QString& folder : folders_)
        (void)::inotify_add_watch(fd_, QFile::encodeName(NearestExisting(folder)).constData(), DeviceEvents);
}
