/*
 * Runs a pseudo-terminal on which a simulated unit answers Modbus requests from a tool. Start
 * opens a wake eventfd and the pty, points the optional symlink at the slave path, then starts a
 * thread running Run. Run splits incoming bytes into RTU frames (by length or silence) or ASCII
 * frames (from ':' to CR LF) and hands each to ProcessFrame, which validates it, applies injected
 * or random faults, gets the unit's reply and writes it timed by character length. Other threads
 * change options, faults and stats under mutex_, and ask for Disconnect or Reconnect through
 * command_, which the thread carries out and acknowledges by raising commandsDone_.
 */
#include "sim/SimLink.h"

#include "modbus/ModbusCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vantrel::sim {

namespace {

// Nanoseconds per millisecond; every time in this file is a CLOCK_MONOTONIC reading in
// nanoseconds.
constexpr int64_t kMs = 1000000;
constexpr size_t kMaxRtuFrame = 300;   // 9 + 255 + CRC is the longest write
constexpr size_t kMaxAsciiFrame = 600; // ":" + 2 * (7 + 255 + 1) + CR LF
// An ASCII frame is dropped once no byte has arrived for one second after its last one.
constexpr int64_t kAsciiCharTimeout = 1000 * kMs;
constexpr int64_t kWriteStall = 1000 * kMs; // tool not reading: the rest of the answer is lost

// Monotonic time, so wall-clock changes never move a deadline.
int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Negative spans become zero, so a deadline already past gives ppoll or clock_nanosleep an
// immediate return rather than an invalid timespec.
timespec ToTimespec(int64_t ns) {
    if (ns < 0)
        ns = 0;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    return ts;
}

// Time one character takes on the line: bits per character times 1e9 / baud, with 9600 standing in
// for a non-positive baud. With 10 bits at 9600 that is 10 * 1e9 / 9600 = 1,041,666 ns.
int64_t CharacterNs(const CommSettings& comm) {
    const int baud = comm.Baud() > 0 ? comm.Baud() : 9600;
    return static_cast<int64_t>(comm.BitsPerCharacter()) * 1000000000 / baud;
}

// 3.5 characters of silence end an RTU frame; at high speeds a pty and the scheduler cannot
// honour less than a couple of milliseconds.
int64_t RtuGapNs(const CommSettings& comm) {
    // At 9600 with 10 bits: 1,041,666 * 7 / 2 = 3,645,833 ns. At 115200: 86,805 * 7 / 2 = 303,817
    // ns, raised to 2,000,000.
    return std::max<int64_t>(CharacterNs(comm) * 7 / 2, 2 * kMs);
}

// The eventfd is non-blocking, so the loop stops at the first failed read, which leaves the
// counter at zero.
void Drain(int fd) {
    uint64_t value;
    while (read(fd, &value, sizeof value) > 0) {
    }
}

} // namespace

// Gathers one request. Framing is fixed when the first byte arrives, firstNs marks that byte, and
// lastNs marks the latest byte, from which the silence deadline is measured.
struct SimLink::Assembler {
    int framing = -1;
    std::vector<uint8_t> bytes;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    bool discarding = false; // an overlong frame: dropped up to the next gap / ':'

    // While busy, the framing is not re-read and Run waits only until the silence deadline.
    bool Busy() const { return !bytes.empty() || discarding; }
    void Reset() {
        bytes.clear();
        discarding = false;
    }
};

SimLink::SimLink(SimUnit& unit, LinkOptions options) : unit_(unit), options_(std::move(options)) {}

// Stop joins the thread before the members it uses are destroyed.
SimLink::~SimLink() {
    Stop();
}

// A non-symlink at linkPath is refused before anything is created. The eventfd comes first so that
// Wake works, and it is closed again if the pty cannot be opened.
bool SimLink::Start(std::string& error) {
    if (running_) {
        error = "already running";
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (!options_.linkPath.empty()) {
            struct stat st;
            if (lstat(options_.linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
                error = options_.linkPath + " exists and is not a symlink";
                return false;
            }
        }
    }
    // Cleared before the thread starts, so a link stopped earlier runs its loop again.
    stop_ = false;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    if (!OpenPty(error)) {
        close(wake_);
        wake_ = -1;
        return false;
    }
    UpdateSymlink();
    running_ = true;
    // The thread uses this object; Stop, also called by the destructor, joins it.
    thread_ = std::thread([this] { Run(); });
    return true;
}

// stop_ plus Wake gets the thread out of any ppoll or WaitUntil; the pty and symlink are torn down
// only after the join, so they are not closed under a running thread. The final notify_all
// releases a RunCommand waiter, whose predicate then sees running_ false.
void SimLink::Stop() {
    if (thread_.joinable()) {
        stop_ = true;
        Wake();
        thread_.join();
    }
    running_ = false;
    ClosePty();
    RemoveSymlink();
    if (wake_ >= 0) {
        close(wake_);
        wake_ = -1;
    }
    std::lock_guard lock(mutex_);
    commandDone_.notify_all();
}

bool SimLink::Running() const {
    return running_;
}

std::string SimLink::SlavePath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
}

