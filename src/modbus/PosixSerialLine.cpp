/*
 * Drives a serial device for the Modbus exchanges on POSIX systems, in raw mode, and hands the
 * device back with its own settings when closed. Open claims the device for this process (flock
 * plus TIOCEXCL), saves its termios and RS-485 state, records whether it is a pseudo-terminal or a
 * port with a driver, raises DTR and flushes stale bytes. Configure then sets the frame format and
 * speed, Write pushes a request out within two seconds, and Receive waits with ppoll on both the
 * port and an eventfd, so that CancelReceive from another thread can wake it. Errors meaning the
 * device has vanished set gone_.
 */
#include "modbus/PosixSerialLine.h"

#include "modbus/SerialSpeed.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

namespace vantrel::modbus {

namespace {

// While it lives, the thread's timed waits end when due rather than up to the timer slack
// later (the kernel defers them to gather wake-ups); the slack is put back after.
class ExactTimers {
public:
    // When on is false nothing is asked or set, and previous_ stays 0, so the destructor restores
    // nothing.
    explicit ExactTimers(bool on) {
        if (!on)
            return;
        // The thread's own slack, asked once: nothing else here changes it.
        thread_local const int threadSlack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        // previous_ is recorded only when the slack was above 1 ns and lowering it succeeded, so
        // the destructor puts back only what this object changed.
        if (threadSlack > 1 && ::prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0) == 0)
            previous_ = threadSlack;
    }
    ~ExactTimers() {
        if (previous_ > 0)
            ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_), 0, 0, 0);
    }
    ExactTimers(const ExactTimers&) = delete;
    ExactTimers& operator=(const ExactTimers&) = delete;

private:
    int previous_ = 0;
};

using Clock = std::chrono::steady_clock;

// Rates outside this list give 0. Configure then leaves the termios speed alone and relies on
// SetLineSpeed alone; for example, 250000 baud takes that path.
speed_t StandardSpeed(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return 0;
    }
}

// Reads errno when called, so it must come straight after the failing call, before anything else
// can overwrite errno.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// errno values after which the device behind a descriptor is not coming back.
bool MeansGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE || error == EBADF;
}

constexpr const char* kGoneText = "The port has gone away.";

// The effective group is checked first, then the supplementary groups, up to 256 of them.
bool InGroup(gid_t gid) {
    if (::getegid() == gid)
        return true;
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    for (int i = 0; i < count; ++i)
        if (groups[i] == gid)
            return true;
    return false;
}

} // namespace

// Open also passes EBUSY here when another process holds the flock, so both ways of being in use
// read the same.
std::string DescribeOpenError(const std::string& path, int error) {
    switch (error) {
    case EACCES:
    case EPERM: {
        // The group advice helps only when the device's group is one the user lacks.
        struct stat info {};
        // The advice to join a group is given only when stat succeeds and the user lacks the
        // device's group. Otherwise the bare message follows.
        if (::stat(path.c_str(), &info) == 0 && !InGroup(info.st_gid)) {
            const struct group* entry = ::getgrgid(info.st_gid);
            const std::string name = entry ? entry->gr_name : std::to_string(info.st_gid);
            return "No permission to open " + path + ". Add your user to the '" + name +
                   "' group (sudo usermod -aG " + name + " $USER), then log out and in again.";
        }
        return "No permission to open " + path + ".";
    }
    case EBUSY:
    case EWOULDBLOCK:
        return path + " is in use by another program.";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return path + " is not present (is the converter plugged in?).";
    default:
        return "Cannot open " + path + ": " + std::strerror(error);
    }
}

