// The simulated unit served over TCP, seen from a client's plain socket: the raw port of a
// serial device server and the Modbus TCP gateway, with their faults; and vantrel-sim run as a
// program with --modbus-tcp.

#include "sim/SimTcp.h"
#include "modbus/ModbusCodec.h"
#include "sim/SimLink.h"
#include "sim/SimUnit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vantrel;
using namespace vantrel::sim;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives the simulated unit through its TCP front end from an ordinary blocking socket on the
// loopback. Each test builds a Rig, which starts a SimUnit, a SimLink over it and a SimTcp on top,
// and a Client that connects to the port SimTcp reports. Requests are built with Rtu or Mbap, and
// answers are read back with Read, ReadAdu or ClosedWithin, whose time limits the assertions rely
// on. Faults are injected on the link or on the gateway before the request they should affect. The
// last two tests start the built program as a child process, read the single address line it
// prints and check its exit codes.
int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Appends the Modbus CRC low byte first, as RTU frames carry it; the message is taken by value, so
// the caller's copy stays without the checksum.
Bytes Rtu(Bytes message) {
    const uint16_t crc = modbus::ModbusCrc16(message.data(), message.size());
    message.push_back(uint8_t(crc));
    message.push_back(uint8_t(crc >> 8));
    return message;
}

// Builds the 7-byte MBAP header: the transaction id big-endian, protocol id 0, then a length that
// counts the unit id plus the PDU. For kReadSerial (5 bytes) the length is 6, so the whole ADU is
// 12 bytes.
Bytes Mbap(uint16_t tid, uint8_t unitId, const Bytes& pdu) {
    const size_t length = pdu.size() + 1;
    Bytes adu{uint8_t(tid >> 8), uint8_t(tid), 0, 0, uint8_t(length >> 8), uint8_t(length), unitId};
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    return adu;
}

// Function 3 of the serial number (registers 165-166) and what the unit answers to it.
const Bytes kReadSerial{3, 0, 165, 0, 2};
// Byte count 4, then the two registers 0x0012 and 0x3456, which together hold the serial 0x123456
// that Rig gives the unit.
const Bytes kSerialAnswer{3, 4, 0x00, 0x12, 0x34, 0x56};
// Function 16 of one register, 14, and its acknowledgement.
const Bytes kWrite14{16, 0, 14, 0, 1, 2, 0, 250};
// The acknowledgement repeats the address and register count but not the written value.
const Bytes kWrite14Answer{16, 0, 14, 0, 1};

// Blocking TCP client on the loopback. closed_ latches once recv reports end of stream or an
// error, so later reads return at once until Connect or Close resets it.
class Client {
public:
    ~Client() { Close(); }

    // Closes any earlier socket first, so one Client can reconnect after the server dropped it.
    // Returns false if either socket or connect fails.
    bool Connect(uint16_t port) {
        Close();
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        closed_ = false;
    }

    // MSG_NOSIGNAL stops a send into a connection the server has closed from raising SIGPIPE and
    // ending the test process. A short or failed send is recorded as a test failure instead of
    // aborting.
    void Send(const Bytes& bytes) {
        if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            ADD_FAILURE() << "short send";
    }

