/*
 * Describes the main window as data: its pages with their captions, and every control with its
 * kind, page, caption, items and starting state. It also gives a lookup from parameter keys to
 * control names. MainWindowControls drives a Builder that stamps each control with the page last
 * assigned to b.page. So a page's controls are added after that page is set, and the order of
 * adding is the order of the returned list. Unit choices are stored twice: as a hidden radio group
 * carrying the items, and as a visible box of buttons carrying tags.
 */
#include "editor/ControlTable.h"

#include <unordered_map>

namespace vantrel::editor {

const char* const kFindUnitButtonCaption = "Find unit...";

namespace {

// Pairs a parameter key with the name of the control that holds its value; the table also lists
// read-only, tune and calibration controls that kCompared never asks for.
struct ParameterControl {
    const char* parameter;
    const char* control;
};

// clang-format off
constexpr ParameterControl kParameterControls[] = {
    {"COMMUNICATION/COMMDELAY", "CommDelayEdit"},
    {"FLOWMETER/UNITCONVERSION", "FlowmeterConversionGroup"},
    {"TOTAL/UNIT", "TotalUnitGroup"},
    {"TOTAL/DECIMALS", "TotalDecimalsGroup"},
    {"TOTAL/KFACTORDECIMALS", "TotalKFactorDecimalsGroup"},
    {"TOTAL/KFACTOR", "TotalKFactorEdit"},
    {"TOTAL/FACTORX", "TotalMultiplyGroup"},
    {"TOTALA/UNIT", "TotalAUnitGroup"},
    {"TOTALA/DECIMALS", "TotalADecimalsGroup"},
    {"TOTALA/SPANDECIMALS", "TotalASpanDecimalsGroup"},
    {"TOTALA/SPAN", "TotalASpanEdit"},
    {"TOTALA/FACTORX", "TotalAMultiplyGroup"},
    {"FLOWRATE/UNIT", "FlowrateUnitGroup"},
    {"FLOWRATE/INTERVAL", "FlowrateIntervalGroup"},
    {"FLOWRATE/DECIMALS", "FlowrateDecimalsGroup"},
    {"FLOWRATE/KFACTORDECIMALS", "FlowrateKFactorDecimalsGroup"},
    {"FLOWRATE/KFACTOR", "FlowrateKFactorEdit"},
    {"FLOWRATE/PULSES", "FlowratePulsesEdit"},
    {"FLOWRATE/CUTOFF", "FlowrateCutoffEdit"},
    {"FLOWRATEA/UNIT", "FlowrateAUnitGroup"},
    {"FLOWRATEA/INTERVAL", "FlowrateAIntervalGroup"},
    {"FLOWRATEA/DECIMALS", "FlowrateADecimalsGroup"},
    {"FLOWRATEA/SPANDECIMALS", "FlowrateASpanDecimalsGroup"},
    {"FLOWRATEA/SPAN", "FlowrateASpanEdit"},
    {"DISPLAY/FUNCTION", "DisplayFunctionGroup"},
    {"DISPLAY/LCDNEW", "PowermanagementLCDNewGroup"},
    {"DISPLAY/BRIGHTNESS", "DisplayBrightnessGroup"},
    {"DISPLAY/BARGRAPH", "DisplayBargraphGroup"},
    {"DISPLAY/GRAPHSPAN", "DisplayBargraphEdit"},
    {"FLOWMETER/SIGNAL", "FlowmeterSignalGroup"},
    {"FLOWMETER/UNIT", "FlowmeterUnitGroup"},
    {"FLOWMETER/KFACTORDECIMALS", "FlowmeterKFactorDecimalsGroup"},
    {"FLOWMETER/KFACTOR", "FlowmeterKFactorEdit"},
    {"FLOWMETERA/FORMULA", "FlowmeterAFormulaGroup"},
    {"FLOWMETERA/FILTER", "FlowmeterAFilterEdit"},
    {"FLOWMETERA/CUTOFF", "FlowmeterACutOffEdit"},
    {"FLOWMETERA/CALIBLO", "FlowmeterACalibLoGroup"},
    {"FLOWMETERA/CALIBHI", "FlowmeterACalibHiGroup"},
    {"LINEARISATION/LINEARISE", "LinearisationEnableGroup"},
    {"LINEARISATION/DECIMALS", "LinearisationDecimalsGroup"},
    {"LINEARISATION/TABLE", "LinearisationEntriesBox"},
    {"ANALOG/ENABLE", "AnalogEnableGroup"},
    {"ANALOG/RATEMIN", "AnalogMinEdit"},
    {"ANALOG/RATEMAX", "AnalogMaxEdit"},
    {"ANALOG/CUTOFF", "AnalogCutoffEdit"},
    {"ANALOG/TUNEMIN", "AnalogTuneMinEdit"},
    {"ANALOG/TUNEMAX", "AnalogTuneMaxEdit"},
    {"ANALOG/FILTER", "AnalogFilterEdit"},
    {"PULSE/WIDTH", "PulseWidthEdit"},
    {"PULSE/DECIMALS", "PulseDecimalsGroup"},
    {"PULSE/AMOUNT", "PulseAmountEdit"},
    {"COMMUNICATION/PROTOCOL", "CommunicProtocolGroup"},
    {"COMMUNICATION/SPEED", "CommunicSpeedGroup"},
    {"COMMUNICATION/ADDRESS", "CommunicAddressEdit"},
    {"COMMUNICATION/PARITY", "CommunicParityGroup"},
    {"COMMUNICATION/DATABITS", "CommunicDatabitsGroup"},
    {"DATALOGGING/LOGINT", "DataLogIntervalGroup"},
    {"DATALOGGING/DAILYLOG", "DataLogDailyGroup"},
    {"DATALOGGING/DAILY1", "DataLogDaily1"},
    {"DATALOGGING/DAILY2", "DataLogDaily2"},
    {"OTHERS/MODEL", "OthersModelEdit"},
    {"OTHERS/VERSION", "OthersVersionEdit"},
    {"OTHERS/SERIAL", "OthersSerialEdit"},
    {"OTHERS/PASSWORD", "OthersPasswordEdit"},
    {"OTHERS/KEYLOCK", "OthersKeylockGroup"},
    {"OTHERS/TAG", "OthersTagEdit"},
    {"LINEARISATION/FACTORS", "LinearisationFactorGroup"},
    {"LINEARISATIONA/LINEARISE", "LinearisationAEnableGroup"},
    {"LINEARISATIONA/TABLE", "LinearizationABox"},
    {"DATALOGGING/TIME", "pickTime"},
    {"DATALOGGING/DATE", "pickDate"},
};
// clang-format on

} // namespace

// Builds its map once, on the first call, from the table; its string_view keys point at the
// table's literals, which live for the whole program. An unknown parameter yields a reference to
// the static empty string. For a key listed twice, emplace would keep the first control.
const std::string& ControlOf(std::string_view parameter) {
    static const std::string none;
    // Asked in every snapshot and file load, once a parameter: a hash, not a walk of the table.
    static const std::unordered_map<std::string_view, std::string> controls = [] {
        std::unordered_map<std::string_view, std::string> map;
        for (const ParameterControl& row : kParameterControls)
            map.emplace(row.parameter, row.control);
        return map;
    }();
    const auto found = controls.find(parameter);
    return found == controls.end() ? none : found->second;
}

// Fifteen row suffixes, 1 to 9 and then A to F; the tenth linearisation row's frequency edit is
// named FrequencyEditA.
const char* const kRowSuffixes[15] = {"1", "2", "3", "4", "5", "6", "7", "8",
                                      "9", "A", "B", "C", "D", "E", "F"};

// Sixteen pages, each as a name and a caption, in listed order. Each A sheet shares its caption
// with the sheet before it, so a caption alone does not tell the two apart in a difference line.
std::vector<Page> MainWindowPages() {
    return {
        {"ConfigurationSheet", "HOME"},     {"RuntimeSheet", "Runtime Values"},
        {"TotalSheet", "Total"},            {"TotalASheet", "Total"},
        {"FlowrateSheet", "Flow Rate"},     {"FlowrateASheet", "Flow Rate"},
        {"DisplaySheet", "Display"},        {"FlowmeterSheet", "Flowmeter"},
        {"FlowmeterASheet", "Flowmeter"},   {"LinearisationSheet", "Linearization"},
        {"LinearisationASheet", "Linearization"}, {"AnalogSheet", "Analog Output"},
        {"PulseSheet", "Pulse Output"},     {"CommunicationSheet", "Modbus"},
        {"LogParamSheet", "Datalogging"},   {"OthersSheet", "Others"},
    };
}

namespace {

using Items = std::vector<std::string>;

// Items of the first unit list; kUnitTagsA gives one tag per item in the same order, eleven of
// each.
const Items kUnitsA = {"No unit", "L",  "m³",  "US GAL", "I GAL", "CF",
                       "Oil BBL", "kg", "ton", "lb",     "US ton"};
const std::vector<int> kUnitTagsA = {0, 10101, 102, 103, 104, 105, 106, 10207, 208, 209, 210};
// Nineteen flow-rate units; kUnitButtonsB and kUnitTagsB have the same length.
const Items kUnitsB = {"No unit", "mL", "L",   "m³", "US GAL", "I GAL", "CF",
                       "Oil BBL", "nL", "nm³", "SCF", "mg",    "g",     "kg",
                       "ton",     "lb", "US ton", "rev", "P"};
// The flow-rate buttons show "kg" before "g"; the tag's index still names the item.
const Items kUnitButtonsB = {"No unit", "mL",  "L",  "m³", "US GAL", "I GAL", "CF",
                             "Oil BBL", "nL",  "nm³", "SCF", "mg",   "kg",    "g",
                             "ton",     "lb",  "US ton", "rev", "P"};
const std::vector<int> kUnitTagsB = {0,   101, 10102, 103, 104, 105,   106, 107, 108, 109,
                                     110, 211, 10213, 212, 214, 215, 216, 17,  18};
// The flowmeter's hidden group has eleven items starting with "No unit", while kUnitButtonsC and
// kUnitTagsC have ten entries and no "No unit"; the hidden list also writes "oil bbl" in lower
// case.
const Items kUnitsC = {"No unit", "L",  "m³",  "US GAL", "I GAL", "CF",
                       "oil bbl", "kg", "ton", "lb",     "US ton"};
const Items kUnitButtonsC = {"L", "m³", "US GAL", "I GAL", "CF", "Oil BBL", "kg", "ton", "lb",
                             "US ton"};
const std::vector<int> kUnitTagsC = {10101, 102, 103, 104, 105, 106, 10207, 208, 209, 210};
// Shared choice lists: four decimal steps, K-factor decimals 0 to 6, four multipliers, four rate
// intervals and the two-state enable switch.
const Items kDecimals = {"0", "0.1", "0.02", "0.003"};
const Items kKFactorDecimals = {"0", "1", "2", "3", "4", "5", "6"};
const Items kMultiply = {"x 1", "x 10", "x 100", "x 1000"};
const Items kInterval = {"/ Sec", "/ Min", "/ Hr", "/ Day"};
const Items kEnabled = {"Disabled", "Enabled"};

// Takes its list by value and returns a copy in which each item that is exactly "CF" reads "ft³";
// the A sheets use it for both items and buttons, while their tags stay the same.
Items WithFt3(Items items) {
    for (auto& item : items)
        if (item == "CF")
            item = "ft³";
    return items;
}

// Appends controls to one vector, each stamped with the current page. Every helper returns a
// reference into controls, which stays valid only while the vector keeps its storage. So keep
// kRoomForControls at or above the number of controls MainWindowControls adds, or a later
// push_back may move the controls behind earlier references.
class Builder {
public:
    Builder() { controls.reserve(kRoomForControls); }
    // The main window has some 300 controls: room for all, so none is moved on the way.
    static constexpr size_t kRoomForControls = 320;
    std::vector<Control> controls;
    std::string page;

