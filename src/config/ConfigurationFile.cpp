/*
 * Holds the configuration file's layout as tables, plus the small conversions that the writer and
 * the reader share. The key table is built once, on the first call of ConfigurationKeys, and never
 * changes afterwards, so the row pointers handed out by FindKey, KeyOfControl and ReadOrder stay
 * valid for the whole run of the program. ReadOrder resolves its names against that same table
 * through FindKey. The remaining functions pad key lines, match a file's model ID against a model,
 * convert times of day both ways and bring file numbers into range.
 */
#include "config/ConfigurationFile.h"

#include "editor/ControlTable.h"
#include "editor/EditingRules.h"
#include "editor/Linearisation.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace vantrel::config {

namespace {

using K = ValueKind;
using W = Written;
using D = DefaultsModeValue;

// Builds the rows in the order the writer emits them: the fixed rows, then one FREQ row and one
// FACT row for each frequency row, then the rest. Rows listed with an empty control get theirs
// from ControlOf at the end. The linearisation table rows bring their own edit names, so they keep
// them.
std::vector<KeyRow> BuildKeys() {
    // The two variant families come first. Each row's Written value lets the writer emit it for
    // one family only, and both families reuse key names such as UNIT under different sections.
    std::vector<KeyRow> rows = {
        {"TOTALA", "UNIT", "", K::Choice, "1", W::VariantA},
        {"TOTALA", "DECIMALS", "", K::Choice, "0", W::VariantA},
        {"TOTALA", "SPANDECIMALS", "", K::Choice, "0", W::VariantA},
        {"TOTALA", "SPAN", "", K::Number, "1600", W::VariantA},
        {"TOTALA", "FACTORX", "", K::Choice, "0", W::VariantA},
        {"FLOWRATEA", "UNIT", "", K::Choice, "2", W::VariantA},
        {"FLOWRATEA", "INTERVAL", "", K::Choice, "1", W::VariantA},
        {"FLOWRATEA", "DECIMALS", "", K::Choice, "0", W::VariantA},
        {"FLOWRATEA", "SPANDECIMALS", "", K::Choice, "0", W::VariantA},
        {"FLOWRATEA", "SPAN", "", K::Number, "1600", W::VariantA},
        {"FLOWMETERA", "FORMULA", "", K::Choice, "0", W::VariantA},
        {"FLOWMETERA", "FILTER", "", K::Number, "1", W::VariantA},
        {"FLOWMETERA", "CUTOFF", "", K::Number, "0", W::VariantA},
        {"FLOWMETERA", "CALIBLO", "", K::Choice, "1", W::VariantA},
        {"FLOWMETERA", "CALIBHI", "", K::Choice, "1", W::VariantA},
        {"TOTAL", "UNIT", "", K::Choice, "6", W::OtherVariants},
        {"TOTAL", "DECIMALS", "", K::Choice, "0", W::OtherVariants},
        {"TOTAL", "KFACTORDECIMALS", "", K::Choice, "0", W::OtherVariants},
        {"TOTAL", "KFACTOR", "", K::Number, "1", W::OtherVariants},
        {"TOTAL", "FACTORX", "", K::Choice, "0", W::OtherVariants},
        {"FLOWRATE", "UNIT", "", K::Choice, "7", W::OtherVariants},
        {"FLOWRATE", "INTERVAL", "", K::Choice, "3", W::OtherVariants},
        {"FLOWRATE", "DECIMALS", "", K::Choice, "0", W::OtherVariants},
        {"FLOWRATE", "KFACTORDECIMALS", "", K::Choice, "0", W::OtherVariants},
        {"FLOWRATE", "KFACTOR", "", K::Number, "1", W::OtherVariants},
        {"FLOWRATE", "PULSES", "", K::Number, "10", W::OtherVariants},
        {"FLOWRATE", "CUTOFF", "", K::Number, "300", W::OtherVariants},
        {"FLOWMETER", "SIGNAL", "", K::Choice, "8", W::OtherVariants},
        {"FLOWMETER", "UNITCONVERSION", "", K::Choice, "1", W::OtherVariants},
        {"FLOWMETER", "UNIT", "", K::Choice, "3", W::OtherVariants},
        {"FLOWMETER", "KFACTOR", "", K::Number, "1", W::OtherVariants},
        {"FLOWMETER", "KFACTORDECIMALS", "", K::Choice, "0", W::OtherVariants},
        {"DISPLAY", "FUNCTION", "", K::Choice, "0", W::Always},
        {"DISPLAY", "LCDNEW", "", K::Choice, "2", W::Always},
        {"DISPLAY", "BRIGHTNESS", "", K::Choice, "5", W::Always},
        {"DISPLAY", "BARGRAPH", "", K::Choice, "0", W::Always},
        {"DISPLAY", "GRAPHSPAN", "", K::Number, "1000", W::Always},
        {"LINEARISATION", "LINEARISE", "", K::Choice, "0", W::Linearisation},
        {"LINEARISATION", "DECIMALS", "", K::Choice, "1", W::Linearisation},
        {"LINEARISATION", "FACTORS", "", K::Choice, "1", W::Linearisation},
    };
    // One key per frequency row, named "FREQ" and the row's id character, held by that row's input
    // edit. These are two separate passes, so every FREQ key comes before every FACT key.
    for (const editor::LinearisationRow& row : editor::FrequencyRows())
        rows.push_back({"LINEARISATION", std::string("FREQ") + row.id, row.inputEdit, K::Number,
                        "0", W::Linearisation});
    for (const editor::LinearisationRow& row : editor::FrequencyRows())
        rows.push_back({"LINEARISATION", std::string("FACT") + row.id, row.factorEdit, K::Number,
                        "0", W::Linearisation});
    // Kept as a separate list so that it lands after the linearisation table keys in written
    // order.
    const std::vector<KeyRow> rest = {
        {"ANALOG", "ENABLE", "", K::Choice, "0", W::Always},
        {"ANALOG", "RATEMIN", "", K::Number, "0", W::Always},
        {"ANALOG", "RATEMAX", "", K::Number, "99999", W::Always},
        {"ANALOG", "CUTOFF", "", K::Number, "0", W::Always},
        {"ANALOG", "TUNEMIN", "", K::Number, "0", W::Always},
        {"ANALOG", "TUNEMAX", "", K::Number, "9999", W::Always},
        {"ANALOG", "FILTER", "", K::Number, "1", W::Always},
        {"PULSE", "WIDTH", "", K::Number, "0", W::Always},
        {"PULSE", "DECIMALS", "", K::Choice, "0", W::Always},
        {"PULSE", "AMOUNT", "", K::Number, "1000", W::Always},
        {"COMMUNICATION", "PROTOCOL", "", K::Choice, "1", W::NotInDefaults},
        {"COMMUNICATION", "SPEED", "", K::Choice, "3", W::NotInDefaults},
        {"COMMUNICATION", "ADDRESS", "", K::Text, "1", W::NotInDefaults},
        {"COMMUNICATION", "DATABITS", "", K::Choice, "0", W::NotInDefaults},
        {"COMMUNICATION", "PARITY", "", K::Choice, "0", W::NotInDefaults},
        {"COMMUNICATION", "COMMDELAY", "", K::Number, "15", W::NotInDefaults},
        {"DATALOGGING", "LOGINT", "", K::Choice, "0", W::Always},
        {"DATALOGGING", "DAILYLOG", "", K::Choice, "0", W::Always},
        {"DATALOGGING", "DAILY1", "", K::Time, "00:00:00", W::Always},
        {"DATALOGGING", "DAILY2", "", K::Time, "00:00:00", W::Always},
        {"OTHERS", "TAG", "", K::Number, "0", W::Always},
        {"OTHERS", "KEYLOCK", "", K::Choice, "1", W::Always},
        {"OTHERS", "PASSWORD", "", K::Text, "Not set", W::NotInDefaults, D::Empty},
        {"OTHERS", "MODEL", "", K::Text, "Not set", W::NotInDefaults, D::DeviceModel},
        {"OTHERS", "VERSION", "", K::Text, "Not set", W::NotInDefaults, D::DeviceVersion},
        {"OTHERS", "SERIAL", "", K::Text, "Not set", W::NotInDefaults, D::DeviceSerial},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    // Each key's control is the one that shows its parameter.
    for (KeyRow& row : rows)
        if (row.control.empty())
            row.control = editor::ControlOf(row.section + "/" + row.key);
    return rows;
}

// The same keys in the order the reader fills controls, which is not the written order. TOTAL,
// FLOWRATE and FLOWMETER come before their A sections, and DISPLAY/LCDNEW comes last in its
// section. Every name holds exactly one slash, which ReadOrder splits on.
std::vector<std::string> ReadOrderNames() {
    std::vector<std::string> names = {"TOTAL/UNIT",
                                      "TOTAL/DECIMALS",
                                      "TOTAL/KFACTORDECIMALS",
                                      "TOTAL/KFACTOR",
                                      "TOTAL/FACTORX",
                                      "TOTALA/UNIT",
                                      "TOTALA/DECIMALS",
                                      "TOTALA/SPANDECIMALS",
                                      "TOTALA/SPAN",
                                      "TOTALA/FACTORX",
                                      "FLOWRATE/UNIT",
                                      "FLOWRATE/INTERVAL",
                                      "FLOWRATE/DECIMALS",
                                      "FLOWRATE/KFACTORDECIMALS",
                                      "FLOWRATE/KFACTOR",
                                      "FLOWRATE/PULSES",
                                      "FLOWRATE/CUTOFF",
                                      "FLOWRATEA/UNIT",
                                      "FLOWRATEA/INTERVAL",
                                      "FLOWRATEA/DECIMALS",
                                      "FLOWRATEA/SPANDECIMALS",
                                      "FLOWRATEA/SPAN",
                                      "DISPLAY/FUNCTION",
                                      "DISPLAY/BRIGHTNESS",
                                      "DISPLAY/BARGRAPH",
                                      "DISPLAY/GRAPHSPAN",
                                      "DISPLAY/LCDNEW",
                                      "FLOWMETER/SIGNAL",
                                      "FLOWMETER/UNITCONVERSION",
                                      "FLOWMETER/UNIT",
                                      "FLOWMETER/KFACTOR",
                                      "FLOWMETER/KFACTORDECIMALS",
                                      "FLOWMETERA/FORMULA",
                                      "FLOWMETERA/FILTER",
                                      "FLOWMETERA/CUTOFF",
                                      "FLOWMETERA/CALIBLO",
                                      "FLOWMETERA/CALIBHI",
                                      "LINEARISATION/LINEARISE",
                                      "LINEARISATION/DECIMALS",
                                      "LINEARISATION/FACTORS"};
    // These table names are built from kRowSuffixes, not FrequencyRows. A name made here that has
    // no row becomes a null entry in ReadOrder.
    for (const char* row : editor::kRowSuffixes)
        names.push_back(std::string("LINEARISATION/FREQ") + row);
    for (const char* row : editor::kRowSuffixes)
        names.push_back(std::string("LINEARISATION/FACT") + row);
    for (const char* name : {"ANALOG/ENABLE",
                             "ANALOG/RATEMIN",
                             "ANALOG/RATEMAX",
                             "ANALOG/CUTOFF",
                             "ANALOG/TUNEMIN",
                             "ANALOG/TUNEMAX",
                             "ANALOG/FILTER",
                             "PULSE/WIDTH",
                             "PULSE/DECIMALS",
                             "PULSE/AMOUNT",
                             "COMMUNICATION/PROTOCOL",
                             "COMMUNICATION/SPEED",
                             "COMMUNICATION/ADDRESS",
                             "COMMUNICATION/DATABITS",
                             "COMMUNICATION/PARITY",
                             "COMMUNICATION/COMMDELAY",
                             "DATALOGGING/LOGINT",
                             "DATALOGGING/DAILYLOG",
                             "DATALOGGING/DAILY1",
                             "DATALOGGING/DAILY2",
                             "OTHERS/TAG",
                             "OTHERS/KEYLOCK",
                             "OTHERS/PASSWORD",
                             "OTHERS/MODEL",
                             "OTHERS/VERSION",
                             "OTHERS/SERIAL"})
        names.emplace_back(name);
    return names;
}

// True only for a non-empty text made wholly of ASCII digits. A sign, a blank or a letter gives
// false.
bool IsDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

} // namespace

// A function-local static, built on the first call (the initialisation is thread-safe since
// C++11). The same vector is returned every time, so row addresses never move.
const std::vector<KeyRow>& ConfigurationKeys() {
    static const std::vector<KeyRow> rows = BuildKeys();
    return rows;
}

// Linear scan in written order with case-sensitive comparison. The first matching row wins.
const KeyRow* FindKey(std::string_view section, std::string_view key) {
    for (const KeyRow& row : ConfigurationKeys())
        if (row.section == section && row.key == key)
            return &row;
    return nullptr;
}

const KeyRow* KeyOfControl(std::string_view control) {
    for (const KeyRow& row : ConfigurationKeys())
        if (row.control == control)
            return &row;
    return nullptr;
}

// Resolved once, on the first call. Each entry points into ConfigurationKeys, or is nullptr where
// a name has no row, so a caller walking the order must allow for null.
const std::vector<const KeyRow*>& ReadOrder() {
    static const std::vector<const KeyRow*> order = [] {
        std::vector<const KeyRow*> rows;
        for (const std::string& name : ReadOrderNames()) {
            const size_t slash = name.find('/');
            rows.push_back(FindKey(name.substr(0, slash), name.substr(slash + 1)));
        }
        return rows;
    }();
    return order;
}

// Pads the key with blanks up to kKeyFieldWidth, then appends separator and value with no further
// blanks. A key of 15 or more characters is kept whole. Example: key "UNIT", separator "=" and
// value "6" give "UNIT", 11 blanks, then "=6".
std::string KeyLine(std::string_view key, std::string_view separator, std::string_view value) {
    std::string line(key);
    if (line.size() < kKeyFieldWidth)
        line.append(kKeyFieldWidth - line.size(), ' ');
    line += separator;
    line += value;
    return line;
}

// Three tests, tried in turn. With the ID "Q4200_030105", model "Q4200" matches on the first five
// characters. For model "R212-P", "R212-P_123456" is 13 characters long (6 + 7), has "_" at index
// 6 and six digits after it, so it matches. "R212-P-HX_123456" fails the length test.
bool ModelMatches(std::string_view id, std::string_view expectedModel) {
    // No model means no file can be meant for it, not that every file is.
    if (expectedModel.empty())
        return false;
    // substr(0, 5) returns the whole ID when the ID is shorter. So an ID equal to a model of five
    // characters or fewer matches here, and a longer model can never match here.
    if (id.substr(0, 5) == expectedModel)
        return true;
    if (id.size() != expectedModel.size() + 7 ||
        id.substr(0, expectedModel.size()) != expectedModel)
        return false;
    // The six characters after the underscore must all be digits, so "_000000" is simply one case
    // of this test.
    return id[expectedModel.size()] == '_' && IsDigits(id.substr(expectedModel.size() + 1));
}

// Each field gets at least two digits with zero padding: hour 9, minute 5, second 0 give
// "09:05:00".
std::string TimeText(editor::TimeOfDay time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return text;
}

// Walks the text once with the index i, which it shares with the number reader. No blanks are
// skipped before the hour or between fields. Traces: "2:30 pm" gives 14:30:00, "12:15 AM" gives
// 00:15:00, "24:00" fails the range check, and "123:00" fails because its third character is not a
// colon.
std::optional<editor::TimeOfDay> ParseTime(std::string_view text) {
    size_t i = 0;
    // Reads one to maxDigits digits starting at i and leaves i after them; no digit gives nothing.
    // With two digits at most, the value stays at or below 99.
    auto number = [&](int maxDigits) -> std::optional<int> {
        int value = 0, digits = 0;
        while (i < text.size() && digits < maxDigits && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        return digits == 0 ? std::nullopt : std::optional<int>(value);
    };
    editor::TimeOfDay time;
    const std::optional<int> hour = number(2);
    if (!hour || i >= text.size() || text[i++] != ':')
        return std::nullopt;
    const std::optional<int> minute = number(2);
    if (!minute)
        return std::nullopt;
    int second = 0;
    // Seconds are optional, but a colon after the minutes must be followed by a digit, so "12:30:"
    // fails.
    if (i < text.size() && text[i] == ':') {
        ++i;
        const std::optional<int> s = number(2);
        if (!s)
            return std::nullopt;
        second = *s;
    }
    // Any number of blanks may come before AM/PM. Everything after them, trailing blanks included,
    // becomes the suffix, so "2:30 PM " fails while "14:05:09 " passes with an empty suffix.
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string suffix;
    for (; i < text.size(); ++i)
        suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    int h = *hour;
    // With a suffix the hour must be 1 to 12. 12 % 12 turns 12 AM into 0 and 12 PM into 12, and 7
    // PM becomes 19.
    if (suffix == "AM" || suffix == "PM") {
        if (h < 1 || h > 12)
            return std::nullopt;
        h = h % 12 + (suffix == "PM" ? 12 : 0);
    } else if (!suffix.empty()) {
        return std::nullopt;
    }
    // Without a suffix the hour may be 0 to 23. Minutes and seconds are checked here in either
    // form.
    if (h > 23 || *minute > 59 || second > 59)
        return std::nullopt;
    time.hour = h;
    time.minute = *minute;
    time.second = second;
    return time;
}

// Examples with three items: 5 gives 2, 1 stays 1, -1 stays -1 and -7 gives -1. With no items
// every index becomes -1.
int ClampChoice(int64_t index, size_t itemCount) {
    if (index < -1)
        return -1;
    // Done in int64_t, so an itemCount of 0 gives -1 instead of wrapping around as size_t would.
    const auto last = static_cast<int64_t>(itemCount) - 1;
    return static_cast<int>(index > last ? last : index);
}

// Parsing is left to editor::IntegerValue. This only rejects values outside int32_t, for example
// "3000000000".
std::optional<int32_t> FileInteger(std::string_view text) {
    const std::optional<int64_t> value = editor::IntegerValue(text);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

} // namespace vantrel::config
