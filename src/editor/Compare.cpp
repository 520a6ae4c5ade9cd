/*
 * Records what the window shows for each compared parameter and reports where two such records
 * differ. TakeSnapshot walks the visible pages and, on each one, the kCompared list. For every
 * control found on that page it keeps a ShownValue with two strings: value, made uniform so that
 * equal settings compare equal, and text, as the user reads it. The linearisation boxes expand
 * into one entry per table row. KeepOnly trims a snapshot to named controls, Differences pairs two
 * snapshots by control name, and DifferenceLine turns each difference into one line of text.
 */
#include "editor/Compare.h"

#include "editor/ControlTable.h"
#include "editor/EditingRules.h"
#include "editor/Linearisation.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace vantrel::editor {

const char* const kNoValuesDiffer = "No values differ from the unit";

namespace {

// A parameter and the labels that show its value: the "Value =" label (empty: the
// edit's own text) and the unit beside it. The linearisation boxes stand for their fifteen
// rows.
struct Compared {
    const char* parameter;
    const char* valueLabel;
    const char* unitLabel;
};

// clang-format off
// In the order of the pages and, on a page, in the order a write sends them. What a write
// never sends (identification, calibration points, tune values) is no difference to anyone.
constexpr Compared kCompared[] = {
    {"TOTAL/UNIT",                    "",                           ""},
    {"TOTAL/DECIMALS",                "",                           ""},
    {"TOTAL/KFACTORDECIMALS",         "",                           ""},
    {"TOTAL/KFACTOR",                 "TotalKFactorValueLabel",     "TotalKFactorUnitLabel"},
    {"TOTAL/FACTORX",                 "",                           ""},
    {"TOTALA/UNIT",                   "",                           ""},
    {"TOTALA/DECIMALS",               "",                           ""},
    {"TOTALA/SPANDECIMALS",           "",                           ""},
    {"TOTALA/SPAN",                   "TotalASpanValueLabel",       "TotalASpanUnitLabel"},
    {"TOTALA/FACTORX",                "",                           ""},
    {"FLOWRATE/UNIT",                 "",                           ""},
    {"FLOWRATE/INTERVAL",             "",                           ""},
    {"FLOWRATE/DECIMALS",             "",                           ""},
    {"FLOWRATE/KFACTORDECIMALS",      "",                           ""},
    {"FLOWRATE/KFACTOR",              "FlowrateKFactorValueLabel",  "FlowrateKFactorUnitLabel"},
    {"FLOWRATE/PULSES",               "FlowratePulsesValueLabel",   ""},
    {"FLOWRATE/CUTOFF",               "FlowrateCutoffValueLabel",   "FlowrateCutoffUnitLabel"},
    {"FLOWRATEA/UNIT",                "",                           ""},
    {"FLOWRATEA/INTERVAL",            "",                           ""},
    {"FLOWRATEA/DECIMALS",            "",                           ""},
    {"FLOWRATEA/SPANDECIMALS",        "",                           ""},
    {"FLOWRATEA/SPAN",                "FlowrateASpanValueLabel",    "FlowrateASpanUnitLabel"},
    {"DISPLAY/FUNCTION",              "",                           ""},
    {"DISPLAY/LCDNEW",                "",                           ""},
    {"DISPLAY/BRIGHTNESS",            "",                           ""},
    {"DISPLAY/BARGRAPH",              "",                           ""},
    {"DISPLAY/GRAPHSPAN",             "",                           "DisplayBargraphUnitLabel"},
    {"FLOWMETER/SIGNAL",              "",                           ""},
    {"FLOWMETER/UNITCONVERSION",      "",                           ""},
    {"FLOWMETER/UNIT",                "",                           ""},
    {"FLOWMETER/KFACTORDECIMALS",     "",                           ""},
    {"FLOWMETER/KFACTOR",             "FlowmeterKFactorValueLabel", "FlowmeterKFactorUnitLabel"},
    {"FLOWMETERA/FORMULA",            "",                           ""},
    {"FLOWMETERA/FILTER",             "",                           ""},
    {"FLOWMETERA/CUTOFF",             "FlowmeterACutoffValueLabel", "FlowmeterACutoffUnitLabel"},
    {"LINEARISATION/LINEARISE",       "",                           ""},
    {"LINEARISATION/DECIMALS",        "",                           ""},
    {"LINEARISATION/TABLE",           "",                           ""},
    {"LINEARISATIONA/LINEARISE",      "",                           ""},
    {"LINEARISATIONA/TABLE",          "",                           ""},
    {"ANALOG/ENABLE",                 "",                           ""},
    {"ANALOG/RATEMIN",                "AnalogMinValueLabel",        "AnalogMinUnitLabel"},
    {"ANALOG/RATEMAX",                "AnalogMaxValueLabel",        "AnalogMaxUnitLabel"},
    {"ANALOG/CUTOFF",                 "AnalogCutoffValueLabel",     "AnalogCutoffUnitLabel"},
    {"ANALOG/FILTER",                 "AnalogFilterValueLabel",     ""},
    {"PULSE/WIDTH",                   "PulseWidthValueLabel",       "PulseWidthUnitLabel"},
    {"PULSE/DECIMALS",                "",                           ""},
    {"PULSE/AMOUNT",                  "PulseAmountValueLabel",      "PulseAmountUnitLabel"},
    {"COMMUNICATION/COMMDELAY",       "",                           "CommDelayUnitLabel"},
    {"COMMUNICATION/SPEED",           "",                           ""},
    {"COMMUNICATION/ADDRESS",         "",                           ""},
    {"COMMUNICATION/PROTOCOL",        "",                           ""},
    {"COMMUNICATION/DATABITS",        "",                           ""},
    {"COMMUNICATION/PARITY",          "",                           ""},
    {"DATALOGGING/LOGINT",            "",                           ""},
    {"DATALOGGING/DAILYLOG",          "",                           ""},
    {"DATALOGGING/DAILY1",            "",                           ""},
    {"DATALOGGING/DAILY2",            "",                           ""},
    {"DATALOGGING/TIME",              "",                           ""},
    {"DATALOGGING/DATE",              "",                           ""},
    {"OTHERS/PASSWORD",               "",                           ""},
    {"OTHERS/KEYLOCK",                "",                           ""},
    {"OTHERS/TAG",                    "OthersTagLabel",             ""},
};
// clang-format on

std::string Trimmed(const std::string& text) {
    // Strips spaces only, not tabs, from both ends: " Unit " gives "Unit". A text of nothing but
    // spaces gives an empty string instead of reaching substr with npos.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// These are the kinds whose setting is the selected itemIndex; TakeSnapshot skips any other kind
// that is not a picker or an edit.
bool IsChoice(ControlKind kind) {
    return kind == ControlKind::RadioGroup || kind == ControlKind::ComboBox ||
           kind == ControlKind::UnitButtons;
}

// Zero-pads to two digits for the time and date texts: 7 gives "07", and 12 stays "12".
std::string Two(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// An edit's value as the unit stores it: "0012" and "12" are one number.
std::string EditValue(const std::string& text) {
    // When IntegerValue finds no number in the text, the text itself is compared unchanged.
    const std::optional<int64_t> value = IntegerValue(text);
    return value ? std::to_string(*value) : text;
}

// "1000" with unit "L" gives "1000 L"; an empty unit adds no trailing space.
std::string WithUnit(const std::string& value, const std::string& unit) {
    return unit.empty() ? value : value + " " + unit;
}

// Adds one ShownValue per row of the frequency or the percentage table, choosing the table by
// whether box is the frequency table's control; each row is keyed by its input edit.
void AddRows(const Form& form, const Page& page, const std::string& box, Snapshot& snapshot) {
    const bool frequencies = box == ControlOf("LINEARISATION/TABLE");
    const auto& rows = frequencies ? FrequencyRows() : PercentageRows();
    // Rows count when the form has no such box at all, or when the box is drawn; a box that is not
    // drawn keeps its rows out of every difference.
    const bool counts = !form.Has(box) || Drawn(form, box);
    for (const LinearisationRow& row : rows) {
        ShownValue v;
        v.page = page.name;
        v.control = row.inputEdit;
        v.pageCaption = page.caption;
        // row.id is a single character shown as it is: an id of 'A' gives "Row A".
        v.parameter = "Row " + std::string(1, row.id);
        // A write sends the factor as its label shows it.
        v.value = EditValue(form[row.inputEdit].text) + "/" + form[row.factorLabel].text;
        // The text leaves out the edit's own digits and shows the input label beside it instead.
        v.text = form[row.inputLabel].text + ", factor " + form[row.factorLabel].text;
        v.counts = counts;
        snapshot.values.push_back(std::move(v));
    }
}

} // namespace

// Pages that are not visible are skipped whole. On each remaining page the full kCompared list is
// tried, so the snapshot is ordered by page first and by kCompared order within a page.
Snapshot TakeSnapshot(const Form& form) {
    Snapshot snapshot;
    snapshot.model = form.device.Model;
    for (const Page& page : form.Pages()) {
        if (!page.visible)
            continue;
        for (const Compared& row : kCompared) {
            const std::string_view parameter = row.parameter;
            const std::string& name = ControlOf(parameter);
            const bool rows =
                parameter == "LINEARISATION/TABLE" || parameter == "LINEARISATIONA/TABLE";
            // The two tables are claimed by page name rather than by their control's page, and
            // each one runs AddRows on its own sheet only.
            if (rows && page.name == (parameter == "LINEARISATIONA/TABLE" ? "LinearisationASheet"
                                                                          : "LinearisationSheet")) {
                AddRows(form, page, name, snapshot);
                continue;
            }
            // ControlOf gives an empty name for a parameter it does not know, and a control that
            // lives on another page waits for the turn of its own page.
            if (!form.Has(name) || form[name].page != page.name)
                continue;
            const Control& c = form[name];
            ShownValue v;
            v.page = page.name;
            v.control = name;
            v.pageCaption = page.caption;
            v.parameter = Trimmed(c.caption);
            // A value counts only when its control is drawn and enabled; the cases below can
            // replace this.
            v.counts = Drawn(form, name) && c.enabled;
            switch (c.kind) {
            case ControlKind::TimePicker:
                v.text = Two(c.time.hour) + ":" + Two(c.time.minute);
                if (parameter == "DATALOGGING/TIME") {
                    v.text += ":" + Two(c.time.second);
                    // The unit's clock is only sent once the user set it, and then the
                    // picker may stand for the PC's time.
                    v.counts = form.TimeEdited;
                }
                v.value = v.text;
                break;
            case ControlKind::DatePicker:
                v.text =
                    std::to_string(c.date.year) + "-" + Two(c.date.month) + "-" + Two(c.date.day);
                v.value = v.text;
                break;
            case ControlKind::Edit: {
                v.value = EditValue(c.text);
                // The window shows an analog filter of 0 as 1 once the rules ran, and a write
                // sends it as 1: the two are one setting.
                if (parameter == "ANALOG/FILTER" && v.value == "0")
                    v.value = "1";
                // The shown text takes the value label when the row names one that the form has,
                // and otherwise the edit's own text. The unit label is trimmed and appended, so a
                // value label of "1.000" with a unit of " L " gives "1.000 L".
                const std::string shown = *row.valueLabel && form.Has(row.valueLabel)
                                              ? form[row.valueLabel].text
                                              : c.text;
                v.text = WithUnit(shown, *row.unitLabel && form.Has(row.unitLabel)
                                             ? Trimmed(form[row.unitLabel].text)
                                             : "");
                // The password's text is the raw edit text, with no value or unit label.
                if (parameter == "OTHERS/PASSWORD") {
                    v.text = c.text;
                    v.counts = v.counts && !c.text.empty(); // an empty field sends nothing
                }
                break;
            }
            // Labels, buttons and group boxes end up here and continue to the next kCompared row
            // without being recorded.
            default:
                if (!IsChoice(c.kind))
                    continue;
                // Choices compare by index, so the same item text at another position counts as a
                // difference; an index outside items, such as -1, shows "(none)".
                v.value = std::to_string(c.itemIndex);
                v.text = c.itemIndex >= 0 && static_cast<size_t>(c.itemIndex) < c.items.size()
                             ? c.items[static_cast<size_t>(c.itemIndex)]
                             : "(none)";
                break;
            }
            snapshot.values.push_back(std::move(v));
        }
    }
    return snapshot;
}

// Keeps the entries whose control is in controls, in their original order; each entry is checked
// by a linear search of that list.
void KeepOnly(Snapshot& snapshot, const std::vector<std::string>& controls) {
    auto& values = snapshot.values;
    values.erase(std::remove_if(values.begin(), values.end(),
                                [&](const ShownValue& v) {
                                    return std::find(controls.begin(), controls.end(), v.control) ==
                                           controls.end();
                                }),
                 values.end());
}

// Returns nullopt for snapshots of different models. Each to-value that counts is looked up by
// control in from. A control absent from from, or one with an equal value, is skipped, so each
// difference pairs from's text with to's text. Whether from's entry counts is not checked. For a
// control repeated in from, emplace keeps the first entry.
std::optional<std::vector<Difference>> Differences(const Snapshot& from, const Snapshot& to) {
    if (from.model != to.model)
        return std::nullopt;
    std::unordered_map<std::string, const ShownValue*> before;
    for (const ShownValue& v : from.values)
        before.emplace(v.control, &v);
    std::vector<Difference> differences;
    for (const ShownValue& v : to.values) {
        if (!v.counts)
            continue;
        const auto found = before.find(v.control);
        if (found == before.end() || found->second->value == v.value)
            continue;
        differences.push_back(
            {v.page, v.control, v.pageCaption, v.parameter, found->second->text, v.text});
    }
    return differences;
}

// With pageCaption "Total", parameter "K-Factor", fromName "Unit", from "1000", toName "File" and
// to "2000", it gives "Total - K-Factor: Unit 1000, File 2000".
std::string DifferenceLine(const Difference& d, const std::string& fromName,
                           const std::string& toName) {
    return d.pageCaption + " - " + d.parameter + ": " + fromName + " " + d.from + ", " + toName +
           " " + d.to;
}

} // namespace vantrel::editor
