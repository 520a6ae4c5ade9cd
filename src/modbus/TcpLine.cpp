#include "modbus/TcpLine.h"

#include "modbus/ModbusCodec.h"
#ifdef _WIN32
#include "common/Win32Text.h"
#endif

#include <cerrno>
#include <cstring>
#ifdef _WIN32
// Winsock's headers before the rest of the system's.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <memory>

namespace vantrel::modbus {

namespace {

using Clock = std::chrono::steady_clock;

// ---- the system's sockets: Winsock on Windows, BSD sockets elsewhere. Errors are errno
// values on both (Winsock's own codes mapped where the tool words them).
#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
using Length = int;
constexpr int kSendFlags = 0;

// Turns Winsock codes into errno names so that MeansGone, DescribeConnectError and the callers
// test one set of values on both systems; a code with no case here passes through unchanged.
int SocketErrorOf(int code) {
    switch (code) {
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAETIMEDOUT:
        return ETIMEDOUT;
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN:
        return EHOSTUNREACH;
    case WSAENETUNREACH:
        return ENETUNREACH;
    case WSAENETDOWN:
        return ENETDOWN;
    case WSAECONNRESET:
    case WSAENETRESET:
        return ECONNRESET;
    case WSAECONNABORTED:
        return ECONNABORTED;
    case WSAENOTCONN:
    case WSAESHUTDOWN:
        return ENOTCONN;
    case WSAEWOULDBLOCK:
        return EAGAIN;
    case WSAEINPROGRESS:
        return EINPROGRESS;
    case WSAEINTR:
        return EINTR;
    default:
        return code;
    }
}
int LastSocketError() {
    return SocketErrorOf(::WSAGetLastError());
}
void CloseSocket(Socket s) {
    ::closesocket(s);
}
// Values below 10000 are errno numbers (mapped above or from the C runtime); from 10000 up they
// are Winsock's own codes, worded by the system.
std::string SocketErrorText(int code) {
    return code < 10000 ? std::strerror(code) : SystemErrorText(static_cast<unsigned long>(code));
}
// Winsock is started once for the process and left running until it ends.
void StartNetworking() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
// Waits until the socket can be written (connect done) or the time is up: 1, 0 or -1.
int WaitWritable(Socket s, int ms) {
    // Winsock ignores select's first argument and reports a failed non-blocking connect in the
    // except set, so a wake-up from either set counts as ready and the caller reads SO_ERROR to
    // tell them apart. The result is select's: a count of ready sockets, 0 on time-out, -1 on
    // error.
    fd_set write{}, failed{};
    FD_ZERO(&write);
    FD_ZERO(&failed);
    FD_SET(s, &write);
    FD_SET(s, &failed);
    // Splits milliseconds into seconds and microseconds, e.g. 1500 ms gives {1, 500000}.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::select(0, nullptr, &write, &failed, &tv);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
using Length = socklen_t;
// A send to a peer that has closed then fails with EPIPE instead of raising SIGPIPE, which would
// end the process.
constexpr int kSendFlags = MSG_NOSIGNAL;

// Must be read straight after the failing call, before another call can change errno.
int LastSocketError() {
    return errno;
}
void CloseSocket(Socket s) {
    ::close(s);
}
std::string SocketErrorText(int code) {
    return std::strerror(code);
}
void StartNetworking() {}
// poll reports POLLOUT when a connect completes and POLLERR or POLLHUP when it fails; either gives
// a positive result, and SO_ERROR decides.
int WaitWritable(Socket s, int ms) {
    struct pollfd p {
        s, POLLOUT, 0
    };
    return ::poll(&p, 1, ms);
}
#endif

// fd_ and cancel_ are kept as intptr_t, so one member type holds a SOCKET on Windows and an int
// elsewhere.
Socket SocketOf(intptr_t handle) {
    return static_cast<Socket>(handle);
}

constexpr const char* kRawScheme = "tcp://";
constexpr const char* kModbusTcpScheme = "modbus-tcp://";

// At most five digits keeps std::stoi from overflowing; "99999" passes here and is turned away by
// the range test in ParseHostPort.
bool DigitsOnly(const std::string& text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keep-alive probes after 10 s of silence, every 5 s, 3 unanswered: a gateway that vanished
// without closing is noticed within about 25 s even while the tool is idle.
void KeepAlive(Socket fd) {
    int on = 1;
#ifdef _WIN32
    // Windows counts ten unanswered probes of its own; the times are set here.
    tcp_keepalive keep{1, 10000, 5000};
    DWORD returned = 0;
    ::WSAIoctl(fd, SIO_KEEPALIVE_VALS, &keep, sizeof keep, nullptr, 0, &returned, nullptr, nullptr);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
#else
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    int idle = 10, interval = 5, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // A request goes out the moment it is written: no waiting to fill a segment.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#endif
}

// The errno values after which the connection counts as lost: Write and Receive then call MarkGone
// so Gone() reports it, while other errors only give their text.
bool MeansGone(int error) {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH || error == ENETDOWN ||
           error == ECONNABORTED;
}

} // namespace

// Accepts "host", "host:port", "[v6]" and "[v6]:port". For "[::1]:502" the bracket closes at 4,
// rest is ":502", host "::1" and port "502". A defaultPort of 0 or less makes the port required.
// Only host and port of out are set, and only on success; its protocol is left as it was.
bool ParseHostPort(const std::string& text, int defaultPort, NetworkAddress& out,
                   std::string& error) {
    std::string host = text;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) {
            error = "\"" + text + "\" has no closing bracket";
            return false;
        }
        std::string rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = "\"" + text + "\" is not HOST:PORT";
                return false;
            }
            port = rest.substr(1);
            if (port.empty()) {
                error = "\"" + text + "\" gives no port after the colon";
                return false;
            }
        }
    } else {
        const size_t colon = host.rfind(':');
        if (colon != std::string::npos) {
            // A second colon means an unbracketed v6 address such as "fe80::1", whose last group
            // could not be told from a port.
            if (host.find(':') != colon) {
                error = "\"" + text + "\": write a v6 address in brackets, [address]:port";
                return false;
            }
            port = host.substr(colon + 1);
            host.resize(colon);
            if (port.empty()) {
                error = "\"" + text + "\" gives no port after the colon";
                return false;
            }
        }
    }
    if (host.empty()) {
        error = "\"" + text + "\" names no host";
        return false;
    }
    if (host.find_first_of(" \t/") != std::string::npos) {
        error = "\"" + host + "\" is not a host name or address";
        return false;
    }
    int number = defaultPort;
    if (!port.empty()) {
        // Text that is not digits becomes 0, so it fails the range test with the same message as
        // "70000".
        number = DigitsOnly(port) ? std::stoi(port) : 0;
        if (number < 1 || number > 65535) {
            error = "port \"" + port + "\" is not a number from 1 to 65535";
            return false;
        }
    } else if (defaultPort <= 0) {
        error = "\"" + text + "\" gives no port: HOST:PORT";
        return false;
    }
    out.host = host;
    out.port = number;
    return true;
}