// Each setter takes effect from the next frame, because ProcessFrame copies options_ once per
// frame.
void SimLink::SetPaced(bool paced) {
    std::lock_guard lock(mutex_);
    options_.paced = paced;
}
void SimLink::SetLineTime(bool lineTime) {
    std::lock_guard lock(mutex_);
    options_.lineTime = lineTime;
}
void SimLink::SetTurnaround(std::chrono::microseconds turnaround) {
    std::lock_guard lock(mutex_);
    // A negative turnaround is clamped to zero.
    options_.turnaround = std::max(turnaround, std::chrono::microseconds(0));
}
void SimLink::SetLineCheck(bool check) {
    std::lock_guard lock(mutex_);
    options_.lineCheck = check;
}
LinkOptions SimLink::Options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

// A fault with count 0 is ignored. At most one fault waits per kind and register, and a new one
// replaces the old one along with its count.
void SimLink::InjectFault(const Fault& fault) {
    if (fault.count == 0)
        return;
    std::lock_guard lock(mutex_);
    for (Fault& waiting : faults_)
        if (waiting.kind == fault.kind && waiting.reg == fault.reg) {
            waiting = fault;
            return;
        }
    faults_.push_back(fault);
}
void SimLink::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}
std::vector<Fault> SimLink::Faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

// A fault with a negative reg matches any request. Each match is counted down unless it is
// kAlways, and spent faults are removed. For example, count 2 on register 5 hits the next two
// requests that start at 5, then disappears.
std::vector<Fault> SimLink::TakeFaults(int startRegister) {
    std::lock_guard lock(mutex_);
    std::vector<Fault> taken;
    for (Fault& fault : faults_) {
        if (fault.reg >= 0 && fault.reg != startRegister)
            continue;
        taken.push_back(fault);
        if (fault.count != kAlways)
            --fault.count;
    }
    std::erase_if(faults_, [](const Fault& f) { return f.count == 0; });
    stats_.faultsApplied += taken.size();
    return taken;
}

// Both generators are seeded from one seed, the noise generator with it XORed by a fixed constant,
// so a given seed repeats the same hits, kinds and noise bytes.
void SimLink::SetRandomFaults(const RandomFaults& faults) {
    std::lock_guard lock(mutex_);
    random_ = faults;
    randomDraws_.seed(faults.seed);
    noise_.seed(faults.seed ^ 0x6E6F6973u);
}

void SimLink::DrawRandomFault(int startRegister, std::vector<Fault>& faults) {
    std::lock_guard lock(mutex_);
    // A rate of zero or less, or no kinds to choose from, turns random faults off.
    if (!(random_.rate > 0) || random_.kinds.empty())
        return;
    if (random_.reg >= 0 && random_.reg != startRegister)
        return;
    // Raw generator output rather than a distribution: the same hits with any library.
    const uint64_t draw = randomDraws_();
    // Rate 0.25 hits when the draw is below 1,073,741,824. A rate of 1 or more always hits.
    const bool hit = random_.rate >= 1 || static_cast<double>(draw) < random_.rate * 4294967296.0;
    if (!hit)
        return;
    // The kind is drawn before the check on targeted faults, so the sequence of draws does not
    // depend on whether a targeted fault was waiting.
    const Fault fault = random_.kinds[randomDraws_() % random_.kinds.size()];
    if (!faults.empty())
        return; // a targeted fault takes this request
    faults.push_back(fault);
    ++stats_.faultsApplied;
}

std::vector<uint8_t> SimLink::Noise(int count) {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(count, 0)));
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(noise_() >> 24);
    return bytes;
}

// Hands a command to the link thread and waits until it has carried it out (false when it
// did not answer in time). Called with the lock held; returns with it held.
bool SimLink::RunCommand(std::unique_lock<std::mutex>& lock, Command command) {
    // commandsDone_ is noted before the handover, so only a completion that comes after it counts.
    // The lock is released around Wake so the thread can take it in DoCommand.
    command_ = command;
    const uint64_t before = commandsDone_;
    lock.unlock();
    Wake();
    lock.lock();
    // Gives up after five seconds, or as soon as the thread has stopped.
    commandDone_.wait_for(lock, std::chrono::seconds(5),
                          [&] { return commandsDone_ != before || !running_; });
    return commandsDone_ != before;
}

