#pragma once

// Puts a SimLink's line on a TCP port of the loopback (127.0.0.1 only), as the boxes a unit
// sits behind in the field do:
//
// - Raw: a serial device server's raw TCP port. The connection carries the line's bytes both
//   ways, RTU or ASCII as the unit speaks, and every fault of the link shows as on the pty.
// - ModbusTcp: a Modbus TCP gateway with an RTU unit behind it. Each MBAP request goes out on
//   the line as an RTU frame (the unit identifier as the slave address) and the unit's answer
//   comes back under the request's header. An answer that does not begin within the gateway
//   time-out, or that is corrupt (checksum, another address), comes back as exception 0x0B
//   (gateway target device failed to respond). Unit identifiers 0 and 255 go to the unit's
//   own address. A header with a protocol identifier other than 0 or a length outside 2..254
//   closes the connection, and so does a request left unfinished for two seconds.
//
// The relay opens the pty's slave side itself, in raw mode at the line settings the unit had
// when the relay started: a serial server's port is set up once, so a unit told to change its
// speed drops out of reach, as it would behind a real one. Whatever the unit sends while no
// client is connected (or, behind the gateway, between requests) is lost.
//
// One client at a time: a connection that comes while one is served is closed as soon as it
// is accepted, and so is any connection while the line is away. When the line goes (the
// link's Disconnect, or its fault) the client's connection is closed; connections are taken
// again once the link has its pty back.
//
// Public members may be called from any thread while the relay runs.

#include "sim/SimLink.h"
#include "sim/SimUnit.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::sim {

enum class TcpMode { Raw, ModbusTcp };

struct TcpOptions {
    TcpMode mode = TcpMode::Raw;
    uint16_t port = 0; // 0: a free port, see Port()
    // ModbusTcp: how long the unit has to begin its answer.
    std::chrono::milliseconds gatewayTimeout{1000};
};

// Faults of the gateway itself (ModbusTcp), on top of the line's.
enum class GatewayFaultKind {
    StaleReply,     // the previous reply on this connection, with its own transaction id,
                    // goes out again right before the answer (the first request has none)
    DropConnection, // the request is carried out, then the connection is closed instead of
                    // answering; the next connection is served normally
};

struct GatewayFault {
    GatewayFaultKind kind = GatewayFaultKind::StaleReply;
    int count = 1; // requests it applies to, kAlways for all
    int reg = -1;  // only requests starting at this register count; -1: any
};

// As RandomFaults, drawn from a generator of the gateway's own: each request the gateway
// takes (and, with reg >= 0, that starts at reg) is hit with probability rate by one of
// kinds. The line's random faults are drawn apart, so a request may meet one of each.
struct RandomGatewayFaults {
    double rate = 0;
    uint32_t seed = 1;
    std::vector<GatewayFaultKind> kinds;
    int reg = -1;
};

struct TcpStats {
    uint64_t connections = 0;       // connections served
    uint64_t refused = 0;           // closed at once: another one was served, or no line
    uint64_t lineDrops = 0;         // connections closed because the line went away
    uint64_t requests = 0;          // ModbusTcp: well-formed requests taken
    uint64_t answered = 0;          // ModbusTcp: answers of the unit passed on
    uint64_t gatewayExceptions = 0; // ModbusTcp: exceptions 0x0B sent
    uint64_t malformed = 0;         // ModbusTcp: connections closed for a bad header or a
                                    // request left unfinished
    uint64_t faultsApplied = 0;     // gateway faults, targeted and random
};

class SimTcp {
public:
    // The unit gives the line settings and its address; the link gives the pty. Both must
    // outlive the relay.
    SimTcp(SimUnit& unit, SimLink& link, TcpOptions options = {});
    ~SimTcp();
    SimTcp(const SimTcp&) = delete;
    SimTcp& operator=(const SimTcp&) = delete;

    // Listens on 127.0.0.1 and starts serving; the link may be started before or after.
    bool Start(std::string& error);
    // Stops serving and closes every socket; returns once the thread has ended.
    void Stop();

    // The port listened on (the one picked for port 0); 0 before Start.
    uint16_t Port() const;
    // "127.0.0.1:PORT".
    std::string Address() const;

    // A fault of a kind (and register) already waiting replaces it.
    void InjectFault(const GatewayFault& fault);
    void ClearFaults();
    void SetRandomFaults(const RandomGatewayFaults& faults);

    TcpStats Stats() const;

    // Called on the relay's thread with one line per event (connections, requests, replies).
    void SetTrace(std::function<void(const std::string&)> trace);

private:
    enum class Outcome { Answer, NoAnswer, LineGone, Stopped };

    void Run();
    void OpenLine();
    void CloseLine();
    void CloseClient(const char* why);
    void Accept();
    bool ReadLine();   // false when the line went away
    bool ReadClient(); // false when the client's connection ended
    bool FlushRaw();   // writes what is pending either way; false when the client went
    bool ServeRequests();
    bool Transaction(const std::vector<uint8_t>& adu);
    Outcome Forward(uint8_t address, const std::vector<uint8_t>& pdu, std::vector<uint8_t>& reply);
    bool SendToClient(const std::vector<uint8_t>& bytes);
    bool WaitFd(int fd, short events, int64_t deadlineNs, short& revents);
    std::vector<GatewayFaultKind> TakeFaults(int startRegister);
    void Trace(const std::string& line);
    void Count(uint64_t TcpStats::*counter);

    SimUnit& unit_;
    SimLink& link_;
    const TcpOptions options_;

    mutable std::mutex mutex_; // guards the faults, the stats, the trace and port_
    std::vector<GatewayFault> faults_;
    RandomGatewayFaults random_;
    std::mt19937 randomDraws_{1};
    TcpStats stats_;
    std::function<void(const std::string&)> trace_;
    uint16_t port_ = 0;

    // Only the thread touches these while it runs.
    CommSettings line_; // the port's settings, the unit's at Start
    int listen_ = -1;
    int client_ = -1;
    int pty_ = -1; // the slave side of the link's pty
    int wake_ = -1;
    std::vector<uint8_t> toClient_;   // Raw: line bytes not yet taken by the client
    std::vector<uint8_t> toLine_;     // Raw: client bytes not yet taken by the pty
    std::vector<uint8_t> fromClient_; // ModbusTcp: requests not yet served
    std::vector<uint8_t> lastReply_;  // ModbusTcp: the last reply on this connection
    int64_t partialSinceNs_ = 0;      // ModbusTcp: when the unfinished request began

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vantrel::sim
