/*
 * Reports a verb's failures and the traffic rows on standard error, and takes an "-o FILE" pair
 * out of a verb's arguments for verbs that write a file.
 */
#include "cli/Context.h"

#include "cli/Session.h"

#include <iostream>

namespace vantrel::cli {

void ConsoleTraffic::Row(modbus::TrafficRow row) {
    std::cerr << modbus::RowLine(row) << std::endl;
}

int Context::Failure(const std::string& message, const modbus::Reply& reply) const {
    std::cerr << message << "\n";
    // Not started says why (no port, the master busy); otherwise how the request ended.
    if (reply.status == modbus::kTransactionNotStarted)
        std::cerr << worker.TrafficLog() << "\n";
    else
        std::cerr << modbus::ResultText(reply.result, reply.exceptionCode) << "\n";
    return kExitFailed;
}

} // namespace vantrel::cli

namespace vantrel::cli {

// Scans every argument and does not advance i after taking a pair, so the argument that slid into
// its place is checked too: {"a","-o","x","b"} sets file to "x" and leaves {"a","b"}, while a
// second -o finds file already set and fails.
bool TakeOutputOption(std::vector<std::string>& args, std::optional<std::string>& file) {
    for (size_t i = 0; i < args.size();) {
        if (args[i] != "-o") {
            ++i;
            continue;
        }
        if (i + 1 >= args.size() || file) {
            std::cerr << (file ? "-o given twice\n" : "-o needs a file name\n");
            return false;
        }
        file = args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    }
    return true;
}

} // namespace vantrel::cli
