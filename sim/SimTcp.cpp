/*
 * Serves the SimUnit's serial line to one TCP client on the loopback interface, as a serial device
 * server would. The line side opens the SimLink's slave pty as a tool would, with the unit's own
 * speed and framing. In Raw mode bytes pass both ways through 64 KiB buffers. In ModbusTcp mode
 * each MBAP request becomes an RTU frame on the line, its answer is found by length or by silence
 * and wrapped back, and a missing or corrupt answer becomes exception 0x0B. One thread runs Run
 * and alone touches the sockets, the pty and the buffers, while faults, stats, the port and the
 * trace callback are shared with callers under mutex_.
 */
#include "sim/SimTcp.h"

#include "modbus/ModbusCodec.h"
#include "sim/PtyLineState.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace vantrel::sim {

namespace {

// Nanoseconds per millisecond; all times here are CLOCK_MONOTONIC nanoseconds, and the limits
// below are milliseconds times kMs.
constexpr int64_t kMs = 1000000;
constexpr size_t kMbapHeader = 7;            // transaction, protocol, length, unit identifier
// 1 + 253 + 2 = 256; Forward gives up on anything longer as overlong.
constexpr size_t kMaxRtuAnswer = 256;        // address + 253 PDU bytes + CRC
// Caps toClient_ and toLine_ in Raw mode: line bytes beyond it are lost, and the client is not
// polled for input while toLine_ is full.
constexpr size_t kRawBuffer = 64 * 1024;     // a serial server's buffer, either way
// How long SendToClient waits for a client that does not take a reply before closing it.
constexpr int64_t kClientStall = 2000 * kMs; // a client not taking its replies loses them
constexpr int64_t kLineStall = 1000 * kMs;   // the link not taking a request
// Run closes a client whose MBAP request is still incomplete this long after its first byte
// (partialSinceNs_).
constexpr int64_t kUnfinished = 2000 * kMs;  // a request begun and not sent whole
// Modbus exception code "gateway target device failed to respond", sent when the line gives no
// usable answer.
constexpr uint8_t kGatewayNoResponse = 0x0B;

// Same clock as the link's LinkStats times, so timings on both sides compare.
int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Empties the non-blocking eventfd until EAGAIN so its POLLIN does not stay set.
void Drain(int fd) {
    uint64_t value;
    while (read(fd, &value, sizeof value) > 0) {
    }
}

// Two upper-case hex digits per byte, space-separated: {0x01, 0x03} gives "01 03"; digits holds a
// space, two digits and the terminator.
std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// Needs at least address, function and two CRC bytes; the CRC of everything before the last two
// must sit there low byte first, as RTU sends it.
bool CrcMatches(const std::vector<uint8_t>& frame) {
    if (frame.size() < 4)
        return false;
    const size_t n = frame.size() - 2;
    const uint16_t crc = modbus::ModbusCrc16(frame.data(), n);
    return frame[n] == (crc & 0xFF) && frame[n + 1] == (crc >> 8);
}

// The length of the RTU answer that begins the bytes, from its function (and byte count);
// 0 while that cannot be told, or for a function the unit does not answer by length.
size_t AnswerLength(const std::vector<uint8_t>& rx) {
    // Worked lengths: an exception is address, function|0x80, code and CRC, 5 bytes; a write
    // answer echoes address, function, register and value plus CRC, 8; a read answer with byte
    // count 4 is 5 + 4 = 9. For other functions only silence ends the answer in Forward.
    if (rx.size() < 2)
        return 0;
    const uint8_t function = rx[1];
    if (function & 0x80)
        return 5;
    if (function == modbus::kFunctionWrite)
        return 8;
    if (function == modbus::kFunctionRead && rx.size() >= 3)
        return 5 + rx[2];
    return 0;
}

} // namespace

// Keeps references to unit and link; both must outlive this object, since the thread reads the
// unit's settings and the link's slave path.
SimTcp::SimTcp(SimUnit& unit, SimLink& link, TcpOptions options)
    : unit_(unit), link_(link), options_(options) {}