bool SimLink::Disconnect(std::chrono::milliseconds reconnectAfter) {
    std::unique_lock lock(mutex_);
    // With no thread, the pty is closed directly. With one, a reconnectAfter of zero or less stays
    // unplugged until Reconnect.
    if (!running_) {
        lock.unlock();
        ClosePty();
        RemoveSymlink();
        return true;
    }
    commandReconnectAfter_ = reconnectAfter;
    return RunCommand(lock, Command::Disconnect) && commandOk_;
}

bool SimLink::Reconnect(std::string& error) {
    std::unique_lock lock(mutex_);
    if (!running_) {
        error = "not running";
        return false;
    }
    // Only the link thread reopens the pty, and only when none is open. The error comes from its
    // OpenPty.
    if (!RunCommand(lock, Command::Reconnect)) {
        error = "link thread did not respond";
        return false;
    }
    error = commandError_;
    return commandOk_;
}

bool SimLink::Connected() const {
    std::lock_guard lock(mutex_);
    // slavePath_ is set by OpenPty and cleared by RemoveSymlink, so this follows the pty being up.
    return !slavePath_.empty();
}

bool SimLink::ToolLine(PtyLineState& out) const {
    std::lock_guard lock(mutex_);
    // Reads the settings the tool put on the port through the slave descriptor that is held open.
    return slave_ >= 0 && ReadPtyLineState(slave_, out);
}

LinkStats SimLink::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}
void SimLink::ResetStats() {
    std::lock_guard lock(mutex_);
    stats_ = {};
}

void SimLink::SetTrace(std::function<void(const std::string&)> trace) {
    std::lock_guard lock(mutex_);
    trace_ = std::move(trace);
}

// ---- pty ----

bool SimLink::OpenPty(std::string& error) {
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    // ptsname_r returns nonzero on failure.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name)) {
        error = std::string("pty setup: ") + std::strerror(errno);
        close(master);
        return false;
    }
    // Held open for the whole life of the pty: the master never reads EIO when the tool
    // closes its port, and the tool's line settings can be read back from here. Nothing is
    // ever read from it (that would take the tool's input).
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string("open ") + name + ": " + std::strerror(errno);
        close(master);
        return false;
    }
    // Both ends start with the unit's settings, so the port shows them until the tool sets its
    // own.
    const CommSettings comm = unit_.Comm();
    PtyLineState line;
    line.baud = static_cast<unsigned>(comm.Baud());
    line.dataBits = comm.dataBits;
    line.parity = comm.parity;
    line.stopBits = comm.stopBits;
    if (!SetPtyLineState(slave, line, &error) || !SetPtyLineState(master, line, &error)) {
        close(slave);
        close(master);
        return false;
    }
    // Non-blocking, so Run reads only what is there and a full buffer gives EAGAIN, which
    // SendBytes handles through WaitWritable.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Published under the lock, since ToolLine and ClosePty may run on other threads.
    std::lock_guard lock(mutex_);
    master_ = master;
    slave_ = slave;
    slavePath_ = name;
    return true;
}

void SimLink::ClosePty() {
    std::lock_guard lock(mutex_);
    if (master_ >= 0)
        close(master_);
    if (slave_ >= 0)
        close(slave_);
    master_ = slave_ = -1;
    // Clearing the copy also makes LateCopyDueNs return 0.
    lateCopy_.clear(); // it would have gone out on the line just pulled
    lateCopyDueNs_ = 0;
    // the symlink is removed by the caller (it needs the old target to check)
}

void SimLink::UpdateSymlink() {
    std::string link, target;
    {
        std::lock_guard lock(mutex_);
        link = options_.linkPath;
        target = slavePath_;
    }
    if (link.empty() || target.empty())
        return;
    struct stat st;
    // lstat looks at the link itself, so an existing real file at the path is left alone.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return; // never replace a real file
    // Made aside and renamed over: a tool polling the path never sees it missing.
    const std::string temp = link + ".new" + std::to_string(getpid());
    // Clears a leftover from an earlier failed attempt by this process. If symlink or rename
    // fails, the temporary is removed and any existing link stays as it was.
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0)
        unlink(temp.c_str());
}

void SimLink::RemoveSymlink() {
    std::string link, target;
    {
        std::lock_guard lock(mutex_);
        link = options_.linkPath;
        target = slavePath_;
        // Clearing slavePath_ here is what makes Connected report false.
        slavePath_.clear();
    }
    if (link.empty())
        return;
    char buffer[256];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    // readlink fails on a regular file or a missing path, so only a symlink can be removed.
    if (n <= 0)
        return;
    buffer[n] = 0;
    // The link is removed only if it still points at this pty, or if no path was known. A link
    // repointed by someone else is kept. A target of 255 or more characters is cut short in the
    // buffer and so does not match.
    if (target.empty() || target == buffer)
        unlink(link.c_str());
}

