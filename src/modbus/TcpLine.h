#pragma once

// A network line behind the serial line's interface: one TCP connection to a serial device
// server's raw port (the line's frames as they are) or to a Modbus TCP gateway. The tool only
// ever connects; it never listens.

#include "modbus/SerialLine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::modbus {

enum class NetworkProtocol {
    Raw,       // RTU or ASCII frames through a serial server's raw TCP port
    ModbusTcp, // Modbus TCP: the MBAP header, the slave address as the unit identifier
};

constexpr int kModbusTcpPort = 502;
// The port number the network line goes by (serial ports are 1 to 255): the runs, the port
// setup and the settings file see it as one more port, "Network".
constexpr int kNetworkPort = 256;
constexpr const char* kNetworkPortName = "Network";
// The no-response time-out a network line starts with: a gateway waits up to a second for
// the unit behind it before it answers for it (exception 11), and the network adds its own.
constexpr int kNetworkTimeOutMs = 1500;
// How long a connection may take before the host is given up: a gateway on the plant network
// answers in milliseconds, one behind a slow router or a mobile link within a second or two.
constexpr std::chrono::milliseconds kConnectTimeout{3000};

struct NetworkAddress {
    NetworkProtocol protocol = NetworkProtocol::ModbusTcp;
    std::string host;
    int port = kModbusTcpPort;
};

// "HOST:PORT", "[v6 address]:PORT"; with defaultPort > 0 the port may be left out. false with
// the reason when the text names no host or a port outside 1..65535.
bool ParseHostPort(const std::string& text, int defaultPort, NetworkAddress& out,
                   std::string& error);
// "host:port" as the user reads it (a v6 address in brackets).
std::string HostPortText(const NetworkAddress& address);
// The path the worker opens: "tcp://host:port" (raw) or "modbus-tcp://host:port".
std::string NetworkPath(const NetworkAddress& address);
bool IsNetworkPath(const std::string& path);
bool ParseNetworkPath(const std::string& path, NetworkAddress& out);
// "RTU over TCP", "ASCII over TCP" (raw, by the framing) or "Modbus TCP".
std::string ProtocolText(NetworkProtocol protocol, int framing);

class TcpLine final : public SerialLine {
public:
    explicit TcpLine(std::chrono::milliseconds connectTimeout = kConnectTimeout);
    ~TcpLine() override;

    // path: NetworkPath's form. Resolves the host name (once per connection), then tries
    // its addresses in turn within the connect time-out.
    bool Open(const std::string& path, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return fd_ != -1; }
    // A network line has no speed or character format of its own.
    bool Configure(const LineMode&, std::string&) override { return true; }
    bool DriverSwitchesDirection() const override { return true; }
    void SetRts(bool) override {}
    void Drain() override {}
    void PurgeInput() override;
    void ClearErrors() override {}
    bool Write(const uint8_t* bytes, size_t length, std::string& error) override;
    // Bytes are handed over one frame at a time: what came behind a complete frame in the
    // same segment waits for the next reception.
    size_t Receive(uint8_t* buffer, size_t max, const ReceiveLimits& limits,
                   const std::function<bool(const uint8_t*, size_t)>& complete,
                   const std::function<bool()>& abandoned, ReceiveEnd& end,
                   std::string& error) override;
    void CancelReceive() override;
    LineKind Kind() const override { return LineKind::Network; }
    std::string KindText() const override { return kindText_; }
    bool Gone() const override { return gone_; }

    const NetworkAddress& Address() const { return address_; }

private:
    // What ended a wait for input.
    enum class Woken { Input, Cancel, Nothing, Closed, Failed };
    Woken WaitReadable(int ms, int& failure);
    // recv() without waiting: bytes, 0 at the end of the connection, -1 otherwise.
    int ReceiveNow(uint8_t* bytes, size_t max);
    void DrainCancel();
    void MarkGone(std::string& error);
    // Moves waiting bytes to buffer one at a time until complete says so; true when it did.
    bool TakePending(uint8_t* buffer, size_t max, size_t& count,
                     const std::function<bool(const uint8_t*, size_t)>& complete);
    // The same, and whether that ends the reception (a frame complete, the buffer full).
    bool HandOver(uint8_t* buffer, size_t max, size_t& count,
                  const std::function<bool(const uint8_t*, size_t)>& complete, ReceiveEnd& end);

    std::chrono::milliseconds connectTimeout_;
    NetworkAddress address_;
    std::string kindText_;
    // The socket, and what wakes a reception: an eventfd (Linux), an event beside the socket's
    // own network event (Windows).
    intptr_t fd_ = -1;
    intptr_t cancel_ = -1;
    intptr_t socketEvent_ = -1;
    std::atomic<bool> gone_{false};
    std::vector<uint8_t> pending_; // read, not yet handed over (worker only)
};

// The words for a failed connection, for the user: refused, no route, no answer in time, a
// name that does not resolve.
std::string DescribeConnectError(const NetworkAddress& address, int error);

} // namespace vantrel::modbus
