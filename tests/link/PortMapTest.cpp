// Which device each COM name means, and the port listing, on a folder of stand-in devices:
// test machines have no serial ports.
#include "port/PortList.h"
#include "port/PortMap.h"
#include "protocol/Wn2.h"
#include "tests/support/FakeLine.h"
#include "tests/support/StandInPorts.h"

#include <QFile>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A COM name and the device path N2DevicePath is expected to turn it into; the name stays a C
// string so a failed check can print it.
struct NameCase {
    const char* name;
    QString device;
};

class PortMapTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return ports_.path(name); }
    QString Device(const QString& name) { return ports_.device(name); }
    QString Adapter(const QString& stableName, const QString& device) { return ports_.adapter(stableName, device); }
    // Compared as std::string so that a mismatch prints both paths; each check is tagged with its
    // COM name.
    void ExpectDevices(const std::vector<NameCase>& cases)
    {
        for (const NameCase& c : cases)
            EXPECT_EQ(N2DevicePath(QString::fromLatin1(c.name)).toStdString(), c.device.toStdString()) << c.name;
    }

    // The listing test fills ports_.ports directly, and PortListText then lists exactly those
    // entries.
    StandInPorts ports_;
};

// Without adapters COMn is the built-in port n-1: COM1 is ttyS0 and COM12 is ttyS11. Only "COM"
// followed by a number from 1 with no leading zero is mapped. Lower case, a trailing space, a
// sign, zero, a bare "COM" and the empty name all come back unchanged.
TEST_F(PortMapTest, WithoutAdaptersComNamesAreTheBuiltInPorts)
{
    ExpectDevices({{"COM1", Path("ttyS0")}, {"COM4", Path("ttyS3")}, {"COM12", Path("ttyS11")}});
    // Anything else is a device path already, or no port at all.
    for (const char* name : {"/dev/pts/9", "", "COM", "COM0", "COM01", "com1", "COM1 ", "COM+1", "COMx"})
        EXPECT_EQ(N2DevicePath(QString::fromLatin1(name)), QString::fromLatin1(name)) << name;
}

// Adapters are numbered by their stable names, not their kernel names. The FTDI link sorts before
// the Prolific one and gets COM1 even though its device is ttyUSB1. Built-in ports follow, so
// ttyS0 becomes COM3.
TEST_F(PortMapTest, AdaptersComeFirstInTheOrderOfTheirStableNames)
{
    const QString prolific = Adapter("usb-Prolific_PL2303-if00-port0", Device("ttyUSB0"));
    const QString ftdi = Adapter("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", Device("ttyUSB1"));
    ExpectDevices({{"COM1", ftdi}, {"COM2", prolific}, {"COM3", Path("ttyS0")}, {"COM4", Path("ttyS1")}});
}

// Automatically, COM1 is the FTDI adapter and COM2 is ttyS0. The command line and the variable
// replace COM1's device without shifting any other number.
TEST_F(PortMapTest, CommandLineBeatsVariableBeatsAutomaticMapping)
{
    const QString ftdi = Adapter("usb-FTDI-if00-port0", Device("ttyUSB0"));
    // The final 1 lets setenv overwrite a value left by an earlier test.
    setenv("QVT_N2_COM1", "/dev/from-variable", 1);
    setenv("QVT_N2_COM3", "/dev/other", 1);
    N2SetPortDevice("COM1", "/dev/from-command-line");
    // Overrides take no place from the others: COM2 is still the first built-in port.
    ExpectDevices({{"COM1", "/dev/from-command-line"}, {"COM2", Path("ttyS0")}, {"COM3", "/dev/other"}});

    // An empty device clears the command-line override and uncovers the variable beneath it.
    N2SetPortDevice("COM1", QString());
    ExpectDevices({{"COM1", "/dev/from-variable"}});
    // Nothing is cached: with the variable gone, the next lookup falls back to the automatic
    // mapping.
    unsetenv("QVT_N2_COM1");
    ExpectDevices({{"COM1", ftdi}});
}