void SimLink::Wake() {
    if (wake_ >= 0) {
        // Adds one to the eventfd counter. The result is ignored: if the write fails because the
        // counter is full, the fd is still readable and the wake still happens.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }
}

// ---- the thread ----

bool SimLink::WaitUntil(int64_t deadlineNs) {
    // Returns true at the deadline and false on stop. Waits longer than 3 ms are spent in ppoll
    // until 1 ms before the deadline, and the rest in an absolute clock_nanosleep for precision. A
    // 10 ms wait is about 9 ms of ppoll, then a sleep to the exact time.
    while (!stop_) {
        const int64_t now = NowNs();
        if (now >= deadlineNs)
            return true;
        const int64_t remaining = deadlineNs - now;
        if (remaining > 3 * kMs) {
            // Long waits watch the wake fd so that Stop is not held up; a command that
            // arrives meanwhile is picked up by the main loop (it checks command_ each turn).
            pollfd fd{wake_, POLLIN, 0};
            const timespec ts = ToTimespec(remaining - kMs);
            if (ppoll(&fd, 1, &ts, nullptr) > 0)
                Drain(wake_);
        } else {
            const timespec ts = ToTimespec(deadlineNs);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        }
    }
    return false;
}

bool SimLink::WaitWritable() {
    // Fails on timeout after kWriteStall, on a poll error other than EINTR, on hangup or error on
    // the master, or on stop. A wake only drains the eventfd and polls again.
    pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_, POLLIN, 0}};
    const int64_t deadline = NowNs() + kWriteStall;
    while (!stop_) {
        const int64_t remaining = deadline - NowNs();
        if (remaining <= 0)
            return false;
        const timespec ts = ToTimespec(remaining);
        if (ppoll(fds, 2, &ts, nullptr) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents & POLLIN)
            Drain(wake_);
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        if (fds[0].revents & POLLOUT)
            return true;
    }
    return false;
}

void SimLink::DoCommand() {
    Command command;
    std::chrono::milliseconds after;
    {
        std::lock_guard lock(mutex_);
        // The command is taken and cleared in one locked step, so each request runs once. The pty
        // is changed only on this thread, never while a frame is being handled.
        command = command_;
        after = commandReconnectAfter_;
        command_ = Command::None;
    }
    bool ok = true;
    std::string error;
    if (command == Command::Disconnect) {
        if (master_ >= 0) {
            ClosePty();
            RemoveSymlink();
            std::lock_guard lock(mutex_);
            ++stats_.disconnects;
        }
        // reconnectAfter of 2000 ms sets the reconnect time to now + 2,000,000,000 ns; zero means
        // stay unplugged.
        reconnectAtNs_ = after.count() > 0 ? NowNs() + after.count() * kMs : 0;
    } else if (command == Command::Reconnect) {
        reconnectAtNs_ = 0;
        if (master_ < 0) {
            ok = OpenPty(error);
            if (ok)
                UpdateSymlink();
        }
    }
    std::lock_guard lock(mutex_);
    ++commandsDone_;
    commandOk_ = ok;
    commandError_ = error;
    commandDone_.notify_all();
}

