#pragma once

// One unit's configuration as data: the model it is for and, parameter by parameter
// (SECTION/KEY, as the configuration file names them), the value as the file holds it ("2"
// for the third choice, "12:30:00", a text). The configuration file is this written out;
// reading a file gives this back, and the window takes it in one place (ConfigFiles::Show)
// and gives it out in one place (ConfigFiles::Configuration).

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::config {

struct ConfigurationValue {
    std::string section; // "TOTAL"
    std::string key;     // "UNIT"
    std::string value;   // as the file holds it
    bool operator==(const ConfigurationValue&) const = default;
};

struct UnitConfiguration {
    std::string id; // [MODEL] ID: the model and version it was made for ("Q4200_030105")
    std::vector<ConfigurationValue> values; // in the order the file writes them

    // The value of SECTION/KEY (the file's upper-case names), or nullptr.
    const std::string* Find(std::string_view section, std::string_view key) const;
    bool operator==(const UnitConfiguration&) const = default;
};

// What stands above the values in a file: who and where, the tool that wrote it, and when.
struct FileHeader {
    std::string company;
    std::string location;
    std::string tool;
    std::string date; // "yyyy-MM-dd HH:nn:ss"
};

// The configuration file's text (lines end with CR LF): the header, [MODEL], then the values
// section by section; separator stands between a key's field and its value ("=").
std::string ConfigurationFileText(const UnitConfiguration& configuration, const FileHeader& header,
                                  const std::string& separator);

// A file's text as a configuration: its model ID and the value of every parameter a
// configuration file holds that the text gives (what it does not give is left out).
UnitConfiguration ParseConfiguration(const std::string& text);

} // namespace vantrel::config