TEST_F(PortMapTest, EveryOpenByNameWorksTheMappingOutAnew)
{
    FakeLine line;
    // N2UseLine returns the line it replaces, which is put back at the end so later tests get
    // their own line.
    SerialLine* previous = N2UseLine(&line);
    // No adapter exists yet, so COM1 is the first built-in port.
    N2OpenPort("COM1", 9600);
    EXPECT_EQ(line.devicePath(), Path("ttyS0"));

    // The adapter is plugged in while the program runs; the port dialog's "&OK" opens COM1 again.
    const QString adapter = Adapter("usb-FTDI-if00-port0", Device("ttyUSB0"));
    N2ClosePort();
    // The second open uses the five-argument form and still resolves COM1 afresh. The adapter now
    // takes COM1 and pushes ttyS0 to COM2.
    N2OpenPort("COM1", 9600, 8, 0, 0);
    EXPECT_EQ(line.devicePath(), adapter);
    // Restores the previous line.
    N2UseLine(previous);
}

// Automatically, A's ttyUSB0 is COM1, B's ttyUSB1 is COM2, ttyS0 is COM3 and ttyS1 is COM4. A
// device's names are those that resolve to it now.
TEST_F(PortMapTest, ComNamesOfADeviceAreTheOnesThatReachItNow)
{
    const QString usb0 = Device("ttyUSB0");
    Adapter("usb-A-if00-port0", usb0);
    Adapter("usb-B-if00-port0", Device("ttyUSB1"));
    const QString builtin1 = Device("ttyS1");
    // Path and Device give the same path for ttyUSB1, so the lookup goes by path.
    EXPECT_EQ(N2ComNamesOf(Path("ttyUSB1")), QStringList{"COM2"});
    EXPECT_EQ(N2ComNamesOf(builtin1), QStringList{"COM4"});

    // A variable that names the adapter adds a name; its COM number no longer reaches ttyS1.
    setenv("QVT_N2_COM4", qPrintable(usb0), 1);
    // ttyUSB0 is reached by COM1 automatically and by COM4 through the variable, listed in number
    // order. ttyS1 gets no other number in exchange.
    EXPECT_EQ(N2ComNamesOf(usb0), (QStringList{"COM1", "COM4"}));
    EXPECT_EQ(N2ComNamesOf(builtin1), QStringList());
}

TEST_F(PortMapTest, ListingShowsEveryPortTheSystemSees)
{
    const QString usb0 = Device("ttyUSB0");
    const QString ftdi = Adapter("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", usb0);
    const QString builtin = Device("ttyS0");
    const QString board = Device("ttyAMA0");
    // Only the USB entry carries a description, maker, IDs and serial. The other entries leave
    // them empty or zero, and the listing prints "-" for them.
    ports_.ports = {{board, QString(), QString(), false, 0, 0, QString()},
              {builtin, QString(), QString(), false, 0, 0, QString()},
              {usb0, "FT232R USB UART", "FTDI", true, 0x0403, 0x6001, "A1B2C3"}};
    // The stand-ins belong to whoever runs the test, who may open them.
    const QString expected = ftdi + "\n"
                             "  kernel name  " + usb0 + "\n"
                             "  description  FT232R USB UART\n"
                             "  maker        FTDI\n"
                             "  VID:PID      0403:6001\n"
                             "  COM name     COM1\n"
                             "  may open     yes\n"
                             "\n" + builtin + "\n"
                             "  kernel name  " + builtin + "\n"
                             "  description  -\n"
                             "  maker        -\n"
                             "  VID:PID      -\n"
                             "  COM name     COM2\n"
                             "  may open     yes\n"
                             "\n" + board + "\n"
                             "  kernel name  " + board + "\n"
                             "  description  -\n"
                             "  maker        -\n"
                             "  VID:PID      -\n"
                             "  COM name     none; start the program with --port " + board + "\n"
                             "  may open     yes\n";
    // Compared as std::string so that a mismatch shows the whole text.
    EXPECT_EQ(PortListText().toStdString(), expected.toStdString());

    ports_.ports.clear();
    // An empty port list gives a single line instead of an empty text.
    EXPECT_EQ(PortListText(), "No serial port found.\n");
}

// A pid no process can have.
long long DeadPid()
{
    QFile pidMax("/proc/sys/kernel/pid_max");
    // Pids stay below pid_max, so its value names no process. The fallback is used when the file
    // cannot be read.
    return pidMax.open(QIODevice::ReadOnly) ? pidMax.readAll().trimmed().toLongLong() : 4194304;
}

// Root's lock file for a device, in the standard folder, naming pid.
QString RootLockFile(const QString& device, long long pid)
{
    // The lock is named "LCK.." plus the device path with every '/' turned into '_'. The copy
    // keeps replace from touching the caller's string.
    QFile lock("/var/lock/LCK.." + QString(device).replace('/', '_'));
    EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
    // Written as the pid right-justified in ten columns plus a newline, the ASCII form of UUCP
    // lock files.
    lock.write(QByteArray::number(pid).rightJustified(10, ' ') + '\n');
    return lock.fileName();
}