void SimLink::Run() {
    // Pacing works in fractions of a millisecond; the default 50 us slack would show.
    prctl(PR_SET_TIMERSLACK, 10000UL);
    Assembler in;
    uint8_t chunk[512];
    while (!stop_) {
        bool pendingCommand;
        {
            std::lock_guard lock(mutex_);
            pendingCommand = command_ != Command::None;
        }
        // Commands come before any traffic. The assembler is reset because the pty may have
        // changed under it.
        if (pendingCommand) {
            DoCommand();
            in.Reset();
            continue;
        }

        if (master_ < 0) {
            // Unplugged: wait for Stop, a command or the time to come back.
            pollfd fd{wake_, POLLIN, 0};
            timespec ts{};
            // Without a reconnect time, ppoll has no timeout and only a wake ends the wait.
            const bool timed = reconnectAtNs_ > 0;
            if (timed)
                ts = ToTimespec(reconnectAtNs_ - NowNs());
            const int ready = ppoll(&fd, 1, timed ? &ts : nullptr, nullptr);
            if (ready > 0)
                Drain(wake_);
            if (timed && NowNs() >= reconnectAtNs_) {
                std::string error;
                if (OpenPty(error)) {
                    reconnectAtNs_ = 0;
                    UpdateSymlink();
                } else {
                    // A failed reopen is retried one second later.
                    reconnectAtNs_ = NowNs() + 1000 * kMs;
                }
            }
            continue;
        }

        // A late copy goes out when due whether or not another request came.
        const int64_t copyDueNs = LateCopyDueNs();
        // A due copy is sent before anything else is read, so a request arriving meanwhile waits
        // behind it.
        if (copyDueNs && NowNs() >= copyDueNs) {
            SendLateCopy();
            continue;
        }

        const CommSettings comm = unit_.Comm();
        // Between frames the framing is read again, so a change the unit makes mid-frame applies
        // from the next frame.
        if (!in.Busy())
            in.framing = comm.Framing();
        int64_t deadline = 0;
        if (in.Busy())
            deadline = in.lastNs +
                       (in.framing == modbus::kFramingRtu ? RtuGapNs(comm) : kAsciiCharTimeout);
        // Wake at the earlier of the late copy and the silence deadline. A value of 0 means
        // neither, and ppoll waits without a timeout.
        const int64_t wakeNs =
            copyDueNs && (!deadline || copyDueNs < deadline) ? copyDueNs : deadline;

        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        timespec ts{};
        if (wakeNs)
            ts = ToTimespec(wakeNs - NowNs());
        const int ready = ppoll(fds, 2, wakeNs ? &ts : nullptr, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            Drain(wake_);
            // Returning to the top lets a pending command or stop be seen before any more bytes
            // are read.
            continue;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n > 0) {
                int64_t now = NowNs();
                // master_ and stop_ are checked per byte because a frame handled in this loop can
                // close the pty through a Disconnect fault.
                for (ssize_t i = 0; i < n && master_ >= 0 && !stop_; ++i) {
                    in.lastNs = now;
                    if (!in.Busy()) {
                        in.framing = unit_.Comm().Framing();
                        in.firstNs = now;
                    }
                    const uint8_t byte = chunk[i];
                    if (in.framing == modbus::kFramingRtu) {
                        if (in.discarding)
                            continue;
                        in.bytes.push_back(byte);
                        const size_t size = in.bytes.size();
                        size_t expected = 0;
                        // A read request is always 8 bytes. For a write, byte 6 is the byte count,
                        // so the frame is 9 + count: 4 data bytes make 13. Other function codes
                        // end only at a silence gap.
                        if (size >= 2 && in.bytes[1] == modbus::kFunctionRead)
                            expected = 8;
                        else if (size >= 7 && in.bytes[1] == modbus::kFunctionWrite)
                            expected = 9 + in.bytes[6];
                        if (expected && size == expected) {
                            ProcessFrame(std::move(in.bytes), in.framing, in.firstNs);
                            in.Reset();
                            now = NowNs(); // what follows was heard after the answer
                        } else if (size > kMaxRtuFrame) {
                            in.Reset();
                            in.discarding = true;
                            std::lock_guard lock(mutex_);
                            ++stats_.badFrames;
                        }
                    } else if (in.framing == modbus::kFramingAscii) {
                        // A ':' always starts a new frame, dropping any partial one.
                        if (byte == ':') {
                            in.bytes.assign(1, byte);
                            in.firstNs = now;
                            continue;
                        }
                        if (in.bytes.empty())
                            continue; // noise between frames
                        in.bytes.push_back(byte);
                        const size_t size = in.bytes.size();
                        // Safe at size - 2: bytes begins with ':' and one byte has just been
                        // appended, so size is at least 2.
                        if (byte == '\n' && in.bytes[size - 2] == '\r') {
                            ProcessFrame(std::move(in.bytes), in.framing, in.firstNs);
                            in.Reset();
                            now = NowNs();
                        } else if (size > kMaxAsciiFrame) {
                            in.Reset();
                            std::lock_guard lock(mutex_);
                            ++stats_.badFrames;
                        }
                    }
                    // Mode off: the unit hears nothing.
                }
                continue;
            }
            // No data after all; poll again.
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // The master only fails once the slave side is gone for good; do not spin on it.
            WaitUntil(NowNs() + 10 * kMs);
            continue;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            WaitUntil(NowNs() + 10 * kMs);
            continue;
        }
        // The deadline is checked only after ppoll timed out, so a frame still receiving bytes is
        // never cut.
        if (ready == 0 && in.Busy() && NowNs() >= deadline) {
            // Silence: an RTU frame of unknown length ends here, a stalled one is judged by
            // its checksum; a stalled ASCII frame is dropped.
            if (in.framing == modbus::kFramingRtu && !in.bytes.empty())
                ProcessFrame(std::move(in.bytes), in.framing, in.firstNs);
            in.Reset();
        }
    }
    // Also reached when ppoll fails. Clearing running_ and notifying releases any RunCommand
    // waiter.
    running_ = false;
    std::lock_guard lock(mutex_);
    commandDone_.notify_all();
}

