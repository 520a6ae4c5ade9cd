/*
 * Answers questions about a run report by walking it and the runs it started, depth first, and
 * words the sentence that points to its log.
 */
#include "device/RunReport.h"

#include <algorithm>

namespace vantrel::device {

bool RunReport::ShowedError() const {
    return std::any_of(messages.begin(), messages.end(),
                       [](const RunMessage& m) { return m.error; }) ||
           std::any_of(then.begin(), then.end(),
                       [](const RunReport& r) { return r.ShowedError(); });
}

const RunReport* RunReport::Find(const std::string& name) const {
    if (run == name)
        return this;
    // Children are searched last to first, so a later run of that name, or one it started, wins
    // over an earlier one.
    for (auto it = then.rbegin(); it != then.rend(); ++it)
        if (const RunReport* found = it->Find(name))
            return found;
    return nullptr;
}

std::string RunReport::CheckLogText(const std::string& text) const {
    // A log problem is used even when a path is also set.
    if (!logProblem.empty())
        return text + ". " + logProblem;
    return logPath.empty() ? text + "." : text + ": " + logPath;
}

} // namespace vantrel::device
