// Another program that holds a serial port, for the tests that prove this program leaves it
// alone: it opens the device as terminal programs do, sets its own speed, takes what it is
// told (a flock as pyserial's exclusive=True, the tty's exclusive mode, a UUCP lock file as
// minicom and cu write it), prints "holding PID" and then samples its port every millisecond
// until SIGTERM or SIGINT comes. At the end it prints what it saw:
//   samples N
//   changes N   [first: WHAT]      (its speed, exclusive mode or modem lines moved under it)
//   lock-file present|gone|none    (its lock file, before it removes it)
//   port_holder DEVICE [--flock] [--exclusive] [--lock-file] [--speed N]

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t Stop = 0;

struct PortState {
    speed_t speed = 0;
    int exclusive = -1;   // -1: the driver does not tell
    int lines = -1;       // -1: no modem lines (a pty)

    bool operator==(const PortState&) const = default;
};

PortState Sample(int fd)
{
    PortState state;
    termios settings{};
    if (tcgetattr(fd, &settings) == 0)
        state.speed = cfgetospeed(&settings);
    if (ioctl(fd, TIOCGEXCL, &state.exclusive) != 0)
        state.exclusive = -1;
    if (ioctl(fd, TIOCMGET, &state.lines) != 0)
        state.lines = -1;
    else
        state.lines &= TIOCM_RTS | TIOCM_DTR;
    return state;
}

std::string Describe(const PortState& state)
{
    char text[96];
    std::snprintf(text, sizeof text, "speed=%u exclusive=%d rts=%d dtr=%d", unsigned(state.speed), state.exclusive,
                  state.lines < 0 ? -1 : (state.lines & TIOCM_RTS) != 0, state.lines < 0 ? -1 : (state.lines & TIOCM_DTR) != 0);
    return text;
}

speed_t SpeedOf(long rate)
{
    switch (rate) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}

std::string LockFileFor(const char* device)
{
    std::string name = device;
    if (name.rfind("/dev/", 0) == 0)
        name = name.substr(5);
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return "/var/lock/LCK.." + name;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: port_holder DEVICE [--flock] [--exclusive] [--lock-file] [--speed N]\n");
        return 2;
    }
    bool lock = false, exclusive = false, lockFile = false;
    long rate = 115200;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--flock")
            lock = true;
        else if (option == "--exclusive")
            exclusive = true;
        else if (option == "--lock-file")
            lockFile = true;
        else if (option == "--speed" && i + 1 < argc)
            rate = std::atol(argv[++i]);
    }
    for (int signal : {SIGTERM, SIGINT})
        std::signal(signal, [](int) { Stop = 1; });

    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "port_holder: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    cfsetispeed(&settings, SpeedOf(rate));
    cfsetospeed(&settings, SpeedOf(rate));
    tcsetattr(fd, TCSANOW, &settings);
    if ((lock && flock(fd, LOCK_EX | LOCK_NB) != 0) || (exclusive && ioctl(fd, TIOCEXCL) != 0)) {
        std::fprintf(stderr, "port_holder: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const std::string lockPath = LockFileFor(argv[1]);
    if (lockFile) {
        const int file = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        char contents[16];
        const int length = std::snprintf(contents, sizeof contents, "%10d\n", int(getpid()));
        if (file < 0 || write(file, contents, size_t(length)) != length) {
            std::fprintf(stderr, "port_holder: %s: %s\n", lockPath.c_str(), std::strerror(errno));
            return 1;
        }
        close(file);
    }

    const PortState first = Sample(fd);
    std::printf("holding %d %s\n", int(getpid()), Describe(first).c_str());
    std::fflush(stdout);
    long samples = 0, changes = 0;
    std::string firstChange;
    const timespec millisecond{0, 1000000};
    while (!Stop && nanosleep(&millisecond, nullptr) == 0) {
        const PortState now = Sample(fd);
        ++samples;
        if (!(now == first)) {
            if (changes++ == 0)
                firstChange = Describe(now);
        }
    }
    std::printf("samples %ld\nchanges %ld%s%s\n", samples, changes, changes ? " first: " : "", firstChange.c_str());
    const bool present = access(lockPath.c_str(), F_OK) == 0;
    std::printf("lock-file %s\n", !lockFile ? "none" : present ? "present" : "gone");
    if (lockFile && present)
        unlink(lockPath.c_str());
    // A real tty's exclusive mode ends with its last close; a pty's lasts while its master is
    // open, so the holder ends it itself.
    if (exclusive)
        ioctl(fd, TIOCNXCL);
    close(fd);
    return 0;
}
