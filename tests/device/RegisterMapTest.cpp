// The register map as data and its value forms, without a unit.

#include "device/RegisterMap.h"
#include "device/DeviceAccess.h"
#include "device/WritePlan.h"
#include "editor/Compare.h"
#include "editor/EditingRules.h"
#include "editor/Form.h"
#include "host/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace vantrel;
using namespace vantrel::device;
using editor::CalendarDate;
using editor::TimeOfDay;

namespace {

// The main window of a model with a data log, its editing rules bound, nobody asked.
struct Window {
    // Variant 0 sets up the model's pages without choosing a variant; HasDataLog makes the data
    // log controls part of the window.
    explicit Window(const char* model) {
        device.Model = model;
        device.HasDataLog = true;
        form.SetupModel(model, 0);
    }
    Device device;
    editor::Form form{device, "/nonexistent/vantrel-settings.ini"};
    host::ScriptedPrompts prompts;
    // The rules are bound to the form and the scripted prompts, so calling UpdateValues shows and
    // hides controls without any user being asked.
    editor::EditingRules rules{form, prompts};
};

} // namespace

// Rows must not go back in read step, must name an existing page and, except linearisation rows,
// an existing control, and must be 1, 2, 3, 4 or 6 bytes wide. Identifiers are unique except in
// step 8, where FLOWMETER/UNITCONVERSION appears a second time.
TEST(RegisterMap, EveryRowNamesAControlAndAPageOfTheWindow) {
    Device d;
    editor::Form form(d, "/nonexistent/x.ini");
    std::set<std::string> seen;
    int lastStep = 0;
    for (const Parameter& row : Parameters()) {
        EXPECT_GE(row.step, lastStep) << row.readLabel; // rows run in the order of the read
        lastStep = row.step;
        EXPECT_GE(form.PageIndex(row.page), 0) << row.page;
        if (row.form != ValueForm::Linearisation) {
            EXPECT_TRUE(form.Has(row.control)) << row.control;
        }
        EXPECT_TRUE(row.bytes == 1 || row.bytes == 2 || row.bytes == 3 || row.bytes == 4 ||
                    row.bytes == 6)
            << row.readLabel;
        if (*row.identifier && row.step != 8) {
            EXPECT_TRUE(seen.insert(row.identifier).second) << row.identifier;
        }
    }
    // Spot checks of rows, read label against write label where they differ.
    const Parameter* width = FindParameter("PULSE/WIDTH");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->reg, 128);
    EXPECT_STREQ(width->readLabel, "Pulse Output - Pulse Width");
    EXPECT_STREQ(width->writeLabel, "Pulse Output - Width");
    const Parameter* conversion = FindParameter("FLOWMETER/UNITCONVERSION", 2);
    ASSERT_NE(conversion, nullptr);
    EXPECT_STREQ(conversion->readLabel, "Flowmeter - Conversion");
    // The second argument picks the row by step: the same identifier has one label in step 2 and
    // another in step 8.
    EXPECT_STREQ(FindParameter("FLOWMETER/UNITCONVERSION", 8)->readLabel, "Flowmeter - Unit type");
}

