/*
 * Turns a UnitConfiguration into configuration file text and back. Writing keeps the values in
 * their own order; reading takes only keys from the key table, in ConfigurationKeys order.
 */
#include "config/UnitConfiguration.h"

#include "common/IniFile.h"
#include "config/ConfigurationFile.h"

namespace vantrel::config {

// Linear scan; the first match wins. The pointer goes into values and holds only while values is
// unchanged.
const std::string* UnitConfiguration::Find(std::string_view section, std::string_view key) const {
    for (const ConfigurationValue& v : values)
        if (v.section == section && v.key == key)
            return &v.value;
    return nullptr;
}

std::string ConfigurationFileText(const UnitConfiguration& configuration, const FileHeader& header,
                                  const std::string& separator) {
    std::string text;
    const auto line = [&text](const std::string& content) { text += content + kEol; };
    line("Company name: " + header.company);
    line("Device location: " + header.location);
    line("Tool " + header.tool);
    line("Date: " + header.date);
    line("");
    line("[MODEL]");
    line(KeyLine("ID", separator, configuration.id));
    line("");

    std::string section;
    for (const ConfigurationValue& v : configuration.values) {
        // A section header is written each time the section differs from the previous value's.
        // Values of one section must therefore stand together, or that section appears twice.
        if (v.section != section) {
            if (!section.empty())
                line("");
            section = v.section;
            line("[" + section + "]");
        }
        line(KeyLine(v.key, separator, v.value));
    }
    if (!section.empty())
        line("");
    return text;
}

UnitConfiguration ParseConfiguration(const std::string& text) {
    const IniFile ini = IniFile::FromText(text);
    UnitConfiguration configuration;
    configuration.id = ini.ReadString("MODEL", "ID", "");
    // Keys that the text lacks are left out, and the ID is empty when [MODEL] has none.
    for (const KeyRow& row : ConfigurationKeys())
        if (const std::optional<std::string> stored = ini.Get(row.section, row.key))
            configuration.values.push_back({row.section, row.key, *stored});
    return configuration;
}

} // namespace vantrel::config
