// vantrel-sim: one simulated unit on a pseudo-terminal, for trying the tool without
// hardware. Prints the port to open (or the TCP address it is served on) and serves it until
// SIGINT / SIGTERM.

#include "sim/SimLink.h"
#include "sim/SimTcp.h"
#include "sim/SimUnit.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

using namespace vantrel::sim;

namespace {

// Help text, written to stdout with exit status 0 for --help or -h, and to stderr after a problem
// by Usage. The option list here and the parser in main are separate, so a new option needs an
// entry in both.
const char kUsage[] =
    "usage: vantrel-sim --model MODEL --serial N [options]\n"
    "\n"
    "Serves one simulated unit on a pseudo-terminal and prints its path; with --tcp or\n"
    "--modbus-tcp serves it on a TCP port of 127.0.0.1 and prints 127.0.0.1:PORT.\n"
    "\n"
    "  --model MODEL      R210-P R210-A R210-U R210-P-HX R212-A R212-P Q4200 N0456\n"
    "  --serial N         serial number, 0..16777215\n"
    "  --logger           with the data logger (Q4200 and R210-P-HX have one anyway)\n"
    "  --no-logger        without it (not possible for R210-P-HX)\n"
    "  --firmware N       firmware version as a number (default 30105 = 03:01:05)\n"
    "  --address N        slave address 1..247 (default 1)\n"
    "  --ascii            Modbus ASCII instead of RTU\n"
    "  --baud N           1200 2400 4800 9600 19200 38400 (default 9600)\n"
    "  --parity N|E|O     (default N)\n"
    "  --data-bits 7|8    (default 8)\n"
    "  --stop-bits 1|2    (default 1)\n"
    "  --link PATH        keep a symlink PATH pointing at the port\n"
    "  --turnaround MS    wait before answering (default 5)\n"
    "  --unpaced          answer at once instead of at the line's speed\n"
    "  --instant          unpaced and without line time: answer the moment a request is\n"
    "                     complete, as a simulator on a virtual serial pair does\n"
    "  --no-line-check    answer whatever speed the port is set to\n"
    "  --reboot-ms MS     silence after a restart / factory reset (default 1500)\n"
    "  --log-records N    records in the runtime list (default 24)\n"
    "  --flow N           steady flow rate in register units (default: moving about 123456)\n"
    "  --tcp PORT         a serial device server's raw TCP port on 127.0.0.1: the\n"
    "                     connection carries the line's bytes (RTU or ASCII); 0 picks a\n"
    "                     free port. One client at a time, others are closed at once\n"
    "  --modbus-tcp PORT  a Modbus TCP gateway on 127.0.0.1 with the unit (RTU) behind it;\n"
    "                     unit id 0 and 255 reach the unit's address. No answer or a\n"
    "                     corrupt one: exception 0x0B. One client at a time\n"
    "  --gateway-timeout MS\n"
    "                     how long the gateway waits for an answer to begin (default 1000)\n"
    "  --verbose          frames in and out on stderr\n"
    "  --help\n"
    "\n"
    "Faults (on requests the unit would answer):\n"
    "  --fault KIND       silence drop-answer bad-checksum wrong-address drop-last-byte\n"
    "                     truncate exception delay duplicate garbage-before garbage-after\n"
    "                     echo late-duplicate disconnect; with --modbus-tcp also the\n"
    "                     gateway's own stale-reply (the previous reply again first, with\n"
    "                     its transaction id) and drop-connection (the request is carried\n"
    "                     out, the connection closed instead of answering). May be given\n"
    "                     more than once. Without --fault-rate each of them hits every\n"
    "                     request; with it, a request is hit with probability R by one of\n"
    "                     them, drawn at random (the gateway's kinds apart from the\n"
    "                     line's)\n"
    "  --fault ignore-write=REG\n"
    "                     writes to the value at register REG are acknowledged and not\n"
    "                     carried out (the unit keeps its old value)\n"
    "  --fault-rate R     probability 0..1 that a request is hit\n"
    "  --fault-seed N     seed of the fault rate and of noise bytes (default 1)\n"
    "  --fault-register N only requests starting at register N are hit\n"
    "  --fault-delay MS   delay: how much later the answer starts; disconnect: how long\n"
    "                     the port stays away (default 1000)\n"
    "  --fault-gap MS     duplicate: silence before the second copy (default 5);\n"
    "                     late-duplicate: from the answer's end to its copy, which the\n"
    "                     next answer follows at once (default: 20..100 at random)\n"
    "  --garbage-bytes N  garbage-before / garbage-after: noise bytes (default 1)\n";

// Reports a bad command line. The problem line, if any, comes first and the whole help text
// follows. Every caller returns the result from main, so 2 becomes the exit status for any
// rejected argument; 1 is kept for a failure to start.
int Usage(const std::string& problem) {
    if (!problem.empty())
        std::cerr << "vantrel-sim: " << problem << "\n";
    std::cerr << kUsage;
    return 2;
}

// A fault of the unit itself rather than of the link: "--fault ignore-write=REG".
constexpr const char* kIgnoreWrite = "ignore-write=";

// Pairs a --fault word with the link's fault kind. Matching in ParseFaultKind is exact and
// case-sensitive, so "Delay" is rejected as unknown.
struct FaultName {
    const char* name;
    FaultKind kind;
};
const FaultName kFaultNames[] = {
    {"silence", FaultKind::Silence},
    {"drop-answer", FaultKind::DropAnswer},
    {"bad-checksum", FaultKind::BadChecksum},
    {"wrong-address", FaultKind::WrongAddress},
    {"drop-last-byte", FaultKind::DropLastByte},
    {"truncate", FaultKind::Truncate},
    {"exception", FaultKind::Exception},
    {"delay", FaultKind::Delay},
    {"duplicate", FaultKind::Duplicate},
    {"garbage-before", FaultKind::GarbageBefore},
    {"garbage-after", FaultKind::GarbageAfter},
    {"echo", FaultKind::Echo},
    {"late-duplicate", FaultKind::LateDuplicate},
    {"disconnect", FaultKind::Disconnect},
};

// The gateway's own faults are kept in a separate table because they go to SimTcp rather than to
// SimLink. main refuses them unless --modbus-tcp is given.
struct GatewayFaultName {
    const char* name;
    GatewayFaultKind kind;
};
const GatewayFaultName kGatewayFaultNames[] = {
    {"stale-reply", GatewayFaultKind::StaleReply},
    {"drop-connection", GatewayFaultKind::DropConnection},
};

// Linear search over the table; out is left untouched when nothing matches.
bool ParseFaultKind(std::string_view text, FaultKind& out) {
    for (const FaultName& f : kFaultNames)
        if (text == f.name) {
            out = f.kind;
            return true;
        }
    return false;
}

bool ParseGatewayFaultKind(std::string_view text, GatewayFaultKind& out) {
    for (const GatewayFaultName& f : kGatewayFaultNames)
        if (text == f.name) {
            out = f.kind;
            return true;
        }
    return false;
}

// Accepts only a whole string that strtod reads as a number from 0 to 1. For example, "0.25" gives
// 0.25, while "1.5", "-0", "0.5x" and "nan" are refused. The !(value >= 0) form rejects NaN,
// because any comparison with NaN is false.
bool ParseRate(std::string_view text, double& out) {
    // strtod needs a NUL-terminated string, and a string_view does not guarantee one, so the text
    // is copied first.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    // The empty check is needed on its own: strtod consumes nothing from "", so end equals the
    // start, which is also start plus size, and the end test alone would pass. An errno of ERANGE,
    // for example from "1e-400", is refused as well.
    if (copy.empty() || errno != 0 || end != copy.c_str() + copy.size() || !(value >= 0) ||
        value > 1)
        return false;
    out = value;
    return true;
}

} // namespace

