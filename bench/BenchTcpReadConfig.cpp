// A whole read-config over Modbus TCP on the loopback, against a server we did not write:
// pymodbus's TCP server (MBAP framing) with the simulated unit's registers behind it.
// vantrel-cli reads the configuration through --modbus-tcp; libmodbus (modbus_new_tcp) then
// makes the same transactions, one for one, against the same server: the reads, and the
// writes of the index register that read-config makes between them (a table's rows are read
// one index at a time). The two take turns in blocks; the medians are compared, wall time and
// CPU time (the command line's CPU is its process's, start-up and the connection included).
// libmodbus is measured twice: in this process (connecting, the transactions, closing), and
// as a process of its own making the same transactions (this program started again), start-up
// included as ours is.
//
// The server's own time is in both sides' wall time alike and in neither side's CPU.
//
//   bench_tcp_read_config [BLOCKS]

#include "bench/ChildProcess.h"
#include "bench/SimProcess.h"

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vantrel::bench::Measure;
using vantrel::bench::Median;
using vantrel::bench::RunToEnd;
using vantrel::bench::Spawn;
using vantrel::bench::Stop;

constexpr const char* kHost = "127.0.0.1";

// One request as the tool sent it: a read of count registers, or a write of values.
struct Transaction {
    int reg = 0;
    int count = 0;
    std::vector<uint16_t> values; // a write's; empty for a read
};

bool Exited(int pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

// A loopback port free at the moment (the kernel's pick); the server binds it right after.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The transactions of a traffic log: its request lines of functions 3 and 16. Over Modbus TCP
// the bytes are the header in words, then the unit identifier and the function's bytes:
// "[tid 1, pid 0, len 6] 01 03 00 A5 00 02", "[tid 32, pid 0, len 9] 01 10 00 0D 00 01 02 00 00".
std::vector<Transaction> TransactionsOf(const std::string& trafficFile) {
    std::vector<Transaction> transactions;
    std::ifstream in(trafficFile);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            fields.push_back(f);
        if (fields.size() < 5 || fields[1] != "request" || (fields[3] != "3" && fields[3] != "16"))
            continue;
        const size_t header = fields[4].rfind(']');
        std::stringstream hex(fields[4].substr(header == std::string::npos ? 0 : header + 1));
        std::vector<int> bytes;
        bool parsed = true;
        for (std::string b; parsed && hex >> b;) {
            char* end = nullptr;
            bytes.push_back(static_cast<int>(std::strtol(b.c_str(), &end, 16)));
            parsed = b.size() == 2 && *end == '\0';
        }
        if (!parsed || bytes.size() < 6 || (bytes[1] != 3 && bytes[1] != 16))
            continue;
        Transaction t{bytes[2] << 8 | bytes[3], bytes[4] << 8 | bytes[5], {}};
        if (bytes[1] == 16) {
            if (bytes.size() < 7 + 2 * static_cast<size_t>(t.count))
                continue;
            for (int i = 0; i < t.count; ++i)
                t.values.push_back(static_cast<uint16_t>(bytes[7 + 2 * i] << 8 | bytes[8 + 2 * i]));
        }
        transactions.push_back(t);
    }
    return transactions;
}

// On the command line: "R165:2" a read, "W13:0,1" a write.
std::string Text(const Transaction& t) {
    if (t.values.empty())
        return "R" + std::to_string(t.reg) + ":" + std::to_string(t.count);
    std::string text = "W" + std::to_string(t.reg) + ":";
    for (size_t i = 0; i < t.values.size(); ++i)
        text += (i ? "," : "") + std::to_string(t.values[i]);
    return text;
}

Transaction Parse(const char* text) {
    Transaction t;
    t.reg = std::atoi(text + 1);
    const char* at = std::strchr(text, ':');
    if (text[0] == 'R') {
        t.count = at ? std::atoi(at + 1) : 1;
    } else {
        for (; at; at = std::strchr(at + 1, ','))
            t.values.push_back(static_cast<uint16_t>(std::atoi(at + 1)));
        t.count = static_cast<int>(t.values.size());
    }
    return t;
}

// true when the server answered it as asked.
bool Carry(modbus_t* ctx, const Transaction& t) {
    if (t.values.empty()) {
        uint16_t registers[128];
        return modbus_read_registers(ctx, t.reg, t.count, registers) == t.count;
    }
    return modbus_write_registers(ctx, t.reg, t.count, t.values.data()) == t.count;
}

modbus_t* NewContext(int port) {
    modbus_t* ctx = modbus_new_tcp(kHost, port);
    if (ctx) {
        modbus_set_slave(ctx, 1);
        modbus_set_response_timeout(ctx, 0, 500000);
    }
    return ctx;
}

} // namespace