// Otherwise the kind comes from the sysfs link /sys/dev/char/major:minor. A driver link under it
// marks a physical port, and text becomes the link's name followed by the driver's name in
// brackets.
LineKind KindOfDevice(unsigned major, unsigned minor, const std::string& sysRoot,
                      std::string& text) {
    // Unix98 pseudo-terminal slaves (/dev/pts/N) and the old BSD ones.
    if ((major >= 136 && major <= 143) || major == 3) {
        text = "pseudo-terminal";
        return LineKind::Virtual;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path device =
        fs::path(sysRoot) / "dev/char" / (std::to_string(major) + ":" + std::to_string(minor));
    // The error_code overload clears error on success, so the later test reflects only the driver
    // link. A failed first read leaves name empty.
    const fs::path name = fs::read_symlink(device, error).filename();
    const fs::path driver = fs::read_symlink(device / "device/driver", error);
    if (!error && !driver.empty()) {
        text = name.string() + " (" + driver.filename().string() + ")";
        return LineKind::Physical;
    }
    // With neither link, text falls back to the numbers; for example, major 188 and minor 0 give
    // "device 188:0".
    text = name.empty() ? "device " + std::to_string(major) + ":" + std::to_string(minor)
                        : name.string();
    return LineKind::Unknown;
}

// If eventfd fails, cancelFd_ stays negative. CancelReceive and DrainCancel then do nothing, and
// ppoll ignores the negative entry.
PosixSerialLine::PosixSerialLine() {
    cancelFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

PosixSerialLine::~PosixSerialLine() {
    Close();
    if (cancelFd_ >= 0)
        ::close(cancelFd_);
}

bool PosixSerialLine::Open(const std::string& path, std::string& error) {
    Close();
    // O_NONBLOCK keeps open from waiting for a carrier and makes read return EAGAIN instead of
    // blocking. O_NOCTTY keeps the port from becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = DescribeOpenError(path, errno);
        return false;
    }
    if (!::isatty(fd)) {
        error = path + " is not a serial port.";
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = DescribeOpenError(path, EBUSY);
        ::close(fd);
        return false;
    }
    // saved_ is taken before anything is changed, so Close can restore the line exactly as found.
    if (::tcgetattr(fd, &saved_) != 0) {
        error = Errno("Cannot read the line settings of " + path);
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    struct stat info {};
    kind_ = LineKind::Unknown;
    kindText_.clear();
    if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode))
        kind_ = KindOfDevice(::major(info.st_rdev), ::minor(info.st_rdev), "/sys", kindText_);

    struct termios tio = saved_;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);

    // RS-485 direction switching by the driver, where it has it. ENOTTY/EINVAL: not here.
    savedRs485Valid_ = ::ioctl(fd, TIOCGRS485, &savedRs485_) == 0;
    kernelRs485_ = false;
    if (savedRs485Valid_) {
        struct serial_rs485 rs485 = savedRs485_;
        // RTS is raised while the driver sends and dropped after, turning a half-duplex
        // transceiver back to receive.
        rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs485.flags &= ~SER_RS485_RTS_AFTER_SEND;
        kernelRs485_ = ::ioctl(fd, TIOCSRS485, &rs485) == 0;
    }
    // Converters whose driver batches input (a latency timer) answer late otherwise.
    struct serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &serial);
    }
    int lines = 0;
    // modemLines_ gates SetRts, since some devices have no modem control lines.
    modemLines_ = ::ioctl(fd, TIOCMGET, &lines) == 0;
    if (modemLines_) {
        int dtr = TIOCM_DTR;
        ::ioctl(fd, TIOCMBIS, &dtr);
    }
    // Whatever arrived while nobody listened belongs to no request of ours.
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    gone_ = false;
    // Clears a cancel left over from before this open, so the first Receive is not ended at once.
    DrainCancel();
    return true;
}

void PosixSerialLine::Close() {
    if (fd_ < 0)
        return;
    ::tcflush(fd_, TCIOFLUSH);
    if (savedRs485Valid_ && kernelRs485_)
        ::ioctl(fd_, TIOCSRS485, &savedRs485_);
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::flock(fd_, LOCK_UN);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    // kind_ and gone_ keep their values until the next Open sets them again.
    kernelRs485_ = modemLines_ = savedRs485Valid_ = false;
}

bool PosixSerialLine::Configure(const LineMode& mode, std::string& error) {
    if (fd_ < 0) {
        error = "No port open.";
        return false;
    }
    struct termios tio {};
    if (::tcgetattr(fd_, &tio) != 0) {
        error = Errno("tcgetattr");
        return false;
    }
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // A pseudo-terminal passes bytes as they are: the kernel keeps it at eight bits without
    // parity whatever is asked, and the C library then calls the request invalid. There the
    // character size and parity are not asked for; the tool's timing follows the settings.
    const bool passesBytes = kind_ == LineKind::Virtual;
    // For example, 7 data bits with even parity on a pseudo-terminal become CS8 without parity,
    // while the stop bits still follow the mode.
    tio.c_cflag |= (mode.dataBits == 7 && !passesBytes ? CS7 : CS8) | CLOCAL | CREAD;
    // 'O' sets odd parity; any other value except 'N' gives even parity.
    if (mode.parity != 'N' && !passesBytes)
        tio.c_cflag |= PARENB | (mode.parity == 'O' ? PARODD : 0);
    if (mode.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    // For a non-standard rate, tio keeps the speed it was read with until SetLineSpeed sets it.
    const speed_t standard = StandardSpeed(mode.baud);
    if (standard) {
        ::cfsetispeed(&tio, standard);
        ::cfsetospeed(&tio, standard);
    }
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
        error = Errno("tcsetattr");
        return false;
    }
    // Always through the interface that sets both directions: see SetLineSpeed.
    if (!SetLineSpeed(fd_, mode.baud) && !standard) {
        error = Errno("The port does not take " + std::to_string(mode.baud) + " baud");
        return false;
    }
    return true;
}

void PosixSerialLine::SetRts(bool on) {
    if (fd_ < 0 || !modemLines_)
        return;
    int rts = TIOCM_RTS;
    ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &rts);
}

void PosixSerialLine::Drain() {
    if (fd_ < 0)
        return;
    // Retried only on EINTR; any other failure ends the drain silently.
    while (::tcdrain(fd_) != 0 && errno == EINTR) {
    }
}