// Parses and checks the whole command line before anything starts. It then blocks the stop
// signals, builds the unit, the line and the optional TCP front end, and hands each its faults. It
// starts them, prints the single address line, and sleeps in sigwait until a signal arrives.
int main(int argc, char** argv) {
    UnitOptions unit;
    LinkOptions link;
    bool haveModel = false, haveSerial = false, verbose = false;
    std::optional<bool> logger;
    // runtimeRecords and steadyFlow use -1 for "not given". faultRegister uses -1 for "any
    // register" and is passed on as such to every fault. n is shared scratch for every ParseNumber
    // call.
    int runtimeRecords = -1;
    long long steadyFlow = -1;
    long long n = 0;
    std::vector<FaultKind> faultKinds;
    std::optional<double> faultRate;
    uint32_t faultSeed = 1;
    int faultRegister = -1;
    std::optional<uint16_t> ignoredWrites;
    int faultDelayMs = 1000, garbageBytes = 1;
    std::optional<int> faultGapMs;
    std::vector<GatewayFaultKind> gatewayFaultKinds;
    std::optional<TcpOptions> tcp;
    std::optional<int> gatewayTimeoutMs;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as this option's value and advances i past it, so that the value
        // is not parsed again as an option. It returns false when the option is last on the line.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string_view v;
        // --help ends the program at once, so arguments after it are never checked.
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--model") {
            if (!value(v) || !ParseModel(v, unit.model))
                return Usage("unknown model");
            haveModel = true;
        } else if (arg == "--serial") {
            // The upper bound 0xFFFFFF matches the 24 bits of the serial number that the unit
            // uses.
            if (!value(v) || !ParseNumber(v, 0, 0xFFFFFF, n))
                return Usage("serial number must be 0..16777215");
            unit.serial = static_cast<uint32_t>(n);
            haveSerial = true;
        } else if (arg == "--logger") {
            logger = true;
        } else if (arg == "--no-logger") {
            logger = false;
        } else if (arg == "--firmware") {
            if (!value(v) || !ParseNumber(v, 0, 0xFFFFFFFFll, n))
                return Usage("bad firmware version");
            unit.firmware = static_cast<uint32_t>(n);
        } else if (arg == "--address") {
            if (!value(v) || !ParseNumber(v, 1, 247, n))
                return Usage("address must be 1..247");
            unit.comm.address = static_cast<uint8_t>(n);
        } else if (arg == "--ascii") {
            unit.comm.mode = kModeAscii;
        } else if (arg == "--baud") {
            // The range check only keeps the value within int. IndexForBaud then decides, and 9600
            // maps to index 3, so the "9600 HP" speed cannot be chosen here.
            if (!value(v) || !ParseNumber(v, 1, 1000000, n) || IndexForBaud(int(n)) < 0)
                return Usage("baud must be one of 1200 2400 4800 9600 19200 38400");
            unit.comm.baudIndex = IndexForBaud(static_cast<int>(n));
        } else if (arg == "--parity") {
            if (!value(v) || v.size() != 1 || !std::strchr("NEOneo", v[0]))
                return Usage("parity must be N, E or O");
            // Clearing bit 0x20 turns an ASCII lower-case letter into upper case, so 'e' (0x65)
            // becomes 'E' (0x45). The strchr test above has already limited the character to the
            // six letters.
            const char c = static_cast<char>(v[0] & ~0x20);
            unit.comm.parity = c == 'N' ? 0 : c == 'E' ? 1 : 2;
        } else if (arg == "--data-bits") {
            if (!value(v) || !ParseNumber(v, 7, 8, n))
                return Usage("data bits must be 7 or 8");
            unit.comm.dataBits = static_cast<int>(n);
        } else if (arg == "--stop-bits") {
            if (!value(v) || !ParseNumber(v, 1, 2, n))
                return Usage("stop bits must be 1 or 2");
            unit.comm.stopBits = static_cast<int>(n);
        } else if (arg == "--link") {
            if (!value(v) || v.empty())
                return Usage("--link needs a path");
            link.linkPath = std::string(v);
        } else if (arg == "--turnaround") {
            if (!value(v) || !ParseNumber(v, 0, 60000, n))
                return Usage("turnaround must be 0..60000 ms");
            link.turnaround = std::chrono::milliseconds(n);
        } else if (arg == "--unpaced") {
            // --unpaced turns off pacing only. --instant also turns off line time, and giving both
            // has the same effect as --instant.
            link.paced = false;
        } else if (arg == "--instant") {
            link.paced = false;
            link.lineTime = false;
        } else if (arg == "--no-line-check") {
            link.lineCheck = false;
        } else if (arg == "--reboot-ms") {
            if (!value(v) || !ParseNumber(v, 0, 600000, n))
                return Usage("reboot silence must be 0..600000 ms");
            unit.rebootSilence = std::chrono::milliseconds(n);
        } else if (arg == "--log-records") {
            if (!value(v) || !ParseNumber(v, 0, 65535, n))
                return Usage("log records must be 0..65535");
            runtimeRecords = static_cast<int>(n);
        } else if (arg == "--flow") {
            if (!value(v) || !ParseNumber(v, 0, 4294967295LL, n))
                return Usage("flow must be 0..4294967295");
            steadyFlow = n;
        } else if (arg == "--fault" && i + 1 < argc &&
                   std::string_view(argv[i + 1]).starts_with(kIgnoreWrite)) {
            v = std::string_view(argv[++i]).substr(std::strlen(kIgnoreWrite));
            if (!ParseNumber(v, 0, 65535, n))
                return Usage("ignore-write needs a register 0..65535");
            // Only one register can be ignored, so a later ignore-write replaces an earlier one.
            ignoredWrites = static_cast<uint16_t>(n);
        } else if (arg == "--fault") {
            FaultKind kind;
            GatewayFaultKind gatewayKind;
            if (!value(v))
                return Usage("--fault needs a kind (see the list below)");
            // Link kinds are tried first, then gateway kinds. A word found in neither table stops
            // the program, and the message names it.
            if (ParseFaultKind(v, kind))
                faultKinds.push_back(kind);
            else if (ParseGatewayFaultKind(v, gatewayKind))
                gatewayFaultKinds.push_back(gatewayKind);
            else
                return Usage("unknown fault kind " + std::string(v) + " (see the list below)");
        } else if (arg == "--tcp" || arg == "--modbus-tcp") {
            // --tcp and --modbus-tcp share one optional, so a second use of either option is
            // refused.
            if (tcp)
                return Usage("--tcp and --modbus-tcp are given once, one of them");
            if (!value(v) || !ParseNumber(v, 0, 65535, n))
                return Usage(std::string(arg) + " needs a port 0..65535");
            tcp = TcpOptions{};
            tcp->mode = arg == "--tcp" ? TcpMode::Raw : TcpMode::ModbusTcp;
            tcp->port = static_cast<uint16_t>(n);
        } else if (arg == "--gateway-timeout") {
            if (!value(v) || !ParseNumber(v, 1, 600000, n))
                return Usage("gateway time-out must be 1..600000 ms");
            gatewayTimeoutMs = static_cast<int>(n);
        } else if (arg == "--fault-rate") {
            double rate = 0;
            if (!value(v) || !ParseRate(v, rate))
                return Usage("fault rate must be a number from 0 to 1");
            faultRate = rate;
        } else if (arg == "--fault-seed") {
            if (!value(v) || !ParseNumber(v, 0, 0xFFFFFFFFll, n))
                return Usage("fault seed must be 0..4294967295");
            faultSeed = static_cast<uint32_t>(n);
        } else if (arg == "--fault-register") {
            if (!value(v) || !ParseNumber(v, 0, 65535, n))
                return Usage("fault register must be 0..65535");
            faultRegister = static_cast<int>(n);
        } else if (arg == "--fault-delay") {
            if (!value(v) || !ParseNumber(v, 1, 600000, n))
                return Usage("fault delay must be 1..600000 ms");
            faultDelayMs = static_cast<int>(n);
        } else if (arg == "--fault-gap") {
            if (!value(v) || !ParseNumber(v, 1, 60000, n))
                return Usage("fault gap must be 1..60000 ms");
            faultGapMs = static_cast<int>(n);
        } else if (arg == "--garbage-bytes") {
            if (!value(v) || !ParseNumber(v, 1, 1000, n))
                return Usage("garbage bytes must be 1..1000");
            garbageBytes = static_cast<int>(n);
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            return Usage("unknown argument " + std::string(arg));
        }
    }
    // Checks on combinations of options, made only after every argument has been read, so the
    // order of options on the line does not matter.
    if (!haveModel || !haveSerial)
        return Usage("--model and --serial are required");
    // Comparing an optional<bool> with false is true only when --no-logger was given. When the
    // option is unset, this check is skipped.
    if (logger == false && ModelForcesLogger(unit.model))
        return Usage("this model always has a logger");
    if (faultKinds.empty() && gatewayFaultKinds.empty() && (faultRate || faultRegister >= 0))
        return Usage("--fault-rate and --fault-register need a --fault KIND");
    const bool gateway = tcp && tcp->mode == TcpMode::ModbusTcp;
    if (!gatewayFaultKinds.empty() && !gateway)
        return Usage("stale-reply and drop-connection are the gateway's: they need --modbus-tcp");
    if (gatewayTimeoutMs && !gateway)
        return Usage("--gateway-timeout needs --modbus-tcp");
    if (gateway && unit.comm.mode == kModeAscii)
        return Usage("the unit behind the Modbus TCP gateway speaks RTU: --modbus-tcp and "
                     "--ascii do not go together");
    // Replaces the TcpOptions default only when --gateway-timeout was given.
    if (gateway && gatewayTimeoutMs)
        tcp->gatewayTimeout = std::chrono::milliseconds(*gatewayTimeoutMs);
    // Left unset when neither --logger nor --no-logger was given, so the unit falls back to its
    // model's usual fit.
    unit.logger = logger;
    if (runtimeRecords >= 0)
        unit.logRecords[0] = runtimeRecords;

    // Signals are taken by sigwait below; blocked before the link thread starts so that it
    // inherits the mask and never gets them.
    sigset_t signals;
    // SIGHUP is blocked as well as SIGINT and SIGTERM, so closing the terminal also ends the wait
    // below in an orderly way.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a closed socket or terminal returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    SimUnit simUnit(unit);
    // An empty optional leaves every write carried out.
    simUnit.IgnoreWrites(ignoredWrites);
    if (steadyFlow >= 0)
        simUnit.SetFlowProfile(static_cast<uint32_t>(steadyFlow), 0, 60);
    SimLink simLink(simUnit, link);
    // One Fault is built per --fault kind. Each has count kAlways and shares the same register
    // filter, delay, gap and noise length. For example, --fault delay --fault-delay 250 gives
    // delayMs 250, while kinds other than delay and disconnect get 0.
    std::vector<Fault> faults;
    for (FaultKind kind : faultKinds) {
        Fault fault;
        fault.kind = kind;
        fault.count = kAlways;
        fault.reg = faultRegister;
        // disconnect: back after the delay (never 0, which would wait for a Reconnect)
        fault.delayMs =
            kind == FaultKind::Delay || kind == FaultKind::Disconnect ? faultDelayMs : 0;
        // late-duplicate draws its gap when none is given
        fault.gapMs = faultGapMs.value_or(kind == FaultKind::LateDuplicate ? 0 : 5);
        fault.garbageBytes = garbageBytes;
        faults.push_back(fault);
    }
    // Seeds the noise bytes also when every request is hit.
    simLink.SetRandomFaults({faultRate.value_or(0), faultSeed, faults, faultRegister});
    // Without --fault-rate, every fault is also injected directly, so each one hits every request
    // it applies to. With a rate, the list reaches the link only through SetRandomFaults.
    if (!faultRate)
        for (const Fault& fault : faults)
            simLink.InjectFault(fault);
    // Trace lines go to stderr, so stdout keeps only the address line.
    if (verbose)
        simLink.SetTrace(
            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    std::optional<SimTcp> simTcp;
    if (tcp) {
        simTcp.emplace(simUnit, simLink, *tcp);
        // These fixed gateway faults are used only when no rate is given. The random set receives
        // the bare kinds list instead. In raw --tcp mode the list is always empty, because gateway
        // kinds were refused earlier.
        std::vector<GatewayFault> gatewayFaults;
        for (GatewayFaultKind kind : gatewayFaultKinds)
            gatewayFaults.push_back({kind, kAlways, faultRegister});
        simTcp->SetRandomFaults(
            {faultRate.value_or(0), faultSeed, gatewayFaultKinds, faultRegister});
        if (!faultRate)
            for (const GatewayFault& fault : gatewayFaults)
                simTcp->InjectFault(fault);
        if (verbose)
            simTcp->SetTrace(
                [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    }
    std::string error;
    // The || short-circuits: the TCP side is started only after the line has started, and either
    // failure exits with 1 after printing its error text.
    if (!simLink.Start(error) || (simTcp && !simTcp->Start(error))) {
        std::cerr << "vantrel-sim: " << error << "\n";
        return 1;
    }
    // The one line on stdout: where the tool is to connect.
    std::printf("%s\n", simTcp ? simTcp->Address().c_str() : simLink.SlavePath().c_str());
    // When stdout is a pipe it is fully buffered. Without this flush, a script waiting for the
    // port name would not see it until the program exits.
    std::fflush(stdout);
    if (verbose) {
        // Comm gives the settings in use on the line, which at this point are the power-up ones.
        const CommSettings comm = simUnit.Comm();
        // "NEO"[comm.parity] maps parity 0, 1 and 2 to N, E and O. For example, 8 data bits, even
        // parity and 1 stop bit print as "8E1".
        std::fprintf(stderr, "%s serial %u, address %d, %s %s %d%c%d%s\n", ModelName(unit.model),
                     unit.serial, comm.address, comm.mode == kModeAscii ? "ASCII" : "RTU",
                     SpeedName(comm.baudIndex), comm.dataBits, "NEO"[comm.parity], comm.stopBits,
                     simUnit.HasLogger() ? ", logger" : "");
    }

    int signal = 0;
    // The signals are blocked in every thread, so sigwait takes whichever of SIGINT, SIGTERM or
    // SIGHUP arrives, and execution continues to the shutdown.
    sigwait(&signals, &signal);
    // The TCP side, which was built on the link, is stopped before the link itself.
    if (simTcp)
        simTcp->Stop();
    simLink.Stop();
    return 0;
}