// A colon in the host marks a v6 address, which gets brackets so ParseHostPort can read the text
// back: {"::1", 502} gives "[::1]:502".
std::string HostPortText(const NetworkAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::string NetworkPath(const NetworkAddress& address) {
    return (address.protocol == NetworkProtocol::Raw ? kRawScheme : kModbusTcpScheme) +
           HostPortText(address);
}

bool IsNetworkPath(const std::string& path) {
    // rfind from position 0 compares only at the start, so this is a prefix test.
    return path.rfind(kRawScheme, 0) == 0 || path.rfind(kModbusTcpScheme, 0) == 0;
}

bool ParseNetworkPath(const std::string& path, NetworkAddress& out) {
    NetworkAddress address;
    std::string rest;
    if (path.rfind(kRawScheme, 0) == 0) {
        address.protocol = NetworkProtocol::Raw;
        rest = path.substr(std::strlen(kRawScheme));
    } else if (path.rfind(kModbusTcpScheme, 0) == 0) {
        address.protocol = NetworkProtocol::ModbusTcp;
        rest = path.substr(std::strlen(kModbusTcpScheme));
    } else {
        return false;
    }
    std::string error;
    if (!ParseHostPort(rest, 0, address, error))
        return false;
    out = address;
    return true;
}

// framing only matters for raw TCP; Modbus TCP reports the same text whatever framing is passed.
std::string ProtocolText(NetworkProtocol protocol, int framing) {
    if (protocol == NetworkProtocol::ModbusTcp)
        return "Modbus TCP";
    return framing == kFramingAscii ? "ASCII over TCP" : "RTU over TCP";
}

std::string DescribeConnectError(const NetworkAddress& address, int error) {
    const std::string where = HostPortText(address);
    switch (error) {
    case ECONNREFUSED:
        return "The connection to " + where +
               " was refused: nothing listens on that port, or the gateway turned it away.";
    case ETIMEDOUT:
        return where + " did not answer the connection within " +
               std::to_string(kConnectTimeout.count() / 1000) +
               " seconds. Check the address, the network and the gateway's power.";
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
        return where + " cannot be reached: there is no route to it from this computer.";
    default:
        return "Unable to connect to " + where + ": " + SocketErrorText(error) + ".";
    }
}

// The cancel objects live as long as the line, across any number of Open and Close calls. On
// Windows the cancel event is auto-reset and a second event is made for the socket's network
// events.
TcpLine::TcpLine(std::chrono::milliseconds connectTimeout) : connectTimeout_(connectTimeout) {
    StartNetworking();
#ifdef _WIN32
    cancel_ = reinterpret_cast<intptr_t>(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    socketEvent_ = reinterpret_cast<intptr_t>(::WSACreateEvent());
#else
    // Non-blocking, so DrainCancel's read loop stops once the counter is zero instead of waiting.
    cancel_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#endif
}

TcpLine::~TcpLine() {
    Close();
#ifdef _WIN32
    ::CloseHandle(reinterpret_cast<HANDLE>(cancel_));
    ::WSACloseEvent(reinterpret_cast<WSAEVENT>(socketEvent_));
#else
    if (cancel_ >= 0)
        ::close(static_cast<int>(cancel_));
#endif
}

// Any earlier connection is closed first. address_ is stored before connecting so later messages
// name the address tried. Each resolved address is tried in the order the resolver gives; the
// first that connects is kept and the rest are never tried.
bool TcpLine::Open(const std::string& path, std::string& error) {
    Close();
    NetworkAddress address;
    if (!ParseNetworkPath(path, address)) {
        error = "\"" + path + "\" is not a network address.";
        return false;
    }
    address_ = address;
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only address families that this computer has configured are returned.
    hints.ai_flags = AI_ADDRCONFIG;
    struct addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    const int resolved = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || !found) {
#ifdef _WIN32
        const std::string why = SocketErrorText(resolved);
#else
        // EAI_SYSTEM means the detail is in errno rather than in the resolver's code.
        const std::string why =
            resolved == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(resolved);
#endif
        error = "The host name " + address.host + " cannot be resolved: " + why + ".";
        return false;
    }
    // The list is freed on every return from here on.
    std::unique_ptr<struct addrinfo, void (*)(struct addrinfo*)> list(found, ::freeaddrinfo);
    // One deadline for all the host's addresses together.
    const auto deadline = Clock::now() + connectTimeout_;
    // Stays ETIMEDOUT when no address is tried before the deadline passes.
    int lastError = ETIMEDOUT;
    for (const struct addrinfo* a = found; a; a = a->ai_next) {
#ifdef _WIN32
        const Socket fd = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        u_long nonBlocking = 1;
        if (fd != kNoSocket)
            ::ioctlsocket(fd, FIONBIO, &nonBlocking);
#else
        const Socket fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
#endif
        if (fd == kNoSocket) {
            lastError = LastSocketError();
            continue;
        }
        int result = ::connect(fd, a->ai_addr, static_cast<Length>(a->ai_addrlen));
        int failure = result == 0 ? 0 : LastSocketError();
        // A non-blocking connect reports EINPROGRESS on POSIX, and WSAEWOULDBLOCK (mapped to
        // EAGAIN) on Windows; both mean the result comes later.
        if (result != 0 && (failure == EINPROGRESS || failure == EAGAIN)) {
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                // The time left is cut down to whole milliseconds, so less than 1 ms left counts
                // as the deadline passed.
                if (left.count() <= 0) {
                    failure = ETIMEDOUT;
                    result = -1;
                    break;
                }
                const int ready = WaitWritable(fd, static_cast<int>(left.count()));
                if (ready < 0 && LastSocketError() == EINTR)
                    continue;
                // Looping back recomputes the time left, which has run out by then and ends the
                // wait with ETIMEDOUT.
                if (ready == 0)
                    continue; // the deadline test ends it
                // The socket is writable or has failed; SO_ERROR of 0 means connected, anything
                // else is the reason the connect failed.
                int soError = 0;
                Length len = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
#ifdef _WIN32
                soError = SocketErrorOf(soError);
#endif
                failure = soError;
                result = soError == 0 ? 0 : -1;
                break;
            }
        }
        if (result == 0) {
            KeepAlive(fd);
#ifdef _WIN32
            // Reading and closing wake the reception's wait through this event.
            ::WSAEventSelect(fd, reinterpret_cast<WSAEVENT>(socketEvent_), FD_READ | FD_CLOSE);
#endif
            // A fresh connection starts clean: bytes left from an earlier one and a cancel
            // signalled before this Open cannot reach the first reception.
            fd_ = static_cast<intptr_t>(fd);
            gone_ = false;
            pending_.clear();
            DrainCancel();
            kindText_ = HostPortText(address);
            return true;
        }
        lastError = failure;
        CloseSocket(fd);
        // A failed address once the deadline has passed ends the loop, so its error words the
        // message.
        if (Clock::now() >= deadline)
            break;
    }
    error = DescribeConnectError(address, lastError);
    return false;
}