// The libmodbus process: `--transactions PORT R165:2 W13:0 ...` connects to the loopback's
// PORT, makes those transactions and exits 0 when all were answered.
int LibmodbusTransactions(int argc, char** argv) {
    modbus_t* ctx = NewContext(std::atoi(argv[2]));
    if (!ctx)
        return 1;
    int failures = modbus_connect(ctx) == 0 ? 0 : 1;
    for (int i = 3; i < argc && !failures; ++i)
        failures += !Carry(ctx, Parse(argv[i]));
    modbus_close(ctx);
    modbus_free(ctx);
    return failures ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--transactions")
        return LibmodbusTransactions(argc, argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string bin = vantrel::bench::BinDir();
    char pattern[] = "/tmp/vantrel-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;

    // The server on a free port; should another program take the port between the pick and
    // the server's bind, the server ends and another port is picked.
    int port = 0, peer = -1;
    bool ready = false;
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
        port = FreePort();
        peer = Spawn({"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/peer/pymodbus_slave.py",
                      "--tcp", std::to_string(port), "--mbap", "--unit", bin + "/peer_unit", "--",
                      "--logger", "--still"});
        for (int i = 0; i < 80 && !ready && !Exited(peer); ++i) {
            modbus_t* probe = NewContext(port);
            if (probe && modbus_connect(probe) == 0) {
                ready = Carry(probe, {165, 2, {}});
                modbus_close(probe);
            }
            modbus_free(probe);
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ready)
            Stop(peer);
    }
    if (!ready) {
        std::fprintf(stderr, "pymodbus's TCP server did not answer (python3-pymodbus?)\n");
        fs::remove_all(dir);
        return 1;
    }

    const std::string address = std::string(kHost) + ":" + std::to_string(port);
    const std::vector<std::string> cli = {bin + "/vantrel-cli",
                                          "--settings",
                                          (dir / "settings.ini").string(),
                                          "--modbus-tcp",
                                          address,
                                          "--slave",
                                          "1",
                                          "read-config",
                                          "-o",
                                          (dir / "read.cvc").string()};
    std::vector<std::string> traced = cli;
    traced.insert(traced.begin() + 7, "--log-traffic");
    int status = 0;
    RunToEnd(traced, status, (dir / "traffic.txt").string());
    const std::vector<Transaction> transactions = TransactionsOf((dir / "traffic.txt").string());
    if (status != 0 || transactions.empty()) {
        std::fprintf(stderr,
                     "read-config failed against pymodbus's TCP server (status %d, %zu requests)\n",
                     status, transactions.size());
        std::ifstream traffic(dir / "traffic.txt");
        std::string line;
        for (int n = 0; n < 10 && std::getline(traffic, line); ++n)
            std::fprintf(stderr, "  %s\n", line.c_str());
        Stop(peer);
        fs::remove_all(dir);
        return 1;
    }
    const size_t writes = std::count_if(transactions.begin(), transactions.end(),
                                        [](const Transaction& t) { return !t.values.empty(); });

    std::vector<std::string> process = {fs::canonical("/proc/self/exe").string(), "--transactions",
                                        std::to_string(port)};
    for (const Transaction& t : transactions)
        process.push_back(Text(t));

    modbus_t* ctx = NewContext(port);
    std::vector<Measure> ours, theirs, theirsProcess;
    int failures = 0;
    for (int b = 0; b < blocks; ++b) {
        ours.push_back(RunToEnd(cli, status));
        failures += status != 0;
        theirsProcess.push_back(RunToEnd(process, status));
        failures += status != 0;

        const double cpu0 = vantrel::bench::CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (modbus_connect(ctx) != 0) {
            ++failures;
        } else {
            for (const Transaction& t : transactions)
                failures += !Carry(ctx, t);
            modbus_close(ctx);
        }
        theirs.push_back(
            {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
             vantrel::bench::CpuSeconds() - cpu0});
    }
    modbus_free(ctx);
    Stop(peer);
    fs::remove_all(dir);

    const Measure o = Median(ours), t = Median(theirs), p = Median(theirsProcess);
    std::printf("read-config over Modbus TCP against pymodbus's TCP server on the loopback, "
                "%zu transactions (%zu reads, %zu writes);\n"
                "medians of %d blocks, vantrel-cli and libmodbus taking turns\n",
                transactions.size(), transactions.size() - writes, writes, blocks);
    std::printf("  vantrel-cli  wall %7.1f ms  CPU %6.1f ms (the process, start-up included)\n",
                1e3 * o.wall, 1e3 * o.cpu);
    std::printf("  libmodbus    wall %7.1f ms  CPU %6.1f ms (the same transactions, connect "
                "included)\n",
                1e3 * t.wall, 1e3 * t.cpu);
    std::printf("  libmodbus    wall %7.1f ms  CPU %6.1f ms (a process of its own, start-up "
                "included)\n",
                1e3 * p.wall, 1e3 * p.cpu);
    std::printf("  wall: vantrel-cli / libmodbus = %.3f; process against process %.3f\n",
                o.wall / t.wall, o.wall / p.wall);
    std::printf("  CPU:  vantrel-cli / libmodbus = %.3f; process against process %.3f\n",
                o.cpu / t.cpu, o.cpu / p.cpu);
    if (failures)
        std::printf("  FAILURES %d\n", failures);
    return failures ? 1 : 0;
}
