/*
 * Reads COM port names, merges this program's [Ports] lines into the settings file as it stands on
 * disk, and compares two lists of port names to report one change. MergePortChange and
 * ComparePortLists both go through PortNumberOfName, so only keys COM1 to COM255, written without
 * a leading zero, count as ports.
 */
#include "modbus/PortList.h"

#include <algorithm>

namespace vantrel::modbus {

int PortNumberOfName(const std::string& name) {
    if (name.size() < 4 || name.size() > 6 || !SameName(name.substr(0, 3), "COM"))
        return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    // A leading zero makes the name no port, so "COM07" is not a second spelling of COM7, and
    // "COM0" fails here as well.
    if (name[3] == '0')
        return 0;
    return n >= 1 && n <= 255 ? n : 0;
}

bool MergePortChange(IniFile& disk, const IniFile::Change& change) {
    if (!SameName(change.section, kPortsSection) || !change.value ||
        PortNumberOfName(change.key) == 0)
        return false;
    const std::string& path = *change.value;
    const std::string real = PortDevicePath(path);
    // Indexed by port number 1 to 255; index 0 stays unused.
    std::vector<bool> taken(256, false);
    for (const std::string& key : disk.Keys(kPortsSection)) {
        const int n = PortNumberOfName(key);
        if (n == 0)
            continue;
        taken[static_cast<size_t>(n)] = true;
        const std::string known = disk.ReadString(kPortsSection, key, "");
        // Numbered by the other program as well: its number stands.
        if (known == path || (!real.empty() && PortDevicePath(known) == real))
            return true;
    }
    // Reached only when no disk key leads to this device. A missing or empty line under the same
    // key means the number is still free on disk, and nothing is written here.
    const std::optional<std::string> holder = disk.Get(kPortsSection, change.key);
    if (!holder || holder->empty())
        return false;
    // The number went to another device meanwhile: this one takes the lowest free number.
    for (int n = 1; n <= 255; ++n)
        if (!taken[static_cast<size_t>(n)]) {
            disk.WriteString(kPortsSection, "COM" + std::to_string(n), path);
            return true;
        }
    return true; // no number left: the other program's numbers stand
}

std::optional<PortChange> ComparePortLists(const std::vector<std::string>& previous,
                                           const std::vector<std::string>& current) {
    // A linear search for each number: 255 passes over each list.
    auto has = [](const std::vector<std::string>& names, int n) {
        return std::any_of(names.begin(), names.end(),
                           [n](const std::string& name) { return PortNumberOfName(name) == n; });
    };
    std::optional<PortChange> change;
    // Later numbers overwrite earlier ones, so with previous {COM1, COM3} and current {COM1, COM4}
    // the result is the COM4 message, not the removal of COM3.
    for (int n = 1; n <= 255; ++n) {
        const bool before = has(previous, n), now = has(current, n);
        if (now && !before)
            change =
                PortChange{" New port found: COM" + std::to_string(n), PortChangeColour::NewPort};
        else if (before && !now)
            change =
                PortChange{" Port removed: COM" + std::to_string(n), PortChangeColour::Removed};
    }
    return change;
}

} // namespace vantrel::modbus