// What an ordinary user is told about each device, computed in a child that has become user
// 65534: the group that may use it (whichever it is), a live lock file of root's (the child
// cannot signal root's process, yet it lives) and an ended program's that it cannot remove.
TEST_F(PortMapTest, MayOpenSaysWhyAnOrdinaryUserCannotOpen)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Skipped: needs root to become an ordinary user";
    struct Case {
        QString device;
        QString expected;
    };
    std::vector<Case> cases;
    // Each of these groups that exists on this machine gets a device owned by root:group with mode
    // 0660. The expected advice names that group.
    for (const char* groupName : {"dialout", "uucp"}) {
        const struct group* group = getgrnam(groupName);
        if (!group)
            continue;
        const QString device = Device(QStringLiteral("ttyUSB-%1").arg(groupName));
        EXPECT_EQ(chown(qPrintable(device), 0, group->gr_gid), 0);
        EXPECT_EQ(chmod(qPrintable(device), 0660), 0);
        cases.push_back({device, QStringLiteral("no: no permission. Add your user to the %1 group and log in again.")
                                     .arg(groupName)});
    }
    const QString rootDevice = Device("ttyS0");
    // With mode 0600 and root:root, no group grants access, so the advice turns to the
    // administrator.
    ASSERT_EQ(chmod(qPrintable(rootDevice), 0600), 0);
    cases.push_back({rootDevice, "no: no permission. The device is mode 0600, owner root, group root, and no group may "
                                 "use it; ask whoever looks after this computer."});
    const QString openDevice = Device("ttyS1");
    cases.push_back({openDevice, "yes"});
    const QString liveLocked = Device("ttyS2");
    const QString liveLock = RootLockFile(liveLocked, getpid());
    QFile comm("/proc/self/comm");
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    // The first arg fills %1 with the pid, and the two-string arg then fills %2 with the command
    // name and %3 with the lock path.
    cases.push_back({liveLocked, QStringLiteral("no: in use. Process %1 (%2) holds its lock file %3; close that program "
                                                "or choose another port.")
                                     .arg(getpid())
                                     .arg(QString(comm.readAll().trimmed()), liveLock)});
    const QString staleLocked = Device("ttyS3");
    const QString staleLock = RootLockFile(staleLocked, DeadPid());
    cases.push_back({staleLocked, "no: not open. A program that has ended left the lock file " + staleLock
                                      + ", which this user cannot remove; remove it as root."});
    cases.push_back({Path("gone"), "no: not found. Check that the adapter is plugged in, or choose another port."});
    // Made 0666 so that only the lock files stand in the way of these devices.
    for (const QString& device : {openDevice, liveLocked, staleLocked})
        ASSERT_EQ(chmod(qPrintable(device), 0666), 0);
    ASSERT_EQ(chmod(qPrintable(Path("")), 0755), 0);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // Order matters: supplementary groups and gid must go while the process is still root,
        // because a non-root process may no longer change them.
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        QByteArray answers;
        for (const Case& c : cases)
            answers += (dropped ? MayOpenText(c.device) : QStringLiteral("not dropped")).toUtf8() + '\n';
        (void)!write(ends[1], answers.constData(), static_cast<size_t>(answers.size()));
        // _exit keeps the forked copy of the test runner from running exit handlers and flushing
        // duplicated buffers.
        _exit(0);
    }
    // The parent's copy of the write end must close, or the read loop never sees end of file.
    close(ends[1]);
    QByteArray answers;
    char buffer[512];
    ssize_t count = 0;
    while ((count = read(ends[0], buffer, sizeof buffer)) > 0)
        answers.append(buffer, count);
    close(ends[0]);
    waitpid(child, nullptr, 0);
    // The parent is still root, so it can remove both lock files whatever the child reported.
    QFile::remove(liveLock);
    QFile::remove(staleLock);

    // Every answer ends in '\n', so the split yields one trailing empty string; hence the size
    // check adds one.
    const QStringList said = QString::fromUtf8(answers).split('\n');
    ASSERT_EQ(said.size(), int(cases.size()) + 1) << answers.toStdString();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(said[int(i)].toStdString(), cases[i].expected.toStdString()) << cases[i].device.toStdString();
}

}  // namespace
