// A whole read-config against a slave we did not write: pymodbus's serial server with the
// simulated unit's registers behind it, first on one end of a socat pty pair, answering at
// once as simulators on a virtual pair do, then behind a line-speed relay (two pty pairs with
// this program between them carrying each byte at 9600 baud, as converters with a real line
// between them would). vantrel-cli reads the configuration; libmodbus then
// makes the same transactions (the reads, and the writes that choose a linearisation row),
// one for one, against the same slave. The two take turns in blocks;
// the medians are compared, wall time and CPU time (the command line's CPU is its process's,
// start-up included). libmodbus is measured twice: in this process, and as a process of its
// own making the same transactions (this program started again), start-up included as ours is.
//
//   bench_peer_read_config [BLOCKS]

#include "bench/ChildProcess.h"
#include "bench/SimProcess.h"

#include <modbus/modbus.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// The relay's line speed, as the tool's settings and libmodbus have it.
constexpr int kRelayBaud = 9600;

// One transaction of the tool's: a read of count registers, or a write of words.
struct Read {
    int reg;
    int count;
    bool write = false;
    std::vector<uint16_t> words;
};

// The transactions of a traffic log: request lines of function 3, "01 03 00 A5 00 02 D4 28",
// and of function 16 with the words they wrote.
std::vector<Read> ReadsOf(const std::string& trafficFile) {
    std::vector<Read> reads;
    std::ifstream in(trafficFile);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            fields.push_back(f);
        if (fields.size() < 5 || fields[1] != "request" || (fields[3] != "3" && fields[3] != "16"))
            continue;
        std::stringstream hex(fields[4]);
        std::vector<int> bytes;
        for (std::string b; hex >> b;)
            bytes.push_back(std::stoi(b, nullptr, 16));
        if (bytes.size() < 6)
            continue;
        Read read{bytes[2] << 8 | bytes[3], bytes[4] << 8 | bytes[5], false, {}};
        if (fields[3] == "16") {
            read.write = true;
            for (int i = 0; i < read.count && 8 + 2 * i < static_cast<int>(bytes.size()); ++i)
                read.words.push_back(
                    static_cast<uint16_t>(bytes[7 + 2 * i] << 8 | bytes[8 + 2 * i]));
            if (static_cast<int>(read.words.size()) != read.count)
                continue;
        }
        reads.push_back(read);
    }
    return reads;
}

// A transaction as the libmodbus process takes it: "REG:COUNT" reads, "REG=W1,W2" writes.
std::string ArgumentOf(const Read& read) {
    if (!read.write)
        return std::to_string(read.reg) + ":" + std::to_string(read.count);
    std::string arg = std::to_string(read.reg) + "=";
    for (size_t i = 0; i < read.words.size(); ++i)
        arg += (i ? "," : "") + std::to_string(read.words[i]);
    return arg;
}

Read ReadOfArgument(const char* arg) {
    Read read{std::atoi(arg), 1, false, {}};
    if (const char* equals = std::strchr(arg, '=')) {
        read.write = true;
        std::stringstream words(equals + 1);
        for (std::string w; std::getline(words, w, ',');)
            read.words.push_back(static_cast<uint16_t>(std::stoi(w)));
        read.count = static_cast<int>(read.words.size());
    } else if (const char* colon = std::strchr(arg, ':')) {
        read.count = std::atoi(colon + 1);
    }
    return read;
}

// One transaction by libmodbus: true when it was answered.
bool Carry(modbus_t* ctx, const Read& read) {
    uint16_t registers[128];
    if (read.write)
        return modbus_write_registers(ctx, read.reg, read.count, read.words.data()) == read.count;
    return modbus_read_registers(ctx, read.reg, read.count, registers) == read.count;
}

} // namespace