    // Copies page at the moment of adding, so changing page afterwards leaves earlier controls on
    // their own page.
    Control& Add(ControlKind kind, const std::string& name) {
        Control c;
        c.kind = kind;
        c.name = name;
        c.page = page;
        controls.push_back(std::move(c));
        return controls.back();
    }
    // index picks the starting item: 0, the first item, unless a caller passes another.
    Control& Radio(const std::string& name, const std::string& caption, const Items& items,
                   int index = 0) {
        Control& c = Add(ControlKind::RadioGroup, name);
        c.caption = caption;
        c.items = items;
        c.itemIndex = index;
        return c;
    }
    // A hidden unit group and the visible group box of its buttons.
    void Units(const std::string& name, const std::string& caption, const Items& items,
               const Items& buttons, const std::vector<int>& tags) {
        // Adds the hidden group first and the box right after it, named name plus "Box", so
        // TotalUnitGroup gives TotalUnitGroupBox. The box starts with itemIndex -1, with no button
        // selected. Returning nothing, it leaves callers to reach both controls by their position
        // at the end of controls.
        Control& hidden = Radio(name, caption, items);
        hidden.visible = false;
        Control& box = Add(ControlKind::UnitButtons, name + "Box");
        box.caption = caption;
        box.items = buttons;
        box.tags = tags;
        box.itemIndex = -1;
    }
    // A digits-only edit; maxLength is how many characters it takes, for example 7 for the
    // K-factors and spans.
    Control& Number(const std::string& name, const std::string& caption, size_t maxLength) {
        Control& c = Add(ControlKind::Edit, name);
        c.caption = caption;
        c.maxLength = maxLength;
        c.keyFilter = KeyFilter::Digits;
        return c;
    }
    // A free-text edit with no key filter; a maxLength of 0 is passed on as it stands.
    Control& Text(const std::string& name, const std::string& caption, size_t maxLength = 0) {
        Control& c = Add(ControlKind::Edit, name);
        c.caption = caption;
        c.maxLength = maxLength;
        return c;
    }
    Control& Label(const std::string& name, const std::string& text = "") {
        Control& c = Add(ControlKind::Label, name);
        c.text = text;
        return c;
    }
    Control& Button(const std::string& name, const std::string& caption) {
        Control& c = Add(ControlKind::Button, name);
        c.caption = caption;
        return c;
    }
    Control& Box(const std::string& name, const std::string& caption) {
        Control& c = Add(ControlKind::GroupBox, name);
        c.caption = caption;
        return c;
    }
    // Names its buttons from page, so it must run after page is set. Next is added before Prev,
    // and a false flag leaves its button out.
    void Navigation(bool previous, bool next) {
        if (next)
            Button(page + "Next", "Next page");
        if (previous)
            Button(page + "Prev", "Previous page");
    }
};

} // namespace

// Controls added before page is first set carry an empty page, as the button row above the pages
// does.
std::vector<Control> MainWindowControls() {
    Builder b;

    // The button row above the pages.
    b.Button("LoadDefaultButton", "Default Config.");
    b.Button("LoadConfigButton", "Load Config.");
    b.Button("SaveConfigButtonNew", "Save Config.");
    b.Button("UploadButton", "Write to device");
    b.Button("DownloadButton", "Read device");
    b.Button("CompareUnitButton", "Compare with unit");
    b.Button("CompareFileButton", "Compare with file...");
    // A second, hidden save button with the same caption as SaveConfigButtonNew.
    b.Button("SaveConfigButton", "Save Config.").visible = false;

    b.page = "ConfigurationSheet";
    b.Label("ModelLabel");
    b.Box("OfflineGroup", " Offline Configuration ");
    // The model and revision choices belong to OfflineGroup by name; the revision box starts on
    // its only item and is disabled.
    Control& models = b.Add(ControlKind::ComboBox, "ModelBox");
    models.items = {"Q4200"};
    models.group = "OfflineGroup";
    Control& revision = b.Add(ControlKind::ComboBox, "RevisionBox");
    revision.items = {"Any revision"};
    revision.itemIndex = 0;
    revision.enabled = false;
    revision.group = "OfflineGroup";
    // The three offline buttons join OfflineGroup; Port Setup, Connect and the buttons after them
    // stand on the page outside it.
    b.Button("OfflineButton", "Enter offline configuration").group = "OfflineGroup";
    b.Button("FactoryConfigButton", "Factory Config.").group = "OfflineGroup";
    b.Button("SaveDefaultButton", "Save Default").group = "OfflineGroup";
    b.Button("ModbusButton", "Port Setup");
    b.Button("ConnectButton", "Connect device");
    b.Button("FindUnitButton", kFindUnitButtonCaption);
    b.Button("LogdataButton", "Read log data");
    b.Button("LogFileButton", "View log file...");
    b.Button("RestartButton", "Restart device");
    b.Button("FactoryResetButton", "Factory reset");

    b.page = "RuntimeSheet";
    // The runtime page has caption, value and unit labels; value labels start at "0" and unit
    // labels start empty.
    b.Label("FlowrateCaptionLabel", "Flow rate =");
    b.Label("FlowrateValueLabel", "0");
    b.Label("FlowrateUnitLabel");
    b.Label("FlowIntLabel");
    b.Label("TotalCaptionLabel", "Total =");
    b.Label("TotalValueLabel", "0");
    b.Label("TotalUnitLabel");
    b.Label("AccTotalCaptionLabel", "Acc. Total =");
    b.Label("AccTotalValueLabel", "0");
    b.Label("AccTotalUnitLabel");
    b.Label("BatteryCaptionLabel", "Battery status =");
    b.Label("lblBatteryStatus", "0 - Not determined");
    b.Label("ErrorCaptionLabel", "Error status =");
    b.Label("lblErrorStatus", "0 - Not determined");
    b.Button("RefeshButton", "Refresh");
    b.Button("ClearTotalButton", "Clear Total");
    b.Navigation(true, true);

    b.page = "TotalSheet";
    b.Units("TotalUnitGroup", " Unit ", kUnitsA, kUnitsA, kUnitTagsA);
    b.Radio("TotalDecimalsGroup", " Decimals ", kDecimals);
    b.Box("TotalKFactorBox", " K-Factor ");
    // The assignment to group acts on the control just returned, tying it to TotalKFactorBox by
    // name.
    b.Number("TotalKFactorEdit", " K-Factor ", 7).group = "TotalKFactorBox";
    b.Label("TotalKFactorValueLabel").group = "TotalKFactorBox";
    b.Label("TotalKFactorUnitLabel").group = "TotalKFactorBox";
    b.Radio("TotalKFactorDecimalsGroup", " Decimals K-Factor ", kKFactorDecimals).group =
        "TotalKFactorBox";
    b.Radio("TotalMultiplyGroup", " Factor X (multiply factor) ", kMultiply);
    b.Navigation(false, true);

    b.page = "TotalASheet";
    // TotalASheet repeats the unit list with "ft³" in place of "CF" and reuses kUnitTagsA
    // unchanged.
    b.Units("TotalAUnitGroup", " Unit ", WithFt3(kUnitsA), WithFt3(kUnitsA), kUnitTagsA);
    b.Radio("TotalADecimalsGroup", " Decimals ", kDecimals);
    b.Number("TotalASpanEdit", " Span ", 7);
    b.Label("TotalASpanValueLabel");
    b.Label("TotalASpanUnitLabel");
    b.Radio("TotalASpanDecimalsGroup", " Span Decimals ", kKFactorDecimals);
    b.Radio("TotalAMultiplyGroup", " Factor X (multiply factor) ", kMultiply);
    b.Navigation(false, true);

    b.page = "FlowrateSheet";
    // The flow-rate buttons use kUnitButtonsB, whose order differs from the hidden items of
    // kUnitsB at kg and g.
    b.Units("FlowrateUnitGroup", " Unit ", kUnitsB, kUnitButtonsB, kUnitTagsB);
    b.Radio("FlowrateIntervalGroup", " Interval ", kInterval);
    b.Radio("FlowrateDecimalsGroup", " Decimals ", kDecimals);
    b.Box("FlowrateKFactorBox", " K-Factor ");
    b.Number("FlowrateKFactorEdit", " K-Factor ", 7).group = "FlowrateKFactorBox";
    b.Label("FlowrateKFactorValueLabel").group = "FlowrateKFactorBox";
    b.Label("FlowrateKFactorUnitLabel").group = "FlowrateKFactorBox";
    b.Radio("FlowrateKFactorDecimalsGroup", " Decimals K-Factor ", kKFactorDecimals).group =
        "FlowrateKFactorBox";
    b.Number("FlowratePulsesEdit", " Calculation ", 3);
    b.Label("FlowratePulsesValueLabel");
    // Cut-off takes up to four digits; its unit label is fixed at "s".
    b.Number("FlowrateCutoffEdit", " Cut-Off ", 4);
    b.Label("FlowrateCutoffValueLabel");
    b.Label("FlowrateCutoffUnitLabel", "s");
    b.Navigation(true, true);

    b.page = "FlowrateASheet";
    b.Units("FlowrateAUnitGroup", " Unit ", WithFt3(kUnitsB), WithFt3(kUnitButtonsB), kUnitTagsB);
    b.Radio("FlowrateAIntervalGroup", " Interval ", kInterval);
    b.Radio("FlowrateADecimalsGroup", " Decimals ", kDecimals);
    b.Number("FlowrateASpanEdit", " Span ", 7);
    b.Label("FlowrateASpanValueLabel");
    b.Label("FlowrateASpanUnitLabel");
    b.Radio("FlowrateASpanDecimalsGroup", " Span Decimals ", kKFactorDecimals);
    b.Navigation(true, true);

    b.page = "DisplaySheet";
    b.Radio("DisplayFunctionGroup", " Function ", {"Total", "Rate"});
    b.Radio("DisplayBrightnessGroup", " Backlight Brightness ",
            {"Off", "20%", "40%", "60%", "80%", "100%"});
    b.Radio("PowermanagementLCDNewGroup", " LCD Update Time",
            {"Fast", "1 second", "3 seconds", "15 seconds", "30 seconds", "Off"});
    b.Radio("DisplayBargraphGroup", " Bargraph ", kEnabled);
    // The bargraph span edit takes seven digits; its unit label starts empty.
    b.Number("DisplayBargraphEdit", " Bargraph Flowrate Span ", 7);
    b.Label("DisplayBargraphUnitLabel");
    b.Navigation(true, true);

    b.page = "FlowmeterSheet";
    b.Radio("FlowmeterSignalGroup", " Signal ",
            {"NPN", "NPN Low Pass", "Reed", "Reed Low Pass", "PNP", "PNP Low Pass", "Namur",
             "Coil High", "Coil Low", "8.2V dc", "24V dc"});
    // Starts on item 1, "Auto volume".
    b.Radio("FlowmeterConversionGroup", " Units (automatic unit conversion) ",
            {"Hand", "Auto volume", "Auto mass"}, 1);
    b.Box("FlowmeterKFactorBox", " K-Factor ");
    b.Units("FlowmeterUnitGroup", " Unit ", kUnitsC, kUnitButtonsC, kUnitTagsC);
    // Units returns nothing, so its two controls, the hidden group and then its button box, are
    // placed in the K-factor box by their position at the end of controls. Another Add between
    // these lines would put the wrong controls there.
    b.controls[b.controls.size() - 2].group = "FlowmeterKFactorBox";
    b.controls.back().group = "FlowmeterKFactorBox";
    b.Number("FlowmeterKFactorEdit", " K-Factor ", 7).group = "FlowmeterKFactorBox";
    b.Label("FlowmeterKFactorValueLabel").group = "FlowmeterKFactorBox";
    b.Label("FlowmeterKFactorUnitLabel").group = "FlowmeterKFactorBox";
    b.Radio("FlowmeterKFactorDecimalsGroup", " Decimals K-Factor ", kKFactorDecimals).group =
        "FlowmeterKFactorBox";
    b.Navigation(true, true);

    b.page = "FlowmeterASheet";
    b.Radio("FlowmeterAFormulaGroup", " Formula ", {"Interpolate", "Square root"});
    // Both calibration groups start disabled.
    b.Radio("FlowmeterACalibLoGroup", " Calib - Lo ", {"CALIB SET", "Default"}).enabled = false;
    b.Radio("FlowmeterACalibHiGroup", " Calib - Hi ", {"CALIB SET", "Default"}).enabled = false;
    b.Number("FlowmeterAFilterEdit", " Filter ", 2);
    b.Number("FlowmeterACutOffEdit", " Cut-off ", 3);
    b.Label("FlowmeterACutoffValueLabel");
    b.Label("FlowmeterACutoffUnitLabel", "%");
    b.Navigation(true, true);

    b.page = "LinearisationSheet";
    b.Radio("LinearisationEnableGroup", " Linearization ", kEnabled);
    b.Radio("LinearisationDecimalsGroup", " Decimals Frequency ", kDecimals);
    // A one-item group whose only choice is M-Factor, with a label that repeats its caption.
    b.Radio("LinearisationFactorGroup", " Calculation Factor ", {"M-Factor"});
    b.Label("Label7", "Calculation Factor");
    // Four controls per row, sixty on the sheet: the frequency edit (five digits, "0"), its "not
    // used" label, the factor edit (seven digits, "1") and the factor label "1000000".
    for (const char* row : kRowSuffixes) {
        b.Number(std::string("FrequencyEdit") + row, "", 5).text = "0";
        b.Label(std::string("FreqLabel") + row, "not used");
        b.Number(std::string("FactorEdit") + row, "", 7).text = "1";
        b.Label(std::string("MFactorLabel") + row, "1000000");
    }
    b.Navigation(true, true);

    b.page = "LinearisationASheet";
    b.Radio("LinearisationAEnableGroup", " Linearization ", kEnabled);
    for (const char* row : kRowSuffixes) {
        // The percentage sheet follows the same four-per-row pattern, with four-digit percentage
        // edits.
        b.Number(std::string("PercEdit") + row, "", 4).text = "0";
        b.Label(std::string("PercLabel") + row, "not used");
        b.Number(std::string("FactorAEdit") + row, "", 7).text = "1";
        b.Label(std::string("MFactorALabel") + row, "1000000");
    }
    b.Navigation(true, true);

    b.page = "AnalogSheet";
    b.Radio("AnalogEnableGroup", " Analog Output ", kEnabled);
    b.Number("AnalogMinEdit", " Flowrate Min ", 7);
    b.Label("AnalogMinValueLabel");
    b.Label("AnalogMinUnitLabel");
    b.Number("AnalogMaxEdit", " Flowrate Max ", 7);
    b.Label("AnalogMaxValueLabel");
    b.Label("AnalogMaxUnitLabel");
    b.Number("AnalogCutoffEdit", " Cut-off ", 2);
    b.Label("AnalogCutoffValueLabel");
    b.Label("AnalogCutoffUnitLabel", "%");
    // The tune values are read-only and start at "0" and "9999"; each has a button to set its
    // calibration value.
    Control& tuneMin = b.Number("AnalogTuneMinEdit", " Tune Min ", 4);
    tuneMin.readOnly = true;
    tuneMin.text = "0";
    b.Label("AnalogTuneMinValueLabel");
    b.Button("CalTuneMin", "Set calibration value");
    Control& tuneMax = b.Number("AnalogTuneMaxEdit", " Tune Max ", 4);
    tuneMax.readOnly = true;
    tuneMax.text = "9999";
    b.Label("AnalogTuneMaxValueLabel");
    b.Button("CalTuneMax", "Set calibration value");
    b.Number("AnalogFilterEdit", " Filter ", 2);
    b.Label("AnalogFilterValueLabel");
    b.Navigation(true, true);

    b.page = "PulseSheet";
    // Amount takes up to seven digits; pulse width takes four, with the fixed unit "s".
    b.Number("PulseAmountEdit", " Amount ", 7);
    b.Label("PulseAmountValueLabel");
    b.Label("PulseAmountUnitLabel");
    b.Number("PulseWidthEdit", " Pulse Width ", 4);
    b.Label("PulseWidthValueLabel");
    b.Label("PulseWidthUnitLabel", "s");
    b.Radio("PulseDecimalsGroup", " Decimals Pulse ", kDecimals);
    b.Navigation(true, true);

    b.page = "CommunicationSheet";
    // Starts on RTU (item 1) at 9600 (item 3).
    b.Radio("CommunicProtocolGroup", " Mode ", {"Off", "RTU", "ASCII"}, 1);
    b.Radio("CommunicSpeedGroup", " Speed (baudrate) ",
            {"1200", "2400", "4800", "9600", "9600 HP", "19200", "38400"}, 3);
    // Address and delay are Text edits with maxLength 0 and no digit filter, unlike the other
    // numbers.
    b.Text("CommunicAddressEdit", " Address ");
    b.Radio("CommunicParityGroup", " Parity ", {"None", "Even", "Odd"});
    b.Radio("CommunicDatabitsGroup", " Databits ", {"8 Bits", "7 Bits"});
    b.Text("CommDelayEdit", " Communication Delay ");
    b.Label("CommDelayUnitLabel", "ms");
    // Both setup buttons exist but start hidden.
    b.Button("CommunicButton", "Communication Setup").visible = false;
    b.Button("Button13", "Change bus-address").visible = false;
    b.Navigation(true, true);

    b.page = "LogParamSheet";
    b.Radio("DataLogIntervalGroup", " Log Interval ",
            {"Disable", "1 min", "5 min", "10 min", "15 min", "30 min", "1 hr", "2 hr", "4 hr",
             "6 hr", "8 hr"});
    b.Radio("DataLogDailyGroup", " Daily Log ", {"Disable", "Single", "Dual"});
    // The daily times and the clock are time pickers; the clock starts disabled, and the button
    // beside it is captioned "Reset time".
    b.Add(ControlKind::TimePicker, "DataLogDaily1").caption = " Daily 1 (HH:MM) ";
    b.Add(ControlKind::TimePicker, "DataLogDaily2").caption = " Daily 2 (HH:MM) ";
    Control& time = b.Add(ControlKind::TimePicker, "pickTime");
    time.caption = " Time (HH:MM:SS)";
    time.enabled = false;
    b.Button("btnUpdateTime", "Reset time");
    // The date picker has a button beside it captioned "Use current date".
    b.Add(ControlKind::DatePicker, "pickDate").caption = " Date (YYYY-MM-DD) ";
    b.Button("btnUpdateDate", "Use current date");
    b.Navigation(true, true);

    b.page = "OthersSheet";
    // Model, version and serial are read-only texts.
    b.Text("OthersModelEdit", " Model ").readOnly = true;
    b.Text("OthersVersionEdit", " Software Version ").readOnly = true;
    b.Text("OthersSerialEdit", " Serial Number ").readOnly = true;
    // The password is free text of up to four characters, while the tag number is a seven-digit
    // edit with its own label.
    b.Text("OthersPasswordEdit", " Password ", 4);
    b.Number("OthersTagEdit", " Tagnumber ", 7);
    b.Label("OthersTagLabel");
    b.Radio("OthersKeylockGroup", " Keylock ", kEnabled);
    // The last page offers only Previous, and its Finish button starts disabled.
    b.Navigation(true, false);
    b.Button("btnLastPage", "Finish").enabled = false;

    // Moves the built list out of the Builder, which is not used afterwards.
    return std::move(b.controls);
}

} // namespace vantrel::editor