TEST(RegisterMap, RegisterValuesToTheirForms) {
    struct Case {
        const char* identifier;
        uint64_t value;
        std::string text; // edits
        int index;        // choices
    };
    // A choice past the last index lands on the last one (7 gives 3). Serial and password are
    // zero-padded to 7 and 4 digits, and the version's digit pairs are split by colons: 30105
    // gives "03:01:05".
    const Case cases[] = {
        {"TOTAL/DECIMALS", 2, "", 2},          {"TOTAL/DECIMALS", 7, "", 3}, // beyond: last
        {"TOTAL/KFACTOR", 1234567, "1234567", -1}, {"OTHERS/SERIAL", 12345, "0012345", -1},
        {"OTHERS/PASSWORD", 42, "0042", -1},   {"OTHERS/VERSION", 30105, "03:01:05", -1},
        {"DISPLAY/GRAPHSPAN", 4000000000u, "4000000000", -1},
    };
    Device d;
    editor::Form form(d, "/nonexistent/x.ini");
    for (const Case& c : cases) {
        const Parameter& row = *FindParameter(c.identifier);
        PlaceValue(form, row, c.value, {});
        if (c.text.empty())
            EXPECT_EQ(form[row.control].itemIndex, c.index) << c.identifier << " " << c.value;
        else
            EXPECT_EQ(form[row.control].text, c.text) << c.identifier;
    }

    // Today is the fallback for a date that cannot be read; time values that cannot be read become
    // midnight instead.
    const CalendarDate today{2026, 3, 4};
    struct Time {
        const char* control;
        uint64_t value;
        TimeOfDay time;
    };
    const Parameter* daily = FindParameter("DATALOGGING/DAILY1");
    PlaceValue(form, *daily, 830, today);
    EXPECT_EQ(form["DataLogDaily1"].time, (TimeOfDay{8, 30, 0}));
    PlaceValue(form, *daily, 1299, today); // no such time: midnight, not a crash
    EXPECT_EQ(form["DataLogDaily1"].time, (TimeOfDay{0, 0, 0}));
    for (const Parameter& row : Parameters()) {
        if (std::string(row.control) == "pickTime") {
            PlaceValue(form, row, 93005, today);
            EXPECT_EQ(form["pickTime"].time, (TimeOfDay{9, 30, 5}));
        }
        if (std::string(row.control) == "pickDate") {
            // 240229 is a valid leap day. Zero, 230229 (no leap year), month 13 and the 32-bit
            // maximum all fall back to today.
            const std::pair<uint64_t, CalendarDate> dates[] = {
                {170310, {2017, 3, 10}}, {0, today}, {240229, {2024, 2, 29}},
                {230229, today},         {991332, today}, {4294967295u, today}};
            for (const auto& [value, date] : dates) {
                PlaceValue(form, row, value, today);
                EXPECT_EQ(form["pickDate"].date, date) << value;
            }
        }
    }
}

TEST(RegisterMap, ControlValuesToTheUnit) {
    Device d;
    editor::Form form(d, "/nonexistent/x.ini");
    form.SetTime("DataLogDaily1", {23, 5, 0});
    EXPECT_EQ(ControlValue(form, "DataLogDaily1", ValueForm::Hhnn), 2305);
    form.SetTime("pickTime", {9, 30, 5});
    EXPECT_EQ(ControlValue(form, "pickTime", ValueForm::Hhnnss), 93005);
    form.SetDate("pickDate", {2017, 3, 10});
    EXPECT_EQ(ControlValue(form, "pickDate", ValueForm::YyMMdd), 170310);
    form.SetItemIndex("TotalDecimalsGroup", 3);
    EXPECT_EQ(ControlValue(form, "TotalDecimalsGroup", ValueForm::Choice), 3);

    // Only text made entirely of digits gives a value: a letter, empty text or a minus sign give
    // none.
    const std::pair<const char*, std::optional<int64_t>> texts[] = {
        {"0042", 42}, {"12a4", std::nullopt}, {"", std::nullopt}, {"-5", std::nullopt}};
    for (const auto& [text, value] : texts) {
        form.SetText("OthersPasswordEdit", text);
        EXPECT_EQ(ControlValue(form, "OthersPasswordEdit", ValueForm::Padded4), value) << text;
    }
    // A value fits when it is not negative and is below 256 to the power of the byte count: 255
    // fits one byte and 256 does not, and 16777215 is the three-byte maximum.
    EXPECT_TRUE(FitsBytes(255, 1));
    EXPECT_FALSE(FitsBytes(256, 1));
    EXPECT_TRUE(FitsBytes(16777215, 3));
    EXPECT_FALSE(FitsBytes(-1, 4));
    // The first value goes above the low 24 bits and the second fills them: 1000000 × 16777216 +
    // 5000.
    EXPECT_EQ(LinearisationWindow(1000000, 5000), 1000000ull * 16777216 + 5000);
}

