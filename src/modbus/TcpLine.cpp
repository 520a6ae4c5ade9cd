#include "modbus/TcpLine.h"

#include "modbus/ModbusCodec.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

namespace vantrel::modbus {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRawScheme = "tcp://";
constexpr const char* kModbusTcpScheme = "modbus-tcp://";

bool DigitsOnly(const std::string& text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keep-alive probes after 10 s of silence, every 5 s, 3 unanswered: a gateway that vanished
// without closing is noticed within about 25 s even while the tool is idle.
void KeepAlive(int fd) {
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    int idle = 10, interval = 5, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    // A request goes out the moment it is written: no waiting to fill a segment.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool MeansGone(int error) {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT ||
           error == EHOSTUNREACH || error == ENETUNREACH || error == ENETDOWN ||
           error == ECONNABORTED;
}

} // namespace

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

std::string HostPortText(const NetworkAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::string NetworkPath(const NetworkAddress& address) {
    return (address.protocol == NetworkProtocol::Raw ? kRawScheme : kModbusTcpScheme) +
           HostPortText(address);
}

bool IsNetworkPath(const std::string& path) {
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
        return "Unable to connect to " + where + ": " + std::strerror(error) + ".";
    }
}

TcpLine::TcpLine(std::chrono::milliseconds connectTimeout) : connectTimeout_(connectTimeout) {
    cancelFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TcpLine::~TcpLine() {
    Close();
    if (cancelFd_ >= 0)
        ::close(cancelFd_);
}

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
    hints.ai_flags = AI_ADDRCONFIG;
    struct addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    const int resolved = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || !found) {
        error = "The host name " + address.host + " cannot be resolved: " +
                (resolved == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(resolved)) + ".";
        return false;
    }
    std::unique_ptr<struct addrinfo, void (*)(struct addrinfo*)> list(found, ::freeaddrinfo);
    // One deadline for all the host's addresses together.
    const auto deadline = Clock::now() + connectTimeout_;
    int lastError = ETIMEDOUT;
    for (const struct addrinfo* a = found; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    errno = ETIMEDOUT;
                    result = -1;
                    break;
                }
                struct pollfd p {
                    fd, POLLOUT, 0
                };
                const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready == 0)
                    continue; // the deadline test ends it
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                errno = soError;
                result = soError == 0 ? 0 : -1;
                break;
            }
        }
        if (result == 0) {
            KeepAlive(fd);
            fd_ = fd;
            gone_ = false;
            pending_.clear();
            DrainCancel();
            kindText_ = HostPortText(address);
            return true;
        }
        lastError = errno;
        ::close(fd);
        if (Clock::now() >= deadline)
            break;
    }
    error = DescribeConnectError(address, lastError);
    return false;
}

void TcpLine::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pending_.clear();
}

void TcpLine::PurgeInput() {
    pending_.clear();
    if (fd_ < 0)
        return;
    std::array<uint8_t, 512> junk{};
    while (::recv(fd_, junk.data(), junk.size(), MSG_DONTWAIT) > 0) {
    }
}

void TcpLine::MarkGone(std::string& error) {
    gone_ = true;
    error = "The connection to " + HostPortText(address_) + " has been closed.";
}

bool TcpLine::Write(const uint8_t* bytes, size_t length, std::string& error) {
    if (fd_ < 0) {
        error = "No connection.";
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(fd_, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            if (MeansGone(errno)) {
                MarkGone(error);
            } else {
                error = std::strerror(errno);
            }
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            error = "The connection did not take the request.";
            return false;
        }
        struct pollfd p {
            fd_, POLLOUT, 0
        };
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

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
    if (fd_ < 0) {
        end = ReceiveEnd::Error;
        error = "No connection.";
        return 0;
    }
    ReceptionClock clock(limits);
    // Bytes a segment brought behind the last frame are handed over first.
    if (!pending_.empty() && HandOver(buffer, max, count, complete, end))
        return count;
    std::array<uint8_t, 1024> chunk{};
    for (;;) {
        std::chrono::nanoseconds left{0};
        if (!clock.WaitFor(count, left, end))
            return count;
        const int waitMs = static_cast<int>((left.count() + 999999) / 1000000);
        struct pollfd p[2] = {{fd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
        const int ready = ::poll(p, 2, waitMs);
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
            continue;
        }
        if (p[1].revents & POLLIN) {
            DrainCancel();
            if (!abandoned || abandoned()) {
                end = ReceiveEnd::Cancelled;
                return count;
            }
            continue;
        }
        if (p[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (abandoned && abandoned()) {
                end = ReceiveEnd::Cancelled;
                return count;
            }
            if (clock.FirstByteLate(count)) {
                end = ReceiveEnd::NoData;
                return 0;
            }
            const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n > 0) {
                pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + n);
                clock.ByteCame();
                if (HandOver(buffer, max, count, complete, end))
                    return count;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            end = ReceiveEnd::Error;
            if (n == 0 || MeansGone(errno))
                MarkGone(error); // the other side closed the connection, or it broke
            else
                error = std::strerror(errno);
            return count;
        }
        if (p[0].revents & POLLNVAL) {
            end = ReceiveEnd::Error;
            MarkGone(error);
            return count;
        }
    }
}

void TcpLine::CancelReceive() {
    if (cancelFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(cancelFd_, &one, sizeof one);
    }
}

void TcpLine::DrainCancel() {
    uint64_t value = 0;
    while (cancelFd_ >= 0 && ::read(cancelFd_, &value, sizeof value) > 0) {
    }
}

} // namespace vantrel::modbus
