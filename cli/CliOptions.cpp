/*
 * Turns the command line's words into CliOptions, then lays them over the saved bus settings.
 * ParseCommandLine reads the arguments once. It takes global options wherever they stand, the
 * first bare word as the verb, and, after the verb, the verb's own words and flags into args.
 * ParseInt and ParseWatchSeconds check the numbers it takes. EffectiveSettings starts from the
 * defaults, applies the settings file, then applies only the options that hold a value, so the
 * command line wins over the file and the file over the defaults.
 */
#include "cli/CliOptions.h"

#include <charconv>

namespace vantrel::cli {

// Takes the whole text as a decimal int within low..high. Empty text, trailing characters or an
// out-of-range number fail and leave value as it was. from_chars accepts a leading minus, so "-3"
// passes where low allows it.
bool ParseInt(const std::string& text, int low, int high, int& value) {
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < low ||
        number > high)
        return false;
    value = number;
    return true;
}

bool ParseWatchSeconds(const std::string& text, std::optional<int>& ms) {
    // Seconds with at most three decimals, as milliseconds: "0.5", "2", "1.25".
    if (text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    // Only the first point splits the text. With a second one, as in "1.2.3", the fraction "2.3"
    // fails ParseInt below.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // A lone "." is refused, while "5." and ".5" pass as 5000 ms and 500 ms.
    if (fraction.size() > 3 || (whole.empty() && fraction.empty()))
        return false;
    int seconds = 0, thousandths = 0;
    if (!whole.empty() && !ParseInt(whole, 0, 3600, seconds))
        return false;
    if (!fraction.empty()) {
        // Pads the fraction to thousandths: "1.25" gives "250", so 1 * 1000 + 250 = 1250 ms.
        fraction.resize(3, '0');
        if (!ParseInt(fraction, 0, 999, thousandths))
            return false;
    }
    const int total = seconds * 1000 + thousandths;
    // "0.05" is 50 ms and fails here. "3600.5" passes the whole-seconds check but totals 3600500
    // ms, past the hour.
    if (total < 100 || total > 3600 * 1000)
        return false;
    // ms is written only on success.
    ms = total;
    return true;
}

bool ParseCommandLine(const std::vector<std::string>& argv, CliOptions& o, std::string& error) {
    // What a network line has no use for: its speed and format are the serial server's.
    std::string lineOption;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // value takes the next word even if it starts with a dash, and advances i so the loop does
        // not read that word again.
        auto value = [&](std::string& out) {
            if (i + 1 >= argv.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // number sets error naming the option and its range, and leaves out untouched on failure.
        auto number = [&](int low, int high, std::optional<int>& out) {
            std::string text;
            int n = 0;
            if (!value(text))
                return false;
            if (!ParseInt(text, low, high, n)) {
                error = arg + ": " + text + " is not a number from " + std::to_string(low) +
                        " to " + std::to_string(high);
                return false;
            }
            out = n;
            return true;
        };
        // The search's own options follow its verb.
        const bool scanOption = o.verb == "scan" && (arg == "--bauds" || arg == "--framing" ||
                                                     arg == "--addresses" || arg == "--all");
        // After the verb, bare words, "-o", the scan flags and --dry-run/--no-verify go to args in
        // order. Any other dash word is still read as a global option, so --port may follow the
        // verb. The file after "-o" reaches args as a bare word on the next turn.
        if (!o.verb.empty() && (arg.empty() || arg[0] != '-' || arg == "-o" || scanOption ||
                                arg == "--dry-run" || arg == "--no-verify")) {
            // Verb arguments, and the verb's own "-o FILE".
            o.args.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--port") {
            if (!value(o.port))
                return false;
        } else if (arg == "--tcp" || arg == "--modbus-tcp") {
            std::string text;
            if (!value(text))
                return false;
            // The value is read before the duplicate check, so a second --tcp with nothing after
            // it reports the missing value instead.
            if (o.network) {
                error = "give one network line: --tcp or --modbus-tcp, once";
                return false;
            }
            modbus::NetworkAddress address;
            address.protocol =
                arg == "--tcp" ? modbus::NetworkProtocol::Raw : modbus::NetworkProtocol::ModbusTcp;
            std::string why;
            // The raw line passes 0 as its default port, Modbus TCP its standard port.
            if (!modbus::ParseHostPort(text, arg == "--tcp" ? 0 : modbus::kModbusTcpPort, address,
                                       why)) {
                error = arg + ": " + why;
                return false;
            }
            o.network = address;
        } else if (arg == "--rtu") {
            o.framing = modbus::kFramingRtu;
        } else if (arg == "--ascii") {
            o.framing = modbus::kFramingAscii;
        } else if (arg == "--baud") {
            // lineOption keeps the last serial-line option seen, for the network check after the
            // loop.
            lineOption = arg;
            std::string text;
            if (!value(text))
                return false;
            int found = -1;
            // The speed is kept as an index into kSpeedNames, not as the baud rate itself.
            for (int s = 0; s < 9; ++s)
                if (text == modbus::kSpeedNames[s])
                    found = s;
            if (found < 0) {
                error = "--baud: " + text +
                        " is not one of 1200 2400 4800 9600 14400 19200 38400 57600 115200";
                return false;
            }
            o.speed = found;
        } else if (arg == "--parity") {
            lineOption = arg;
            std::string text;
            if (!value(text))
                return false;
            if (text == "none")
                o.parity = 0;
            else if (text == "even")
                o.parity = 1;
            else if (text == "odd")
                o.parity = 2;
            else {
                error = "--parity: " + text + " is not none, even or odd";
                return false;
            }
        } else if (arg == "--data-bits") {
            lineOption = arg;
            std::optional<int> bits;
            if (!number(7, 8, bits))
                return false;
            // Kept as codes: 8 data bits become 0 and 7 become 1. Likewise 1 and 2 stop bits
            // become 0 and 1 below.
            o.dataBits = *bits == 8 ? 0 : 1;
        } else if (arg == "--stop-bits") {
            lineOption = arg;
            std::optional<int> bits;
            if (!number(1, 2, bits))
                return false;
            o.stopBits = *bits - 1;
        } else if (arg == "--slave") {
            std::optional<int> slave;
            if (!number(1, 255, slave))
                return false;
            o.slave = *slave;
        } else if (arg == "--tries") {
            if (!number(1, 10, o.retries))
                return false;
        } else if (arg == "--timeout") {
            if (!number(1, 9999, o.timeOut))
                return false;
        } else if (arg == "--rtu-timeout") {
            if (!number(0, 9999, o.rtuTimeOut))
                return false;
        } else if (arg == "--line-timing") {
            lineOption = arg;
            std::string text;
            if (!value(text))
                return false;
            modbus::LineTiming timing;
            if (!modbus::ParseLineTiming(text, timing)) {
                error = "--line-timing: " + text + " is not auto, real or virtual";
                return false;
            }
            o.lineTiming = timing;
        } else if (arg == "--settings") {
            if (!value(o.settingsFile))
                return false;
        } else if (arg == "--configure-as") {
            if (!value(o.configureAs))
                return false;
        } else if (arg == "--log-traffic") {
            o.logTraffic = true;
        } else if (arg == "--watch") {
            std::string text;
            if (!value(text))
                return false;
            if (!ParseWatchSeconds(text, o.watchMs)) {
                error = "--watch: " + text + " is not a number of seconds from 0.1 to 3600";
                return false;
            }
        } else if (arg == "--count") {
            if (!number(1, 1000000000, o.watchCount))
                return false;
        } else if (arg == "--json") {
            o.json = true;
        } else if (!arg.empty() && arg[0] == '-' && arg.size() > 1 &&
                   !(arg[1] >= '0' && arg[1] <= '9')) {
            error = "unknown option " + arg;
            return false;
        } else if (o.verb.empty()) {
            o.verb = arg;
        } else {
            o.args.push_back(arg);
        }
    }
    // --help alone needs no verb.
    if (o.verb.empty() && !o.help) {
        error = "no verb given";
        return false;
    }
    // These checks run once the whole line is read, so --port, --rtu or --baud are refused alike
    // before or after --tcp.
    if (o.network) {
        const bool mbap = o.network->protocol == modbus::NetworkProtocol::ModbusTcp;
        if (!o.port.empty()) {
            error = "--port and " + std::string(mbap ? "--modbus-tcp" : "--tcp") +
                    " name two lines: give one";
            return false;
        }
        if (mbap && o.framing) {
            error = "--rtu and --ascii do not go with --modbus-tcp: Modbus TCP has its own "
                    "framing (use --tcp HOST:PORT for a serial server's raw port)";
            return false;
        }
        if (!lineOption.empty()) {
            error = lineOption + " does not go with a network line: the serial server or "
                                 "gateway keeps the line's settings";
            return false;
        }
    }
    return true;
}

// Each layer overrides the last: the built-in defaults, then what the settings file holds, then
// each option given on the command line.
modbus::BusSettings EffectiveSettings(const CliOptions& o, const IniFile& settingsFile) {
    modbus::BusSettings s; // the GUI's start-up defaults
    modbus::ReadBusSettings(settingsFile, s);
    if (o.framing)
        s.framing = *o.framing;
    if (o.speed)
        s.speed = *o.speed;
    if (o.dataBits)
        s.dataBits = *o.dataBits;
    if (o.parity)
        s.parity = *o.parity;
    if (o.stopBits)
        s.stopBits = *o.stopBits;
    if (o.retries)
        s.retries = *o.retries;
    // One --timeout sets both the serial and the network time-out.
    if (o.timeOut) {
        s.timeOut = *o.timeOut;
        s.networkTimeOut = *o.timeOut;
    }
    if (o.network) {
        // A network line replaces whatever port the file named with kNetworkPort.
        s.port = modbus::kNetworkPort;
        s.network = *o.network;
    }
    if (o.rtuTimeOut)
        s.rtuTimeOut = *o.rtuTimeOut;
    if (o.lineTiming)
        s.lineTiming = *o.lineTiming;
    return s;
}

} // namespace vantrel::cli