// Only the socket is closed; the cancel objects stay for the next Open. Calling it twice does
// nothing more.
void TcpLine::Close() {
    if (fd_ != -1) {
        CloseSocket(SocketOf(fd_));
        fd_ = -1;
    }
    pending_.clear();
}

// Returns the byte count, 0 when the peer has closed, and a negative value with the socket error
// (EAGAIN when nothing waits).
int TcpLine::ReceiveNow(uint8_t* bytes, size_t max) {
#ifdef _WIN32
    // The socket does not block (WSAEventSelect made it so).
    return ::recv(SocketOf(fd_), reinterpret_cast<char*>(bytes), static_cast<int>(max), 0);
#else
    return static_cast<int>(::recv(fd_, bytes, max, MSG_DONTWAIT));
#endif
}

// Reads and drops until recv returns 0 or less, meaning nothing is waiting or the peer has closed;
// a close is not recorded here, so gone_ stays as it was.
void TcpLine::PurgeInput() {
    pending_.clear();
    if (fd_ == -1)
        return;
    std::array<uint8_t, 512> junk{};
    while (ReceiveNow(junk.data(), junk.size()) > 0) {
    }
}

void TcpLine::MarkGone(std::string& error) {
    gone_ = true;
    error = "The connection to " + HostPortText(address_) + " has been closed.";
}

