#pragma once

// What Write device sends, decided before anything is sent: the register map's written rows
// in their order, each under its condition, page by page. The plan comes from the pages the
// model has and the values that decide the conditions; the value each step sends is put in
// once, from the window, as the run starts (the unit's clock set to the PC's: as it is sent).

#include "device/RegisterMap.h"
#include "editor/Linearisation.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace vantrel::device {

// One transaction of the run.
struct WriteStep {
    enum class Kind { Control, Placeholder, Entry };
    Kind kind = Kind::Control;
    const Parameter* row = nullptr; // the map's row (Control, Entry: the table row)
    const char* label = "";         // the placeholder's label
    uint16_t reg = 0;
    uint8_t bytes = 0;
    int entry = 0;          // Entry: 0 ... 14
    bool highlight = false; // caption highlighted and focus moved while it is sent
    // What it sends; with pcClock, the PC's time of day at the moment it is sent instead.
    int64_t value = 0;
    bool pcClock = false;

    // Entry: of the frequency table, or of the percentage table.
    bool Frequencies() const { return std::string_view(row->page) == "LinearisationSheet"; }
    const editor::LinearisationRow& Line() const {
        const auto& rows = Frequencies() ? editor::FrequencyRows() : editor::PercentageRows();
        return rows[static_cast<size_t>(entry)];
    }
};

// The steps of one page; the first page of a plan ("") holds the leading rows (the
// communication delay, the unit conversion), which have no page of their own in the run.
struct WritePage {
    const char* page;
    std::vector<WriteStep> steps;
};

// The plan for a model whose shown pages pageShown tells, under the values of values.
std::vector<WritePage> PlanWrite(const ConditionValues& values,
                                 const std::function<bool(std::string_view page)>& pageShown);

} // namespace vantrel::device