// Codes 1 to 4 and 6 add their name after a comma; any other code, such as 0, 5 or 11, is shown as
// its number alone.
TEST(RegisterMap, ErrorTextsByExceptionCode) {
    const std::pair<int, const char*> cases[] = {
        {0, "0"},
        {1, "1, Illegal function"},
        {2, "2, Illegal data address"},
        {3, "3, Illegal data value "},
        {4, "4, Failure in associated device"},
        {5, "5"},
        {6, "6, Slave device busy"},
        {11, "11"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(modbus::ExceptionLogText(code), text) << code;
}

// A parameter Write device sends but a comparison leaves out would be a change nobody is
// shown before a write, and one the check after it names without the window ever listing it.
TEST(RegisterMap, EveryParameterAWriteSendsIsCompared) {
    std::set<std::string> compared;
    // The snapshots of a Q4200 and an R212-A together are taken as everything a comparison can
    // list.
    for (const char* model : {"Q4200", "R212-A"}) {
        const Window window(model);
        for (const editor::ShownValue& v : editor::TakeSnapshot(window.form).values)
            compared.insert(v.control);
    }
    // Rows without a write label are never sent and are skipped. A linearisation row is checked by
    // the first control of its table, frequency or percent by page.
    for (const Parameter& row : Parameters()) {
        if (*row.writeLabel == '\0')
            continue;
        const std::string control = row.form != ValueForm::Linearisation ? row.control
                                    : std::string(row.page) == "LinearisationSheet"
                                        ? "FrequencyEdit1"
                                        : "PercEdit1";
        EXPECT_TRUE(compared.count(control)) << row.writeLabel << " (" << row.control << ")";
    }
}

// A write decides from the values which rows it sends; the window decides from the same
// values which controls it shows. Over the models, conversions and protocols, a row is sent
// exactly when the window shows its control (enabled, for the data bits).
TEST(RegisterMap, AWriteSendsWhatTheWindowShowsForTheSameValues) {
    // Each condition records the outcomes it was seen with, so the test fails if a condition was
    // only ever seen one way. That takes 6 models × 3 conversions × 3 protocols = 54 windows.
    std::map<Condition, std::set<bool>> outcomes;
    for (const char* model : {"Q4200-P", "Q4200-A", "R210-P", "R212-A", "N0456-P", "R210-P-HX"}) {
        for (int conversion = 0; conversion <= 2; ++conversion) {
            for (int protocol = 0; protocol <= 2; ++protocol) {
                SCOPED_TRACE(std::string(model) + " conversion " + std::to_string(conversion) +
                             " protocol " + std::to_string(protocol));
                Window window(model);
                editor::Form& form = window.form;
                form.SetItemIndex("FlowmeterConversionGroup", conversion);
                form.SetItemIndex("CommunicProtocolGroup", protocol);
                // An empty password for protocol 0 and a given one otherwise, so PasswordGiven is
                // seen both ways.
                form.SetText("OthersPasswordEdit", protocol == 0 ? "" : "1234");
                window.rules.UpdateValues();
                const ConditionValues values = ConditionValuesOf(form);
                // Rows on hidden pages are skipped, and so are rows whose condition is not one of
                // the five below, through the default case.
                for (const Parameter* row : WriteOrder()) {
                    if (!form.PageNamed(row->page).visible)
                        continue;
                    bool shown = true;
                    switch (row->condition) {
                    case Condition::WriteHand:
                    case Condition::WriteAuto:
                        shown = editor::Drawn(form, row->control);
                        break;
                    case Condition::UnitBoxShown:
                        shown = form["FlowmeterUnitGroupBox"].visible;
                        break;
                    case Condition::DataBitsEnabled:
                        shown = form["CommunicDatabitsGroup"].enabled;
                        break;
                    case Condition::PasswordGiven:
                        shown = !form["OthersPasswordEdit"].text.empty();
                        break;
                    default:
                        continue;
                    }
                    EXPECT_EQ(WritesNow(values, *row), shown) << row->writeLabel;
                    outcomes[row->condition].insert(shown);
                }
            }
        }
    }
    // Every condition was seen both ways.
    for (Condition c : {Condition::WriteHand, Condition::WriteAuto, Condition::UnitBoxShown,
                        Condition::DataBitsEnabled, Condition::PasswordGiven})
        EXPECT_EQ(outcomes[c].size(), 2u) << static_cast<int>(c);
}

// The plan as data: pages of the pulse variant, the values that decide the conditions, no
// window. Each page as "page: registers" (p: a placeholder, e: the fifteen table entries).
TEST(RegisterMap, TheWritePlanComesFromThePagesAndTheValues) {
    // These are the pages of the pulse variant; the plan asks this predicate whether a page is
    // present instead of asking a window.
    const std::set<std::string> pages = {
        "RuntimeSheet",       "TotalSheet",    "FlowrateSheet", "FlowmeterSheet",
        "LinearisationSheet", "AnalogSheet",   "PulseSheet",    "DisplaySheet",
        "CommunicationSheet", "LogParamSheet", "OthersSheet"};
    // Placeholder steps are shown with a leading p. Table entries must come numbered from 0 in
    // order and are shown only as their count.
    const auto render = [&](const ConditionValues& values) {
        std::vector<std::string> lines;
        for (const WritePage& page : PlanWrite(
                 values, [&](std::string_view p) { return pages.count(std::string(p)) > 0; })) {
            std::string line = std::string(page.page) + ":";
            int entries = 0;
            for (const WriteStep& step : page.steps) {
                if (step.kind == WriteStep::Kind::Entry) {
                    EXPECT_EQ(step.entry, entries++);
                    continue;
                }
                line += " " + std::string(step.kind == WriteStep::Kind::Placeholder ? "p" : "") +
                        std::to_string(step.reg);
            }
            if (entries)
                line += " e" + std::to_string(entries);
            lines.push_back(line);
        }
        return lines;
    };
    // The leading line with no page name holds steps that belong to no page. In the Total and Flow
    // Rate pages a placeholder at 34 or 51 comes before the row that is written later at the same
    // register.
    ConditionValues hand; // "Hand", RTU: the Total and Flow Rate pages carry their K-factors
    hand.protocol = 1;
    EXPECT_EQ(render(hand), (std::vector<std::string>{
                                ": 14 1051",
                                "TotalSheet: 32 33 p34 37 34 47",
                                "FlowrateSheet: 48 49 50 p51 54 51 55 56",
                                "DisplaySheet: 64 80 67 58 59",
                                "FlowmeterSheet: 96",
                                "LinearisationSheet: 1038 1039 e15",
                                "AnalogSheet: 112 113 116 119 127",
                                "PulseSheet: 128 133 130",
                                "LogParamSheet: 576 577 578 580 179",
                                "OthersSheet: 139 170",
                                "CommunicationSheet: 144 145 146 1272",
                            }));
    // Against the hand plan, this one drops 34, 37, 51 and 54, adds 1050, p1046, 1049 and 1046 on
    // the Flowmeter page, and adds 176, 168 and 1271.
    ConditionValues automatic; // an automatic conversion, ASCII, a password, the clock set by hand
    automatic.conversion = 1;
    automatic.protocol = 2;
    automatic.passwordGiven = true;
    automatic.timeEdited = true;
    EXPECT_EQ(render(automatic), (std::vector<std::string>{
                                     ": 14 1051",
                                     "TotalSheet: 32 33 47",
                                     "FlowrateSheet: 48 49 50 55 56",
                                     "DisplaySheet: 64 80 67 58 59",
                                     "FlowmeterSheet: 96 1050 p1046 1049 1046",
                                     "LinearisationSheet: 1038 1039 e15",
                                     "AnalogSheet: 112 113 116 119 127",
                                     "PulseSheet: 128 133 130",
                                     "LogParamSheet: 576 577 578 580 176 179",
                                     "OthersSheet: 168 139 170",
                                     "CommunicationSheet: 144 145 146 1271 1272",
                                 }));
}