// The libmodbus process: `--reads PORT REG:COUNT|REG=W1,W2...` makes those reads and writes
// and exits 0 when all were answered.
int LibmodbusReads(int argc, char** argv) {
    modbus_t* ctx = modbus_new_rtu(argv[2], 9600, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 0, 500000);
    int failures = modbus_connect(ctx) == 0 ? 0 : 1;
    for (int i = 3; i < argc && !failures; ++i)
        failures += !Carry(ctx, ReadOfArgument(argv[i]));
    modbus_close(ctx);
    modbus_free(ctx);
    return failures ? 1 : 0;
}

// The line-speed relay: `--relay A B BAUD` carries bytes both ways between two ports, each
// byte delivered once it has crossed a line of BAUD (ten bits a character) after the one
// before it, as a converter pair with a real line between them would. Runs until stopped.
int Relay(const char* a, const char* b, int baud) {
    const auto open = [](const char* path) {
        const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
        return fd;
    };
    using Clock = std::chrono::steady_clock;
    struct Direction {
        int from, to;
        std::deque<std::pair<uint8_t, Clock::time_point>> bytes; // with the moment each is due
        Clock::time_point lineFree{};
    };
    const int first = open(a), second = open(b);
    if (first < 0 || second < 0)
        return 1;
    Direction ways[2] = {{first, second, {}, {}}, {second, first, {}, {}}};
    const auto character = std::chrono::microseconds(10000000 / baud);
    for (;;) {
        auto now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (Direction& way : ways) {
            std::vector<uint8_t> due;
            while (!way.bytes.empty() && way.bytes.front().second <= now) {
                due.push_back(way.bytes.front().first);
                way.bytes.pop_front();
            }
            if (!due.empty() && ::write(way.to, due.data(), due.size()) < 0)
                return 1;
            if (!way.bytes.empty())
                next = std::min(next, way.bytes.front().second);
        }
        pollfd fds[2] = {{ways[0].from, POLLIN, 0}, {ways[1].from, POLLIN, 0}};
        const long long wait = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count());
        const timespec timeout{static_cast<time_t>(wait / 1000000000),
                               static_cast<long>(wait % 1000000000)};
        if (::ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR)
            return 1;
        now = Clock::now();
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            uint8_t buffer[512];
            const ssize_t n = ::read(ways[i].from, buffer, sizeof buffer);
            for (ssize_t k = 0; k < n; ++k) {
                ways[i].lineFree = std::max(ways[i].lineFree, now) + character;
                ways[i].bytes.emplace_back(buffer[k], ways[i].lineFree);
            }
        }
    }
}