// Loops over partial sends until every byte is out, all under one second from the start.
bool TcpLine::Write(const uint8_t* bytes, size_t length, std::string& error) {
    if (fd_ == -1) {
        error = "No connection.";
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    size_t sent = 0;
    while (sent < length) {
        const int n =
            static_cast<int>(::send(SocketOf(fd_), reinterpret_cast<const char*>(bytes + sent),
                                    static_cast<int>(length - sent), kSendFlags));
        const int failure = n < 0 ? LastSocketError() : 0;
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && failure == EINTR)
            continue;
        // EAGAIN means the send buffer is full: the code below waits for room, up to the deadline.
        // A send of 0 bytes also waits.
        if (n < 0 && failure != EAGAIN) {
            if (MeansGone(failure)) {
                MarkGone(error);
            } else {
                error = SocketErrorText(failure);
            }
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            error = "The connection did not take the request.";
            return false;
        }
        // Its result is not checked; the next send shows whether room came, and the deadline ends
        // the loop.
        WaitWritable(SocketOf(fd_), static_cast<int>(left.count()));
    }
    return true;
}

// Copies one byte at a time so complete sees each prefix, and stops at the first that completes.
// If pending_ holds 12 bytes and complete is true at 8, eight are copied and four stay for the
// next reception. count comes in as the bytes already in buffer.
bool TcpLine::TakePending(uint8_t* buffer, size_t max, size_t& count,
                          const std::function<bool(const uint8_t*, size_t)>& complete) {
    size_t used = 0;
    bool done = false;
    while (used < pending_.size() && count < max) {
        buffer[count++] = pending_[used++];
        if (complete && complete(buffer, count)) {
            done = true;
            break;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
    return done;
}

// True when the reception is over: Complete when a frame ended, Gap when buffer is full with no
// end seen. False means more is needed and pending_ is now empty.
bool TcpLine::HandOver(uint8_t* buffer, size_t max, size_t& count,
                       const std::function<bool(const uint8_t*, size_t)>& complete,
                       ReceiveEnd& end) {
    if (TakePending(buffer, max, count, complete)) {
        end = ReceiveEnd::Complete;
        return true;
    }
    if (count >= max) {
        end = ReceiveEnd::Gap;
        return true;
    }
    return false;
}

size_t TcpLine::Receive(uint8_t* buffer, size_t max, const ReceiveLimits& limits,
                        const std::function<bool(const uint8_t*, size_t)>& complete,
                        const std::function<bool()>& abandoned, ReceiveEnd& end,
                        std::string& error) {
    size_t count = 0;
    end = ReceiveEnd::NoData;
    if (fd_ == -1) {
        end = ReceiveEnd::Error;
        error = "No connection.";
        return 0;
    }
    ReceptionClock clock(limits);
    // Bytes a segment brought behind the last frame are handed over first.
    if (!pending_.empty() && HandOver(buffer, max, count, complete, end))
        return count;
    // One recv takes all that is waiting, up to 1024 bytes, so it may hold more than one frame;
    // the excess stays in pending_.
    std::array<uint8_t, 1024> chunk{};
    for (;;) {
        std::chrono::nanoseconds left{0};
        if (!clock.WaitFor(count, left, end))
            return count;
        // Rounds nanoseconds up to whole milliseconds so the wait never ends before the deadline:
        // 1.2 ms gives 2 ms, and the zero wait of a last look stays 0, a poll that returns at
        // once.
        const int waitMs = static_cast<int>((left.count() + 999999) / 1000000);
        int failure = 0;
        const Woken woken = WaitReadable(waitMs, failure);
        if (woken == Woken::Failed) {
            if (failure == EINTR)
                continue;
            end = ReceiveEnd::Error;
            error = SocketErrorText(failure);
            return count;
        }
        // Ends only when this was the zero-length last look; otherwise WaitFor checks the deadline
        // again.
        if (woken == Woken::Nothing) {
            if (clock.NothingCame(count, end))
                return count;
            continue;
        }
        // The signal is drained first so it cannot wake the next wait. Without an abandoned
        // callback every cancel ends the reception; when it returns false the signal was meant for
        // an earlier reception and the wait goes on.
        if (woken == Woken::Cancel) {
            DrainCancel();
            if (!abandoned || abandoned()) {
                end = ReceiveEnd::Cancelled;
                return count;
            }
            continue;
        }
        if (woken == Woken::Input) {
            // Checked before reading, so a reception already given up leaves the input in the
            // socket.
            if (abandoned && abandoned()) {
                end = ReceiveEnd::Cancelled;
                return count;
            }
            // Returns without reading, so the late bytes stay in the socket for the next Receive.
            if (clock.FirstByteLate(count)) {
                end = ReceiveEnd::NoData;
                return 0;
            }
            const int n = ReceiveNow(chunk.data(), chunk.size());
            const int readError = n < 0 ? LastSocketError() : 0;
            if (n > 0) {
                pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + n);
                clock.ByteCame();
                if (HandOver(buffer, max, count, complete, end))
                    return count;
                continue;
            }
            if (n < 0 && (readError == EAGAIN || readError == EINTR))
                continue;
            end = ReceiveEnd::Error;
            // A recv of 0 is an orderly close by the peer.
            if (n == 0 || MeansGone(readError))
                MarkGone(error); // the other side closed the connection, or it broke
            else
                error = SocketErrorText(readError);
            return count;
        }
        // The socket itself is no longer valid.
        end = ReceiveEnd::Error;
        MarkGone(error);
        return count;
    }
}

#ifdef _WIN32
TcpLine::Woken TcpLine::WaitReadable(int ms, int& failure) {
    // WaitForMultipleObjects reports the lowest signalled index, so input wins over cancel here
    // when both are ready.
    HANDLE events[2] = {reinterpret_cast<HANDLE>(socketEvent_), reinterpret_cast<HANDLE>(cancel_)};
    const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(ms));
    if (woke == WAIT_TIMEOUT)
        return Woken::Nothing;
    if (woke == WAIT_OBJECT_0 + 1)
        return Woken::Cancel;
    // Any other result, such as WAIT_FAILED, is an error with its code from GetLastError.
    if (woke != WAIT_OBJECT_0) {
        failure = static_cast<int>(::GetLastError());
        return Woken::Failed;
    }
    // Resets the event; a read (or a close) is then looked at by recv, which re-arms it.
    WSANETWORKEVENTS what{};
    // A failure here, as when the socket is no longer valid, is treated as a closed connection.
    if (::WSAEnumNetworkEvents(SocketOf(fd_), reinterpret_cast<WSAEVENT>(socketEvent_), &what) != 0)
        return Woken::Closed;
    return Woken::Input;
}

