/*
 * Opens the log data window on the session's bus, which finds the unit's log lists, and fails with
 * the same message when none come back. log-lists prints those lists as text or JSON. log-read
 * finds one list by its index, reads it out through the window, then saves or prints the readout
 * lines.
 */
#include "cli/LogVerbs.h"

#include "cli/JsonOutput.h"
#include "cli/Session.h"
#include "device/LogdataForm.h"

#include <algorithm>
#include <iostream>
#include <optional>

namespace vantrel::cli {

namespace {

// The window on the session's bus, its lists enumerated as on opening. Questions are
// answered as the GUI answers them with popups off.
struct LogWindow {
    // Showing the form is what fills the lists that Lists() returns afterwards.
    explicit LogWindow(Session& s) : form(*s.bus, s.prompts) { form.FormShow(); }
    device::TLogdataForm form;
};

int NoLists(const device::LogListsFound& found) {
    std::cerr << "No log lists were found on the unit.\n";
    // The line's own text is added only when the report says the line itself failed.
    if (!found.report.lineOk)
        std::cerr << found.report.lineText << "\n";
    return kExitFailed;
}

} // namespace

int LogListsVerb(Context& c) {
    if (!c.options.args.empty()) {
        std::cerr << "log-lists takes no arguments\n";
        return kExitUsage;
    }
    LogWindow window(c.session);
    const device::LogListsFound& found = window.form.Lists();
    if (found.lists.empty())
        return NoLists(found);
    if (c.options.json) {
        std::cout << LogListsJson(found.lists);
        // A write error on standard output makes the verb fail even after a full listing.
        return std::cout.flush() ? kExitDone : kExitFailed;
    }
    for (const device::LogList& list : found.lists)
        std::cout << list.index << "\t" << list.name << "\n";
    return std::cout.flush() ? kExitDone : kExitFailed;
}

int LogReadVerb(Context& c) {
    std::optional<std::string> file;
    if (!TakeOutputOption(c.options.args, file))
        return kExitUsage;
    int index = 0;
    // Once the output option is taken out, the index must be the only argument left: log-read 3 -o
    // out.txt leaves just "3".
    if (c.options.args.size() != 1 || !ParseInt(c.options.args[0], 0, 255, index)) {
        std::cerr << "log-read INDEX [-o FILE]: a list index 0-255 as log-lists shows it\n";
        return kExitUsage;
    }
    Session& s = c.session;
    LogWindow window(s);
    device::TLogdataForm& form = window.form;
    const device::LogListsFound& found = form.Lists();
    if (found.lists.empty())
        return NoLists(found);
    // Lists are matched by their own index field, the number log-lists prints, not by their
    // position in the vector.
    const auto list = std::find_if(found.lists.begin(), found.lists.end(),
                                   [index](const device::LogList& l) { return l.index == index; });
    if (list == found.lists.end()) {
        std::cerr << "The unit has no log list " << index << ".\n";
        return kExitFailed;
    }
    const device::RunReport readout = form.ReadLogList(*list);

    if (file) {
        // ConsolePrompts answers the save dialog with this name, so SaveLogData writes there
        // without asking.
        s.prompts.fileName = *file;
        if (form.SaveLogData() != device::TLogdataForm::SaveOutcome::Saved)
            return kExitFailed;
    } else {
        for (const std::string& line : form.readoutLines)
            std::cout << line << "\n";
        if (!std::cout.flush())
            return kExitFailed;
    }
    // The readout is saved or printed before its outcome is checked, so whatever was read still
    // comes out and the verb then fails.
    if (readout.outcome != device::RunOutcome::Done) {
        std::cerr << device::kReadoutNotSuccessful << "\n" << readout.lineText << "\n";
        return kExitFailed;
    }
    return kExitDone;
}

} // namespace vantrel::cli
