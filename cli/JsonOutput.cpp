/*
 * Turns what the verbs read into the --json documents: each writer builds an nlohmann object and
 * dumps it with two-space indents and a closing newline. A shown value becomes a number parsed
 * from its leading text, a unit and the text itself, with null where either is missing. Scan
 * results give the serial line settings for units on a port and the settings text for units
 * reached over a network.
 */
#include "cli/JsonOutput.h"

#include "config/ConfigurationFile.h"
#include "device/OperatorWatch.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace vantrel::cli {

using nlohmann::json;

namespace {

// Uses the default strict error handler, so text that is not valid UTF-8 throws here; only
// ConfigurationJson replaces such bytes.
std::string Document(const json& document) {
    return document.dump(2) + "\n";
}

json Value(const std::string& text, const std::string& unit) {
    json value;
    const std::optional<double> number = ShownNumber(text);
    // A label with no leading number, such as "Not available", gives a null number while its text
    // stays as shown.
    value["number"] = number ? json(*number) : json(nullptr);
    value["unit"] = unit.empty() ? json(nullptr) : json(unit);
    value["text"] = text;
    return value;
}

} // namespace

std::optional<double> ShownNumber(const std::string& text) {
    // The console's labels use "." (the session's separator); a status reads "3 - Low".
    const char* start = text.c_str();
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    // Takes the text only when strtod read something and stopped at the end or at a space: "12.34"
    // gives 12.34, "3 - Low" gives 3, "12abc" and "Not available" give nothing.
    if (end == start || (*end != '\0' && *end != ' '))
        return std::nullopt;
    return number;
}

std::string ConfigurationJson(const config::UnitConfiguration& configuration) {
    // ordered_json keeps keys as inserted, so the values follow the configuration's order; a
    // repeated SECTION/KEY stays one entry holding the last value.
    nlohmann::ordered_json document;
    document["model_id"] = configuration.id;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const config::ConfigurationValue& v : configuration.values)
        values[v.section + "/" + v.key] = v.value;
    document["values"] = std::move(values);
    // A text from an old file may not be UTF-8: such bytes come out as U+FFFD, not as a crash.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string IdentityJson(const Device& device) {
    // A plain json object sorts its keys, so they come out alphabetically rather than in the order
    // listed.
    return Document({{"serial", device.SerialNumber},
                     {"model", device.Model},
                     {"version", VersionText(device.Version())},
                     {"logger", device.HasDataLog},
                     {"model_version_key", device.ModelVersionKey()}});
}

std::string ValuesJson(const device::OperatorReading& r) {
    // The units as the text lines give them.
    return Document({{"flow_rate", Value(r.flowRate, r.flowRateUnit)},
                     {"total", Value(r.total, r.totalUnit)},
                     {"acc_total", Value(r.accTotal, r.totalUnit)},
                     {"battery_status", Value(r.batteryStatus, "")},
                     {"error_status", Value(r.errorStatus, "")}});
}

std::string ScanJson(const std::vector<device::FoundUnit>& units, int badAnswers) {
    json list = json::array();
    for (const device::FoundUnit& unit : units) {
        // Only the serial branch below uses the mode.
        const modbus::LineMode mode = device::ModeOf(unit.settings);
        json found = {{"address", unit.address},
                      {"model", unit.model},
                      {"serial", unit.serial},
                      {"version", VersionText(unit.version)}};
        if (unit.settings.network) {
            // The line behind a gateway is not ours to know: the line as we reached it.
            found["line"] = device::SearchSettingsText(unit.settings);
            // Framing is given for a serial server's raw port but not for a unit reached by Modbus
            // TCP.
            if (!unit.settings.modbusTcp)
                found["framing"] = device::FramingName(unit.settings.framing);
        } else {
            found["baud"] = mode.baud;
            found["data_bits"] = mode.dataBits;
            // The parity character as a one-letter string.
            found["parity"] = std::string(1, mode.parity);
            found["stop_bits"] = mode.stopBits;
            found["framing"] = device::FramingName(unit.settings.framing);
        }
        list.push_back(found);
    }
    return Document({{"units", list}, {"bad_answers", badAnswers}});
}

std::string LogListsJson(const std::vector<device::LogList>& found) {
    json lists = json::array();
    for (const device::LogList& list : found)
        lists.push_back({{"index", list.index}, {"name", list.name}});
    return Document({{"lists", lists}});
}

std::string DifferencesJson(const Device& device, const std::string& file,
                            const std::vector<editor::Difference>& differences) {
    json list = json::array();
    for (const editor::Difference& d : differences) {
        // Where the file holds it: a script can put the unit's value back there.
        const config::KeyRow* row = config::KeyOfControl(d.control);
        list.push_back({{"page", d.pageCaption},
                        {"parameter", d.parameter},
                        {"key", row ? json(row->section + "/" + row->key) : json(nullptr)},
                        {"unit", d.from},
                        {"file", d.to}});
    }
    return Document({{"serial", device.SerialNumber},
                     {"model", device.Model},
                     {"file", file},
                     {"differ", !differences.empty()},
                     {"differences", list}});
}

} // namespace vantrel::cli
