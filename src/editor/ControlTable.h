#pragma once

#include "editor/Control.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::editor {

// The pages of the main window in tab order.
std::vector<Page> MainWindowPages();

// Every control of the main window with its page, captions, choices and limits.
std::vector<Control> MainWindowControls();

// The control that shows a parameter, by the parameter's name: SECTION/KEY as the
// configuration files write it, and a name of that form for the few the files do not hold
// (the unit's clock and date, the percentage linearisation). Empty for an unknown name. Every
// other part of the tool names a parameter so; only the window's own rules name controls.
const std::string& ControlOf(std::string_view parameter);

// Suffixes of the fifteen linearisation rows: "1" ... "9", "A" ... "F".
extern const char* const kRowSuffixes[15];

// The search of the line for a unit, on the HOME page and in the port setup dialog.
extern const char* const kFindUnitButtonCaption; // "Find unit..."

} // namespace vantrel::editor