SimTcp::~SimTcp() {
    Stop();
}

// Fails while already running. The line settings are copied from the unit here, once. A port of 0
// lets the kernel choose; getsockname reads back the bound one for Port. On failure each fd opened
// so far is closed again.
bool SimTcp::Start(std::string& error) {
    if (thread_.joinable()) {
        error = "already running";
        return false;
    }
    line_ = unit_.Comm();
    // Forward only builds and parses RTU frames with a CRC, so an ASCII unit cannot sit behind
    // this gateway.
    if (options_.mode == TcpMode::ModbusTcp && line_.mode == kModeAscii) {
        error = "a Modbus TCP gateway needs an RTU unit behind it";
        return false;
    }
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    // Lets a restarted simulator bind the same port while old connections linger in TIME_WAIT.
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never any other interface
    address.sin_port = htons(options_.port);
    socklen_t size = sizeof address;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_, 8) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        error = "127.0.0.1:" + std::to_string(options_.port) + ": " + std::strerror(errno);
        close(listen_);
        listen_ = -1;
        return false;
    }
    // Stop writes to it to wake the thread out of poll in Run or WaitFd.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        close(listen_);
        listen_ = -1;
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        port_ = ntohs(address.sin_port);
    }
    // Reset before the thread starts, so a Start after Stop does not see the old stop request.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Sets stop_ and writes the eventfd so any poll the thread is in returns and sees it; only after
// the join are the thread's fds closed here. A second call finds nothing joinable and every fd at
// -1.
void SimTcp::Stop() {
    if (thread_.joinable()) {
        stop_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
        thread_.join();
    }
    CloseClient(nullptr);
    CloseLine();
    if (listen_ >= 0)
        close(listen_);
    if (wake_ >= 0)
        close(wake_);
    listen_ = wake_ = -1;
}

uint16_t SimTcp::Port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::string SimTcp::Address() const {
    return "127.0.0.1:" + std::to_string(Port());
}

// A count of 0 would never fire and is ignored; a waiting fault with the same kind and register is
// overwritten, count included, instead of a second one being added.
void SimTcp::InjectFault(const GatewayFault& fault) {
    if (fault.count == 0)
        return;
    std::lock_guard lock(mutex_);
    for (GatewayFault& waiting : faults_)
        if (waiting.kind == fault.kind && waiting.reg == fault.reg) {
            waiting = fault;
            return;
        }
    faults_.push_back(fault);
}

void SimTcp::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// Also reseeds the draw generator, so the same seed and the same requests hit the same requests
// again.
void SimTcp::SetRandomFaults(const RandomGatewayFaults& faults) {
    std::lock_guard lock(mutex_);
    random_ = faults;
    // Not the line's sequence: the same seed on both must not hit in step.
    randomDraws_.seed(faults.seed ^ 0x67617465u);
}

TcpStats SimTcp::Stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void SimTcp::SetTrace(std::function<void(const std::string&)> trace) {
    std::lock_guard lock(mutex_);
    trace_ = std::move(trace);
}

// Calls a copy of the callback outside the lock, so mutex_ is not held while it runs.
void SimTcp::Trace(const std::string& line) {
    std::function<void(const std::string&)> trace;
    {
        std::lock_guard lock(mutex_);
        trace = trace_;
    }
    if (trace)
        trace(line);
}

// Bumps one counter chosen by member pointer, e.g. Count(&TcpStats::refused), under the lock Stats
// also takes.
void SimTcp::Count(uint64_t TcpStats::*counter) {
    std::lock_guard lock(mutex_);
    ++(stats_.*counter);
}

