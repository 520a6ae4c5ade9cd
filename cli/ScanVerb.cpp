/*
 * Turns the scan verb's arguments and the global line options into a search plan, runs the unit
 * search on the worker's port and reports each unit found. ParseScanArguments fills the plan in
 * the order the arguments come, then lets --parity, --data-bits, --stop-bits and --timeout
 * override it, and refuses a plan with no passes. ScanVerb draws a one-line progress display on
 * standard error only when that is a terminal, and clears it before each found unit and at the
 * end. Units are printed as they arrive in text mode, or as one JSON document after the run.
 */
#include "cli/ScanVerb.h"

#include "cli/JsonOutput.h"
#include "common/Host.h"
#include "modbus/BusSettings.h"

#include <iostream>

namespace vantrel::cli {

namespace {

constexpr const char* kNoUnitFound = "No unit found.";
constexpr const char* kSearchCancelled = "The search was stopped.";
constexpr const char* kPortClosedDuringSearch = "The port was closed during the search.";

// Splits at every separator and keeps empty parts, so it always returns at least one part: "1-10"
// gives {"1","10"}, "5" gives {"5"} and "a,,b" gives three parts, the middle one empty.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(separator, at);
        // For the last part the length passed is npos, which substr takes as the rest of the text.
        parts.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
            return parts;
        at = end + 1;
    }
}

} // namespace

// --all is the only one of these options that takes no value.
bool IsScanOption(const std::string& arg) {
    return arg == "--bauds" || arg == "--framing" || arg == "--addresses" || arg == "--all";
}

bool ParseScanArguments(const std::vector<std::string>& args, const CliOptions& options,
                        device::SearchPlan& plan, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--all") {
            plan.findAll = true;
            continue;
        }
        if (!IsScanOption(arg)) {
            error = "scan: unexpected argument " + arg;
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "scan: " + arg + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        if (arg == "--bauds") {
            // The list is cleared on each --bauds, so a later --bauds replaces an earlier one
            // rather than adding to it.
            plan.speeds.clear();
            for (const std::string& baud : Split(value, ',')) {
                int found = -1;
                // The plan stores the position of the matching name in modbus::kSpeedNames, not
                // the baud rate itself.
                for (int s = 0; s < 9; ++s)
                    if (baud == modbus::kSpeedNames[s])
                        found = s;
                if (found < 0) {
                    error = "scan: --bauds: " + baud +
                            " is not one of 1200 2400 4800 9600 14400 19200 38400 57600 115200";
                    return false;
                }
                plan.speeds.push_back(found);
            }
        } else if (arg == "--framing") {
            if (value == "rtu")
                plan.framings = {modbus::kFramingRtu};
            else if (value == "ascii")
                plan.framings = {modbus::kFramingAscii};
            else if (value == "both")
                plan.framings = {modbus::kFramingRtu, modbus::kFramingAscii};
            else {
                error = "scan: --framing: " + value + " is not rtu, ascii or both";
                return false;
            }
        } else if (arg == "--addresses") {
            const std::vector<std::string> ends = Split(value, '-');
            int first = 0, last = 0;
            // A single number is both ends of the range, since front and back are then the same
            // part: "5" scans address 5 only, while "1-2-3" has three parts and is refused, as is
            // "10-5".
            if (ends.size() > 2 || !ParseInt(ends.front(), 1, 247, first) ||
                !ParseInt(ends.back(), 1, 247, last) || last < first) {
                error = "scan: --addresses: " + value +
                        " is not a range A-B of addresses from 1 to 247";
                return false;
            }
            plan.firstAddress = first;
            plan.lastAddress = last;
        }
    }
    // Line options given on the command line override whatever the scan arguments put in the plan.
    if (options.parity)
        plan.parities = {*options.parity};
    if (options.dataBits)
        plan.dataBits = {*options.dataBits};
    if (options.stopBits)
        plan.stopBits = *options.stopBits;
    if (options.timeOut)
        plan.probeTimeOutMs = *options.timeOut;
    // An empty pass list is reported with the 7-data-bit text.
    if (plan.Passes().empty()) {
        error = "scan: 7 data bits go with ASCII only; add --framing ascii";
        return false;
    }
    return true;
}

int ScanVerb(Context& c) {
    device::SearchPlan plan;
    // Seeded with the worker's stop bits, so the scan keeps the current line's setting unless
    // --stop-bits overrides it in ParseScanArguments.
    plan.stopBits = c.worker.StopBits();
    std::string error;
    if (!ParseScanArguments(c.options.args, c.options, plan, error)) {
        std::cerr << error << "\n";
        return kExitUsage;
    }
    device::TUnitSearch search(c.worker);
    const bool terminal = StderrIsTerminal();
    bool progressShown = false;
    search.progress = [&](const device::SearchProgress& p) {
        if (!terminal)
            return;
        // A carriage return followed by the erase-to-end-of-line escape redraws the same terminal
        // line in place on each update.
        std::cerr << "\r\033[K" << p.done << " of " << p.total << ", "
                  << device::SearchSettingsText(p.settings) << " address " << p.address << ", "
                  << device::TimeLeftText(p.msLeft) << " left" << std::flush;
        progressShown = true;
    };
    search.unitFound = [&](const device::FoundUnit& unit) {
        // The progress line is erased first so the found unit's line does not appear after it on
        // the terminal.
        if (progressShown)
            std::cerr << "\r\033[K" << std::flush;
        // In JSON mode found units are only collected here, then printed together after the run.
        if (!c.options.json)
            std::cout << device::FoundUnitText(unit) << std::endl;
    };
    const device::SearchEnd end = search.Run(plan);
    if (progressShown)
        std::cerr << "\r\033[K" << std::flush;
    const int bad = search.Progress().badAnswers;
    if (c.options.json)
        std::cout << ScanJson(search.Found(), bad) << std::flush;
    if (bad > 0)
        std::cerr << "Bad answers: " << bad << "\n";
    // A closed port still counts as success if a unit was found before it closed; the worker's own
    // text is shown when it reports the port gone.
    if (end == device::SearchEnd::PortClosed) {
        std::cerr << (c.worker.PortGone() ? c.worker.GoneText() : kPortClosedDuringSearch) << "\n";
        return search.Found().empty() ? kExitFailed : kExitDone;
    }
    // A stopped search is reported, but control goes on to the check below, so units found before
    // the stop still make the verb succeed.
    if (end == device::SearchEnd::Cancelled)
        std::cerr << kSearchCancelled << "\n";
    if (search.Found().empty()) {
        std::cerr << kNoUnitFound << "\n";
        return kExitFailed;
    }
    return kExitDone;
}

} // namespace vantrel::cli