    // Up to count bytes, waiting at most timeoutMs in all.
    Bytes Read(size_t count, int timeoutMs) {
        Bytes bytes;
        // One deadline covers the whole read, so many small chunks cannot stretch the wait beyond
        // timeoutMs.
        const int64_t end = NowMs() + timeoutMs;
        while (bytes.size() < count && !closed_) {
            const int64_t left = end - NowMs();
            // Stops at the deadline or when poll sees nothing readable in the time left; a partial
            // result is returned as it is.
            if (left <= 0 || !Readable(int(left)))
                break;
            uint8_t chunk[512];
            // Never asks for more than is still missing, so the bytes of a following reply stay in
            // the socket for the next call.
            const ssize_t n = recv(fd_, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
            // Zero is the peer's orderly close and a negative value is an error; either ends the
            // read and marks the connection closed.
            if (n <= 0)
                closed_ = true;
            else
                bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    // One Modbus TCP reply, header and all; empty when none came.
    Bytes ReadAdu(int timeoutMs = 3000) {
        // Fewer than 7 bytes within the limit means no reply at all.
        Bytes adu = Read(7, timeoutMs);
        if (adu.size() < 7)
            return {};
        // The length field in bytes 4-5 counts the unit id already read at byte 6, hence the minus
        // one: a length of 6 leaves 5 PDU bytes to read.
        const Bytes rest = Read(size_t(adu[4] << 8 | adu[5]) - 1, timeoutMs);
        adu.insert(adu.end(), rest.begin(), rest.end());
        return adu;
    }

    // Whether the other end closed the connection within timeoutMs; what it sent before
    // goes to *before.
    bool ClosedWithin(int timeoutMs, Bytes* before = nullptr) {
        // Asking for SIZE_MAX bytes makes Read go on until the peer closes or the time runs out,
        // collecting everything sent in the meantime.
        const Bytes got = Read(SIZE_MAX, timeoutMs);
        if (before)
            *before = got;
        return closed_;
    }

private:
    bool Readable(int timeoutMs) {
        pollfd fd{fd_, POLLIN, 0};
        return poll(&fd, 1, timeoutMs) > 0;
    }

    int fd_ = -1;
    bool closed_ = false;
};

// Starts a Q4200 unit with serial 0x123456 at 19200 baud behind a SimLink and serves it through
// SimTcp. The link is started first, and && skips tcp->Start when the link fails.
struct Rig {
    explicit Rig(TcpMode mode, bool ascii = false) {
        UnitOptions unitOptions;
        unitOptions.model = Model::Q4200;
        unitOptions.serial = 0x123456;
        unitOptions.comm.baudIndex = IndexForBaud(19200);
        if (ascii)
            unitOptions.comm.mode = kModeAscii;
        unit = std::make_unique<SimUnit>(unitOptions);
        link = std::make_unique<SimLink>(*unit);
        TcpOptions options;
        options.mode = mode;
        // A short gateway time-out keeps the silence tests fast. The tests compare elapsed times
        // with kTimeoutMs to tell a time-out from an immediate answer.
        options.gatewayTimeout = std::chrono::milliseconds(kTimeoutMs);
        tcp = std::make_unique<SimTcp>(*unit, *link, options);
        std::string error;
        started = link->Start(error) && tcp->Start(error);
        EXPECT_TRUE(started) << error;
        EXPECT_NE(tcp->Port(), 0);
    }

    static constexpr int kTimeoutMs = 300;
    std::unique_ptr<SimUnit> unit;
    std::unique_ptr<SimLink> link;
    std::unique_ptr<SimTcp> tcp;
    bool started = false;
};

// A link fault of the given kind with gapMs set to 20; callers set other fields, such as delayMs,
// themselves.
Fault LineFault(FaultKind kind) {
    Fault fault;
    fault.kind = kind;
    fault.gapMs = 20;
    return fault;
}

} // namespace

// In raw mode the socket carries the line's bytes unchanged: the RTU request for address 1 goes
// out, and the unit's RTU answer comes back byte for byte.
TEST(SimTcp, RawPortCarriesTheLinesBytesBothWays) {
    Rig rig(TcpMode::Raw);
    ASSERT_TRUE(rig.started);
    Client client;
    ASSERT_TRUE(client.Connect(rig.tcp->Port()));
    Bytes frame{1};
    frame.insert(frame.end(), kReadSerial.begin(), kReadSerial.end());
    Bytes answer{1};
    answer.insert(answer.end(), kSerialAnswer.begin(), kSerialAnswer.end());

    client.Send(Rtu(frame));
    EXPECT_EQ(client.Read(Rtu(answer).size(), 1000), Rtu(answer))
        << "the RTU frames as on the line";

    // The line's faults come through as they are: both copies of a duplicated answer, and
    // an answer with a broken checksum.
    rig.link->InjectFault(LineFault(FaultKind::Duplicate));
    client.Send(Rtu(frame));
    Bytes twice = Rtu(answer);
    twice.insert(twice.end(), twice.begin(), twice.end());
    // The duplicated answer arrives as one stream holding both frames back to back.
    EXPECT_EQ(client.Read(twice.size(), 1000), twice);
    rig.link->InjectFault(LineFault(FaultKind::BadChecksum));
    client.Send(Rtu(frame));
    const Bytes bad = client.Read(Rtu(answer).size(), 1000);
    // Only the checksum differs: the length matches and the bytes before the CRC equal the answer.
    ASSERT_EQ(bad.size(), Rtu(answer).size());
    EXPECT_NE(bad, Rtu(answer));
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), bad.begin()));

    // An ASCII unit: its frames, character for character.
    Rig ascii(TcpMode::Raw, true);
    ASSERT_TRUE(ascii.started);
    Client asciiClient;
    ASSERT_TRUE(asciiClient.Connect(ascii.tcp->Port()));
    // ASCII framing appends the LRC to the binary message and then encodes the whole message with
    // AsciiEncodeFrame.
    auto asciiFrame = [](Bytes message) {
        message.push_back(modbus::ModbusLrc(message.data(), message.size()));
        return modbus::AsciiEncodeFrame(message.data(), message.size());
    };
    asciiClient.Send(asciiFrame(frame));
    EXPECT_EQ(asciiClient.Read(asciiFrame(answer).size(), 1000), asciiFrame(answer));
}

