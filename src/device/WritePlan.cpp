/*
 * Turns the map's rows, taken in WriteOrder, into pages of steps under the given condition values.
 * Rows on pages that pageShown rejects are dropped. A row whose step is above 2 and differs from
 * the last step opens a new page, so low steps seen before that land on the leading "" page. Rows
 * that WritesNow rejects can still open a page but add no step.
 */
#include "device/WritePlan.h"

namespace vantrel::device {

std::vector<WritePage> PlanWrite(const ConditionValues& values,
                                 const std::function<bool(std::string_view page)>& pageShown) {
    using Kind = WriteStep::Kind;
    std::vector<WritePage> plan{{"", {}}};
    int step = 0;
    for (const Parameter* row : WriteOrder()) {
        if (!pageShown(row->page))
            continue;
        if (row->step > 2 && row->step != step)
            plan.push_back({row->page, {}});
        step = row->step;
        if (!WritesNow(values, *row))
            continue;
        std::vector<WriteStep>& steps = plan.back().steps;
        WriteStep s;
        s.reg = row->reg;
        s.bytes = row->bytes;
        if (row->form == ValueForm::Placeholder) {
            s.kind = Kind::Placeholder;
            s.label = row->writeLabel;
            steps.push_back(s);
        } else if (row->form == ValueForm::Linearisation) {
            // Cleared, so entry steps carry no reg or bytes; one step is added per table row, each
            // with its row index.
            s = WriteStep{};
            s.kind = Kind::Entry;
            s.row = row;
            s.highlight = true;
            for (int entry = 0; entry < editor::kLinearisationRows; ++entry) {
                s.entry = entry;
                steps.push_back(s);
            }
        } else {
            s.row = row;
            s.highlight = row->highlight;
            steps.push_back(s);
        }
    }
    return plan;
}

} // namespace vantrel::device
