/*
 * Enforces the main window's editing rules on a Form whose controls are addressed by name. Bind
 * attaches key, change, click, exit and reselect handlers. Those handlers correct number texts,
 * keep each visible unit-button box and its hidden unit group in step, and apply the flowmeter
 * conversion mode, asking the user before changing it. UpdateValues then redraws every derived
 * label. Form.Updating is the shared guard: UpdateValues and QuietlySet raise it so that the
 * handlers fired by their own SetText calls do nothing, and MarkModified shows no status while it
 * is up. clearedField_ and the last-used unit groups are the other state the handlers share.
 */
#include "editor/EditingRules.h"

#include "editor/Linearisation.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

namespace vantrel::editor {

// Put in status panel 1 by MarkModified, unless the form is updating or in offline mode.
const char* const kModifiedStatus = " Status: values need to be read from or written to the device";
// Asked only when the chosen conversion mode differs from the last confirmed one, outside a bulk
// load, and only when the prompts can ask the user at all.
const char* const kConversionQuestion =
    "Changing the Flowmeter - Unit type setting will reset the Total and Flowrate units to "
    "their default values. Do you wish to proceed?";
const char* const kConversionCaption = "Reset to default";

namespace {

// ---------------------------------------------------------------- what is bound to what

// Edits that take digits and backspace only; every change marks the values as changed.
const char* const kNumberEdits[] = {
    "TotalKFactorEdit",     "TotalASpanEdit",       "FlowrateKFactorEdit", "FlowratePulsesEdit",
    "FlowrateCutoffEdit",   "FlowrateASpanEdit",    "DisplayBargraphEdit", "FlowmeterKFactorEdit",
    "FlowmeterAFilterEdit", "FlowmeterACutOffEdit", "AnalogMinEdit",       "AnalogMaxEdit",
    "AnalogCutoffEdit",     "AnalogTuneMinEdit",    "AnalogTuneMaxEdit",   "AnalogFilterEdit",
    "PulseAmountEdit",      "PulseWidthEdit",       "OthersTagEdit",
};

// Left with a value below 1, these edits are set to 1 by CheckEditZero.
const char* const kNotZeroOnExit[] = {"FlowrateCutoffEdit", "FlowmeterAFilterEdit",
                                      "PulseAmountEdit"};
// Clamped on exit to 255 above and, through CheckEditZero, to 1 below: "300" becomes "255" and "0"
// becomes "1".
const char* const kAtMost255OnExit[] = {"FlowratePulsesEdit", "PulseWidthEdit"};

// Each K-factor or span edit and the decimals group that sets its smallest value.
struct KFactorRow {
    const char* edit;
    const char* decimals;
};
// Read both ways: CheckKFactor finds the decimals group of an edit, and KFactorDecimalsGroupExit
// finds the edit that a decimals group guards.
constexpr KFactorRow kKFactors[] = {
    {"TotalKFactorEdit", "TotalKFactorDecimalsGroup"},
    {"TotalASpanEdit", "TotalASpanDecimalsGroup"},
    {"FlowrateKFactorEdit", "FlowrateKFactorDecimalsGroup"},
    {"FlowrateASpanEdit", "FlowrateASpanDecimalsGroup"},
    {"FlowmeterKFactorEdit", "FlowmeterKFactorDecimalsGroup"},
};

// Groups that share the decimals groups' handler but guard no edit: clicking or leaving them
// marks the values as changed.
const char* const kMarkedOnClickAndExit[] = {"CommunicSpeedGroup", "FlowmeterACalibHiGroup"};

// A click on any of these marks the values as changed and recomputes the labels; nothing in them
// is checked.
const char* const kMarkedOnClick[] = {
    "TotalDecimalsGroup",         "TotalMultiplyGroup",       "TotalADecimalsGroup",
    "TotalAMultiplyGroup",        "FlowrateDecimalsGroup",    "FlowrateIntervalGroup",
    "FlowrateADecimalsGroup",     "DisplayFunctionGroup",     "DisplayBrightnessGroup",
    "PowermanagementLCDNewGroup", "DisplayBargraphGroup",     "FlowmeterSignalGroup",
    "FlowmeterAFormulaGroup",     "LinearisationEnableGroup", "LinearisationDecimalsGroup",
    "LinearisationAEnableGroup",  "AnalogEnableGroup",        "PulseDecimalsGroup",
    "CommunicProtocolGroup",      "CommunicParityGroup",      "CommunicDatabitsGroup",
    "OthersKeylockGroup",
};

// The unit-button boxes stand for the hidden group of the same name without "Box".
const char* const kUnitBoxes[] = {"TotalUnitGroupBox", "TotalAUnitGroupBox", "FlowrateUnitGroupBox",
                                  "FlowrateAUnitGroupBox", "FlowmeterUnitGroupBox"};
// Each change records the group as the last Total group used, which TotalUnitGroupInUse falls back
// on when no page set is active.
const char* const kTotalUnitGroups[] = {"TotalUnitGroup", "TotalAUnitGroup"};
const char* const kFlowrateUnitGroups[] = {"FlowrateUnitGroup", "FlowrateAUnitGroup"};
// A change only relabels; the recomputation comes from the click handler where the group has one.
const char* const kIntervalGroups[] = {"FlowrateIntervalGroup", "FlowrateAIntervalGroup"};

// The conversion applies to the pulse variant's boxes only: the analog variant has no
// Flowmeter page of its own units.
const char* const kConvertedBoxes[] = {"FlowmeterUnitGroupBox", "TotalUnitGroupBox",
                                       "FlowrateUnitGroupBox"};
// Shown in the automatic modes, where the Flowmeter page's single K-factor applies ...
const char* const kAutoOnly[] = {"FlowmeterUnitGroupBox", "FlowmeterKFactorDecimalsGroup",
                                 "FlowmeterKFactorBox"};
// ... and in "Hand", where the Total and Flow Rate pages carry their own.
const char* const kHandOnly[] = {"TotalKFactorDecimalsGroup", "TotalKFactorBox",
                                 "FlowrateKFactorDecimalsGroup", "FlowrateKFactorBox"};

// A unit button's tag packs three base-100 fields. tag % 100 is the item index in the hidden
// group, tag / 100 % 100 is the unit class, and tag / 100 == 100 + mode marks the replacement
// button for that mode. For example, tag 10203 selects item 3, belongs to class 2, and is the
// replacement under mode 2.
constexpr int kTagClassStep = 100;

// Drops the trailing three characters, so the name must end in "Box": "TotalUnitGroupBox" gives
// "TotalUnitGroup".
std::string BoxGroup(const std::string& box) {
    return box.substr(0, box.size() - 3);
}

// Trims spaces and tabs, then compares case-insensitively with "no unit", so " No Unit " matches.
// A blank or empty caption does not match.
bool IsNoUnit(std::string_view caption) {
    const auto first = caption.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    caption = caption.substr(first, caption.find_last_not_of(" \t") - first + 1);
    constexpr std::string_view kNoUnit = "no unit";
    return caption.size() == kNoUnit.size() &&
           std::equal(caption.begin(), caption.end(), kNoUnit.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Clears Updating however the recomputation ends.
class UpdatingScope {
public:
    // Sets the flag on entry and always clears it on exit, without restoring its earlier value.
    // Callers therefore only open a scope after checking that Updating is false.
    explicit UpdatingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~UpdatingScope() { flag_ = false; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& flag_;
};

} // namespace

// ---------------------------------------------------------------- number texts

std::optional<int64_t> IntegerValue(std::string_view text) {
    // Accepts one optional sign followed by digits only; spaces, separators and any other
    // character give no value.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // An empty text, or a lone "+" or "-", has no digits and gives no value.
    if (i == text.size())
        return std::nullopt;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Saturates instead of overflowing: the test is exact for value * 10 + digit > max, so
        // "99999999999999999999" gives the int64 maximum, and a saturated value stays there.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    // A saturated negative text gives minus the maximum, not the int64 minimum.
    return negative ? -value : value;
}

// Any text IntegerValue rejects, the empty text included, yields the fallback.
int64_t ValueOr(std::string_view text, int64_t fallback) {
    return IntegerValue(text).value_or(fallback);
}

// Places the separator `decimals` digits from the right and pads with zeros so at least one digit
// stays before it. For example, (5, 3, ".") pads "5" to "0005" and gives "0.005", and (1234, 2)
// gives "12.34". Zero or negative decimals give plain digits.
std::string ScaledDigits(int64_t value, int decimals, std::string_view separator) {
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    if (decimals > 0) {
        const auto count = static_cast<size_t>(decimals);
        if (digits.size() <= count)
            digits.insert(0, count + 1 - digits.size(), '0');
        digits.insert(digits.size() - count, separator);
    }
    return negative ? "-" + digits : digits;
}

// An unreadable or empty text counts as 1, so with 2 decimals an empty edit shows "0.01".
std::string FormatScaled(std::string_view text, int decimals, std::string_view separator) {
    return ScaledDigits(ValueOr(text, 1), decimals, separator);
}

// ---------------------------------------------------------------- binding

EditingRules::EditingRules(Form& form, host::Prompts& prompts, std::string separator)
    : decimalSeparator(std::move(separator)), form_(form), prompts_(prompts),
      lastTotalGroup_("TotalUnitGroup"), lastFlowrateGroup_("FlowrateUnitGroup") {
    // Handlers are bound before the first recomputation, so the labels it writes pass through the
    // same rules as later edits.
    Bind();
    // The mode the form opens with counts as confirmed, so the first change away from it is the
    // first one asked about.
    confirmedConversion_ = ConversionMode(form_);
    UpdateValues();
}

void EditingRules::Bind() {
    Form& f = form_;
    // Both linearisation tables' input and factor edits join the listed number edits for the digit
    // filter and the mark-on-change handler.
    std::vector<std::string> numberEdits(std::begin(kNumberEdits), std::end(kNumberEdits));
    std::vector<std::string> rowEdits;
    for (const auto* rows : {&FrequencyRows(), &PercentageRows()})
        for (const LinearisationRow& row : *rows) {
            rowEdits.push_back(row.inputEdit);
            rowEdits.push_back(row.factorEdit);
        }
    numberEdits.insert(numberEdits.end(), rowEdits.begin(), rowEdits.end());

    for (const std::string& edit : numberEdits) {
        // CheckNumber is the key filter: only digits and backspace pass.
        f.OnKey(edit, &EditingRules::CheckNumber);
        f.OnChange(edit, [this] { UpdateValuesModified(); });
    }
    // Added after the key and change binding, because OthersTagEdit already has those; here it
    // only gains the empty-on-exit check that the row edits have.
    rowEdits.emplace_back("OthersTagEdit");
    for (const std::string& edit : rowEdits)
        f.OnExit(edit, [this, edit] { CheckEmpty(edit); });
    // Percentage inputs holding exactly "0" are emptied when clicked, so the user can type over
    // them.
    for (const LinearisationRow& row : PercentageRows()) {
        const std::string edit = row.inputEdit;
        f.OnClick(edit, [this, edit] { ClearField(edit); });
        // Typed into after the click: what the user leaves there is theirs.
        f.OnChange(edit, [this, edit] {
            if (!form_.Updating && clearedField_ == edit)
                clearedField_.clear();
        });
    }
    for (const char* edit : kNotZeroOnExit)
        f.OnExit(edit, [this, edit] { CheckEditZero(edit); });
    for (const char* edit : kAtMost255OnExit)
        f.OnExit(edit, [this, edit] { CheckEditZero255(edit); });
    // These two are checked on every change rather than on exit, and both checks skip values that
    // come from a unit or a file.
    f.OnChange("CommunicAddressEdit", [this] { CheckEditZero247("CommunicAddressEdit"); });
    f.OnChange("CommDelayEdit", [this] { CheckEdit15("CommDelayEdit"); });

    // A K-factor's minimum depends on its decimals group, so the edit is checked again whenever
    // that group is clicked or left.
    for (const KFactorRow& row : kKFactors) {
        const std::string edit = row.edit, group = row.decimals;
        f.OnExit(edit, [this, edit] { CheckKFactor(edit); });
        f.OnClick(group, [this, group] { KFactorDecimalsGroupExit(group); });
        f.OnExit(group, [this, group] { KFactorDecimalsGroupExit(group); });
    }
    for (const char* group : kMarkedOnClickAndExit) {
        f.OnClick(group, [this, group] { KFactorDecimalsGroupExit(group); });
        f.OnExit(group, [this, group] { KFactorDecimalsGroupExit(group); });
    }
    // Change handlers run before click handlers, so the interval's labels are in place
    // before FlowrateIntervalGroup's recomputation.
    for (const char* group : kIntervalGroups)
        f.OnChange(group, [this, group] { FlowrateIntGroupClick(group); });
    // Bound after the interval change handlers, so on FlowrateIntervalGroup the labels are set
    // before this recomputation runs.
    for (const char* group : kMarkedOnClick)
        f.OnClick(group, [this] { UpdateValuesModified(); });

    // A click on a visible unit button selects the matching item of the hidden group.
    for (const char* box : kUnitBoxes)
        f.OnClick(box, [this, box] { UnitButtonChanged(box); });
    for (const char* group : kTotalUnitGroups)
        f.OnChange(group, [this, group] { TotalUnitGroupClick(group); });
    for (const char* group : kFlowrateUnitGroups)
        f.OnChange(group, [this, group] { FlowrateUnitGroupClick(group); });
    f.OnChange("FlowmeterUnitGroup", [this] { FlowmeterUnitGroupClick(); });
    f.OnChange("FlowmeterConversionGroup", [this] { FlowmeterConversionGroupExit(); });

    // Bound on reselect too, so choosing the same factor again still normalises the factors.
    f.OnClick("LinearisationFactorGroup", [this] { LinearisationFactorGroupClick(); });
    f.OnReselect("LinearisationFactorGroup", [this] { LinearisationFactorGroupClick(); });

    // Lets the form ask for the unit texts and labels to be refreshed.
    f.hooks.updateUnitTexts = [this] { UpdateUnitTexts(); };
}

int EditingRules::Index(const std::string& group) const {
    return form_[group].itemIndex;
}

const std::string& EditingRules::Text(const std::string& edit) const {
    return form_[edit].text;
}

// ---------------------------------------------------------------- keys and corrections

bool EditingRules::CheckNumber(char key) {
    // '\b' is backspace; every other key is refused.
    return (key >= '0' && key <= '9') || key == '\b';
}

void EditingRules::ClearField(const std::string& edit) {
    // Only the exact text "0" is cleared; "00" or any other value is left for the user to edit.
    if (Text(edit) != "0")
        return;
    // Emptied for typing only: until the user types, the field still stands for the 0 it
    // held, so nothing is marked as changed.
    QuietlySet(edit, "");
    clearedField_ = edit;
}

void EditingRules::CheckEmpty(const std::string& edit) {
    // Only the field emptied by ClearField gets this quiet restore; any other empty field takes
    // the path below.
    if (Text(edit).empty() && clearedField_ == edit) {
        // Clicked into and left without typing: the 0 it held comes back, nothing changed.
        QuietlySet(edit, "0");
        clearedField_.clear();
        return;
    }
    // Unlike QuietlySet, this runs with Updating as it stands, so the field's change handlers mark
    // the values as changed.
    if (Text(edit).empty())
        form_.SetText(edit, "0");
    UpdateValues();
}

void EditingRules::QuietlySet(const std::string& edit, const std::string& text) {
    // Restores the previous Updating value rather than clearing it, so a quiet set inside a
    // recomputation does not end that recomputation's guard.
    const bool updating = form_.Updating;
    form_.Updating = true;
    form_.SetText(edit, text);
    form_.Updating = updating;
}

bool EditingRules::FromUnitOrFile() const {
    // True while a recomputation runs or while values are loaded in bulk from the unit or a file.
    return form_.Updating || form_.BulkLoading;
}

void EditingRules::CheckEditZero(const std::string& edit) {
    // Below 1, not only 0: a negative value from a file is no count either.
    if (ValueOr(Text(edit), 0) < 1)
        form_.SetText(edit, "1");
    // Recomputes whether or not the text was corrected.
    UpdateValues();
}

// Above 255 clamps to 255; any other value goes through the lower bound of 1, so each branch
// recomputes once.
void EditingRules::CheckEditZero255(const std::string& edit) {
    if (ValueOr(Text(edit), 0) > 255) {
        form_.SetText(edit, "255");
        UpdateValues();
    } else {
        CheckEditZero(edit);
    }
}

void EditingRules::CheckEditZero247(const std::string& edit) {
    // Corrected while the user types; the address a unit or a file holds shows as it is.
    if (FromUnitOrFile())
        return;
    // For example, "300" becomes "247", and "0" or an empty text becomes "1" through
    // CheckEditZero.
    if (ValueOr(Text(edit), 0) > 247) {
        form_.SetText(edit, "247");
        UpdateValues();
    } else {
        CheckEditZero(edit);
    }
}

void EditingRules::CheckEdit15(const std::string& edit) {
    if (FromUnitOrFile())
        return;
    // Only a lower bound applies: an empty text counts as 0 and becomes "15", and large delays
    // stand.
    if (ValueOr(Text(edit), 0) < 15)
        form_.SetText(edit, "15");
    UpdateValues();
}

// An edit not listed in kKFactors is only recomputed.
void EditingRules::CheckKFactor(const std::string& edit) {
    for (const KFactorRow& row : kKFactors) {
        if (edit != row.edit)
            continue;
        // The unit shows the value with this many decimals; below these minimums the
        // smallest digits it can show are lost.
        const int decimals = Index(row.decimals);
        // The decimals group's item index is its number of decimals: with index 6 the minimum is
        // 100, so "50" becomes "100"; with index 5 it is 10; any other index gives 1.
        const int64_t minimum = decimals == 6 ? 100 : decimals == 5 ? 10 : 1;
        if (ValueOr(Text(edit), 0) < minimum)
            form_.SetText(edit, std::to_string(minimum));
        break;
    }
    UpdateValues();
}

// Marks the change first, then checks the guarded edit; CheckKFactor recomputes on that path, so
// the return avoids a second recomputation.
void EditingRules::KFactorDecimalsGroupExit(const std::string& group) {
    MarkModified();
    for (const KFactorRow& row : kKFactors)
        if (group == row.decimals) {
            CheckKFactor(row.edit);
            return;
        }
    // Reached by the groups that guard no edit.
    UpdateValues();
}

void EditingRules::MarkModified() {
    // Changes made while updating are the program's own, and offline mode shows no device status.
    if (!form_.Updating && !form_.OfflineMode)
        form_.SetStatus(1, kModifiedStatus);
}

void EditingRules::UpdateValuesModified() {
    MarkModified();
    UpdateValues();
}

// ---------------------------------------------------------------- units

void EditingRules::UnitButtonChanged(const std::string& box) {
    const Control& c = form_[box];
    if (c.itemIndex < 0 || c.itemIndex >= static_cast<int>(c.tags.size()))
        return; // a button was cleared, none chosen
    // The tag's low two digits are the hidden group's item: a button tagged 204 selects item 4 of
    // the group named by the box minus "Box".
    form_.SetItemIndex(BoxGroup(box), c.tags[static_cast<size_t>(c.itemIndex)] % kTagClassStep);
    UpdateValuesModified();
}

// Checks the first button whose tag's low two digits equal the group's index, or clears the box
// when none matches.
void EditingRules::CheckUnitButton(const std::string& box, int index) {
    const Control& c = form_[box];
    int button = -1;
    for (size_t i = 0; i < c.tags.size() && button < 0; ++i)
        if (c.tags[i] % kTagClassStep == index)
            button = static_cast<int>(i);
    // A unit without a button (the Flowmeter page has no "No unit") shows no button rather
    // than leaving the previous unit's button checked.
    form_.SetItemIndex(box, button);
}

void EditingRules::TotalUnitGroupClick(const std::string& group) {
    // Remembered so that, with no page set active, the labels follow the group the user last
    // changed.
    lastTotalGroup_ = group;
    CheckUnitButton(group + "Box", Index(group));
    ShowUnitLabels();
}

void EditingRules::FlowrateUnitGroupClick(const std::string& group) {
    lastFlowrateGroup_ = group;
    CheckUnitButton(group + "Box", Index(group));
    ShowUnitLabels();
}

void EditingRules::FlowrateIntGroupClick(const std::string&) {
    ShowUnitLabels();
}

void EditingRules::FlowmeterUnitGroupClick() {
    CheckUnitButton("FlowmeterUnitGroupBox", Index("FlowmeterUnitGroup"));
    UpdateValuesModified();
}

void EditingRules::ApplyUnitClass(const std::string& box, int mode) {
    // Works on a copy of the tags while the box's enabled states and index are changed.
    const std::vector<int> tags = form_[box].tags;
    bool lostUnit = false;
    for (size_t i = 0; i < tags.size(); ++i) {
        const int unitClass = tags[i] / kTagClassStep % kTagClassStep;
        // Mode 0 enables every button; any other mode enables only the buttons of its own class.
        const bool allowed = mode == 0 || unitClass == mode;
        const int button = static_cast<int>(i);
        form_.SetItemEnabled(box, button, allowed);
        // A checked button that becomes disabled is unchecked, and a replacement is looked for
        // below.
        if (!allowed && form_[box].itemIndex == button) {
            form_.SetItemIndex(box, -1);
            lostUnit = true;
        }
    }
    // If the checked unit is still allowed, the selection stands.
    if (!lostUnit)
        return;
    for (size_t i = 0; i < tags.size(); ++i)
        if (tags[i] / kTagClassStep == kTagClassStep + mode) {
            if (form_.ItemEnabled(box, static_cast<int>(i)))
                form_.SetItemIndex(box, static_cast<int>(i));
            return;
        }
}

int ConversionMode(const Form& form) {
    const int mode = form["FlowmeterConversionGroup"].itemIndex;
    // No selection or an unknown index counts as mode 0.
    return mode >= 0 && mode <= 2 ? mode : 0;
}

void EditingRules::ApplyConversion(int mode) {
    // Only the three converted boxes are constrained; the analog variant's boxes keep every unit.
    ApplyUnitClass("FlowmeterUnitGroupBox", mode);
    confirmedConversion_ = mode;
    ApplyUnitClass("TotalUnitGroupBox", mode);
    ApplyUnitClass("FlowrateUnitGroupBox", mode);
}

void EditingRules::ShowConversionVisibility(int mode) {
    // Mode 0 shows the Total and Flow Rate K-factors and hides the Flowmeter ones; modes 1 and 2
    // do the reverse.
    for (const char* name : kAutoOnly)
        form_.SetVisible(name, mode != 0);
    for (const char* name : kHandOnly)
        form_.SetVisible(name, mode == 0);
}

void EditingRules::FlowmeterConversionGroupExit() {
    // Set while the choice is being put back, so the change that the revert fires is not treated
    // as a new choice.
    if (revertingConversion_)
        return;
    const int mode = ConversionMode(form_);
    // A file load or a device read brings the unit's own mode: it holds, and its unit
    // classes apply, without asking the user about a change they did not make.
    const bool apply =
        form_.BulkLoading || !prompts_.AsksUser() || mode == confirmedConversion_ ||
        prompts_.Ask(kConversionQuestion, kConversionCaption, host::PromptIcon::Warning,
                     host::PromptButtons::YesNo) == host::PromptAnswer::Yes;
    if (apply) {
        ApplyConversion(mode);
        // The mode is a parameter of its own, whether or not a unit had to be reset.
        MarkModified();
    } else {
        // A "No" restores the last confirmed mode; unit classes and confirmedConversion_ stay as
        // they were.
        revertingConversion_ = true;
        form_.SetItemIndex("FlowmeterConversionGroup", confirmedConversion_);
        revertingConversion_ = false;
    }
    // Visibility follows whatever mode the group holds in the end, applied or reverted.
    ShowConversionVisibility(ConversionMode(form_));
}

// ---------------------------------------------------------------- unit texts and labels

EditingRules::PageSet EditingRules::PageSetInUse() const {
    // Variants "A" and "U" share the A page set and "P" uses the P set; any other variant, the
    // empty one included, has none.
    if (form_.ActiveVariant == "A" || form_.ActiveVariant == "U")
        return PageSet::A;
    if (form_.ActiveVariant == "P")
        return PageSet::P;
    return PageSet::None;
}

std::string EditingRules::TotalUnitGroupInUse() const {
    switch (PageSetInUse()) {
    case PageSet::A:
        return "TotalAUnitGroup";
    case PageSet::P:
        return "TotalUnitGroup";
    case PageSet::None:
        break;
    }
    // With no page set active, the group the user last changed is used.
    return lastTotalGroup_;
}

std::string EditingRules::FlowrateUnitGroupInUse() const {
    switch (PageSetInUse()) {
    case PageSet::A:
        return "FlowrateAUnitGroup";
    case PageSet::P:
        return "FlowrateUnitGroup";
    case PageSet::None:
        break;
    }
    return lastFlowrateGroup_;
}

std::string EditingRules::IntervalGroupInUse() const {
    // There is no fallback here: any set other than P, None included, uses the A interval group.
    return PageSetInUse() == PageSet::P ? "FlowrateIntervalGroup" : "FlowrateAIntervalGroup";
}

namespace {

std::string SelectedCaption(const Control& group) {
    const int i = group.itemIndex;
    // Empty when nothing is selected or the index is past the items.
    return i >= 0 && i < static_cast<int>(group.items.size()) ? group.items[static_cast<size_t>(i)]
                                                              : std::string();
}

std::string UnitText(const Control& group) {
    std::string caption = SelectedCaption(group);
    // A "No unit" choice shows as an empty unit text.
    return IsNoUnit(caption) ? std::string() : caption;
}

} // namespace

void EditingRules::ShowUnitLabels() {
    Form& f = form_;
    // The common pages show the units and the interval of the page set in use; each variant
    // page shows its own groups, so a hidden page never lends its unit to the shown ones.
    f.TotalUnitText = UnitText(f[TotalUnitGroupInUse()]);
    f.FlowrateUnitText = UnitText(f[FlowrateUnitGroupInUse()]);
    f.IntervalText = SelectedCaption(f[IntervalGroupInUse()]);
    // The flow-rate labels join unit and interval with one space, even when the unit text is
    // empty.
    const std::string flowrate = f.FlowrateUnitText + " " + f.IntervalText;

    f.SetText("TotalUnitLabel", f.TotalUnitText);
    f.SetText("AccTotalUnitLabel", f.TotalUnitText);
    f.SetText("PulseAmountUnitLabel", f.TotalUnitText + " / pulse");
    f.SetText("FlowrateUnitLabel", f.FlowrateUnitText);
    f.SetText("FlowIntLabel", f.IntervalText);
    f.SetText("AnalogMinUnitLabel", flowrate);
    f.SetText("AnalogMaxUnitLabel", flowrate);
    f.SetText("DisplayBargraphUnitLabel", flowrate);

    // K-factor and span labels read their own page's groups directly, whatever page set is in use.
    f.SetText("TotalKFactorUnitLabel", "pulses / " + UnitText(f["TotalUnitGroup"]));
    f.SetText("TotalASpanUnitLabel", UnitText(f["TotalAUnitGroup"]) + " / sec");
    f.SetText("FlowrateKFactorUnitLabel", "pulses / " + UnitText(f["FlowrateUnitGroup"]));
    f.SetText("FlowrateASpanUnitLabel", UnitText(f["FlowrateAUnitGroup"]) + " " +
                                            SelectedCaption(f["FlowrateAIntervalGroup"]));
    f.SetText("FlowmeterKFactorUnitLabel", "pulses / " + SelectedCaption(f["FlowmeterUnitGroup"]));
}

// Runs through the form's updateUnitTexts hook; only the Total box of the active page set is
// re-synced before the labels.
void EditingRules::UpdateUnitTexts() {
    switch (PageSetInUse()) {
    case PageSet::A:
        CheckUnitButton("TotalAUnitGroupBox", Index("TotalAUnitGroup"));
        break;
    case PageSet::P:
        CheckUnitButton("TotalUnitGroupBox", Index("TotalUnitGroup"));
        break;
    case PageSet::None:
        break;
    }
    ShowUnitLabels();
}

std::string EditingRules::FormatScaled(std::string_view text, int decimals) const {
    return editor::FormatScaled(text, decimals, decimalSeparator);
}

namespace {
int DecimalsOf(const Control& group) {
    // A group's item index is its number of decimals; no selection counts as 0.
    return std::max(0, group.itemIndex);
}
} // namespace

int EditingRules::RuntimeFlowrateDecimals() const {
    switch (PageSetInUse()) {
    case PageSet::A:
        return DecimalsOf(form_["FlowrateADecimalsGroup"]);
    case PageSet::P:
        return DecimalsOf(form_["FlowrateDecimalsGroup"]);
    case PageSet::None:
        break;
    }
    // Without a page set the runtime values show no decimals.
    return 0;
}

int EditingRules::RuntimeTotalDecimals() const {
    switch (PageSetInUse()) {
    case PageSet::A:
        return DecimalsOf(form_["TotalADecimalsGroup"]);
    case PageSet::P:
        return DecimalsOf(form_["TotalDecimalsGroup"]);
    case PageSet::None:
        break;
    }
    return 0;
}

void EditingRules::FormatFrequencyRow(int row) {
    // at() throws for a row outside the table.
    const LinearisationRow& r = FrequencyRows().at(static_cast<size_t>(row));
    const int decimals = DecimalsOf(form_["LinearisationDecimalsGroup"]);
    form_.SetText(r.inputLabel, FormatFrequency(Text(r.inputEdit), decimals, decimalSeparator));
    // Every calculation-factor choice shows the factor as an M-factor: "M-Factor" is the
    // only choice the group offers.
    form_.SetText(r.factorLabel, FormatFactor(Text(r.factorEdit), decimalSeparator));
}

void EditingRules::FormatPercentageRow(int row) {
    const LinearisationRow& r = PercentageRows().at(static_cast<size_t>(row));
    form_.SetText(r.inputLabel, FormatPercentage(Text(r.inputEdit), decimalSeparator));
    form_.SetText(r.factorLabel, FormatFactor(Text(r.factorEdit), decimalSeparator));
}

void EditingRules::UpdateValues() {
    Form& f = form_;
    // Re-entry guard: SetText calls below fire change handlers, which end here instead of
    // recursing.
    if (f.Updating)
        return;
    // The scope is opened only after the check above, so clearing Updating on exit restores the
    // state it found.
    const UpdatingScope updating(f.Updating);
    auto scaled = [&](const char* edit, const char* decimalsGroup) {
        return FormatScaled(Text(edit), DecimalsOf(f[decimalsGroup]));
    };

    const int flowrateDecimals = RuntimeFlowrateDecimals();
    const int totalDecimals = RuntimeTotalDecimals();

    // Labels first, so the value labels below appear next to current units.
    ShowUnitLabels();

    f.SetText("TotalKFactorValueLabel", scaled("TotalKFactorEdit", "TotalKFactorDecimalsGroup"));
    f.SetText("TotalASpanValueLabel", scaled("TotalASpanEdit", "TotalASpanDecimalsGroup"));
    f.SetText("FlowrateKFactorValueLabel",
              scaled("FlowrateKFactorEdit", "FlowrateKFactorDecimalsGroup"));
    f.SetText("FlowrateASpanValueLabel", scaled("FlowrateASpanEdit", "FlowrateASpanDecimalsGroup"));
    f.SetText("FlowratePulsesValueLabel", Text("FlowratePulsesEdit"));
    // The cutoff is always shown with one decimal: "25" shows as "2.5".
    f.SetText("FlowrateCutoffValueLabel", FormatScaled(Text("FlowrateCutoffEdit"), 1));

    f.SetText("FlowmeterKFactorValueLabel",
              scaled("FlowmeterKFactorEdit", "FlowmeterKFactorDecimalsGroup"));

    const int mode = ConversionMode(form_);
    // Unit classes are re-applied on each recomputation, so values loaded from a unit or a file
    // get the enabled buttons of their mode.
    for (const char* box : kConvertedBoxes)
        ApplyUnitClass(box, mode);
    ShowConversionVisibility(mode);

    f.SetText("FlowmeterACutoffValueLabel", FormatScaled(Text("FlowmeterACutOffEdit"), 1));

    for (int row = 0; row < kLinearisationRows; ++row)
        FormatFrequencyRow(row);
    for (int row = 0; row < kLinearisationRows; ++row)
        FormatPercentageRow(row);

    // A unit or a file holding 0 shows its 0 (Write device sends it as 1 all the same).
    if (Text("AnalogFilterEdit") == "0" && !f.BulkLoading)
        f.SetText("AnalogFilterEdit", "1");
    // The analog range is a flow rate of the unit in hand: its decimals are those of the
    // page set in use, not always the pulse variant's.
    const char* analogDecimals =
        PageSetInUse() == PageSet::A ? "FlowrateADecimalsGroup" : "FlowrateDecimalsGroup";
    f.SetText("AnalogMinValueLabel", scaled("AnalogMinEdit", analogDecimals));
    f.SetText("AnalogMaxValueLabel", scaled("AnalogMaxEdit", analogDecimals));
    f.SetText("AnalogCutoffValueLabel", FormatScaled(Text("AnalogCutoffEdit"), 1));
    f.SetText("AnalogTuneMinValueLabel", Text("AnalogTuneMinEdit"));
    f.SetText("AnalogTuneMaxValueLabel", Text("AnalogTuneMaxEdit"));
    f.SetText("AnalogFilterValueLabel", Text("AnalogFilterEdit"));

    // The pulse width is always shown with three decimals: "250" shows as "0.250".
    f.SetText("PulseWidthValueLabel", FormatScaled(Text("PulseWidthEdit"), 3));
    f.SetText("PulseAmountValueLabel", scaled("PulseAmountEdit", "PulseDecimalsGroup"));

    // RTU frames carry eight data bits; the choice only exists for ASCII (and "Off").
    if (Index("CommunicProtocolGroup") == 1) {
        // Index 1 of the protocol group forces data-bits index 0 and locks the choice.
        f.SetItemIndex("CommunicDatabitsGroup", 0);
        f.SetEnabled("CommunicDatabitsGroup", false);
    } else {
        f.SetEnabled("CommunicDatabitsGroup", true);
    }

    // A negative or unreadable tag shows as 0; only the last seven digits are kept, so 123456789
    // shows as 3456789.
    const int64_t tag = std::max<int64_t>(0, ValueOr(Text("OthersTagEdit"), 0));
    f.SetText("OthersTagLabel", PaddedDigits(tag % 10000000, 7));

    // Operator values read before the edit no longer belong to these settings.
    f.SetText("FlowrateValueLabel", FormatScaled("0", flowrateDecimals));
    f.SetText("TotalValueLabel", FormatScaled("0", totalDecimals));
    // The accumulated total mirrors the total just written.
    f.SetText("AccTotalValueLabel", f["TotalValueLabel"].text);

    // The factor column heading follows the calculation-factor choice.
    f.SetText("Label7", FactorColumnHeading(Index("LinearisationFactorGroup")));
}

// ---------------------------------------------------------------- linearisation

void EditingRules::LinearisationFactorGroupClick() {
    Form& f = form_;
    // Ignored while the program sets the group itself.
    if (f.Updating)
        return;
    MarkModified();
    {
        // Factor rewrites happen under the guard so they do not each start a recomputation. The
        // scope closes before UpdateValues, which would otherwise return at its own Updating
        // check.
        const UpdatingScope updating(f.Updating);
        for (const LinearisationRow& row : FrequencyRows())
            f.SetText(row.factorEdit, NormalisedFactor(Text(row.factorEdit)));
    }
    UpdateValues();
}

} // namespace vantrel::editor