// After a Disconnect, the raw port closes the current client and every new one until Reconnect
// supplies a pty again.
TEST(SimTcp, LineGoingAwayClosesTheClientUntilThePtyIsBack) {
    Rig rig(TcpMode::Raw);
    ASSERT_TRUE(rig.started);
    const Bytes request = Rtu({1, 3, 0, 165, 0, 2});
    Client client;
    ASSERT_TRUE(client.Connect(rig.tcp->Port()));
    ASSERT_TRUE(rig.link->Disconnect());
    EXPECT_TRUE(client.ClosedWithin(1000)) << "the serial server's line went away";

    Client whileAway;
    ASSERT_TRUE(whileAway.Connect(rig.tcp->Port()));
    EXPECT_TRUE(whileAway.ClosedWithin(1000)) << "nothing to serve while the pty is gone";

    std::string error;
    ASSERT_TRUE(rig.link->Reconnect(error)) << error;
    Client again;
    ASSERT_TRUE(again.Connect(rig.tcp->Port()));
    again.Send(request);
    // 9 bytes is the RTU answer to a two-register read: address, function, byte count, four data
    // bytes and two CRC bytes.
    EXPECT_EQ(again.Read(9, 1000).size(), 9u) << "served on the new pty";

    // Behind the gateway the disconnect fault ends the connection rather than a time-out.
    Rig gateway(TcpMode::ModbusTcp);
    ASSERT_TRUE(gateway.started);
    Fault disconnect = LineFault(FaultKind::Disconnect);
    // The delay lets the link come back by itself, which the retry loop below relies on.
    disconnect.delayMs = 100;
    gateway.link->InjectFault(disconnect);
    Client gatewayClient;
    ASSERT_TRUE(gatewayClient.Connect(gateway.tcp->Port()));
    gatewayClient.Send(Mbap(1, 1, kReadSerial));
    Bytes before;
    const int64_t sent = NowMs();
    EXPECT_TRUE(gatewayClient.ClosedWithin(2000, &before));
    EXPECT_TRUE(before.empty());
    // Closing within kTimeoutMs shows that the disconnect ended the connection, not the gateway
    // time-out.
    EXPECT_LT(NowMs() - sent, Rig::kTimeoutMs) << "closed at once, not after the time-out";
    // Back by itself after 100 ms.
    Bytes reply;
    // Up to 20 tries, 50 ms apart, gives the gateway about one second to take connections again.
    for (int attempt = 0; attempt < 20 && reply.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (gatewayClient.Connect(gateway.tcp->Port())) {
            gatewayClient.Send(Mbap(2, 1, kReadSerial));
            reply = gatewayClient.ReadAdu(1000);
        }
    }
    EXPECT_EQ(reply, Mbap(2, 1, kSerialAnswer));
}