void PosixSerialLine::PurgeInput() {
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

void PosixSerialLine::ClearErrors() {
    // Line errors (framing, parity, overrun) do not latch on this platform: the bytes come
    // through as read, and the frame checks catch them.
}

bool PosixSerialLine::Write(const uint8_t* bytes, size_t length, std::string& error) {
    if (fd_ < 0) {
        error = "No port open.";
        return false;
    }
    size_t done = 0;
    // One deadline covers the whole request, not each partial write.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (done < length) {
        ssize_t n = ::write(fd_, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            NoteError(errno);
            error = std::strerror(errno);
            return false;
        }
        // Output buffer full: wait until it takes more, within reason.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            error = "The port did not take the request.";
            return false;
        }
        struct pollfd p {
            fd_, POLLOUT, 0
        };
        // A poll that times out loops back, and the deadline test above then ends the write.
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            MarkGone(error);
            return false;
        }
    }
    return true;
}

size_t PosixSerialLine::Receive(uint8_t* buffer, size_t max, const ReceiveLimits& limits,
                                const std::function<bool(const uint8_t*, size_t)>& complete,
                                const std::function<bool()>& abandoned, ReceiveEnd& end,
                                std::string& error) {
    size_t count = 0;
    end = ReceiveEnd::NoData;
    if (fd_ < 0) {
        end = ReceiveEnd::Error;
        error = "No port open.";
        return 0;
    }
    ReceptionClock clock(limits);
    // Exact timers apply only when the limits ask for the reception to end on time.
    const ExactTimers exact(limits.endsOnTime);
    for (;;) {
        std::chrono::nanoseconds left{0};
        if (!clock.WaitFor(count, left, end))
            return count;
        struct timespec ts {
            static_cast<time_t>(left.count() / 1000000000),
                static_cast<long>(left.count() % 1000000000)
        };
        struct pollfd p[2] = {{fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
        int ready = ::ppoll(p, 2, &ts, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            end = ReceiveEnd::Error;
            error = std::strerror(errno);
            return count;
        }
        if (ready == 0) {
            if (clock.NothingCame(count, end))
                return count;
            continue; // the deadline test above ends it
        }
        // Cancellation is tested before data. With no abandoned callback, any wake cancels; if
        // abandoned returns false, the wake is swallowed and waiting goes on.
        if (p[1].revents & POLLIN) {
            DrainCancel();
            if (!abandoned || abandoned()) {
                end = ReceiveEnd::Cancelled;
                return count;
            }
            continue;
        }
        if (p[0].revents & POLLIN) {
            if (abandoned && abandoned()) {
                end = ReceiveEnd::Cancelled;
                return count;
            }
            // A first byte the clock rejects as late makes the whole call report NoData with a
            // count of 0.
            if (clock.FirstByteLate(count)) {
                end = ReceiveEnd::NoData;
                return 0;
            }
            ssize_t n = ::read(fd_, buffer + count, max - count);
            if (n > 0) {
                count += static_cast<size_t>(n);
                clock.ByteCame();
                // Gap means the buffer filled without a complete frame. For example, with max 8,
                // eight bytes and complete returning false, end is Gap.
                if (count >= max || (complete && complete(buffer, count))) {
                    end = count >= max && !(complete && complete(buffer, count))
                              ? ReceiveEnd::Gap
                              : ReceiveEnd::Complete;
                    return count;
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            end = ReceiveEnd::Error;
            if (n < 0) {
                NoteError(errno);
                error = std::strerror(errno);
            } else {
                // A read of 0 bytes means end of file: the other side of the line is closed.
                MarkGone(error); // end of file: the other side of the line is closed
            }
            return count;
        }
        // Error flags are tested only after POLLIN, so bytes left before a hang-up are still read
        // first.
        if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            end = ReceiveEnd::Error;
            MarkGone(error);
            return count;
        }
    }
}

void PosixSerialLine::MarkGone(std::string& error) {
    gone_ = true;
    error = kGoneText;
}

void PosixSerialLine::NoteError(int error) {
    if (MeansGone(error))
        gone_ = true;
}

std::unique_ptr<SerialLine> MakeSystemSerialLine() {
    return std::make_unique<PosixSerialLine>();
}

void PosixSerialLine::CancelReceive() {
    if (cancelFd_ >= 0) {
        uint64_t one = 1;
        // Adds 1 to the eventfd counter, which makes it readable and wakes a ppoll in Receive.
        [[maybe_unused]] ssize_t n = ::write(cancelFd_, &one, sizeof one);
    }
}

void PosixSerialLine::DrainCancel() {
    if (cancelFd_ >= 0) {
        uint64_t value;
        // A plain eventfd read returns the count and resets it to zero. On an already empty
        // counter the non-blocking read fails with EAGAIN and changes nothing.
        [[maybe_unused]] ssize_t n = ::read(cancelFd_, &value, sizeof value);
    }
}

} // namespace vantrel::modbus
