// vantrel-cli: the tool's core on the command line, for scripted commissioning and tests.

#include "cli/CliOptions.h"
#include "cli/Context.h"
#include "cli/DeviceVerbs.h"
#include "cli/LogVerbs.h"
#include "cli/ScanVerb.h"
#include "cli/Session.h"
#include "cli/ValueText.h"
#include "common/Host.h"
#include "device/ConnectionForm.h"
#include "modbus/ModThread.h"
#include "modbus/PortList.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

namespace {

using namespace vantrel;

using cli::Context;
using cli::kExitDone;
using cli::kExitFailed;
using cli::kExitUsage;

// Holds only the option part of the help; PrintUsage adds one synopsis line per verb after the
// "Verbs:" heading.
const char* const kUsage =
    "Usage: vantrel-cli [OPTIONS] VERB [ARGS]\n"
    "\n"
    "Options (default: the settings file's [Modbus] section, else RTU 9600 8N1,\n"
    "3 tries, 500 ms, RTU time-out 20 ms, slave 1):\n"
    "  --port PORT          COMn as 'ports' lists it, or a device path\n"
    "  --tcp HOST:PORT      instead of a port: a serial server's raw TCP port, the\n"
    "                       line's frames as they are (--rtu or --ascii)\n"
    "  --modbus-tcp HOST[:PORT]\n"
    "                       instead of a port: a Modbus TCP gateway (port 502 when left\n"
    "                       out); --slave is the unit identifier\n"
    "  --rtu, --ascii       framing\n"
    "  --baud N             1200 2400 4800 9600 14400 19200 38400 57600 115200\n"
    "  --parity P           none, even, odd\n"
    "  --data-bits N        8 or 7\n"
    "  --stop-bits N        1 or 2\n"
    "  --slave N            1 to 255\n"
    "  --tries N            1 to 10\n"
    "  --timeout MS         no-response time-out, 1 to 9999 (network lines: 1500 unless\n"
    "                       the settings file's [Network] TimeOut says otherwise)\n"
    "  --rtu-timeout MS     inter-character time-out, 0 to 9999 (0: framing default)\n"
    "  --line-timing T      auto, real or virtual: whether answers keep a real line's\n"
    "                       time (auto: from the device and the answers)\n"
    "  --settings FILE      settings file to read instead of the GUI's\n"
    "  --configure-as MODEL model for a unit whose model is not accepted\n"
    "  --log-traffic        print every frame to standard error as it happens\n"
    "  --watch SECONDS      values: repeat every SECONDS; --count N: stop after N samples\n"
    "  --json               identify, values, log-lists, diff-config, scan: one JSON document\n"
    "                       on standard output instead of the text lines\n"
    "  --help               this text; VERB --help for a verb\n"
    "\n"
    "Verbs:\n";

bool ParseRegister(const std::string& text, int& value) {
    return cli::ParseInt(text, 0, 65535, value);
}

// The count is cast to a single byte when the request is built.
bool ParseByteCount(const std::string& text, int& value) {
    return cli::ParseInt(text, 1, 254, value);
}

int RawRead(Context& c) {
    const auto& args = c.options.args;
    int reg = 0, count = 0;
    if (args.size() != 2 || !ParseRegister(args[0], reg) || !ParseByteCount(args[1], count)) {
        std::cerr << "raw-read REGISTER BYTECOUNT: register 0-65535, byte count 1-254\n";
        return kExitUsage;
    }
    // The value printed is the answer the line stayed quiet after: a frame behind it means
    // the answer may not have been this request's, and it is read again.
    for (int tries = 0; tries < std::max(1, c.worker.Retries()); ++tries) {
        // At least one attempt is made even when the worker's retry count is zero or less. Each
        // pass sends a fresh request whose first field false marks it a read, with no data
        // pointer.
        const modbus::Reply reply =
            c.worker.Transact({false, static_cast<uint8_t>(c.options.slave),
                               static_cast<uint16_t>(reg), static_cast<uint8_t>(count), nullptr});
        if (!reply.Done())
            return c.Failure("Read of register " + args[0] + " failed.", reply);
        // Only an answer the line confirms within the worker's confirmation time is printed;
        // otherwise the loop asks again.
        if (c.worker.ConfirmLastAnswer(c.worker.ConfirmationMs())) {
            std::cout << cli::DecimalOfBytes(reply.values) << " " << cli::HexOfBytes(reply.values)
                      << "\n";
            return kExitDone;
        }
    }
    // Reached only when every attempt got an answer but none was confirmed; a failed transaction
    // has already returned through Failure.
    std::cerr << "Read of register " << args[0]
              << " failed: every answer was followed by another frame, so none could be "
                 "vouched for.\n";
    return kExitFailed;
}

int RawWrite(Context& c) {
    const auto& args = c.options.args;
    int reg = 0, count = 0;
    if (args.size() != 3 || !ParseRegister(args[0], reg) || !ParseByteCount(args[1], count)) {
        std::cerr << "raw-write REGISTER BYTECOUNT VALUE: register 0-65535, byte count 1-254\n";
        return kExitUsage;
    }
    // BytesOfNumber yields the count low bytes, or nothing when the number does not fit. The
    // vector must outlive Transact, since only its data pointer goes into the request.
    auto value = cli::BytesOfNumber(args[2], count);
    if (!value) {
        std::cerr << "raw-write: " << args[2] << " is not a number that fits in " << count
                  << " bytes\n";
        return kExitUsage;
    }
    // One Transact call with no confirmation loop, unlike raw-read; the first field true marks the
    // request as a write.
    const modbus::Reply reply =
        c.worker.Transact({true, static_cast<uint8_t>(c.options.slave), static_cast<uint16_t>(reg),
                           static_cast<uint8_t>(count), value->data()});
    if (!reply.Done())
        return c.Failure("Write of register " + args[0] + " failed.", reply);
    return kExitDone;
}

// One entry of the verb table: name is what the command line matches, synopsis and help feed the
// usage texts, and needsPort decides whether main opens a port before calling run.
struct Verb {
    const char* name;
    const char* synopsis;
    const char* help;
    // Only the ports verb has needsPort false, and main lists the ports itself for it, so that
    // entry's empty run is never called.
    bool needsPort;
    std::function<int(Context&)> run;
};

const std::vector<Verb>& Verbs() {
    // Built once on the first call; the order here is the order PrintUsage lists the verbs in.
    static const std::vector<Verb> verbs = {
        {"ports", "ports", "Lists the serial ports: COMn, the device path, the adapter.", false,
         nullptr},
        {"raw-read", "raw-read REGISTER BYTECOUNT",
         "One read (function 3). Prints the value as unsigned decimal, then its bytes in hex,\n"
         "most significant first.",
         true, RawRead},
        {"raw-write", "raw-write REGISTER BYTECOUNT VALUE",
         "One write (function 16) of the BYTECOUNT low bytes of VALUE (decimal, 0x hex, or\n"
         "negative for two's complement).",
         true, RawWrite},
        {"identify", "identify",
         "Identifies the unit as \"Connect device\" does, and reads it. Prints its serial\n"
         "number, model, version, data logger and model-version key, one a line.",
         true, cli::IdentifyVerb},
        {"read-config", "read-config [-o FILE]",
         "Identifies and reads the unit and saves its configuration file (to standard\n"
         "output without -o). Progress on standard error.",
         true, cli::ReadConfigVerb},
        {"write-config", "write-config [--dry-run] [--no-verify] FILE",
         "Identifies and reads the unit, loads FILE (which must be of the unit's model)\n"
         "and writes it to the unit, then reads every written parameter back and compares\n"
         "(--no-verify skips that; a value the unit did not take fails the verb). With\n"
         "--dry-run nothing is sent: one line a parameter the write would change, as\n"
         "diff-config prints it. Progress on standard error.",
         true, cli::WriteConfigVerb},
        {"diff-config", "diff-config FILE",
         "Identifies and reads the unit and compares it with FILE (which must be of the\n"
         "unit's model): one line a difference, 'Page - Parameter: unit VALUE, file VALUE'.\n"
         "Exit 0 when none, 1 when they differ or the read failed.",
         true, cli::DiffConfigVerb},
        {"values", "values [--watch SECONDS [--count N]]",
         "The Runtime Values refresh: flow rate, total, accumulated total, battery and\n"
         "error status, one a line, with the units the window shows. With --watch the\n"
         "refresh every SECONDS (0.1 to 3600) until N samples or Ctrl+C: a CSV header, then\n"
         "one line a sample (empty values where the unit did not answer).",
         true, cli::ValuesVerb},
        {"clear-total", "clear-total", "Sets the unit's resettable total to zero.", true,
         cli::ClearTotalVerb},
        {"restart", "restart", "Restarts the unit, then identifies it again.", true,
         cli::RestartVerb},
        {"factory-reset", "factory-reset",
         "Resets the unit to its factory settings (the line returns to 9600 8N1 RTU), then\n"
         "identifies it again.",
         true, cli::FactoryResetVerb},
        {"log-lists", "log-lists",
         "The log lists of the log data window: one line a list, its index, a tab, its name.", true,
         cli::LogListsVerb},
        {"log-read", "log-read INDEX [-o FILE]",
         "A readout of log list INDEX (as log-lists shows it): the readout text, to standard\n"
         "output without -o, else saved to FILE with CR LF line ends.",
         true, cli::LogReadVerb},
        {"scan", "scan [--bauds LIST] [--framing rtu|ascii|both] [--addresses A-B] [--all]",
         "Searches the port for units: each address gets the identification's first read,\n"
         "one try with a short time-out (--timeout sets it), and what answers is identified.\n"
         "Stops at the first unit unless --all. Writes nothing to a unit. Prints one line a\n"
         "unit; progress on standard error when it is a terminal. --bauds: a comma-separated\n"
         "list (default: the units' speeds, common ones first); --framing: default both;\n"
         "--addresses: default 1-247; --parity and --data-bits, when given, set the\n"
         "character format (default 8 bits, no parity). Exit 0 found, 1 none.",
         true, cli::ScanVerb},
    };
    return verbs;
}

void PrintUsage(std::ostream& out) {
    out << kUsage;
    for (const Verb& verb : Verbs())
        out << "  " << verb.synopsis << "\n";
}

} // namespace