// Each targeted fault for any register (reg -1) or for startRegister adds its kind and loses one
// count unless kAlways; those at 0 are removed. Then, when random faults are set and their reg
// matches, one 32-bit draw decides a hit: rate 0.25 hits below 0.25 * 2^32 = 1073741824, and a
// second draw picks the kind, used only when no targeted fault applied.
std::vector<GatewayFaultKind> SimTcp::TakeFaults(int startRegister) {
    std::lock_guard lock(mutex_);
    std::vector<GatewayFaultKind> taken;
    for (GatewayFault& fault : faults_) {
        if (fault.reg >= 0 && fault.reg != startRegister)
            continue;
        taken.push_back(fault.kind);
        if (fault.count != kAlways)
            --fault.count;
    }
    std::erase_if(faults_, [](const GatewayFault& f) { return f.count == 0; });
    if (random_.rate > 0 && !random_.kinds.empty() &&
        (random_.reg < 0 || random_.reg == startRegister)) {
        // Drawn whether or not a targeted fault took the request, as on the line.
        const uint64_t draw = randomDraws_();
        if (random_.rate >= 1 || static_cast<double>(draw) < random_.rate * 4294967296.0) {
            const GatewayFaultKind kind = random_.kinds[randomDraws_() % random_.kinds.size()];
            if (taken.empty())
                taken.push_back(kind);
        }
    }
    stats_.faultsApplied += taken.size();
    return taken;
}

// ---- the line ----

void SimTcp::OpenLine() {
    // Called while no line is open. An empty slave path means the link is stopped or disconnected;
    // Run's 20 ms poll timeout brings the thread back here.
    const std::string path = link_.SlavePath();
    if (path.empty())
        return;
    // Non-blocking so reads end with EAGAIN and writes never stall the thread; O_NOCTTY keeps the
    // pty from becoming a controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return; // gone again meanwhile: looked for once more later
    // The unit's own speed and stop bits on the port, so the link's line check does not silence
    // the unit for this client.
    PtyLineState state;
    state.baud = static_cast<unsigned>(line_.Baud());
    state.dataBits = line_.dataBits;
    state.parity = line_.parity;
    state.stopBits = line_.stopBits;
    if (!SetPtyLineState(fd, state)) {
        close(fd);
        return;
    }
    pty_ = fd;
    Trace("tcp line " + path);
}

// Raw bytes still queued for the old line are dropped with it; the caller closes a client if
// needed.
void SimTcp::CloseLine() {
    if (pty_ < 0)
        return;
    close(pty_);
    pty_ = -1;
    toLine_.clear();
    Trace("tcp line gone");
}