namespace {

// One comparison: the pymodbus slave on a pty pair, either straight or behind the relay.
int Compare(const std::string& bin, int blocks, bool relayed) {
    char pattern[] = "/tmp/vantrel-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const std::string tool = (dir / "tool").string(), slave = (dir / "slave").string();
    const std::string toolEnd = (dir / "tool-end").string(), unitEnd = (dir / "unit-end").string();
    const auto made = [](const std::string& x, const std::string& y) {
        for (int i = 0; i < 200 && !(fs::exists(x) && fs::exists(y)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    };
    std::vector<int> helpers;
    if (relayed) {
        helpers.push_back(Spawn(
            {"/usr/bin/socat", "pty,raw,echo=0,link=" + tool, "pty,raw,echo=0,link=" + toolEnd}));
        helpers.push_back(Spawn(
            {"/usr/bin/socat", "pty,raw,echo=0,link=" + unitEnd, "pty,raw,echo=0,link=" + slave}));
        made(tool, toolEnd);
        made(unitEnd, slave);
        helpers.push_back(Spawn({fs::canonical("/proc/self/exe").string(), "--relay", toolEnd,
                                 unitEnd, std::to_string(kRelayBaud)}));
    } else {
        helpers.push_back(Spawn(
            {"/usr/bin/socat", "pty,raw,echo=0,link=" + tool, "pty,raw,echo=0,link=" + slave}));
        made(tool, slave);
    }
    helpers.push_back(
        Spawn({"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/peer/pymodbus_slave.py", "--port",
               slave, "--unit", bin + "/peer_unit", "--", "--logger", "--still"}));
    const auto stopAll = [&] {
        for (auto it = helpers.rbegin(); it != helpers.rend(); ++it)
            Stop(*it);
        fs::remove_all(dir);
    };
    modbus_t* ctx = modbus_new_rtu(tool.c_str(), 9600, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 0, 500000);
    uint16_t registers[128];
    bool ready = false;
    if (modbus_connect(ctx) == 0) {
        for (int i = 0; i < 40 && !ready; ++i) {
            ready = modbus_read_registers(ctx, 165, 2, registers) == 2;
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        modbus_close(ctx);
    }
    if (!ready) {
        std::fprintf(stderr, "the pymodbus slave did not answer (python3-pymodbus, socat?)\n");
        stopAll();
        return 1;
    }

    const std::vector<std::string> cli = {
        bin + "/vantrel-cli", "--settings", (dir / "settings.ini").string(), "--port", tool,
        "read-config",        "-o",         (dir / "read.cvc").string()};
    std::vector<std::string> traced = cli;
    traced.insert(traced.begin() + 5, "--log-traffic");
    int status = 0;
    RunToEnd(traced, status, (dir / "traffic.txt").string());
    const std::vector<Read> reads = ReadsOf((dir / "traffic.txt").string());
    if (status != 0 || reads.empty()) {
        std::fprintf(stderr, "read-config failed against the pymodbus slave (status %d)\n", status);
        stopAll();
        return 1;
    }

    std::vector<std::string> readsProcess = {fs::canonical("/proc/self/exe").string(), "--reads",
                                             tool};
    for (const Read& read : reads)
        readsProcess.push_back(ArgumentOf(read));

    std::vector<Measure> ours, theirs, theirsProcess;
    int failures = 0;
    for (int b = 0; b < blocks; ++b) {
        ours.push_back(RunToEnd(cli, status));
        failures += status != 0;
        theirsProcess.push_back(RunToEnd(readsProcess, status));
        failures += status != 0;

        const double cpu0 = vantrel::bench::CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        modbus_connect(ctx);
        for (const Read& read : reads)
            failures += !Carry(ctx, read);
        modbus_close(ctx);
        theirs.push_back(
            {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
             vantrel::bench::CpuSeconds() - cpu0});
    }
    modbus_free(ctx);
    stopAll();

    const Measure o = Median(ours), t = Median(theirs), p = Median(theirsProcess);
    if (relayed)
        std::printf("read-config against pymodbus's serial server behind a line-speed relay "
                    "(%d baud), %zu transactions;\n",
                    kRelayBaud, reads.size());
    else
        std::printf("read-config against pymodbus's serial server on a pty pair (unpaced), %zu "
                    "transactions;\n",
                    reads.size());
    std::printf("medians of %d blocks, vantrel-cli and libmodbus taking turns\n", blocks);
    std::printf("  vantrel-cli  wall %7.1f ms  CPU %6.1f ms (the process, start-up included)\n",
                1e3 * o.wall, 1e3 * o.cpu);
    std::printf("  libmodbus    wall %7.1f ms  CPU %6.1f ms (the same transactions)\n",
                1e3 * t.wall, 1e3 * t.cpu);
    std::printf("  libmodbus    wall %7.1f ms  CPU %6.1f ms (a process of its own, start-up "
                "included)\n",
                1e3 * p.wall, 1e3 * p.cpu);
    std::printf("  wall: vantrel-cli / libmodbus = %.3f\n", o.wall / t.wall);
    std::printf("  CPU:  vantrel-cli / libmodbus = %.3f; process against process %.3f\n",
                o.cpu / t.cpu, o.cpu / p.cpu);
    if (failures)
        std::printf("  FAILURES %d\n", failures);
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--reads")
        return LibmodbusReads(argc, argv);
    if (argc > 4 && std::string(argv[1]) == "--relay")
        return Relay(argv[2], argv[3], std::atoi(argv[4]));
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string bin = vantrel::bench::BinDir();
    const int straight = Compare(bin, blocks, false);
    const int relayed = Compare(bin, blocks, true);
    return straight || relayed ? 1 : 0;
}
