/*
 * Moves the bus settings between an IniFile's "Modbus" and "Network" sections and a BusSettings.
 * Reading lays only the keys present over the current values. List choices are matched by name
 * through LookUp, numbers pass through ReadNumber only when whole and in range, and the port and
 * host are parsed here. Writing turns each index back into its name, writes a fixed text in place
 * of any value outside its list or range, and writes the Network section only when a host is set.
 */
#include "modbus/BusSettings.h"

#include <cctype>

#include <charconv>
#include <iterator>
#include <string>

namespace vantrel::modbus {

namespace {

// Returns the position of the first name that SameName matches, or the caller's fallback: "9600"
// against kSpeedNames gives 3, while "abc" gives unusable.
template <size_t N>
int LookUp(const std::string& text, const char* const (&names)[N], int unusable) {
    for (size_t i = 0; i < N; ++i)
        if (SameName(text, names[i]))
            return static_cast<int>(i);
    return unusable;
}

// The value changes only when the key exists, its whole text is a decimal integer and that integer
// lies in [low, high]; otherwise the current value stays.
void ReadNumber(const IniFile& ini, const char* key, int low, int high, int& value,
                const char* section = kModbusSection) {
    auto text = ini.Get(section, key);
    if (!text)
        return;
    int number = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    // The end check rejects trailing text: "500ms" parses 500 but stops short of the end, so it is
    // ignored.
    if (error != std::errc() || end != text->data() + text->size())
        return;
    if (number >= low && number <= high)
        value = number;
}

} // namespace

void ReadBusSettings(const IniFile& ini, BusSettings& s) {
    if (auto port = ini.Get(kModbusSection, "Port")) {
        // The number after the first three characters: "COM12" gives 12, "12" gives 0.
        s.port = 0;
        if (SameName(*port, kNetworkPortName)) {
            s.port = kNetworkPort;
        } else if (port->size() > 3) {
            int number = 0;
            const char* begin = port->data() + 3;
            const char* end = port->data() + port->size();
            auto [stop, error] = std::from_chars(begin, end, number);
            // "COM0", "COM256" or "COMx" keep the 0 set above.
            if (error == std::errc() && stop == end && number >= 1 && number <= 255)
                s.port = number;
        }
    }
    if (auto protocol = ini.Get(kModbusSection, "Protocol"))
        s.framing = SameName(*protocol, "RTU") ? kFramingRtu : kFramingAscii;
    if (auto speed = ini.Get(kModbusSection, "Speed"))
        s.speed = LookUp(*speed, kSpeedNames, 3);
    if (auto bits = ini.Get(kModbusSection, "Databits"))
        s.dataBits = LookUp(*bits, kDataBitsNames, 0);
    if (auto parity = ini.Get(kModbusSection, "Parity"))
        s.parity = LookUp(*parity, kParityNames, 0);
    if (auto stop = ini.Get(kModbusSection, "Stopbits"))
        s.stopBits = LookUp(*stop, kStopBitsNames, 0);
    ReadNumber(ini, "Retries", 1, 10, s.retries);
    ReadNumber(ini, "TimeOut", 1, 9999, s.timeOut);
    ReadNumber(ini, "RTUTimeOut", 0, 9999, s.rtuTimeOut);
    // Written only when not left to the tool: no key, or a word the tool does not know,
    // leaves the choice to the tool.
    s.lineTiming = LineTiming::Auto;
    if (auto timing = ini.Get(kModbusSection, "LineTiming")) {
        // The text is lowercased because ParseLineTiming compares exactly against "auto", "real"
        // and "virtual", so "Real" must become "real" to match.
        std::string lower(*timing);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!ParseLineTiming(lower, s.lineTiming))
            s.lineTiming = LineTiming::Auto;
    }
    if (auto host = ini.Get(kNetworkSection, "Host")) {
        // A host with a space or a slash is no host: the network line has none then.
        std::string error;
        NetworkAddress parsed;
        // Only the host part is kept; the port comes from the separate Port key read next. A text
        // that does not parse gives an empty host, which WriteBusSettings takes as no network
        // line.
        s.network.host = ParseHostPort(*host, kModbusTcpPort, parsed, error) ? parsed.host : "";
    }
    ReadNumber(ini, "Port", 1, 65535, s.network.port, kNetworkSection);
    if (auto protocol = ini.Get(kNetworkSection, "Protocol"))
        s.network.protocol =
            SameName(*protocol, "Raw") ? NetworkProtocol::Raw : NetworkProtocol::ModbusTcp;
    ReadNumber(ini, "TimeOut", 1, 9999, s.networkTimeOut, kNetworkSection);
}

void WriteBusSettings(IniFile& ini, const BusSettings& s) {
    auto pick = [](const auto& names, int index) {
        // An index outside the list writes the first name, so speed 12 is written as "1200".
        return index >= 0 && index < static_cast<int>(std::size(names)) ? names[index] : names[0];
    };
    ini.WriteString(kModbusSection, "Port",
                    s.port == kNetworkPort
                        ? std::string(kNetworkPortName)
                        : "COM" + std::to_string(s.port > 0 && s.port <= 255 ? s.port : 1));
    ini.WriteString(kModbusSection, "Protocol", s.framing == kFramingRtu ? "RTU" : "ASCII");
    ini.WriteString(kModbusSection, "Speed", pick(kSpeedNames, s.speed));
    ini.WriteString(kModbusSection, "Databits", pick(kDataBitsNames, s.dataBits));
    ini.WriteString(kModbusSection, "Parity", pick(kParityNames, s.parity));
    ini.WriteString(kModbusSection, "Stopbits", pick(kStopBitsNames, s.stopBits));
    ini.WriteString(kModbusSection, "Retries", std::to_string(s.retries));
    ini.WriteString(kModbusSection, "TimeOut", std::to_string(s.timeOut));
    ini.WriteString(kModbusSection, "RTUTimeOut", std::to_string(s.rtuTimeOut));
    if (s.lineTiming == LineTiming::Auto)
        ini.DeleteKey(kModbusSection, "LineTiming");
    else
        ini.WriteString(kModbusSection, "LineTiming", LineTimingName(s.lineTiming));
    // With no host, the Network keys are not written, and any already in the file are left as they
    // are.
    if (!s.network.host.empty()) {
        ini.WriteString(kNetworkSection, "Host", s.network.host);
        ini.WriteString(kNetworkSection, "Port", std::to_string(s.network.port));
        ini.WriteString(kNetworkSection, "Protocol",
                        s.network.protocol == NetworkProtocol::Raw ? "Raw" : "Modbus TCP");
        ini.WriteString(kNetworkSection, "TimeOut", std::to_string(s.networkTimeOut));
    }
}

} // namespace vantrel::modbus