// Takes what the line has. Raw: for the client, when there is one; otherwise (and between
// the gateway's requests) it is lost.
bool SimTcp::ReadLine() {
    // Reads until the pty is empty. With a Raw client the bytes go to toClient_ up to kRawBuffer:
    // 65000 queued and 1024 read keeps 536 and loses 488. Returns true only when reading stopped
    // on EAGAIN.
    uint8_t chunk[1024];
    size_t lost = 0;
    for (;;) {
        const ssize_t n = read(pty_, chunk, sizeof chunk);
        if (n > 0) {
            if (options_.mode == TcpMode::Raw && client_ >= 0) {
                const size_t room = kRawBuffer - std::min(kRawBuffer, toClient_.size());
                const size_t kept = std::min(room, static_cast<size_t>(n));
                toClient_.insert(toClient_.end(), chunk, chunk + kept);
                lost += static_cast<size_t>(n) - kept;
            } else {
                lost += static_cast<size_t>(n);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (lost)
            Trace("tcp line " + std::to_string(lost) + " bytes lost");
        // A hung-up pty reads EIO (or 0); only EAGAIN means it is there and empty.
        return n < 0 && errno == EAGAIN;
    }
}

// ---- the client ----

void SimTcp::Accept() {
    // Accepts until the listener is empty. One client at a time, and only with a line: a second
    // connection, or one while the pty is away, is closed at once and counted as refused.
    for (;;) {
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (pty_ < 0)
            OpenLine(); // the link may have its pty back since the last look
        if (client_ >= 0 || pty_ < 0) {
            close(fd);
            Count(&TcpStats::refused);
            Trace(client_ >= 0 ? "tcp refused: a client is connected"
                               : "tcp refused: the line is away");
            continue;
        }
        const int one = 1;
        // Without Nagle's delay a short MBAP reply goes out at once.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        client_ = fd;
        toClient_.clear();
        fromClient_.clear();
        lastReply_.clear();
        Count(&TcpStats::connections);
        Trace("tcp connected");
    }
}

// why names the cause for the trace; null closes silently, as on Stop. Raw bytes still bound for
// the line go with the client, and the unfinished-request clock is cleared.
void SimTcp::CloseClient(const char* why) {
    if (client_ < 0)
        return;
    close(client_);
    client_ = -1;
    toClient_.clear();
    toLine_.clear();
    fromClient_.clear();
    lastReply_.clear();
    partialSinceNs_ = 0;
    if (why)
        Trace(std::string("tcp closed: ") + why);
}

// False when the client closed (read of 0) or its socket failed. Raw mode reads until EAGAIN or
// until toLine_ holds kRawBuffer bytes; the rest waits in the socket while Run stops polling it
// for input.
bool SimTcp::ReadClient() {
    uint8_t chunk[1024];
    if (options_.mode == TcpMode::Raw) {
        while (toLine_.size() < kRawBuffer) {
            const size_t room = std::min(sizeof chunk, kRawBuffer - toLine_.size());
            const ssize_t n = read(client_, chunk, room);
            if (n > 0) {
                toLine_.insert(toLine_.end(), chunk, chunk + n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && errno == EAGAIN;
        }
        return true;
    }
    // One read a turn: requests are served as they come, with the rest still in the socket.
    const ssize_t n = read(client_, chunk, sizeof chunk);
    if (n > 0) {
        fromClient_.insert(fromClient_.end(), chunk, chunk + n);
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// One write each way per call; what is not taken stays queued for the next POLLOUT. Only a failed
// send to the client returns false; MSG_NOSIGNAL makes a closed peer give EPIPE, not SIGPIPE.
bool SimTcp::FlushRaw() {
    if (pty_ >= 0 && !toLine_.empty()) {
        const ssize_t n = write(pty_, toLine_.data(), toLine_.size());
        if (n > 0)
            toLine_.erase(toLine_.begin(), toLine_.begin() + n);
        // A line that went away shows on the next poll.
    }
    if (client_ >= 0 && !toClient_.empty()) {
        const ssize_t n = send(client_, toClient_.data(), toClient_.size(), MSG_NOSIGNAL);
        if (n > 0)
            toClient_.erase(toClient_.begin(), toClient_.begin() + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
    return true;
}

// True only when fd reported events, with revents set; false on the deadline, stop_ or a poll
// failure. The timeout rounds up: 1.2 ms left polls 2 ms, so a sub-millisecond remainder is not
// polled with 0 and spun on.
bool SimTcp::WaitFd(int fd, short events, int64_t deadlineNs, short& revents) {
    pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
    while (!stop_) {
        const int64_t remaining = deadlineNs - NowNs();
        if (remaining <= 0)
            return false;
        const int ready = poll(fds, 2, static_cast<int>((remaining + kMs - 1) / kMs));
        if (ready < 0 && errno != EINTR)
            return false;
        if (fds[1].revents & POLLIN)
            Drain(wake_);
        if (fds[0].revents) {
            revents = fds[0].revents;
            return true;
        }
    }
    return false;
}

// Sends all of bytes, waiting for POLLOUT while the socket is full, within kClientStall from the
// start. Any failure closes the client (silently when stopping) and returns false.
bool SimTcp::SendToClient(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    const int64_t deadline = NowNs() + kClientStall;
    while (sent < bytes.size() && client_ >= 0) {
        const ssize_t n = send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        short revents = 0;
        if (n < 0 && errno == EAGAIN && WaitFd(client_, POLLOUT, deadline, revents) &&
            (revents & POLLOUT))
            continue;
        CloseClient(stop_ ? nullptr : "the reply could not be sent");
        return false;
    }
    return client_ >= 0;
}

// ---- the gateway ----

bool SimTcp::ServeRequests() {
    // Serves each whole ADU in fromClient_ in arrival order, each waiting for its line answer.
    // After serving, leftover bytes begin a new request and restart the unfinished-request clock;
    // otherwise a running clock keeps its start.
    bool served = false;
    while (client_ >= 0 && fromClient_.size() >= kMbapHeader) {
        // MBAP header: transaction id, protocol id (must be 0), length counting unit identifier
        // and PDU, then the unit identifier. A read request has length 6, so total = 6 + 6 = 12
        // bytes.
        const unsigned protocol = fromClient_[2] << 8 | fromClient_[3];
        const unsigned length = fromClient_[4] << 8 | fromClient_[5];
        if (protocol != 0 || length < 2 || length > 254) {
            Trace("mbap rx bad header " + Hex(fromClient_.data(), kMbapHeader));
            Count(&TcpStats::malformed);
            CloseClient("malformed header");
            return false;
        }
        const size_t total = 6 + length;
        if (fromClient_.size() < total)
            break;
        const std::vector<uint8_t> adu(fromClient_.begin(), fromClient_.begin() + total);
        fromClient_.erase(fromClient_.begin(), fromClient_.begin() + total);
        if (!Transaction(adu))
            return false;
        served = true;
    }
    // The time a request may take to come whole counts from its first byte.
    if (fromClient_.empty())
        partialSinceNs_ = 0;
    else if (!partialSinceNs_ || served)
        partialSinceNs_ = NowNs();
    return client_ >= 0;
}

bool SimTcp::Transaction(const std::vector<uint8_t>& adu) {
    Count(&TcpStats::requests);
    Trace("mbap rx " + Hex(adu.data(), adu.size()));
    // length >= 2 makes the ADU at least 8 bytes, so the unit identifier and the function byte
    // exist.
    const uint8_t unitId = adu[6];
    const std::vector<uint8_t> pdu(adu.begin() + kMbapHeader, adu.end());
    // PDU bytes 1 and 2, big-endian, are the starting register of reads and writes; with fewer
    // than 3 PDU bytes it is -1 and only faults for any register apply.
    const int startRegister = pdu.size() >= 3 ? pdu[1] << 8 | pdu[2] : -1;
    const std::vector<GatewayFaultKind> faults = TakeFaults(startRegister);
    auto has = [&](GatewayFaultKind kind) {
        return std::find(faults.begin(), faults.end(), kind) != faults.end();
    };

    // 0 and 255 are how a Modbus TCP client names "the device behind the gateway".
    const uint8_t address =
        unitId == 0 || unitId == 255 ? unit_.Comm().address : static_cast<uint8_t>(unitId);
    std::vector<uint8_t> reply;
    const Outcome outcome = Forward(address, pdu, reply);
    if (outcome == Outcome::Stopped)
        return false;
    if (outcome == Outcome::LineGone) {
        CloseLine();
        Count(&TcpStats::lineDrops);
        CloseClient("the line went away");
        return false;
    }
    // Checked after the line answered: the unit carries the request out, but the client only sees
    // its connection close.
    if (has(GatewayFaultKind::DropConnection)) {
        CloseClient("drop-connection");
        return false;
    }
    // Function with its high bit set plus 0x0B: function 3 gives 83 0B.
    if (outcome == Outcome::NoAnswer) {
        reply = {static_cast<uint8_t>(pdu[0] | 0x80), kGatewayNoResponse};
        Count(&TcpStats::gatewayExceptions);
    } else {
        Count(&TcpStats::answered);
    }
    // MBAP length counts the unit identifier plus the PDU; the transaction id is echoed, protocol
    // is 0, and the unit identifier goes back as sent, 0 or 255 included.
    const size_t length = reply.size() + 1;
    std::vector<uint8_t> out{
        adu[0], adu[1], 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
        unitId};
    out.insert(out.end(), reply.begin(), reply.end());
    // The previous reply goes out first, unchanged with its old transaction id; without an earlier
    // reply on this connection the fault does nothing.
    if (has(GatewayFaultKind::StaleReply) && !lastReply_.empty()) {
        Trace("mbap tx stale " + Hex(lastReply_.data(), lastReply_.size()));
        if (!SendToClient(lastReply_))
            return false;
    }
    Trace("mbap tx " + Hex(out.data(), out.size()));
    if (!SendToClient(out))
        return false;
    lastReply_ = std::move(out);
    return true;
}

// One request on the line and its answer's message bytes (address and CRC taken off).
SimTcp::Outcome SimTcp::Forward(uint8_t address, const std::vector<uint8_t>& pdu,
                                std::vector<uint8_t>& reply) {
    std::vector<uint8_t> frame{address};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    const uint16_t crc = modbus::ModbusCrc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));

    // Whatever came since the last answer (a late or second copy, noise) is not this one's.
    if (!ReadLine())
        return Outcome::LineGone;
    // The request must be written within kLineStall; a failure other than a stop counts as the
    // line gone.
    size_t written = 0;
    const int64_t writeDeadline = NowNs() + kLineStall;
    while (written < frame.size()) {
        const ssize_t n = write(pty_, frame.data() + written, frame.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        short revents = 0;
        if (n < 0 && errno == EAGAIN && WaitFd(pty_, POLLOUT, writeDeadline, revents) &&
            (revents & POLLOUT))
            continue;
        return stop_ ? Outcome::Stopped : Outcome::LineGone;
    }
    Trace("rtu tx " + Hex(frame.data(), frame.size()));

    // The end of an answer whose length cannot be told: silence of 3.5 characters, but no
    // less than a pty and the scheduler can be trusted with.
    const int64_t charNs =
        static_cast<int64_t>(line_.BitsPerCharacter()) * 1000000000 / std::max(line_.Baud(), 1);
    // With 11 bits per character, 9600 baud gives 1145833 ns a character and about 4 ms for 3.5,
    // so the 50 ms floor applies; 300 baud gives about 128 ms.
    const int64_t gapNs = std::max<int64_t>(charNs * 7 / 2, 50 * kMs);
    const int64_t deadline = NowNs() + options_.gatewayTimeout.count() * kMs;

    // Judges a finished frame: the answer when its checksum and address are right.
    auto judge = [&](const std::vector<uint8_t>& answer) {
        Trace("rtu rx " + Hex(answer.data(), answer.size()));
        if (!CrcMatches(answer) || answer[0] != address) {
            Trace("rtu rx corrupt");
            return Outcome::NoAnswer;
        }
        reply.assign(answer.begin() + 1, answer.end() - 2);
        return Outcome::Answer;
    };

    std::vector<uint8_t> rx;
    // While all bytes read so far are a prefix of the request, they may be a two-wire echo; a full
    // match is cut off, and the first differing byte ends the echo check.
    bool echoPossible = true; // a two-wire line hands the request back first
    int64_t lastByteNs = 0;
    uint8_t chunk[512];
    for (;;) {
        short revents = 0;
        // Until the first byte the wait runs to the gateway time-out; afterwards each byte
        // restarts a gapNs window of silence, whose expiry ends the answer.
        if (!WaitFd(pty_, POLLIN, rx.empty() ? deadline : lastByteNs + gapNs, revents)) {
            if (stop_)
                return Outcome::Stopped;
            if (rx.empty()) {
                Trace("rtu no answer");
                return Outcome::NoAnswer;
            }
            return judge(rx);
        }
        const ssize_t n = read(pty_, chunk, sizeof chunk);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A read of 0, or a failure other than EAGAIN/EINTR, means the pty hung up.
        if (n <= 0)
            return Outcome::LineGone;
        rx.insert(rx.end(), chunk, chunk + n);
        lastByteNs = NowNs();

        if (echoPossible) {
            const size_t common = std::min(rx.size(), frame.size());
            if (!std::equal(rx.begin(), rx.begin() + common, frame.begin())) {
                echoPossible = false;
            } else if (rx.size() >= frame.size()) {
                Trace("rtu rx echo");
                rx.erase(rx.begin(), rx.begin() + frame.size());
                echoPossible = false;
            }
        }
        // An echo prefix can pass for an answer: an echoed read request's register high byte would
        // be read as a byte count, so while an echo is still possible a candidate needs a valid
        // CRC. Bytes beyond the answer in rx are dropped.
        const size_t expected = AnswerLength(rx);
        if (expected && rx.size() >= expected) {
            const std::vector<uint8_t> answer(rx.begin(), rx.begin() + expected);
            // What could still be the echo's beginning is given the rest of the echo.
            if (!echoPossible || CrcMatches(answer))
                return judge(answer);
        }
        // More than 256 bytes with no end cannot be one RTU answer; the client gets the 0x0B
        // exception.
        if (rx.size() > kMaxRtuAnswer) {
            Trace("rtu rx overlong");
            return Outcome::NoAnswer;
        }
    }
}

// ---- the thread ----

void SimTcp::Run() {
    while (!stop_) {
        if (pty_ < 0)
            OpenLine();
        pollfd fds[4];
        nfds_t count = 0;
        // Each turn rebuilds the poll set: eventfd at 0, listener at 1, then line and client when
        // present, their indices kept for the checks below.
        fds[count++] = {wake_, POLLIN, 0};
        fds[count++] = {listen_, POLLIN, 0};
        const nfds_t ptyIndex = count;
        if (pty_ >= 0)
            fds[count++] = {pty_, static_cast<short>(POLLIN | (toLine_.empty() ? 0 : POLLOUT)), 0};
        const nfds_t clientIndex = count;
        if (client_ >= 0) {
            short events = 0;
            // Stops reading the client while toLine_ is full, so TCP flow control holds the sender
            // back; in ModbusTcp mode toLine_ stays empty.
            if (toLine_.size() < kRawBuffer)
                events |= POLLIN;
            if (!toClient_.empty())
                events |= POLLOUT;
            fds[count++] = {client_, events, 0};
        }
        // Without a line, the link's pty is looked for again every so often.
        int timeoutMs = pty_ < 0 ? 20 : -1;
        // A partial MBAP request shortens the timeout to its time left: begun 1500 ms ago, it
        // leaves 500 ms; at expiry the client is closed as malformed.
        if (client_ >= 0 && partialSinceNs_) {
            const int64_t left = partialSinceNs_ + kUnfinished - NowNs();
            if (left <= 0) {
                Count(&TcpStats::malformed);
                CloseClient("a request left unfinished");
                continue;
            }
            const int leftMs = static_cast<int>((left + kMs - 1) / kMs);
            timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
        }
        const int ready = poll(fds, count, timeoutMs);
        if (ready < 0 && errno != EINTR)
            break;
        // A timeout or EINTR starts a new turn, rechecking the line and any unfinished request.
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            Drain(wake_);
        if (stop_)
            break;

        // A hang-up or error on the pty makes ReadLine fail; the line closes, a connected client
        // goes with it, and the line is looked for again.
        if (pty_ >= 0 && (fds[ptyIndex].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) &&
            !ReadLine()) {
            CloseLine();
            if (client_ >= 0) {
                Count(&TcpStats::lineDrops);
                CloseClient("the line went away");
            }
            continue;
        }
        if (client_ >= 0 && clientIndex < count &&
            (fds[clientIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!ReadClient()) {
                // What came before the end still goes out, as a serial server's would.
                if (options_.mode == TcpMode::Raw)
                    FlushRaw();
                CloseClient("by the client");
            } else if (options_.mode == TcpMode::ModbusTcp)
                ServeRequests();
        }
        // In Raw mode every turn flushes both queues, including bytes just read.
        if (options_.mode == TcpMode::Raw && !FlushRaw())
            CloseClient("the client's connection failed");
        if (fds[1].revents & POLLIN)
            Accept();
    }
    // Closed on the way out; Stop's later calls then find both already closed.
    CloseClient(nullptr);
    CloseLine();
}

} // namespace vantrel::sim