// tool: the line settings the tool has put on the port, null when they cannot be read.
bool SimLink::LineMatches(const CommSettings& comm, const PtyLineState* tool) {
    if (!tool)
        return true; // cannot tell: give the tool the benefit of the doubt
    // Only speed and stop bits are compared; data bits and parity are not.
    return static_cast<int>(tool->baud) == comm.Baud() && tool->stopBits == comm.stopBits;
}

// The time a request of this many characters takes at the speed and stop bits the tool has
// put on the port; the character format it cannot show on a pty is the unit's.
int64_t SimLink::RequestLineNs(size_t characters, const CommSettings& comm,
                               const PtyLineState* tool) {
    // An 8-byte request at 9600 with 10 bits takes 8 * 10 * 1e9 / 9600 = 8,333,333 ns.
    CommSettings line = comm;
    int baud = comm.Baud();
    if (tool && tool->baud > 0) {
        baud = static_cast<int>(tool->baud);
        line.stopBits = tool->stopBits;
    }
    if (baud <= 0)
        baud = 9600;
    return static_cast<int64_t>(characters) * line.BitsPerCharacter() * 1000000000 / baud;
}

void SimLink::ProcessFrame(std::vector<uint8_t> frame, int framing, int64_t firstNs) {
    Trace("rx", frame, framing);
    LinkOptions options;
    {
        std::lock_guard lock(mutex_);
        options = options_;
        // Recorded before validation, so a bad frame still shows as the last request.
        stats_.lastRequestStartNs = firstNs;
        stats_.lastRequest = frame;
    }
    const CommSettings comm = unit_.Comm();
    const int64_t charNs = CharacterNs(comm);

    std::vector<uint8_t> message = frame;
    size_t length = message.size();
    if (modbus::ValidateResponseFrame(message.data(), length, framing) != modbus::FrameValid ||
        length < 3) {
        std::lock_guard lock(mutex_);
        ++stats_.badFrames;
        return;
    }
    // Drops the trailing check from the length the validator leaves: 2 CRC bytes for RTU, 1 LRC
    // byte otherwise.
    message.resize(length - (framing == modbus::kFramingRtu ? 2 : 1));

    // The tool's line settings are read once a request; both what the unit hears and when it
    // has heard it follow them.
    PtyLineState toolLine;
    const PtyLineState* tool =
        slave_ >= 0 && ReadPtyLineState(slave_, toolLine) ? &toolLine : nullptr;
    // Heard once its last character has been on the line, paced or not; without line time
    // as soon as its last byte has been read.
    const bool instant = !options.paced && !options.lineTime;
    const int64_t lineNs = RequestLineNs(frame.size(), comm, tool);
    // First byte at T, line time 8.33 ms: heard at max(now, T + 8.33 ms), even if the bytes were
    // read sooner.
    const int64_t completeNs = instant ? NowNs() : std::max(NowNs(), firstNs + lineNs);

    // A line mismatch still takes the request's line time, but no faults are taken or drawn for
    // it.
    const bool mismatch = options.lineCheck && !LineMatches(comm, tool);
    std::vector<Fault> faults;
    if (!mismatch && unit_.Addressed(message.data(), message.size())) {
        // Start register from bytes 2 and 3, high byte first: 0x00 0x10 gives 16.
        const int startRegister = message.size() >= 4 ? message[2] << 8 | message[3] : -1;
        faults = TakeFaults(startRegister);
        DrawRandomFault(startRegister, faults);
    }
    auto find = [&](FaultKind kind) -> const Fault* {
        for (const Fault& fault : faults)
            if (fault.kind == kind)
                return &fault;
        return nullptr;
    };

    if (find(FaultKind::Echo)) {
        // The converter hears the request as it goes out: each byte comes back as its
        // character has passed, at the speed the request goes at.
        Trace("echo", frame, framing);
        // Per-byte pacing is lineNs / size. A result of -1 (stop or no pty) abandons the frame.
        if (SendBytes(frame, firstNs, options.paced ? lineNs / int64_t(frame.size()) : 0) < 0)
            return;
    }
    // A late copy due before the request is heard goes out first. False means stopping.
    if (!WaitSendingLateCopy(completeNs))
        return;
    {
        std::lock_guard lock(mutex_);
        ++stats_.frames;
        stats_.lastRequestCompleteNs = completeNs;
    }
    if (mismatch) {
        std::lock_guard lock(mutex_);
        ++stats_.lineMismatches;
        return;
    }

    // delayMs 0 keeps the link unplugged until Reconnect.
    if (const Fault* fault = find(FaultKind::Disconnect)) {
        Trace("disconnect", {}, framing);
        ClosePty();
        RemoveSymlink();
        reconnectAtNs_ = fault->delayMs > 0 ? NowNs() + fault->delayMs * kMs : 0;
        std::lock_guard lock(mutex_);
        ++stats_.disconnects;
        return;
    }
    if (find(FaultKind::Silence))
        return;

    std::optional<Message> reply;
    if (const Fault* fault = find(FaultKind::Exception))
        reply = Message{message[0], static_cast<uint8_t>(message[1] | 0x80),
                        static_cast<uint8_t>(fault->exceptionCode)};
    else
        reply = unit_.Handle(message);
    // The unit is told its turn is over even when nothing is sent.
    if (!reply || find(FaultKind::DropAnswer)) {
        unit_.AnswerSent();
        return;
    }

    if (find(FaultKind::WrongAddress))
        (*reply)[0] = static_cast<uint8_t>((*reply)[0] % 247 + 1);
    // Dropped before the checksum is added, so the checksum covers the shortened reply.
    if (find(FaultKind::DropLastByte) && reply->size() > 2)
        reply->pop_back();

    std::vector<uint8_t> out;
    const bool badChecksum = find(FaultKind::BadChecksum) != nullptr;
    if (framing == modbus::kFramingRtu) {
        uint16_t crc = modbus::ModbusCrc16(reply->data(), reply->size());
        if (badChecksum)
            crc ^= 0x5A5A;
        out = *reply;
        // The RTU CRC goes low byte first.
        out.push_back(static_cast<uint8_t>(crc & 0xFF));
        out.push_back(static_cast<uint8_t>(crc >> 8));
    } else {
        Message withLrc = *reply;
        uint8_t lrc = modbus::ModbusLrc(reply->data(), reply->size());
        if (badChecksum)
            lrc ^= 0x5A;
        withLrc.push_back(lrc);
        out = modbus::AsciiEncodeFrame(withLrc.data(), withLrc.size());
    }
    if (const Fault* fault = find(FaultKind::Truncate)) {
        // An explicit cut is capped at size - 1, so at least one byte remains. The default cut is
        // half: a 13-byte answer loses 6.
        const size_t cut = fault->truncateBytes > 0
                               ? std::min<size_t>(fault->truncateBytes, out.size() - 1)
                               : out.size() / 2;
        out.resize(out.size() - cut);
    }

    // Noise and the answer go out as one stream of characters.
    std::vector<uint8_t> stream;
    if (const Fault* fault = find(FaultKind::GarbageBefore))
        stream = Noise(fault->garbageBytes > 0 ? fault->garbageBytes : 1);
    stream.insert(stream.end(), out.begin(), out.end());
    if (const Fault* fault = find(FaultKind::GarbageAfter)) {
        const std::vector<uint8_t> noise = Noise(fault->garbageBytes > 0 ? fault->garbageBytes : 1);
        stream.insert(stream.end(), noise.begin(), noise.end());
    }

    // Paced answers start a turnaround (µs, times 1000 for ns) after the request is heard. Unpaced
    // answers start now.
    int64_t startNs = options.paced ? completeNs + options.turnaround.count() * 1000 : NowNs();
    if (const Fault* fault = find(FaultKind::Delay))
        startNs += static_cast<int64_t>(fault->delayMs) * kMs;
    const int64_t paceNs = options.paced ? charNs : 0;
    int64_t firstWrittenNs = 0;
    // A converter still holding an earlier answer's copy lets this one through only behind
    // it, with nothing in between.
    int64_t copyFirstNs = 0;
    // A pending copy goes first and may push the answer's start later.
    if (LateCopyDueNs())
        startNs = std::max(startNs, SendLateCopy(&copyFirstNs));
    int64_t endNs = SendBytes(stream, startNs, paceNs, &firstWrittenNs);
    // The first stream is traced here because stream is then replaced. The second copy is the
    // answer alone, without noise, 5 ms after the end by default. Unpaced, the gap is counted from
    // now.
    if (const Fault* fault = find(FaultKind::Duplicate); fault && endNs >= 0) {
        Trace("tx", stream, framing);
        stream = out;
        const int64_t gapNs = (fault->gapMs > 0 ? fault->gapMs : 5) * kMs;
        endNs = SendBytes(out, (paceNs ? endNs : NowNs()) + gapNs, paceNs);
    }
    if (const Fault* fault = find(FaultKind::LateDuplicate); fault && endNs >= 0) {
        std::lock_guard lock(mutex_);
        // Without gapMs, the copy follows 20 to 100 ms later, drawn from the noise generator.
        const int64_t gapNs = fault->gapMs > 0 ? fault->gapMs * kMs
                                               : (20 + static_cast<int64_t>(noise_() % 81)) * kMs;
        lateCopy_ = out;
        lateCopyFraming_ = framing;
        lateCopyDueNs_ = endNs + gapNs;
    }
    {
        std::lock_guard lock(mutex_);
        ++stats_.answered;
        // When a copy went first, the answer is timed from the copy's first byte.
        stats_.lastAnswerStartNs = copyFirstNs ? copyFirstNs : firstWrittenNs;
        stats_.lastAnswerEndNs = NowNs();
        stats_.lastAnswer = out;
    }
    unit_.AnswerSent();
    Trace("tx", stream, framing);
}

