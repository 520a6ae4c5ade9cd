// A whole read-config against a slave we did not write: pymodbus's serial server on one end
// of a socat pty pair, answering at once as simulators on a virtual pair do, with the
// simulated unit's registers behind it. vantrel-cli reads the configuration; libmodbus then
// makes the same reads, one for one, against the same slave. The two take turns in blocks;
// the medians are compared, wall time and CPU time (the command line's CPU is its process's,
// start-up included). libmodbus is measured twice: in this process, and as a process of its
// own making the same reads (this program started again), start-up included as ours is.
//
//   bench_peer_read_config [BLOCKS]

#include "bench/ChildProcess.h"
#include "bench/SimProcess.h"

#include <modbus/modbus.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

struct Read {
    int reg;
    int count;
};

// The reads of a traffic log: request lines of function 3, "01 03 00 A5 00 02 D4 28".
std::vector<Read> ReadsOf(const std::string& trafficFile) {
    std::vector<Read> reads;
    std::ifstream in(trafficFile);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            fields.push_back(f);
        if (fields.size() < 5 || fields[1] != "request" || fields[3] != "3")
            continue;
        std::stringstream hex(fields[4]);
        std::vector<int> bytes;
        for (std::string b; hex >> b;)
            bytes.push_back(std::stoi(b, nullptr, 16));
        if (bytes.size() >= 6)
            reads.push_back({bytes[2] << 8 | bytes[3], bytes[4] << 8 | bytes[5]});
    }
    return reads;
}

} // namespace

// The libmodbus process: `--reads PORT REG:COUNT...` makes those reads and exits 0 when all
// were answered.
int LibmodbusReads(int argc, char** argv) {
    modbus_t* ctx = modbus_new_rtu(argv[2], 9600, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 0, 500000);
    uint16_t registers[128];
    int failures = modbus_connect(ctx) == 0 ? 0 : 1;
    for (int i = 3; i < argc && !failures; ++i) {
        const int reg = std::atoi(argv[i]);
        const char* colon = std::strchr(argv[i], ':');
        const int count = colon ? std::atoi(colon + 1) : 1;
        failures += modbus_read_registers(ctx, reg, count, registers) != count;
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return failures ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--reads")
        return LibmodbusReads(argc, argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string bin = vantrel::bench::BinDir();
    char pattern[] = "/tmp/vantrel-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const std::string tool = (dir / "tool").string(), slave = (dir / "slave").string();

    const int socat =
        Spawn({"/usr/bin/socat", "pty,raw,echo=0,link=" + tool, "pty,raw,echo=0,link=" + slave});
    for (int i = 0; i < 200 && !(fs::exists(tool) && fs::exists(slave)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const int peer =
        Spawn({"/usr/bin/python3", VANTREL_SOURCE_DIR "/tests/peer/pymodbus_slave.py", "--port",
               slave, "--unit", bin + "/peer_unit", "--", "--logger", "--still"});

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
        Stop(peer);
        Stop(socat);
        fs::remove_all(dir);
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
        Stop(peer);
        Stop(socat);
        fs::remove_all(dir);
        return 1;
    }

    std::vector<std::string> readsProcess = {fs::canonical("/proc/self/exe").string(), "--reads",
                                             tool};
    for (const Read& read : reads)
        readsProcess.push_back(std::to_string(read.reg) + ":" + std::to_string(read.count));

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
            failures += modbus_read_registers(ctx, read.reg, read.count, registers) != read.count;
        modbus_close(ctx);
        theirs.push_back(
            {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
             vantrel::bench::CpuSeconds() - cpu0});
    }
    modbus_free(ctx);
    Stop(peer);
    Stop(socat);
    fs::remove_all(dir);

    const Measure o = Median(ours), t = Median(theirs), p = Median(theirsProcess);
    std::printf("read-config against pymodbus's serial server on a pty pair (unpaced), %zu reads;\n"
                "medians of %d blocks, vantrel-cli and libmodbus taking turns\n",
                reads.size(), blocks);
    std::printf("  vantrel-cli  wall %7.1f ms  CPU %6.1f ms (the process, start-up included)\n",
                1e3 * o.wall, 1e3 * o.cpu);
    std::printf("  libmodbus    wall %7.1f ms  CPU %6.1f ms (the same reads)\n", 1e3 * t.wall,
                1e3 * t.cpu);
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