// The auto-reset event stays signalled until a wait consumes it or DrainCancel resets it.
void TcpLine::CancelReceive() {
    ::SetEvent(reinterpret_cast<HANDLE>(cancel_));
}

void TcpLine::DrainCancel() {
    ::ResetEvent(reinterpret_cast<HANDLE>(cancel_));
}
#else
// Cancel is checked before input, so CancelReceive wins when both are ready. POLLERR and POLLHUP
// count as input, so recv reports the error or the close.
TcpLine::Woken TcpLine::WaitReadable(int ms, int& failure) {
    struct pollfd p[2] = {{static_cast<int>(fd_), POLLIN, 0},
                          {static_cast<int>(cancel_), POLLIN, 0}};
    const int ready = ::poll(p, 2, ms);
    if (ready < 0) {
        failure = errno;
        return Woken::Failed;
    }
    if (ready == 0)
        return Woken::Nothing;
    if (p[1].revents & POLLIN)
        return Woken::Cancel;
    if (p[0].revents & (POLLIN | POLLERR | POLLHUP))
        return Woken::Input;
    return Woken::Closed; // POLLNVAL
}

// Adds 1 to the eventfd counter; several cancels before a drain leave it readable just once.
void TcpLine::CancelReceive() {
    if (cancel_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(static_cast<int>(cancel_), &one, sizeof one);
    }
}

// A read takes the whole counter down to zero, and the next read fails with EAGAIN, ending the
// loop.
void TcpLine::DrainCancel() {
    uint64_t value = 0;
    while (cancel_ >= 0 && ::read(static_cast<int>(cancel_), &value, sizeof value) > 0) {
    }
}
#endif

} // namespace vantrel::modbus
