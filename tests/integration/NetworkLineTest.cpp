// The worker on a network line, against a small scripted gateway on the loopback: what it
// does with stale replies, a gateway that answers for a silent unit, a connection closed in
// the middle, and connections that cannot be made.

#include "common/IniFile.h"
#include "host/PlainHost.h"
#include "modbus/BusMonitor.h"
#include "modbus/BusSettings.h"
#include "modbus/ModThread.h"
#include "modbus/TcpLine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace vantrel;
using modbus::Frame;

namespace {

using Bytes = std::vector<uint8_t>;

// A listening socket on 127.0.0.1 with a port of its own.
int Listen(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero from the value-initialisation, so bind lets the kernel choose a free
    // loopback port; getsockname then reads back the one it chose, in network byte order, which is
    // why ntohs is applied.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, backlog);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// recv may hand back fewer bytes than asked for, so this loops until count bytes have arrived. A
// peer that closed (0) or an error (negative) returns false, and the caller then drops the
// connection.
bool ReadExactly(int fd, uint8_t* bytes, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, bytes + got, count - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// A gateway whose answer to each Modbus TCP request is what the script says: the bytes to
// send back (whole frames, any number, in one segment), or nothing and the connection
// closed. Requests are counted from 1 across connections.
class ScriptedGateway {
public:
    using Script = std::function<std::vector<Bytes>(int number, const Bytes& request)>;

    // The listener is made before the thread starts, so Serve finds a valid listener_ and Port()
    // is correct as soon as the constructor returns.
    explicit ScriptedGateway(Script script) : script_(std::move(script)) {
        listener_ = Listen(4, port_);
        thread_ = std::thread([this] { Serve(); });
    }
    // stop_ is set first so Serve will not accept again. Shutting down the client unblocks a recv
    // in ReadExactly, and shutting down the listener makes accept return negative, so Serve
    // returns and join can finish.
    ~ScriptedGateway() {
        stop_ = true;
        ::shutdown(client_, SHUT_RDWR);
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int Port() const { return port_; }
    int Requests() const { return requests_; }

private:
    // Connections are served one at a time. When one ends, the loop goes back to accept, so a
    // client that reconnects is answered by the same script.
    void Serve() {
        while (!stop_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            client_ = client;
            for (;;) {
                Bytes request(7);
                if (!ReadExactly(client, request.data(), 7))
                    break;
                // A Modbus TCP header is seven bytes: transaction id (2), protocol id (2), length
                // (2) and unit id (1). The length counts the unit id plus the PDU, so what is left
                // to read is length minus one. For example, a read-registers PDU of 5 bytes gives
                // a length of 6, and rest is 5.
                const size_t rest = (request[4] << 8 | request[5]) - 1u;
                request.resize(7 + rest);
                if (!ReadExactly(client, request.data() + 7, rest))
                    break;
                // requests_ is never reset, so the numbers keep rising across reconnections; the
                // third test's reconnect is answered as request 3.
                const std::vector<Bytes> answers = script_(++requests_, request);
                // An empty answer breaks out to the close below, so the client sees the connection
                // dropped with no reply.
                if (answers.empty())
                    break; // closed instead of answering
                Bytes all;
                for (const Bytes& answer : answers)
                    all.insert(all.end(), answer.begin(), answer.end());
                ::send(client, all.data(), all.size(), MSG_NOSIGNAL);
            }
            // client_ is cleared before the close, so the destructor's shutdown no longer names
            // this descriptor.
            client_ = -1;
            ::close(client);
        }
    }

    Script script_;
    int listener_ = -1;
    std::atomic<int> client_{-1};
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A reply to a request: its header with another transaction identifier when asked, then pdu.
Bytes Reply(const Bytes& request, const Bytes& pdu, int transactionDelta = 0) {
    // A delta of -1 gives the previous request's identifier, which is how the tests make a stale
    // reply. The protocol id is zero, and the length is the PDU plus the unit id: {3, 2, 0x12,
    // 0x34} gives 5. The unit id is copied from request[6].
    const int id = (request[0] << 8 | request[1]) + transactionDelta;
    Bytes reply{static_cast<uint8_t>(id >> 8),
                static_cast<uint8_t>(id & 0xFF),
                0,
                0,
                0,
                static_cast<uint8_t>(pdu.size() + 1),
                request[6]};
    reply.insert(reply.end(), pdu.begin(), pdu.end());
    return reply;
}

// Row and Count take the same mutex, so rows can be added from another thread while the test
// thread counts them.
class Rows : public modbus::TrafficSink {
public:
    void Row(modbus::TrafficRow row) override {
        std::lock_guard lock(mutex);
        rows.push_back(std::move(row));
    }
    int Count(modbus::TrafficDirection direction, const std::string& meaning) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const modbus::TrafficRow& row : rows)
            n += row.direction == direction && row.meaning.find(meaning) != std::string::npos;
        return n;
    }
    std::mutex mutex;
    std::vector<modbus::TrafficRow> rows;
};

class NetworkLineTest : public testing::Test {
protected:
    // The network time-out of 200 ms bounds how long each test waits for a reply that does not
    // come.
    void Open(int port) {
        worker = std::make_unique<modbus::TModThread>(host, host);
        // The serial framing set is ASCII: over Modbus TCP it has no say.
        worker->SetFraming(modbus::kFramingAscii);
        modbus::NetworkAddress address;
        address.host = "127.0.0.1";
        address.port = port;
        worker->SetNetworkAddress(address);
        worker->SetNetworkTimeOut(200);
        worker->SetTrafficSink(&rows);
        ASSERT_TRUE(worker->OpenPort(modbus::kNetworkPort, 3, 0, 0, 0)) << worker->LastOpenError();
    }
    // The sink is detached so the worker stops reporting into rows while the fixture is torn down.
    void TearDown() override {
        if (worker)
            worker->SetTrafficSink(nullptr);
    }

    host::PlainHost host;
    Rows rows;
    std::unique_ptr<modbus::TModThread> worker;
};

} // namespace

TEST_F(NetworkLineTest, StaleRepliesAreSetAsideAndAGatewayAnsweringForASilentUnitIsTriedAgain) {
    ScriptedGateway gateway([](int number, const Bytes& request) -> std::vector<Bytes> {
        switch (number) {
        // Request 1 gets a reply carrying the id of the request before it, then its own reply,
        // both in one segment; the worker has to set the first aside as stale.
        case 1: // the previous request's reply first, then this one's, in one segment
            return {Reply(request, {3, 2, 0xDE, 0xAD}, -1), Reply(request, {3, 2, 0x12, 0x34})};
        case 2: // the unit behind did not answer: the gateway says so
            return {Reply(request, {0x83, 11})};
        // Request 3 answers the retry of request 2.
        default: // a colon (3A) in the data is a byte like any other here
            return {Reply(request, {3, 2, 0x3A, 0x78})};
        }
    });
    Open(gateway.Port());
    EXPECT_TRUE(worker->ModbusTcp());
    EXPECT_FALSE(worker->LineKeepsTime());
    EXPECT_NE(worker->LineKindText().find("Modbus TCP to 127.0.0.1:"), std::string::npos);

    uint8_t value[2] = {};
    ASSERT_EQ(worker->ReadRegisters(value, 1, 14, 2), modbus::kTransactionDone)
        << worker->ResultText();
    // The registers come back as big-endian 12 34 and are stored low byte first, value[0]=0x34 and
    // value[1]=0x12, so rebuilding them from value[1] as the high byte gives 0x1234.
    EXPECT_EQ(value[1] << 8 | value[0], 0x1234) << "the stale reply was taken";
    EXPECT_EQ(rows.Count(modbus::TrafficDirection::Discarded, "a stale one"), 1);

    // Request 2 gets exception 11 and the worker sends the request again. Request 3 answers
    // 0x3A78, so the read succeeds on its second attempt.
    ASSERT_EQ(worker->ReadRegisters(value, 1, 14, 2), modbus::kTransactionDone)
        << worker->ResultText();
    EXPECT_EQ(value[1] << 8 | value[0], 0x3A78);
    EXPECT_EQ(worker->AttemptsText(), "2");
    EXPECT_EQ(rows.Count(modbus::TrafficDirection::Answer,
                         "exception 11: Gateway target device failed to respond"),
              1);
    // Replies are matched by their identifiers: nothing to listen for after the last one.
    EXPECT_EQ(worker->ConfirmationMs(), 0);
    // The last answer is confirmed with a wait of 0 ms.
    EXPECT_TRUE(worker->ConfirmLastAnswer(worker->ConfirmationMs()));
}

// Every request gets exception 11, so the unit behind the gateway never answers. The read ends as
// a time-out after three requests have reached the gateway.
TEST_F(NetworkLineTest, AGatewayThatStaysSilentForEveryTryIsATimeOut) {
    ScriptedGateway gateway([](int, const Bytes& request) -> std::vector<Bytes> {
        return {Reply(request, {0x83, 11})};
    });
    Open(gateway.Port());
    EXPECT_EQ(worker->ReadRegisters(nullptr, 1, 14, 2), modbus::kTransactionFailed);
    EXPECT_EQ(worker->ResultText(), "Last Result: Response Timed Out");
    EXPECT_EQ(gateway.Requests(), 3);
}

TEST_F(NetworkLineTest, AConnectionClosedMidRunEndsItAndTheNextRunConnectsAgain) {
    // Request 1 is answered and request 2 closes the connection. After the reopen, request 3 is
    // answered on a new connection.
    ScriptedGateway gateway([](int number, const Bytes& request) -> std::vector<Bytes> {
        if (number == 2)
            return {}; // the gateway drops the connection
        return {Reply(request, {3, 2, 0, 7})};
    });
    Open(gateway.Port());
    ASSERT_EQ(worker->ReadRegisters(nullptr, 1, 14, 2), modbus::kTransactionDone);
    EXPECT_EQ(worker->ReadRegisters(nullptr, 1, 14, 2), modbus::kTransactionFailed);
    EXPECT_TRUE(worker->PortGone());
    EXPECT_FALSE(worker->IsPortOpen());
    EXPECT_EQ(worker->GoneText(),
              "The connection to 127.0.0.1:" + std::to_string(gateway.Port()) +
                  " has been closed. Check the gateway and the network, then Port Setup.");

    ASSERT_TRUE(worker->ReopenAfterDrop()) << worker->LastOpenError();
    EXPECT_FALSE(worker->PortGone());
    uint8_t value[2] = {};
    ASSERT_EQ(worker->ReadRegisters(value, 1, 14, 2), modbus::kTransactionDone);
    // The register holds 0x0007, whose low byte lands in value[0].
    EXPECT_EQ(value[0], 7);
}

TEST(NetworkConnect, ConnectionsThatCannotBeMadeSayWhyInOneSentence) {
    // Refused: a port that was just given up.
    int closedPort = 0;
    ::close(Listen(1, closedPort));
    // No answer: a listener that accepts nothing, its queue filled by two connections.
    int fullPort = 0;
    // With a backlog of 0 and nothing ever accepted, the two non-blocking connects fill the accept
    // queue. A later connection attempt to fullPort then gets no answer and has to time out.
    const int full = Listen(0, fullPort);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(fullPort));
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // The pause gives the two handshakes time to complete before the cases run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    struct Case {
        const char* name;
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {"refused", "modbus-tcp://127.0.0.1:" + std::to_string(closedPort), "was refused"},
        {"no answer", "tcp://127.0.0.1:" + std::to_string(fullPort),
         "did not answer the connection within"},
        {"unknown name", "modbus-tcp://no-such-gateway.invalid:502", "cannot be resolved"},
        {"not an address", "modbus-tcp://", "is not a network address"},
    };
    for (const Case& c : cases) {
        modbus::TcpLine line(std::chrono::milliseconds(300));
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(line.Open(c.path, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // Each failure has to come within 2 s. For the no-answer case that means giving up on the
        // line's own 300 ms time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
        EXPECT_FALSE(line.IsOpen());
    }
    for (int fd : fillers)
        ::close(fd);
    ::close(full);
}

TEST(NetworkAddresses, HostAndPortAsTheUserWritesThem) {
    struct Case {
        const char* text;
        int defaultPort;
        bool ok;
        const char* host;
        int port;
    };
    // defaultPort stands in only when the text gives no port. A port of 0 or above 65535, a
    // non-digit, a space in the host, or an empty host or port is rejected. An IPv6 address parses
    // only in brackets, and the brackets are not part of host.
    const Case cases[] = {
        {"10.0.0.5:4001", 0, true, "10.0.0.5", 4001},
        {"gateway", 502, true, "gateway", 502},
        {"gateway", 0, false, "", 0}, // --tcp needs its port
        {"[fd00::5]:1502", 0, true, "fd00::5", 1502},
        {"[fd00::5]", 502, true, "fd00::5", 502},
        {"fd00::5", 502, false, "", 0}, // a v6 address goes in brackets
        {"gateway:", 502, false, "", 0},
        {":502", 502, false, "", 0},
        {"gateway:70000", 502, false, "", 0},
        {"gateway:0", 502, false, "", 0},
        {"gateway:5o2", 502, false, "", 0},
        {"gate way:502", 502, false, "", 0},
    };
    for (const Case& c : cases) {
        modbus::NetworkAddress address;
        std::string error;
        EXPECT_EQ(modbus::ParseHostPort(c.text, c.defaultPort, address, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.host, c.host) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
            // Each address that parses must survive NetworkPath and ParseNetworkPath unchanged.
            modbus::NetworkAddress back;
            ASSERT_TRUE(modbus::ParseNetworkPath(modbus::NetworkPath(address), back)) << c.text;
            EXPECT_EQ(back.host, address.host);
            EXPECT_EQ(back.port, address.port);
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(NetworkAddresses, TheSettingsFileKeepsTheNetworkBesideTheSerialPort) {
    modbus::BusSettings settings;
    settings.port = modbus::kNetworkPort;
    settings.network = {modbus::NetworkProtocol::Raw, "serial-server.plant", 4001};
    settings.networkTimeOut = 2500;
    IniFile ini;
    // The port is written as "Network" under Modbus, and the protocol by name under a Network
    // section. Reading the file back restores the host, port, protocol and time-out.
    modbus::WriteBusSettings(ini, settings);
    EXPECT_EQ(ini.Get("Modbus", "Port").value_or(""), "Network");
    EXPECT_EQ(ini.Get("Network", "Protocol").value_or(""), "Raw");
    modbus::BusSettings back;
    modbus::ReadBusSettings(ini, back);
    EXPECT_EQ(back.port, modbus::kNetworkPort);
    EXPECT_EQ(back.network.host, "serial-server.plant");
    EXPECT_EQ(back.network.port, 4001);
    EXPECT_EQ(back.network.protocol, modbus::NetworkProtocol::Raw);
    EXPECT_EQ(back.networkTimeOut, 2500);

    // A serial port's file gets no network section until a host is given.
    IniFile serial;
    // Default settings write no Network Host key.
    modbus::WriteBusSettings(serial, modbus::BusSettings{});
    EXPECT_FALSE(serial.Get("Network", "Host").has_value());
}
