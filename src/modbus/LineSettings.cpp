/*
 * Converts line settings between list indices, "baud,parity,databits,stopbits" mode text and
 * timing figures. BuildModeString turns indices into mode text and ParseModeString reads that text
 * into a LineMode. LookupCharacterTiming, InterCharacterTimeout and LineTimeMicros derive timings
 * from a LineMode, and the last two functions map LineTiming to and from its key words.
 */
#include "modbus/LineSettings.h"

#include "modbus/ModbusCodec.h"

#include <cstdio>
#include <cstdlib>

namespace vantrel::modbus {

namespace {

// An out-of-range index selects entry 0 instead of reading past the text arrays.
int Clamp(int index, int count) { return index >= 0 && index < count ? index : 0; }

// Rows: bits per character as the table counts them (9 for 7N1 ... 12 for 8E2), columns:
// the speed index.
constexpr int kPostSendDelay[4][9] = {
    {9, 5, 3, 2, 2, 2, 2, 2, 2},
    {10, 5, 3, 2, 2, 2, 2, 2, 2},
    {11, 6, 3, 2, 2, 2, 2, 2, 2},
    {11, 6, 4, 2, 2, 2, 2, 2, 2},
};
constexpr int kCharacterGap[4][9] = {
    {29, 15, 8, 4, 3, 3, 2, 2, 2},
    {32, 16, 9, 5, 4, 3, 2, 2, 2},
    {35, 18, 9, 5, 4, 3, 2, 2, 2},
    {37, 19, 10, 6, 4, 3, 2, 2, 2},
};

} // namespace

std::string BuildModeString(const LineSettings& line) {
    return std::to_string(kSpeeds[Clamp(line.speed, kSpeedCount)]) + "," +
           kParityTexts[Clamp(line.parity, 3)] + "," + kDataBitsTexts[Clamp(line.dataBits, 2)] +
           "," + kStopBitsTexts[Clamp(line.stopBits, 2)];
}

bool ParseModeString(const std::string& mode, LineMode& out) {
    int baud = 0, dataBits = 0, stopBits = 0;
    char parity = 0;
    char tail = 0;
    // The trailing %c makes sscanf return 5 when anything follows the stop bits, so "9600,N,8,1x"
    // is rejected; exactly 4 fields must match.
    if (std::sscanf(mode.c_str(), "%d,%c,%d,%d%c", &baud, &parity, &dataBits, &stopBits, &tail) !=
        4)
        return false;
    if (baud <= 0 || (dataBits != 7 && dataBits != 8) || (stopBits != 1 && stopBits != 2))
        return false;
    if (parity != 'N' && parity != 'E' && parity != 'O')
        return false;
    out = {baud, parity, dataBits, stopBits};
    return true;
}

// For speeds listed in rising order, this gives the last index whose speed is at or below baud; a
// baud below the second speed gives 0, and one above the last gives kSpeedCount - 1.
int SpeedIndexOfBaud(int baud) {
    for (int i = 1; i < kSpeedCount; ++i)
        if (baud < kSpeeds[i])
            return i - 1;
    return kSpeedCount - 1;
}

int BitsPerCharacter(const LineMode& mode) {
    // The first 1 is the start bit, so 8E1 gives 1 + 8 + 1 + 1 = 11.
    return 1 + mode.dataBits + (mode.parity == 'N' ? 0 : 1) + mode.stopBits;
}

CharacterTiming LookupCharacterTiming(const LineMode& mode) {
    // 7N1 selects row 0, 8N1 row 1, 8E1 or 7E2 row 2, and 8E2 row 3.
    const int row = (mode.dataBits == 7 ? 0 : 1) + (mode.parity == 'N' ? 0 : 1) +
                    (mode.stopBits == 2 ? 1 : 0);
    const int column = SpeedIndexOfBaud(mode.baud);
    return {kPostSendDelay[row][column], kCharacterGap[row][column]};
}

int InterCharacterTimeout(int rtuTimeOutSetting, int framing, const CharacterTiming& timing,
                          bool manualRts) {
    // A non-zero setting always wins. For RTU the table gap is used, raised to 16 with manual RTS
    // (a gap of 5 becomes 16); ASCII gets 50.
    if (rtuTimeOutSetting != 0)
        return rtuTimeOutSetting;
    if (framing == kFramingRtu)
        return manualRts && timing.characterGap < 16 ? 16 : timing.characterGap;
    return 50;
}

long long LineTimeMicros(const LineMode& mode, size_t characters) {
    // The multiplication is done in long long before the division: 10 characters at 8N1 and 9600
    // baud give 10 * 10 * 1000000 / 9600 = 10416.
    return static_cast<long long>(characters) * BitsPerCharacter(mode) * 1000000LL / mode.baud;
}

const char* LineTimingName(LineTiming timing) {
    switch (timing) {
    case LineTiming::Real:
        return "real";
    case LineTiming::Virtual:
        return "virtual";
    // Any value other than Real or Virtual is named "auto".
    default:
        return "auto";
    }
}

bool ParseLineTiming(const std::string& text, LineTiming& out) {
    // The comparison is exact and case-sensitive, so callers lowercase first.
    for (LineTiming timing : {LineTiming::Auto, LineTiming::Real, LineTiming::Virtual})
        if (text == LineTimingName(timing)) {
            out = timing;
            return true;
        }
    return false;
}

} // namespace vantrel::modbus