// The gateway serves one client at a time: a second connection is closed at once and counted in
// Stats().refused, while the first is still answered.
TEST(SimTcp, SecondClientIsClosedWhileOneIsServed) {
    Rig rig(TcpMode::ModbusTcp);
    ASSERT_TRUE(rig.started);
    Client first, second;
    ASSERT_TRUE(first.Connect(rig.tcp->Port()));
    ASSERT_TRUE(second.Connect(rig.tcp->Port()));
    EXPECT_TRUE(second.ClosedWithin(1000));
    first.Send(Mbap(7, 1, kReadSerial));
    EXPECT_EQ(first.ReadAdu(), Mbap(7, 1, kSerialAnswer)) << "the first one is still served";
    first.Close();
    // The pause gives the server time to notice that the first client has gone before the third
    // connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Client third;
    ASSERT_TRUE(third.Connect(rig.tcp->Port()));
    third.Send(Mbap(8, 1, kReadSerial));
    EXPECT_EQ(third.ReadAdu(), Mbap(8, 1, kSerialAnswer)) << "taken once the first has left";
    EXPECT_EQ(rig.tcp->Stats().refused, 1u);
}

TEST(SimTcp, GatewayAnswersUnderTheRequestsHeader) {
    Rig rig(TcpMode::ModbusTcp);
    ASSERT_TRUE(rig.started);
    Client client;
    ASSERT_TRUE(client.Connect(rig.tcp->Port()));
    // 0 and 255 reach the unit at its own address; the reply carries the id as asked.
    for (const uint8_t unitId : {uint8_t(1), uint8_t(0), uint8_t(255)}) {
        // Transaction ids 0xA501, 0xA500 and 0xA5FF, so each reply's header can be matched to its
        // own request.
        const uint16_t tid = uint16_t(0xA500 + unitId);
        client.Send(Mbap(tid, unitId, kReadSerial));
        EXPECT_EQ(client.ReadAdu(), Mbap(tid, unitId, kSerialAnswer)) << int(unitId);
    }
    // 0xFFFF checks that the full 16-bit transaction id comes back unchanged.
    client.Send(Mbap(0xFFFF, 1, kWrite14));
    EXPECT_EQ(client.ReadAdu(), Mbap(0xFFFF, 1, kWrite14Answer));
    EXPECT_EQ(rig.unit->Register(14), 250) << "the write reached the unit";
    // The unit's own exception passes through.
    client.Send(Mbap(3, 1, {3, 0x27, 0x0F, 0, 1}));
    // Register 0x270F draws exception 2, illegal data address, under function 3 with its high bit
    // set.
    EXPECT_EQ(client.ReadAdu(), Mbap(3, 1, {0x83, 2}));
    // A request that arrives in pieces is served once whole.
    const Bytes split = Mbap(4, 1, kReadSerial);
    // Sent one byte at a time with 2 ms pauses, so the gateway receives the header and PDU over
    // many reads.
    for (uint8_t byte : split) {
        client.Send({byte});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(client.ReadAdu(), Mbap(4, 1, kSerialAnswer));
}

TEST(SimTcp, GatewaySendsException0BWhenTheUnitDoesNotAnswer) {
    Rig rig(TcpMode::ModbusTcp);
    ASSERT_TRUE(rig.started);
    Client client;
    ASSERT_TRUE(client.Connect(rig.tcp->Port()));
    // Exception 0x0B under function 0x83 is the Modbus answer for a gateway target device that
    // failed to respond.
    const Bytes noResponse = Mbap(9, 1, {0x83, 0x0B});

    // Silence: after the gateway's time-out.
    rig.link->InjectFault(LineFault(FaultKind::Silence));
    int64_t sent = NowMs();
    client.Send(Mbap(9, 1, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), noResponse) << "silence";
    // With silence, the gateway answers only after its full time-out.
    EXPECT_GE(NowMs() - sent, Rig::kTimeoutMs);

    // Another slave address: nobody answers.
    client.Send(Mbap(9, 42, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), Mbap(9, 42, {0x83, 0x0B})) << "no such unit";

    // An answer that came corrupt is none; no waiting for the time-out then.
    for (FaultKind kind : {FaultKind::BadChecksum, FaultKind::WrongAddress, FaultKind::Truncate}) {
        rig.link->InjectFault(LineFault(kind));
        sent = NowMs();
        client.Send(Mbap(9, 1, kReadSerial));
        EXPECT_EQ(client.ReadAdu(), noResponse) << int(kind);
        // Corrupt answers are judged as soon as they arrive, well within kTimeoutMs.
        EXPECT_LT(NowMs() - sent, Rig::kTimeoutMs) << int(kind);
    }
    // A line that hands the request back still gives the answer.
    rig.link->InjectFault(LineFault(FaultKind::Echo));
    client.Send(Mbap(10, 1, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), Mbap(10, 1, kSerialAnswer)) << "echo";
    client.Send(Mbap(11, 1, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), Mbap(11, 1, kSerialAnswer)) << "after the faults";
}

TEST(SimTcp, StaleReplyGoesOutBeforeTheAnswer) {
    Rig rig(TcpMode::ModbusTcp);
    ASSERT_TRUE(rig.started);
    Client client;
    ASSERT_TRUE(client.Connect(rig.tcp->Port()));
    // Injected before any request; as the checks below show, it affects the second request and
    // none after it.
    rig.tcp->InjectFault({GatewayFaultKind::StaleReply, 2, -1});
    // The first request on the connection has nothing before it to repeat.
    client.Send(Mbap(1, 1, kWrite14));
    EXPECT_EQ(client.ReadAdu(), Mbap(1, 1, kWrite14Answer));
    client.Send(Mbap(2, 1, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), Mbap(1, 1, kWrite14Answer)) << "the previous reply first";
    EXPECT_EQ(client.ReadAdu(), Mbap(2, 1, kSerialAnswer)) << "then the answer";
    client.Send(Mbap(3, 1, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), Mbap(3, 1, kSerialAnswer)) << "the fault has run out";
    Bytes more;
    // No stray extra reply follows, and the connection stays open.
    EXPECT_FALSE(client.ClosedWithin(100, &more));
    EXPECT_TRUE(more.empty());
}

TEST(SimTcp, DropConnectionCarriesOutTheRequestAndCloses) {
    Rig rig(TcpMode::ModbusTcp);
    ASSERT_TRUE(rig.started);
    // Takes effect on the first request, after the request has reached the unit.
    rig.tcp->InjectFault({GatewayFaultKind::DropConnection, 1, -1});
    Client client;
    ASSERT_TRUE(client.Connect(rig.tcp->Port()));
    client.Send(Mbap(1, 1, kWrite14));
    Bytes before;
    EXPECT_TRUE(client.ClosedWithin(2000, &before));
    EXPECT_TRUE(before.empty()) << "no answer";
    EXPECT_EQ(rig.unit->Register(14), 250) << "the write was carried out";

    // Connect closes the old socket and resets closed_, so the same Client is reused.
    ASSERT_TRUE(client.Connect(rig.tcp->Port()));
    client.Send(Mbap(2, 1, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), Mbap(2, 1, kSerialAnswer)) << "the next connection is served";
}

TEST(SimTcp, MalformedHeaderClosesTheConnection) {
    Rig rig(TcpMode::ModbusTcp);
    ASSERT_TRUE(rig.started);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each case must close the connection without any reply: protocol id 1, lengths of 0, 1, 255
    // and 65535, an RTU frame read as a header, and a header promising more PDU than is sent.
    const Case cases[] = {
        {"protocol 1", {0, 1, 0, 1, 0, 6, 1, 3, 0, 165, 0, 2}},
        {"length 0", {0, 1, 0, 0, 0, 0, 1}},
        {"length 1", {0, 1, 0, 0, 0, 1, 1}},
        {"length 255", {0, 1, 0, 0, 0, 255, 1, 3, 0, 165, 0, 2}},
        {"length 65535", {0, 1, 0, 0, 0xFF, 0xFF, 1, 3, 0, 165, 0, 2}},
        {"an RTU frame", Rtu({1, 3, 0, 165, 0, 2})},
        // Not a bad header, but a client that never finishes would hold the gateway.
        {"a request left unfinished", {0, 1, 0, 0, 0, 6, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        ASSERT_TRUE(client.Connect(rig.tcp->Port()));
        client.Send(c.bytes);
        Bytes before;
        // 3000 ms leaves room for the gateway to wait out the unfinished request before closing.
        EXPECT_TRUE(client.ClosedWithin(3000, &before));
        EXPECT_TRUE(before.empty());
    }
    // Every case counts once as malformed, including the unfinished request.
    EXPECT_EQ(rig.tcp->Stats().malformed, std::size(cases));
    EXPECT_EQ(rig.unit->Counters().requests, 0u) << "nothing went on the line";
    Client client;
    ASSERT_TRUE(client.Connect(rig.tcp->Port()));
    client.Send(Mbap(5, 1, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), Mbap(5, 1, kSerialAnswer)) << "still serving";
}

// The gateway refuses to start over an ASCII unit, and its error text names RTU.
TEST(SimTcp, GatewayNeedsAnRtuUnit) {
    UnitOptions options;
    options.comm.mode = kModeAscii;
    SimUnit unit(options);
    SimLink link(unit);
    TcpOptions tcpOptions;
    tcpOptions.mode = TcpMode::ModbusTcp;
    SimTcp tcp(unit, link, tcpOptions);
    std::string error;
    EXPECT_FALSE(tcp.Start(error));
    EXPECT_NE(error.find("RTU"), std::string::npos) << error;
}

// ---- the program ----

namespace {

// pid is -1 when spawning failed; out is the read end of a pipe on the child's stdout.
struct Program {
    pid_t pid = -1;
    int out = -1; // its stdout
};

// The VANTREL_SIM macro names the program's path. argv points into args, so args must outlive the
// spawn. A pipe failure returns a Program with pid -1.
Program Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(VANTREL_SIM)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Program run;
    if (posix_spawn(&run.pid, VANTREL_SIM, &actions, nullptr, argv.data(), environ) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so reads see end of file once the child exits.
    close(pipeFds[1]);
    run.out = pipeFds[0];
    return run;
}

std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    // Reads one byte at a time so nothing past the newline is taken from the pipe. Stops at a
    // newline, end of file, an error, or timeoutMs without data; the limit applies to each byte.
    while (poll(&p, 1, timeoutMs) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

// Polls every 10 ms for about 3 s. Returns the exit status, 128 plus the signal number if a signal
// ended the program, or -1 after killing a program that did not stop.
int Wait(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

TEST(VantrelSimProgram, PrintsTheTcpAddressAndStopsOnSigterm) {
    // 1193046 is 0x123456, so the answer matches kSerialAnswer. Port 0 lets the program take any
    // free port, which it then prints.
    Program run = Spawn({"--model", "Q4200", "--serial", "1193046", "--modbus-tcp", "0"});
    ASSERT_GT(run.pid, 0);
    const std::string line = ReadLine(run.out, 5000);
    ASSERT_EQ(line.rfind("127.0.0.1:", 0), 0u) << line;
    const int port = std::stoi(line.substr(10));
    ASSERT_GT(port, 0);
    Client client;
    ASSERT_TRUE(client.Connect(uint16_t(port)));
    client.Send(Mbap(0x0102, 1, kReadSerial));
    EXPECT_EQ(client.ReadAdu(), Mbap(0x0102, 1, kSerialAnswer));
    kill(run.pid, SIGTERM);
    EXPECT_EQ(Wait(run.pid), 0);
    // The server's close and read returning 0 show that the program exited and printed nothing
    // after the address line.
    EXPECT_TRUE(client.ClosedWithin(1000));
    char rest;
    EXPECT_EQ(read(run.out, &rest, 1), 0) << "one line on stdout";
    close(run.out);
}

TEST(VantrelSimProgram, RefusesCommandLinesTheGatewayCannotServe) {
    const std::vector<std::vector<std::string>> lines = {
        {"--modbus-tcp", "0", "--ascii"},    {"--tcp", "0", "--fault", "stale-reply"},
        {"--fault", "drop-connection"},      {"--tcp", "0", "--gateway-timeout", "500"},
        {"--tcp", "0", "--modbus-tcp", "0"}, {"--tcp", "65536"},
    };
    for (std::vector<std::string> args : lines) {
        // A valid model and serial go in front of each case, so args[4] and args[5] are the case's
        // first two words in the failure message.
        args.insert(args.begin(), {"--model", "Q4200", "--serial", "1"});
        Program run = Spawn(args);
        ASSERT_GT(run.pid, 0);
        // Every rejected command line must end with exit status 2.
        EXPECT_EQ(Wait(run.pid), 2) << args[4] << " " << args[5];
        close(run.out);
    }
}
