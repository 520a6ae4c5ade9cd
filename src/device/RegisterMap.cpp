/*
 * Describes each setting of the unit once, in one table: the page and step it belongs to, its
 * identifier, the register it starts at and how many bytes it spans, the control that shows it,
 * how the register's integer becomes the control's content, its labels, the condition it depends
 * on and its place in the Write device plan. Reading runs take a row, check ReadsNow, and hand the
 * register's value to PlaceValue, which puts it into the row's control. Writing runs walk
 * WriteOrder, keep the rows for which WritesNow holds, turn the control back into an integer with
 * ControlValue and can check its size with FitsBytes. ConditionValuesOf gathers, from the form,
 * the few settings that the read and write conditions depend on, so the conditions are judged on
 * the form as it stands.
 */
#include "device/RegisterMap.h"

#include "editor/EditingRules.h"

#include <algorithm>
#include <array>

namespace vantrel::device {

using editor::CalendarDate;
using editor::ControlKind;
using editor::Form;
using editor::TimeOfDay;

namespace {

using enum ValueForm;
using C = Condition;

// Page names used by rows of more than one step: the Communication page at steps 1 and 14, the
// Flowmeter page at steps 2 and 8.
constexpr const char* kComm = "CommunicationSheet";
constexpr const char* kMeter = "FlowmeterSheet";

// clang-format off
constexpr Parameter kParameters[] = {
// step page, identifier, register, bytes, control, form, read label, write label, condition, place in
// Write device's plan (0: never written), highlighted while Write device sends it
    {1,  kComm,                 "COMMUNICATION/COMMDELAY",   14,   2, "CommDelayEdit",                 Number,        "Modbus - Communication Delay",  "Modbus - Communication Delay",  C::None,            1,  false},
    {2,  kMeter,                "FLOWMETER/UNITCONVERSION",  1051, 1, "FlowmeterConversionGroup",      Choice,        "Flowmeter - Conversion",        "Flowmeter - Unit type",         C::None,            2,  false},

    {3,  "TotalSheet",          "TOTAL/UNIT",                32,   1, "TotalUnitGroup",                Choice,        "Total - Unit",                  "Total - Unit",                  C::None,            3,  false},
    {3,  "TotalSheet",          "TOTAL/DECIMALS",            33,   1, "TotalDecimalsGroup",            Choice,        "Total - Decimals",              "Total - Decimals",              C::None,            4,  false},
    {3,  "TotalSheet",          "",                          34,   3, "TotalKFactorEdit",              Placeholder,   "",                              "Total - K-Factor",              C::WriteHand,       5,  false},
    {3,  "TotalSheet",          "TOTAL/KFACTORDECIMALS",     37,   1, "TotalKFactorDecimalsGroup",     Choice,        "Total - K-Factor Decimals",     "Total - K-Factor Decimals",     C::WriteHand,       6,  false},
    {3,  "TotalSheet",          "TOTAL/KFACTOR",             34,   3, "TotalKFactorEdit",              Number,        "Total - K-Factor",              "Total - K-Factor",              C::WriteHand,       7,  false},
    {3,  "TotalSheet",          "TOTAL/FACTORX",             47,   1, "TotalMultiplyGroup",            Choice,        "Total - Multiply factor",       "Total - Multiply factor",       C::None,            8,  false},

    {4,  "TotalASheet",         "TOTALA/UNIT",               32,   1, "TotalAUnitGroup",               Choice,        "Total - Unit",                  "Total - Unit",                  C::None,            9,  false},
    {4,  "TotalASheet",         "TOTALA/DECIMALS",           33,   1, "TotalADecimalsGroup",           Choice,        "Total - Decimals",              "Total - Decimals",              C::None,            10, false},
    {4,  "TotalASheet",         "",                          34,   3, "TotalASpanEdit",                Placeholder,   "",                              "Total - Span",                  C::None,            11, false},
    {4,  "TotalASheet",         "TOTALA/SPANDECIMALS",       37,   1, "TotalASpanDecimalsGroup",       Choice,        "Total - Span Decimals",         "Total - Span Decimals",         C::None,            12, false},
    {4,  "TotalASheet",         "TOTALA/SPAN",               34,   3, "TotalASpanEdit",                Number,        "Total - Span",                  "Total - Span",                  C::None,            13, false},
    {4,  "TotalASheet",         "TOTALA/FACTORX",            47,   1, "TotalAMultiplyGroup",           Choice,        "Total - Multiply factor",       "Total - Multiply factor",       C::None,            14, false},

    {5,  "FlowrateSheet",       "FLOWRATE/UNIT",             48,   1, "FlowrateUnitGroup",             Choice,        "Flowrate - Unit",               "Flowrate - Unit",               C::None,            15, false},
    {5,  "FlowrateSheet",       "FLOWRATE/INTERVAL",         49,   1, "FlowrateIntervalGroup",         Choice,        "Flowrate - Interval",           "Flowrate - Interval",           C::None,            16, false},
    {5,  "FlowrateSheet",       "FLOWRATE/DECIMALS",         50,   1, "FlowrateDecimalsGroup",         Choice,        "Flowrate - Decimals",           "Flowrate - Decimals",           C::None,            17, false},
    {5,  "FlowrateSheet",       "",                          51,   3, "FlowrateKFactorEdit",           Placeholder,   "",                              "Flowrate - K-Factor",           C::WriteHand,       18, false},
    {5,  "FlowrateSheet",       "FLOWRATE/KFACTORDECIMALS",  54,   1, "FlowrateKFactorDecimalsGroup",  Choice,        "Flowrate - K-Factor Decimals",  "Flowrate - K-Factor Decimals",  C::WriteHand,       19, false},
    {5,  "FlowrateSheet",       "FLOWRATE/KFACTOR",          51,   3, "FlowrateKFactorEdit",           Number,        "Flowrate - K-Factor",           "Flowrate - K-Factor",           C::WriteHand,       20, false},
    {5,  "FlowrateSheet",       "FLOWRATE/PULSES",           55,   1, "FlowratePulsesEdit",            Number,        "Flowrate - Pulses",             "Flowrate - Pulses",             C::None,            21, false},
    {5,  "FlowrateSheet",       "FLOWRATE/CUTOFF",           56,   2, "FlowrateCutoffEdit",            Number,        "Flowrate - Cut-Off",            "Flowrate - Cut-Off",            C::None,            22, false},

    {6,  "FlowrateASheet",      "FLOWRATEA/UNIT",            48,   1, "FlowrateAUnitGroup",            Choice,        "Flowrate - Unit",               "Flowrate - Unit",               C::None,            23, false},
    {6,  "FlowrateASheet",      "FLOWRATEA/INTERVAL",        49,   1, "FlowrateAIntervalGroup",        Choice,        "Flowrate - Interval",           "Flowrate - Interval",           C::None,            24, false},
    {6,  "FlowrateASheet",      "FLOWRATEA/DECIMALS",        50,   1, "FlowrateADecimalsGroup",        Choice,        "Flowrate - Decimals",           "Flowrate - Decimals",           C::None,            25, false},
    {6,  "FlowrateASheet",      "",                          51,   3, "FlowrateASpanEdit",             Placeholder,   "",                              "Flowrate - Span",               C::None,            26, false},
    {6,  "FlowrateASheet",      "FLOWRATEA/SPANDECIMALS",    54,   1, "FlowrateASpanDecimalsGroup",    Choice,        "Flowrate - Span Decimals",      "Flowrate - Span Decimals",      C::None,            27, false},
    {6,  "FlowrateASheet",      "FLOWRATEA/SPAN",            51,   3, "FlowrateASpanEdit",             Number,        "Flowrate - Span",               "Flowrate - Span",               C::None,            28, false},

    {7,  "DisplaySheet",        "DISPLAY/FUNCTION",          64,   1, "DisplayFunctionGroup",          Choice,        "Display - Function",            "Display - Function",            C::None,            29, false},
    {7,  "DisplaySheet",        "DISPLAY/LCDNEW",            80,   1, "PowermanagementLCDNewGroup",    Choice,        "Display - LCD New",             "Display - LCD New",             C::None,            30, false},
    {7,  "DisplaySheet",        "DISPLAY/BRIGHTNESS",        67,   1, "DisplayBrightnessGroup",        Choice,        "Display - Brightness",          "Display - Brightness",          C::None,            31, false},
    {7,  "DisplaySheet",        "DISPLAY/BARGRAPH",          58,   1, "DisplayBargraphGroup",          Choice,        "Display - Bargraph",            "Display - Bargraph",            C::None,            32, false},
    {7,  "DisplaySheet",        "DISPLAY/GRAPHSPAN",         59,   4, "DisplayBargraphEdit",           Number,        "Display - Ratespan",            "Display - Ratespan",            C::None,            33, false},

    {8,  kMeter,                "FLOWMETER/SIGNAL",          96,   1, "FlowmeterSignalGroup",          Choice,        "Flowmeter - Signal",            "Flowmeter - Signal",            C::None,            34, false},
    {8,  kMeter,                "FLOWMETER/UNITCONVERSION",  1051, 1, "FlowmeterConversionGroup",      Choice,        "Flowmeter - Unit type",         "",                              C::NotWritten,      0,  false},
    {8,  kMeter,                "FLOWMETER/UNIT",            1050, 1, "FlowmeterUnitGroup",            Choice,        "Flowmeter - Unit",              "Flowmeter - Unit",              C::UnitBoxShown,    35, false},
    {8,  kMeter,                "",                          1046, 3, "FlowmeterKFactorEdit",          Placeholder,   "",                              "Flowmeter - K-Factor",          C::WriteAuto,       36, false},
    {8,  kMeter,                "FLOWMETER/KFACTORDECIMALS", 1049, 1, "FlowmeterKFactorDecimalsGroup", Choice,        "Flowmeter - K-Factor Decimals", "Flowmeter - K-Factor Decimals", C::WriteAuto,       37, false},
    {8,  kMeter,                "FLOWMETER/KFACTOR",         1046, 3, "FlowmeterKFactorEdit",          Number,        "Flowmeter - K-Factor",          "Flowmeter - K-Factor",          C::WriteAuto,       38, false},

    {9,  "FlowmeterASheet",     "FLOWMETERA/FORMULA",        98,   1, "FlowmeterAFormulaGroup",        Choice,        "Flowmeter - Formula",           "Flowmeter - Formula",           C::None,            39, false},
    {9,  "FlowmeterASheet",     "FLOWMETERA/FILTER",         99,   1, "FlowmeterAFilterEdit",          Number,        "Flowmeter - Filter",            "Flowmeter - Filter",            C::None,            40, false},
    {9,  "FlowmeterASheet",     "FLOWMETERA/CUTOFF",         100,  2, "FlowmeterACutOffEdit",          Number,        "Flowmeter - Cut-off",           "Flowmeter - Cut-off",           C::None,            41, false},
    {9,  "FlowmeterASheet",     "FLOWMETERA/CALIBLO",        102,  1, "FlowmeterACalibLoGroup",        Choice,        "Flowmeter - Calib Lo",          "",                              C::NotWritten,      0,  false},
    {9,  "FlowmeterASheet",     "FLOWMETERA/CALIBHI",        103,  1, "FlowmeterACalibHiGroup",        Choice,        "Flowmeter - Calib Hi",          "",                              C::NotWritten,      0,  false},

    {10, "LinearisationSheet",  "LINEARISATION/LINEARISE",   1038, 1, "LinearisationEnableGroup",      Choice,        "Linearization - Enabled",       "Linearization - Enable",        C::None,            42, false},
    {10, "LinearisationSheet",  "LINEARISATION/DECIMALS",    1039, 1, "LinearisationDecimalsGroup",    Choice,        "Linearization - Decimals",      "Linearization - Decimals",      C::None,            43, false},
    {10, "LinearisationSheet",  "LINEARISATION/TABLE",       1024, 6, "LinearisationEntriesBox",       Linearisation, "Linearization - Frequencies ",  "Linearization - Edit",          C::None,            44, false},

    {11, "LinearisationASheet", "",                          1038, 1, "LinearisationAEnableGroup",     Choice,        "Linearization - Enabled",       "Linearization - Enable",        C::None,            45, false},
    {11, "LinearisationASheet", "",                          1024, 6, "LinearizationABox",             Linearisation, "Linearization - Percentage ",   "Linearization - Edit",          C::None,            46, false},

    {12, "AnalogSheet",         "ANALOG/ENABLE",             112,  1, "AnalogEnableGroup",             Choice,        "Analog Output - Enabled",       "Analog Output - Enable",        C::None,            47, false},
    {12, "AnalogSheet",         "ANALOG/RATEMIN",            113,  3, "AnalogMinEdit",                 Number,        "Analog Output - Flowrate Min",  "Analog Output - Flowrate Min",  C::None,            48, false},
    {12, "AnalogSheet",         "ANALOG/RATEMAX",            116,  3, "AnalogMaxEdit",                 Number,        "Analog Output - Flowrate Max",  "Analog Output - Flowrate Max",  C::None,            49, false},
    {12, "AnalogSheet",         "ANALOG/CUTOFF",             119,  2, "AnalogCutoffEdit",              Number,        "Analog Output - Cut-Off",       "Analog Output - Cut-Off",       C::None,            50, false},
    {12, "AnalogSheet",         "ANALOG/TUNEMIN",            120,  2, "AnalogTuneMinEdit",             Number,        "Analog Output - Tune Min",      "",                              C::NotWritten,      0,  false},
    {12, "AnalogSheet",         "ANALOG/TUNEMAX",            122,  2, "AnalogTuneMaxEdit",             Number,        "Analog Output - Tune Max",      "",                              C::NotWritten,      0,  false},
    {12, "AnalogSheet",         "ANALOG/FILTER",             127,  1, "AnalogFilterEdit",              Number,        "Analog Output - Filter",        "Analog Output - Filter",        C::ZeroSentAsOne,   51, false},

    {13, "PulseSheet",          "PULSE/WIDTH",               128,  1, "PulseWidthEdit",                Number,        "Pulse Output - Pulse Width",    "Pulse Output - Width",          C::None,            52, false},
    {13, "PulseSheet",          "PULSE/DECIMALS",            133,  1, "PulseDecimalsGroup",            Choice,        "Pulse Output - Decimals",       "Pulse Output - Decimals",       C::None,            53, false},
    {13, "PulseSheet",          "PULSE/AMOUNT",              130,  3, "PulseAmountEdit",               Number,        "Pulse Output - Pulse Amount",   "Pulse Output - Amount",         C::None,            54, false},

    {14, kComm,                 "COMMUNICATION/PROTOCOL",    146,  1, "CommunicProtocolGroup",         Choice,        "Modbus - Mode",                 "Modbus - Mode",                 C::None,            66, true},
    {14, kComm,                 "COMMUNICATION/SPEED",       144,  1, "CommunicSpeedGroup",            Choice,        "Modbus - Speed",                "Modbus - Speed",                C::None,            64, true},
    {14, kComm,                 "COMMUNICATION/ADDRESS",     145,  1, "CommunicAddressEdit",           Number,        "Modbus - Address",              "Modbus - Bus Address",          C::None,            65, true},
    {14, kComm,                 "COMMUNICATION/PARITY",      1272, 1, "CommunicParityGroup",           Choice,        "Modbus - Parity",               "Modbus - Parity",               C::None,            68, true},
    {14, kComm,                 "COMMUNICATION/DATABITS",    1271, 1, "CommunicDatabitsGroup",         Choice,        "Modbus - Databits",             "Modbus - Databits",             C::DataBitsEnabled, 67, true},

    {15, "LogParamSheet",       "DATALOGGING/LOGINT",        576,  2, "DataLogIntervalGroup",          Choice,        "Datalogging - Log Interval",    "Datalogging - Log Interval",    C::None,            55, false},
    {15, "LogParamSheet",       "DATALOGGING/DAILYLOG",      577,  2, "DataLogDailyGroup",             Choice,        "Datalogging - Daily Log",       "Datalogging - Daily Log",       C::None,            56, false},
    {15, "LogParamSheet",       "DATALOGGING/DAILY1",        578,  2, "DataLogDaily1",                 Hhnn,          "Datalogging - Daily 1",         "Datalogging - Daily Hour 1",    C::None,            57, true},
    {15, "LogParamSheet",       "DATALOGGING/DAILY2",        580,  2, "DataLogDaily2",                 Hhnn,          "Datalogging - Daily 2",         "Datalogging - Daily Hour 2",    C::None,            58, true},
    {15, "LogParamSheet",       "",                          176,  3, "pickTime",                      Hhnnss,        "Datalogging - Time",            "Datalogging - Time",            C::TimeEdited,      59, true},
    {15, "LogParamSheet",       "",                          179,  4, "pickDate",                      YyMMdd,        "Datalogging - Date",            "Datalogging - Date",            C::None,            60, true},

    {16, "OthersSheet",         "OTHERS/MODEL",              160,  2, "OthersModelEdit",               ModelCheck,    "Others - Model",                "",                              C::NotWritten,      0,  false},
    {16, "OthersSheet",         "",                          173,  1, "OthersModelEdit",               ModelCheck,    "Others - Model",                "",                              C::NotWritten,      0,  false},
    // The version spans 162-163 as identification reads it; two bytes would show only the
    // upper register, 00:00:00 for every firmware below 6.55.36.
    {16, "OthersSheet",         "OTHERS/VERSION",            162,  3, "OthersVersionEdit",             Version,       "Others - Software Version",     "",                              C::NotWritten,      0,  false},
    {16, "OthersSheet",         "OTHERS/SERIAL",             165,  3, "OthersSerialEdit",              Padded7,       "Others - Serial Number",        "",                              C::NotWritten,      0,  false},
    {16, "OthersSheet",         "OTHERS/PASSWORD",           168,  2, "OthersPasswordEdit",            Padded4,       "Others - Password",             "Others - Password",             C::PasswordGiven,   61, true},
    {16, "OthersSheet",         "OTHERS/KEYLOCK",            139,  1, "OthersKeylockGroup",            Choice,        "Others - Keylock",              "Others - Keylock",              C::None,            62, true},
    {16, "OthersSheet",         "OTHERS/TAG",                170,  3, "OthersTagEdit",                 Number,        "Others - Tagnumber",            "Others - Tagnumber",            C::None,            63, true},
};
// clang-format on

bool IsChoice(ControlKind kind) {
    // Radio groups, combo boxes and unit buttons all hold their value as an item index, so
    // ControlValue treats them alike.
    return kind == ControlKind::RadioGroup || kind == ControlKind::ComboBox ||
           kind == ControlKind::UnitButtons;
}

} // namespace

// The whole table in its own order: steps ascending, rows within a step in the order they are
// read.
std::span<const Parameter> Parameters() {
    return kParameters;
}

// Returns the first row in table order whose identifier matches; step 0 accepts any step.
// "FLOWMETER/UNITCONVERSION" is on two rows (steps 2 and 8), so with step 0 the step 2 row, the
// one Write device sends, is found. An empty identifier matches the first row that has none, the
// Total K-Factor placeholder.
const Parameter* FindParameter(const std::string& identifier, int step) {
    for (const Parameter& row : kParameters)
        if (identifier == row.identifier && (step == 0 || step == row.step))
            return &row;
    return nullptr;
}

// Plain decimal digits with no separator or decimals: 1234 gives "1234".
std::string NumberText(uint64_t value) {
    return std::to_string(value);
}

// A register that does not hold a time of day (minutes beyond 59, hours beyond 23) is a
// unit answering nonsense; the runs place midnight rather than a time no picker can show.
std::optional<TimeOfDay> HhnnTime(uint64_t value) {
    // The register holds hours and minutes as the decimal digits hhnn: 1430 gives 14 and 30.
    const int hour = static_cast<int>(value % 10000 / 100), minute = static_cast<int>(value % 100);
    // 10000 and above would have lost digits to the modulo, so they are refused before the fields
    // count; 1275 fails on minute 75, 2400 on hour 24.
    if (value >= 10000 || hour > 23 || minute > 59)
        return std::nullopt;
    return TimeOfDay{hour, minute, 0};
}

// The same decimal packing with seconds added, hhnnss: 235959 gives 23:59:59.
std::optional<TimeOfDay> HhnnssTime(uint64_t value) {
    const int hour = static_cast<int>(value / 10000), minute = static_cast<int>(value / 100 % 100),
              second = static_cast<int>(value % 100);
    // A value of seven digits or more is refused outright; 240000 fails on hour 24, 126000 on
    // minute 60.
    if (value >= 1000000 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return TimeOfDay{hour, minute, second};
}

// The register holds the date as the decimal digits yyMMdd, the year taken within 2000 to 2099; a
// value of seven digits or more is no such date.
std::optional<CalendarDate> YyMMddDate(uint64_t value) {
    if (value >= 1000000)
        return std::nullopt;
    // 240229 gives year 2024, month 2, day 29.
    const int year = 2000 + static_cast<int>(value / 10000);
    const int month = static_cast<int>(value / 100 % 100), day = static_cast<int>(value % 100);
    // Days of each month in a common year; February gains one below for a leap year.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month 0 or 13 and day 0 are refused here, before the table is indexed with month - 1.
    if (month < 1 || month > 12 || day < 1)
        return std::nullopt;
    // Gregorian leap rule; with years from 2000 to 2099 only, 2000 is the one century year and it
    // is a leap year (divisible by 400).
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // So 240229 passes with 29 days in February, while 230229 fails with 28.
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > days)
        return std::nullopt;
    return CalendarDate{year, month, day};
}

// Puts a register's integer into the row's control in the form given by row.form; today stands in
// for a date register that holds no valid date.
void PlaceValue(Form& form, const Parameter& row, uint64_t value, const CalendarDate& today) {
    const std::string control = row.control;
    switch (row.form) {
    case Choice: {
        // The number of items the control offers decides how far the value can index.
        const int count = static_cast<int>(form[control].items.size());
        // A value past the last item selects the last: with 3 items, a value of 7 selects index 2.
        // A control with no items gets index -1.
        const int index = value >= static_cast<uint64_t>(count) ? count - 1 : static_cast<int>(value);
        form.SetItemIndex(control, index);
        break;
    }
    case Number:
        form.SetText(control, NumberText(value));
        break;
    case Hhnn:
        // A value that is no time of day puts a default-built TimeOfDay into the picker.
        form.SetTime(control, HhnnTime(value).value_or(TimeOfDay{}));
        break;
    case Hhnnss:
        form.SetTime(control, HhnnssTime(value).value_or(TimeOfDay{}));
        break;
    case YyMMdd:
        // An invalid date puts today's date into the picker, so the picker always shows some date.
        form.SetDate(control, YyMMddDate(value).value_or(today));
        break;
    case Padded4:
        // The password as PaddedDigits gives it with width 4; the serial number below uses width
        // 7.
        form.SetText(control, PaddedDigits(static_cast<int64_t>(value), 4));
        break;
    case Padded7:
        form.SetText(control, PaddedDigits(static_cast<int64_t>(value), 7));
        break;
    case Version:
        // The value is narrowed to 32 bits before VersionText turns it into the shown version.
        form.SetText(control, VersionText(static_cast<int32_t>(value)));
        break;
    // These forms put nothing into a control here; the model, the linearisation table and the
    // placeholder rows are handled elsewhere or not at all.
    case ModelCheck:
    case Linearisation:
    case Placeholder:
        break;
    }
}

// The reverse of PlaceValue: the integer a control's content stands for, or nothing when the
// control holds no usable value. form_ matters only for a time picker.
std::optional<int64_t> ControlValue(const Form& form, const std::string& control, ValueForm form_) {
    const editor::Control& c = form[control];
    // Pickers are recognised by the control's kind, not by the row's form, so any picker yields a
    // value.
    if (c.kind == ControlKind::TimePicker) {
        // 13:14:04 gives 131404 for an Hhnnss row; for any other row the seconds are dropped and
        // 13:14 gives 1314.
        if (form_ == Hhnnss)
            return c.time.hour * 10000 + c.time.minute * 100 + c.time.second;
        return c.time.hour * 100 + c.time.minute;
    }
    // Only the last two digits of the year are kept, matching YyMMddDate: 11 December 2026 gives
    // 261211.
    if (c.kind == ControlKind::DatePicker)
        return (c.date.year % 100) * 10000 + c.date.month * 100 + c.date.day;
    // An index below zero means nothing is selected, which is no value to send.
    if (IsChoice(c.kind)) {
        if (c.itemIndex < 0)
            return std::nullopt;
        return c.itemIndex;
    }
    // Only non-empty text made of the digits 0 to 9 counts: "", "12a", "-5" and "1.5" all give
    // nothing, so the value handed on is never negative.
    if (c.kind == ControlKind::Edit) {
        if (c.text.empty() || !std::all_of(c.text.begin(), c.text.end(),
                                           [](char ch) { return ch >= '0' && ch <= '9'; }))
            return std::nullopt;
        // The text is known here to be all digits; editor::IntegerValue turns it into the number.
        return editor::IntegerValue(c.text);
    }
    // Any other kind of control yields no value.
    return std::nullopt;
}

// Whether a value can be sent in the given number of bytes as an unsigned integer.
bool FitsBytes(int64_t value, int bytes) {
    // Negative values never fit, whatever the width.
    if (value < 0)
        return false;
    // Eight bytes or more hold any non-negative int64_t; this also keeps the shift below under 64
    // bits, where shifting by 64 would be undefined.
    if (bytes >= 8)
        return true;
    // Two bytes give a limit of 65536, so 65535 fits and 65536 does not; zero bytes fit only 0.
    return static_cast<uint64_t>(value) < (uint64_t{1} << (8 * bytes));
}

// Whether a read run reads this row now, given the form's current condition values.
bool ReadsNow(const ConditionValues& values, const Parameter& row) {
    // A placeholder shares its register and control with a Number row later in the same step and
    // exists only for the write plan, so it is never read.
    if (row.form == Placeholder)
        return false;
    // Only these two conditions limit reading; rows marked NotWritten, WriteHand, WriteAuto and
    // the rest are read whatever the settings.
    switch (row.condition) {
    case C::UnitBoxShown:
        // The Flowmeter unit row is read only when the conversion mode is not 0, the same case in
        // which WritesNow sends it.
        return values.conversion != 0;
    case C::DataBitsEnabled:
        // Data bits are read except when the protocol choice is index 1; WritesNow applies the
        // same rule.
        return values.protocol != 1;
    default:
        return true;
    }
}

// Takes, from the form as it stands, the values the read and write conditions test, so a change on
// the page changes the plan on the next run.
ConditionValues ConditionValuesOf(const Form& form) {
    ConditionValues values;
    // editor::ConversionMode gives the mode; 0 is the case in which the hand-set K-factors are
    // written.
    values.conversion = editor::ConversionMode(form);
    // The protocol is the item index of the protocol group, compared with 1 by the conditions.
    values.protocol = form["CommunicProtocolGroup"].itemIndex;
    // Any text at all in the password edit counts as a given password.
    values.passwordGiven = !form["OthersPasswordEdit"].text.empty();
    values.timeEdited = form.TimeEdited;
    return values;
}

// Whether Write device sends this row now; rows with writeOrder 0 never pass.
bool WritesNow(const ConditionValues& values, const Parameter& row) {
    if (row.writeOrder == 0)
        return false;
    // Conditions not listed here, None and ZeroSentAsOne among them, leave the row always written.
    switch (row.condition) {
    case C::WriteHand:
        // The Total and Flowrate K-factor rows go only with conversion mode 0, and the Flowmeter
        // K-factor rows below only with any other mode, so one mode never sends both sets.
        return values.conversion == 0;
    case C::WriteAuto:
    case C::UnitBoxShown: // the Flowmeter page's unit applies to the automatic conversions
        return values.conversion != 0;
    case C::NotWritten:
        return false;
    // The password is written only when the user has typed one.
    case C::PasswordGiven:
        return values.passwordGiven;
    case C::DataBitsEnabled:
        return values.protocol != 1;
    // Date and time rows differ: the date row has no condition and is always written, the time row
    // only when the form marks the time as edited.
    case C::TimeEdited:
        return values.timeEdited;
    default:
        return true;
    }
}

// The rows Write device sends, sorted by their place in the plan; the vector is built once, on
// first call, and holds pointers into the static table.
const std::vector<const Parameter*>& WriteOrder() {
    static const std::vector<const Parameter*> order = [] {
        std::vector<const Parameter*> rows;
        for (const Parameter& row : kParameters)
            if (row.writeOrder > 0)
                rows.push_back(&row);
        // The write orders in the table are all distinct, so the unstable sort still gives one
        // order: the Communication rows 64 to 68 (speed, address, mode, data bits, parity) come
        // after everything else, even though the table lists them before step 15.
        std::sort(rows.begin(), rows.end(), [](const Parameter* a, const Parameter* b) {
            return a->writeOrder < b->writeOrder;
        });
        return rows;
    }();
    return order;
}

// Returns the control whose caption names this one to the user: "" when the form has no such
// control, its group when it belongs to one.
std::string CaptionControl(const Form& form, const std::string& control) {
    if (!form.Has(control))
        return "";
    const editor::Control& c = form[control];
    // A control inside a group is named by that group.
    if (!c.group.empty())
        return c.group;
    // A hidden control with a companion named control plus "Box" is named by that companion: a
    // hidden "X" with an "XBox" on the form gives "XBox".
    if (!c.visible && form.Has(control + "Box"))
        return control + "Box";
    return control;
}

} // namespace vantrel::device