// Returns the end time, or -1 when stopping or when there is no pty at the start. Character i is
// due at startNs + (i + 1) * charNs. With charNs 1 ms and now at start + 3.5 ms, 3 bytes are due;
// if 3 have already gone, it sleeps until start + 4 ms.
int64_t SimLink::SendBytes(const std::vector<uint8_t>& bytes, int64_t startNs, int64_t charNs,
                           int64_t* firstWrittenNs) {
    if (!WaitUntil(startNs) || master_ < 0)
        return -1;
    // Character i has fully arrived at startNs + (i + 1) * charNs; whatever is due goes out
    // together, so a late start never stretches the stream with gaps of its own.
    size_t sent = 0;
    while (sent < bytes.size() && !stop_) {
        size_t due = bytes.size();
        if (charNs > 0) {
            const int64_t now = NowNs();
            const int64_t elapsed = now - startNs;
            // elapsed / charNs counts the characters that have fully passed.
            due = std::min<size_t>(bytes.size(), elapsed < 0 ? 0 : elapsed / charNs);
            if (due <= sent) {
                const timespec ts = ToTimespec(startNs + static_cast<int64_t>(sent + 1) * charNs);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
                continue;
            }
        }
        // A partial write just advances sent. EAGAIN waits for room, and a stalled tool ends the
        // loop with the rest unsent.
        const ssize_t n = write(master_, bytes.data() + sent, due - sent);
        if (n > 0 && sent == 0 && firstWrittenNs)
            *firstWrittenNs = NowNs();
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitWritable())
                break;
        } else {
            break;
        }
    }
    if (stop_)
        return -1;
    // Paced, the end is the stream's nominal line end or now, whichever is later. Unpaced, it is
    // now.
    return charNs > 0 ? std::max(NowNs(), startNs + static_cast<int64_t>(bytes.size()) * charNs)
                      : NowNs();
}

