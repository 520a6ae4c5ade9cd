#pragma once

// What a run that talks to the unit did: how it ended, each parameter that failed and why,
// the log it wrote, what it told the user, and how the line answered when it went wrong.
// The window shows a run through its prompts and status bar as it goes; the command line
// renders the report once the run is over.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::device {

enum class RunOutcome {
    NotStarted, // refused before it did its work: no unit, another unit, the user said no
    Done,       // every value went through
    Incomplete, // ran to its end, but some parameters failed (each is in the log)
    Failed,     // stopped before its end: the line, the unit or the user ended it
};

struct ParameterFailure {
    std::string label; // as the log names it
    std::string why;   // the transaction's result, worded
};

struct RunMessage {
    std::string text;
    std::string caption;
    bool error = false;
};

struct RunReport {
    std::string run; // "Read Device", "Write Device", "Connect Device", "Refresh", ...
    RunOutcome outcome = RunOutcome::NotStarted;
    std::vector<ParameterFailure> failures;
    // The ReadLog or WriteLog the run wrote its failures to; why it could not, instead.
    std::string logPath;
    std::string logProblem;
    // What the run told the user, in order.
    std::vector<RunMessage> messages;
    // How the run's last transaction ended, as the status bar words it ("Last Result:
    // Response Timed Out"), and whether that was an answer as asked.
    std::string lineText;
    bool lineOk = true;

    // The runs this one started in its course (the read that follows an identification,
    // the identification after a restart), in order.
    std::vector<RunReport> then;

    // A report of the run of that name, nothing done yet.
    static RunReport Of(std::string name) {
        RunReport report;
        report.run = std::move(name);
        return report;
    }

    bool Complete() const { return outcome == RunOutcome::Done; }
    // The run, or one it started, showed an error message.
    bool ShowedError() const;
    // This run or the last one it started of that name; null when none.
    const RunReport* Find(const std::string& name) const;
    // `text` (a sentence asking to check the log, without its full stop) followed by the
    // log's path, or by why it could not be written; just ended when there is no log.
    std::string CheckLogText(const std::string& text) const;
};

// A run's progress as it goes: the status text the window shows, and parameters done of
// the run's total (total 0: no bar).
struct RunProgress {
    std::string status;
    int done = 0;
    int total = 0;
};
using RunObserver = std::function<void(const RunProgress&)>;

} // namespace vantrel::device