// The command line, the --configure-as model, the verb, --help, --json and --watch are all settled
// before a Session reads the settings or a port is opened, so a usage error never touches the
// unit.
int main(int argc, char** argv) {
    cli::CliOptions options;
    std::string error;
    std::vector<std::string> args = ProgramArguments(argc, argv);
    LineBufferStandardError();
    if (!cli::ParseCommandLine(args, options, error)) {
        std::cerr << "vantrel-cli: " << error << "\n";
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    const auto& choices = device::ConnectionChoices();
    // An unknown model is refused before any session exists, and the message lists the choices the
    // connection dialog offers.
    if (!options.configureAs.empty() &&
        std::find(choices.begin(), choices.end(), options.configureAs) == choices.end()) {
        std::cerr << "vantrel-cli: --configure-as takes one of:";
        for (const std::string& model : choices)
            std::cerr << " " << model;
        std::cerr << "\n";
        return kExitUsage;
    }
    const Verb* verb = nullptr;
    // Names are unique, so the loop finds at most one verb; an unknown name leaves the pointer
    // null.
    for (const Verb& v : Verbs())
        if (options.verb == v.name)
            verb = &v;
    // Help is handled before the unknown-verb check: a known verb gets its own synopsis and help,
    // anything else gets the general usage, and both exit with success.
    if (options.help) {
        if (verb)
            std::cout << "Usage: vantrel-cli [OPTIONS] " << verb->synopsis << "\n\n"
                      << verb->help << "\n";
        else
            PrintUsage(std::cout);
        return kExitDone;
    }
    if (!verb) {
        std::cerr << "vantrel-cli: unknown verb " << options.verb << "\n";
        PrintUsage(std::cerr);
        return kExitUsage;
    }
    // The verbs that accept --json; any other verb given with --json is a usage error.
    const std::string jsonVerbs[] = {"identify",    "values", "log-lists",
                                     "diff-config", "scan",   "read-config"};
    if (options.json && std::find(std::begin(jsonVerbs), std::end(jsonVerbs), options.verb) ==
                            std::end(jsonVerbs)) {
        std::cerr << "vantrel-cli: --json is for identify, values, log-lists, diff-config, scan "
                     "and read-config\n";
        return kExitUsage;
    }

    // Either option given makes any verb other than values a usage error, since only values
    // repeats its sample.
    if ((options.watchMs || options.watchCount) && options.verb != "values") {
        std::cerr << "vantrel-cli: --watch and --count go with values only\n";
        return kExitUsage;
    }
    // Declared before the session: it stays attached to the session's worker to the end.
    cli::ConsoleTraffic traffic;
    cli::Session session(options);
    // A settings file that failed to load ends the run before any port is looked at.
    if (!session.Ready()) {
        std::cerr << "vantrel-cli: " << session.Error() << "\n";
        return kExitFailed;
    }

    // The ports verb needs no open port: it prints name, path and description, tab-separated,
    // straight from the session's port list.
    if (!verb->needsPort) {
        for (const host::PortEntry& p : session.ports->Ports(false))
            std::cout << p.name << "\t" << p.path << "\t" << p.description << "\n";
        return kExitDone;
    }

    const int portNumber = session.PortNumber();
    // Zero means that neither the options nor the settings name a port.
    if (portNumber == 0) {
        std::cerr << "vantrel-cli: no port given; use --port COMn or a device path, --tcp "
                     "HOST:PORT or --modbus-tcp HOST\n";
        return kExitUsage;
    }
    // The traffic sink is attached before the port opens and stays attached for the whole verb.
    if (options.logTraffic)
        session.Worker().SetTrafficSink(&traffic);
    if (!session.OpenPort(portNumber)) {
        std::cerr << "vantrel-cli: " << session.Error() << "\n";
        return kExitFailed;
    }
    // The context passes the verb the options, the session's worker and the session itself.
    Context context{options, session.Worker(), session};
    const int status = verb->run(context);
    // After the verb returns, the host runs whatever work it still holds pending, and the verb's
    // status becomes the exit code.
    session.host.RunPending();
    return status;
}