// 0 means no copy is waiting.
int64_t SimLink::LateCopyDueNs() const {
    std::lock_guard lock(mutex_);
    return lateCopy_.empty() ? 0 : lateCopyDueNs_;
}

int64_t SimLink::SendLateCopy(int64_t* firstWrittenNs) {
    std::vector<uint8_t> copy;
    int framing;
    int64_t dueNs;
    bool paced;
    {
        std::lock_guard lock(mutex_);
        // The swap takes the copy, and LateCopyDueNs returns 0 from here on.
        copy.swap(lateCopy_);
        framing = lateCopyFraming_;
        dueNs = lateCopyDueNs_;
        lateCopyDueNs_ = 0;
        paced = options_.paced;
    }
    if (copy.empty())
        return NowNs();
    // Overdue (the thread was busy) it starts now rather than catching up in a burst.
    const int64_t endNs = SendBytes(copy, std::max(dueNs, NowNs()),
                                    paced ? CharacterNs(unit_.Comm()) : 0, firstWrittenNs);
    if (endNs < 0)
        return endNs;
    {
        std::lock_guard lock(mutex_);
        stats_.lastAnswerEndNs = NowNs();
    }
    Trace("tx", copy, framing);
    return endNs;
}

bool SimLink::WaitSendingLateCopy(int64_t deadlineNs) {
    const int64_t dueNs = LateCopyDueNs();
    // A copy due after the deadline stays waiting for Run.
    if (dueNs && dueNs <= deadlineNs)
        SendLateCopy();
    return WaitUntil(deadlineNs); // false when stopping, whatever the copy did
}

void SimLink::Trace(const char* direction, const std::vector<uint8_t>& frame, int framing) {
    std::function<void(const std::string&)> trace;
    {
        std::lock_guard lock(mutex_);
        // Copied out so the callback runs without the lock and can call back into the link.
        trace = trace_;
    }
    if (trace)
        trace(std::string(direction) + " " + modbus::LogForm(frame.data(), frame.size(), framing));
}

} // namespace vantrel::sim
