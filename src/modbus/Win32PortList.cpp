// The port list on Windows: the COM numbers are the system's own, read from the registry's
// serial-port map (HARDWARE\DEVICEMAP\SERIALCOMM) and from the DOS device names (where some
// virtual port drivers register only), with the adapters' friendly names from the device
// manager's Ports class where the system has them.

#include "modbus/PortList.h"

#include "common/Win32Text.h"
#include "modbus/Win32SerialLine.h"

#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <map>

namespace vantrel::modbus {

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
        text.pop_back();
    return text;
}

// COM number -> the device name the serial-port map gives it ("\Device\Serial0").
std::map<int, std::string> SerialCommMap() {
    std::map<int, std::string> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return ports;
    DWORD longestName = 0, longestData = 0;
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &longestName, &longestData, nullptr, nullptr);
    std::wstring name(longestName + 2, L'\0');
    std::vector<BYTE> data(longestData + 4);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataLength = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                            data.data(), &dataLength);
        if (result == ERROR_MORE_DATA) {
            data.resize(dataLength + 4);
            name.resize(name.size() * 2);
            --index;
            continue;
        }
        if (result != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        const auto* text = reinterpret_cast<const wchar_t*>(data.data());
        const std::string port = Trimmed(Utf8Text(text, dataLength / sizeof(wchar_t)));
        const int n = PortNumberOfName(port);
        if (n != 0)
            ports[n] = Utf8Text(name.data(), nameLength);
    }
    ::RegCloseKey(key);
    return ports;
}

// COM number -> what the DOS device name COMn leads to, for every COMn that exists (a virtual
// port driver may name its ports there only, not in the serial-port map).
std::map<int, std::string> DosDevicePorts() {
    std::map<int, std::string> ports;
    char target[1024];
    for (int n = 1; n <= 255; ++n) {
        const std::string name = "COM" + std::to_string(n);
        const DWORD length = ::QueryDosDeviceA(name.c_str(), target, sizeof target);
        if (length != 0)
            ports[n] = target; // the first of the names, up to its NUL
    }
    return ports;
}

// COM number -> the adapter's friendly name without its "(COMn)", from the Ports class.
std::map<int, std::string> FriendlyNames() {
    std::map<int, std::string> names;
    static const GUID kPortsClass = {
        0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t port[64] = {};
        DWORD size = sizeof port - sizeof(wchar_t);
        DWORD type = 0;
        const bool named =
            ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                               &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        ::RegCloseKey(key);
        const int n = named ? PortNumberOfName(Trimmed(Utf8Text(port, size / sizeof(wchar_t)))) : 0;
        if (n == 0)
            continue;
        wchar_t friendly[256] = {};
        DWORD needed = 0;
        if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                 reinterpret_cast<BYTE*>(friendly),
                                                 sizeof friendly - sizeof(wchar_t), &needed))
            continue;
        std::string text = Trimmed(Utf8Text(friendly, wcslen(friendly)));
        const std::string suffix = " (COM" + std::to_string(n) + ")";
        if (text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
            text.erase(text.size() - suffix.size());
        names[n] = text;
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return names;
}

} // namespace

std::string PortDevicePath(const std::string& path) {
    // Windows has no links between port names: the name is the device.
    return Win32DevicePath(path);
}

SystemPortList::SystemPortList(IniFile& settings, std::function<void()> save, std::string devRoot,
                               std::string sysRoot)
    : settings_(settings), save_(std::move(save)), devRoot_(std::move(devRoot)),
      sysRoot_(std::move(sysRoot)) {}

std::vector<SystemPortList::Candidate> SystemPortList::Scan() const {
    return {};
}

std::string SystemPortList::DescribeTty(const std::string&) const {
    return {};
}

std::vector<host::PortEntry> SystemPortList::Ports(bool includeAbsent) {
    std::map<int, host::PortEntry> ports;
    const auto add = [&ports](int n, const std::string& path, const std::string& description,
                              bool present) {
        host::PortEntry& entry = ports[n];
        if (entry.number == 0) {
            entry.number = n;
            entry.name = "COM" + std::to_string(n);
            entry.path = path;
        }
        if (entry.description.empty())
            entry.description = description;
        entry.present = entry.present || present;
    };
    const std::map<int, std::string> friendly = FriendlyNames();
    for (const auto& [n, device] : SerialCommMap())
        add(n, "\\\\.\\COM" + std::to_string(n), device, true);
    for (const auto& [n, target] : DosDevicePorts())
        add(n, "\\\\.\\COM" + std::to_string(n), target, true);
    for (auto& [n, entry] : ports)
        if (auto name = friendly.find(n); name != friendly.end())
            entry.description = name->second;
    // A port given by a device path on the command line, for this run.
    for (const auto& [n, path] : transient_)
        if (!ports.count(n))
            add(n, path, "", true);
    std::vector<host::PortEntry> list;
    for (auto& [n, entry] : ports) {
        if (entry.description.empty())
            entry.description = "Serial port " + entry.name;
        if (entry.present || includeAbsent)
            list.push_back(entry);
    }
    return list;
}

std::string SystemPortList::PathOf(int number) {
    for (const host::PortEntry& p : Ports(false))
        if (p.number == number)
            return p.path;
    // Not every driver says its ports are there: opening tells, and says why not.
    return number >= 1 && number <= 255 ? "\\\\.\\COM" + std::to_string(number) : std::string();
}

int SystemPortList::NumberForPath(const std::string& path) {
    if (const int n = PortNumberOfName(Win32PortName(Win32DevicePath(path))))
        return n;
    std::vector<bool> taken(256, false);
    for (const host::PortEntry& p : Ports(true)) {
        taken[static_cast<size_t>(p.number)] = true;
        if (p.path == path)
            return p.number;
    }
    int n = 1;
    while (n <= 255 && taken[static_cast<size_t>(n)])
        ++n;
    if (n > 255)
        return 0;
    transient_.emplace_back(n, path);
    return n;
}

} // namespace vantrel::modbus
