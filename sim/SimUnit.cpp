/*
 * Simulates a metering unit's Modbus register map. A fixed field table gives each mapped
 * register's width, access, group, limits and whether its value is stored or computed, and SimUnit
 * answers the modbus::kFunctionRead and kFunctionWrite requests against that table. Handle checks
 * a frame's address, the mode and any restart silence, then passes it to Read or Write, which
 * refuse the whole request unless every register is mapped, present and accessible. Computed
 * values (flow, totals, the unit clock, the log interface) are worked out on demand from one
 * process time frozen for each request, taken from the real clock or a manual one. Changes to line
 * settings and restarts are parked and take effect in ApplyPending, which runs once the answer is
 * out (AnswerSent) or at the next request.
 */
#include "sim/SimUnit.h"

#include "modbus/ModbusCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vantrel::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Register 1271 holds 0 for 8 data bits, 1 for 7.
int DataBitsFromRegister(uint16_t value) {
    // Any value other than 1 reads as 8 data bits, so a stray register value never yields an
    // unknown width.
    return value == 1 ? 7 : 8;
}
uint16_t DataBitsRegister(int dataBits) {
    return dataBits == 7 ? 1 : 0;
}

// One row per model: the code put in register 160, the letter put in 173, whether a logger is
// always fitted, and whether one is fitted when the options leave it unset.
struct ModelInfo {
    Model model;
    const char* name;
    uint16_t code;
    char letter;
    bool forcesLogger;
    bool defaultLogger;
};

// The R210 variants share code 210 and differ by letter; R210-P and R210-P-HX even share the
// letter, and only the logger sets them apart.
const ModelInfo kModels[] = {
    {Model::R210P, "R210-P", 210, 'P', false, false},
    {Model::R210A, "R210-A", 210, 'A', false, false},
    {Model::R210U, "R210-U", 210, 'U', false, false},
    {Model::R210PHX, "R210-P-HX", 210, 'P', true, true},
    {Model::R212A, "R212-A", 212, 'A', false, false},
    {Model::R212P, "R212-P", 212, 'P', false, false},
    {Model::Q4200, "Q4200", 2121, 'P', false, true},
    {Model::N0456, "N0456", 456, 'P', false, false},
};

// Linear search; an unknown model falls back to the first row rather than failing.
const ModelInfo& Info(Model model) {
    for (const ModelInfo& info : kModels)
        if (info.model == model)
            return info;
    return kModels[0];
}

// Indices 3 and 4 both run at 9600 baud and differ only by name; IndexForBaud finds index 3 for
// 9600.
const int kBauds[kSpeedCount] = {1200, 2400, 4800, 9600, 9600, 19200, 38400};
const char* const kSpeedNames[kSpeedCount] = {"1200",    "2400",  "4800", "9600",
                                              "9600 HP", "19200", "38400"};

// ---- dates: days since 1970-01-01 in the proleptic Gregorian calendar ----

int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March so the leap day falls last; January and February belong to the
    // year before, e.g. 2026-02-01 is worked out as month 11 of 2025.
    y -= m <= 2 ? 1 : 0;
    // Floor division into 400-year eras of 146097 days each, so negative years come out right too.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = m > 2 ? m - 3 : m + 9;
    // Day of the March-based year; the (153*mp+2)/5 term gives the days before each month, e.g. mp
    // 0 (March) gives 0 and mp 1 (April) gives 31.
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days lie between 0000-03-01 and 1970-01-01, which puts day 0 at the epoch.
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: moves day 0 back to 0000-03-01, splits the count into eras, then
// recovers the year of era, the March-based day and the month.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Year of era, corrected for the leap days of the 4-, 100- and 400-year cycles so that the
    // last day of a leap year stays in that year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February move into the next civil year again.
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 and 2024 are leap years, 2100 is not.
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

// Seconds since the epoch with no time zone or leap seconds; hours, minutes and seconds are not
// range-checked, so hour 25 rolls into the next day.
int64_t EpochSeconds(int y, int mo, int d, int h, int mi, int s) {
    return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

std::string DateTimeText(int64_t epoch) {
    int y, m, d;
    // Floor division so that negative times land on the day before: -1 gives day -1 and second
    // 86399, i.e. 1969-12-31;23:59:59.
    const int64_t days = epoch >= 0 ? epoch / 86400 : (epoch - 86399) / 86400;
    CivilFromDays(days, y, m, d);
    const int64_t secs = epoch - days * 86400;
    char text[32];
    // Same layout as the log records, e.g. EpochSeconds(2026, 12, 10, 11, 0, 0) prints as
    // 2026-12-10;11:00:00.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d;%02d:%02d:%02d", y, m, d,
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                  static_cast<int>(secs % 60));
    return text;
}

// ---- the register image ----

enum Access : uint8_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

enum class Group : uint8_t {
    Identification, // fixed at power-up
    Configuration,  // back to defaults on a factory reset
    Communication,  // takes effect after the answer
    Process,        // computed or set by the unit itself
    Command,
    LogInterface,
};

// How a field's value is made: Stored lives in regs_; every other kind is computed in FieldValue
// and acted on in ApplyFieldWrite.
enum class Kind : uint8_t {
    Stored,
    LinIndex,
    LinWindow,
    Command,
    FlowRate,
    ResettableTotal,
    AccumulatedTotal,
    UnitTime,
    UnitDate,
    LogListCount,
    LogSelect,
    LogRecordCount,
    LogRecordNumber,
};

// Stands for an absent min or max in Field.
constexpr int64_t kNoLimit = -1;

} // namespace

// One entry of the register map: a value of bytes bytes over consecutive registers from start,
// most significant register first; access holds the kRead and kWrite bits, and needsLogger hides
// the field on units without a logger.
struct SimUnit::Field {
    uint16_t start;
    uint8_t bytes;
    uint8_t access;
    Group group;
    bool needsLogger;
    Kind kind;
    uint64_t initial; // power-up and factory default for stored values
    int64_t min;
    int64_t max;

    int Registers() const { return modbus::RegisterCount(bytes); }
    // All ones for 8 bytes, since a shift by 64 would be undefined; 3 bytes give 0xFFFFFF, which
    // cuts the unused high byte of the field's top register.
    uint64_t Mask() const { return bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1; }
};

namespace {

using Field = SimUnit::Field;

// Writable setting that a factory reset restores to initial; min and max bound the whole composed
// value.
Field Config(uint16_t start, uint8_t bytes, uint64_t initial, int64_t min = kNoLimit,
             int64_t max = kNoLimit) {
    return {start, bytes, kReadWrite, Group::Configuration, false, Kind::Stored, initial, min, max};
}

// Single-register line setting; LoadDefaults never loads its initial 0, and the constructor writes
// the configured settings there instead.
Field Comm(uint16_t start, int64_t min, int64_t max) {
    return {start, 1, kReadWrite, Group::Communication, false, Kind::Stored, 0, min, max};
}

// Read-only identification; LoadDefaults and the constructor's process loop both skip it, and the
// constructor writes its content directly.
Field Ident(uint16_t start, uint8_t bytes) {
    return {start, bytes, kRead, Group::Identification, false, Kind::Stored, 0, kNoLimit, kNoLimit};
}

Field Special(uint16_t start, uint8_t bytes, uint8_t access, Group group, bool logger, Kind kind,
              uint64_t initial = 0, int64_t min = kNoLimit, int64_t max = kNoLimit) {
    return {start, bytes, access, group, logger, kind, initial, min, max};
}

// Reads starting here return a 64-byte text instead of the registers' contents.
constexpr uint16_t kLogName = 8198;
constexpr uint16_t kLogHeader = 8208;
constexpr uint16_t kLogCurrent = 8214;
constexpr uint16_t kLogFirst = 8220;
constexpr uint16_t kLogNext = 8221;
// The logger's whole window; BuildFields fills each register in it that no field claims.
constexpr uint16_t kLogAreaFirst = 8192;
constexpr uint16_t kLogAreaLast = 8239;
constexpr int kLogTextRegisters = kLogTextBytes / 2;

// Matches only a read's start register; Read checks it before the table, and only on units with a
// logger.
bool IsTextRead(uint16_t reg) {
    return reg == kLogName || reg == kLogHeader || reg == kLogCurrent || reg == kLogFirst ||
           reg == kLogNext;
}

// The whole register map; order only counts where two fields share a register, and there the later
// one wins in FieldTable's index.
std::vector<Field> BuildFields() {
    std::vector<Field> f = {
        Ident(2, 4),   // serial number, as older masters look for it
        Ident(160, 2), // model code
        Ident(162, 4), // firmware version
        Ident(165, 4), // serial number
        Ident(173, 1), // variant letter

        Config(14, 2, 0), // comm delay
        Config(1051, 1, 0, 0, 2),
        Config(32, 1, 3),
        Config(33, 1, 1),
        Config(37, 1, 1),
        Config(34, 3, 123456), // K-factor / span
        Config(47, 1, 0),
        Config(48, 1, 1),
        Config(49, 1, 0),
        Config(50, 1, 2),
        Config(54, 1, 0),
        Config(51, 3, 10000),
        Config(55, 1, 0),
        Config(56, 2, 100),
        Config(64, 1, 0),
        Config(80, 1, 0),
        Config(67, 1, 1),
        Config(58, 1, 0),
        Config(59, 4, 1000000),
        Config(96, 1, 0),
        Config(1050, 1, 0),
        Config(1049, 1, 1),
        Config(1046, 3, 50000),
        Config(98, 1, 0),
        Config(99, 1, 1),
        Config(100, 2, 500),
        Config(102, 1, 0),
        Config(103, 1, 0),
        Config(1038, 1, 0),
        Config(1039, 1, 0),
        Config(112, 1, 0),
        Config(113, 3, 200000),
        Config(116, 3, 100000),
        Config(119, 2, 10),
        Config(120, 2, 20),
        Config(122, 2, 30),
        Config(127, 1, 0),
        Config(128, 1, 0),
        Config(133, 1, 0),
        Config(130, 3, 0),
        Config(168, 2, 0), // password
        Config(139, 1, 0), // keylock
        Config(170, 3, 0), // tag

        Comm(146, kModeOff, kModeAscii),
        Comm(144, 0, kSpeedCount - 1),
        Comm(145, 1, 247),
        Comm(1272, 0, 2),
        Comm(1271, 0, 1),

        // Logger settings: back to defaults on a factory reset like the rest.
        {576, 2, kReadWrite, Group::Configuration, true, Kind::Stored, 60, kNoLimit, kNoLimit},
        {577, 2, kReadWrite, Group::Configuration, true, Kind::Stored, 0, kNoLimit, kNoLimit},
        {578, 2, kReadWrite, Group::Configuration, true, Kind::Stored, 1, kNoLimit, kNoLimit},
        {580, 2, kReadWrite, Group::Configuration, true, Kind::Stored, 0, kNoLimit, kNoLimit},
        Special(176, 3, kReadWrite, Group::Process, true, Kind::UnitTime),
        Special(179, 4, kReadWrite, Group::Process, true, Kind::UnitDate),

        Special(13, 1, kReadWrite, Group::Configuration, false, Kind::LinIndex, 0, 0,
                kLinearisationEntries - 1),
        Special(1024, 6, kReadWrite, Group::Configuration, false, Kind::LinWindow),

        Special(25, 2, kWrite, Group::Command, false, Kind::Command),

        Special(572, 4, kRead, Group::Process, false, Kind::FlowRate),
        Special(566, 6, kReadWrite, Group::Process, false, Kind::ResettableTotal),
        Special(560, 6, kRead, Group::Process, false, Kind::AccumulatedTotal),
        Special(255, 1, kRead, Group::Process, false, Kind::Stored, 1), // battery status
        Special(516, 2, kRead, Group::Process, false, Kind::Stored, 0), // error status

        Special(8192, 1, kRead, Group::LogInterface, true, Kind::LogListCount),
        Special(8193, 1, kReadWrite, Group::LogInterface, true, Kind::LogSelect),
        Special(8194, 2, kRead, Group::LogInterface, true, Kind::LogRecordCount),
        Special(8196, 2, kReadWrite, Group::LogInterface, true, Kind::LogRecordNumber),
    };
    // The rest of the logger's window holds plain registers (a read starting at a text
    // address is still the text read).
    for (int reg = kLogAreaFirst; reg <= kLogAreaLast; ++reg) {
        // Scans every field for each of the 48 window registers; this runs once, when Table()
        // first builds.
        bool taken = false;
        for (const Field& field : f)
            taken = taken || (reg >= field.start && reg < field.start + field.Registers());
        if (!taken)
            f.push_back(Special(static_cast<uint16_t>(reg), 2, kReadWrite, Group::LogInterface,
                                true, Kind::Stored));
    }
    return f;
}

// Register-to-field lookup: index has a slot for each of the 65536 addresses, so FieldAt is a
// single array read.
struct FieldTable {
    std::vector<Field> fields;
    std::vector<int16_t> index; // per register: position in fields, -1 if absent

    FieldTable() : fields(BuildFields()), index(65536, -1) {
        for (size_t i = 0; i < fields.size(); ++i)
            for (int k = 0; k < fields[i].Registers(); ++k)
                index[fields[i].start + k] = static_cast<int16_t>(i);
    }
};

// Built on first use; C++ initialises the function-local static once, even when several threads
// get here.
const FieldTable& Table() {
    static const FieldTable table;
    return table;
}

// Joins registers most significant first, then masks to the field's width; e.g. count 2 with
// 0x0001, 0xE240 and a 3-byte mask gives 0x01E240 = 123456.
uint64_t Compose(const uint16_t* regs, int count, uint64_t mask) {
    uint64_t value = 0;
    for (int k = 0; k < count; ++k)
        value = value << 16 | regs[k];
    return value & mask;
}

} // namespace

// ---- free functions ----

bool ParseNumber(std::string_view text, long long min, long long max, long long& out) {
    // Takes only a text that parses completely as a decimal within [min, max]; an empty text, a
    // leading '+', spaces or trailing characters fail and leave out as it was.
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max)
        return false;
    out = value;
    return true;
}

// Exact, case-sensitive match against the names in kModels.
bool ParseModel(std::string_view name, Model& out) {
    for (const ModelInfo& info : kModels)
        if (name == info.name) {
            out = info.model;
            return true;
        }
    return false;
}

const char* ModelName(Model model) {
    return Info(model).name;
}
std::vector<Model> AllModels() {
    std::vector<Model> models;
    for (const ModelInfo& info : kModels)
        models.push_back(info.model);
    return models;
}
uint16_t ModelCode(Model model) {
    return Info(model).code;
}
char VariantLetter(Model model) {
    return Info(model).letter;
}
bool ModelForcesLogger(Model model) {
    return Info(model).forcesLogger;
}
bool ModelDefaultLogger(Model model) {
    return Info(model).defaultLogger;
}

// An index out of range gives 0 rather than a baud rate.
int BaudForIndex(int index) {
    return index >= 0 && index < kSpeedCount ? kBauds[index] : 0;
}
// The first match wins, so 9600 gives the plain index and never the HP one; a rate not in the
// table gives -1.
int IndexForBaud(int baud) {
    for (int i = 0; i < kSpeedCount; ++i)
        if (kBauds[i] == baud)
            return i;
    return -1;
}
const char* SpeedName(int index) {
    return index >= 0 && index < kSpeedCount ? kSpeedNames[index] : "";
}

// Off, or any other mode value, gives -1: no framing.
int CommSettings::Framing() const {
    if (mode == kModeRtu)
        return modbus::kFramingRtu;
    if (mode == kModeAscii)
        return modbus::kFramingAscii;
    return -1;
}
int CommSettings::Baud() const {
    return BaudForIndex(baudIndex);
}
int CommSettings::BitsPerCharacter() const {
    // Start bit, data bits, a parity bit if any, and stop bits: 8 bits with no parity and 1 stop
    // give 10, 7 bits with parity and 2 stops give 11.
    return 1 + dataBits + (parity != 0 ? 1 : 0) + stopBits;
}

// ---- SimUnit ----

SimUnit::SimUnit(const UnitOptions& options)
    : options_(options), regs_(65536, 0), clockStart_(Clock::now()) {
    // The options are normalised before anything is built from them: the serial is cut to 24 bits,
    // and each line setting out of range falls back to address 1, RTU, 9600, parity 0, 8 data bits
    // or 1 stop bit.
    options_.serial &= 0xFFFFFF;
    CommSettings& comm = options_.comm;
    if (comm.address < 1 || comm.address > 247)
        comm.address = 1;
    if (comm.mode < kModeOff || comm.mode > kModeAscii)
        comm.mode = kModeRtu;
    if (comm.baudIndex < 0 || comm.baudIndex >= kSpeedCount)
        comm.baudIndex = kSpeed9600;
    if (comm.parity < 0 || comm.parity > 2)
        comm.parity = 0;
    if (comm.dataBits != 7)
        comm.dataBits = 8;
    if (comm.stopBits != 2)
        comm.stopBits = 1;
    // A model that forces the logger overrides the option; otherwise the option wins over the
    // model's default, and the result is written back so Options() reports it.
    logger_ = ModelForcesLogger(options_.model) ||
              options_.logger.value_or(ModelDefaultLogger(options_.model));
    options_.logger = logger_;

    // The serial appears twice, at 2-3 and at 165-166, high 16 bits first: 0x123456 gives 0x0012
    // and 0x3456.
    regs_[2] = regs_[165] = static_cast<uint16_t>(options_.serial >> 16);
    regs_[3] = regs_[166] = static_cast<uint16_t>(options_.serial & 0xFFFF);
    regs_[160] = ModelCode(options_.model);
    regs_[162] = static_cast<uint16_t>(options_.firmware >> 16);
    regs_[163] = static_cast<uint16_t>(options_.firmware & 0xFFFF);
    regs_[173] = static_cast<uint8_t>(VariantLetter(options_.model));
    // Plain stored process values (battery and error status) get their initial value only here;
    // LoadDefaults leaves them alone.
    for (const Field& field : Table().fields)
        if (field.group == Group::Process && field.kind == Kind::Stored)
            StoreRaw(field, field.initial);

    // LoadDefaults leaves the communication registers alone, so the configured settings are
    // written after it, and active_ mirrors them so the unit listens as configured from the start.
    LoadDefaults();
    WriteCommRegisters(options_.comm);
    active_ = options_.comm;

    // There is always at least one list, so selectedList_ 0 is valid for the log fields.
    if (options_.logRecords.empty())
        options_.logRecords.push_back(0);
    for (size_t i = 0; i < options_.logRecords.size(); ++i) {
        static const char* const names[][2] = {{"RUNTIME LIST", "DATE;TIME;FLOWRATE;TOTAL"},
                                               {"EVENT LIST", "DATE;TIME;EVENT"},
                                               {"ALARM LIST", "DATE;TIME;ALARM"}};
        LogList list;
        // The first three lists have fixed names and headers; each further list is "LIST n" with
        // the runtime header, and GenerateRecords gives it runtime-style records.
        if (i < 3) {
            list.name = names[i][0];
            list.header = names[i][1];
        } else {
            list.name = "LIST " + std::to_string(i + 1);
            list.header = names[0][1];
        }
        logs_.push_back(std::move(list));
        GenerateRecords(static_cast<int>(i), options_.logRecords[i]);
    }

    // The resettable total is kept as an offset from the accumulated one, so it reads 456789 while
    // the accumulated total equals this base.
    accumulatedBase_ = 123456789; // 12345678.9
    resettableOffset_ = 456789 - accumulatedBase_;
    // The unit clock starts from this date and counts on with process time.
    dateTimeBase_ = EpochSeconds(2026, 12, 10, 11, 0, 0);
}

// nullptr for a register that no field covers.
const SimUnit::Field* SimUnit::FieldAt(uint16_t reg) const {
    const int16_t i = Table().index[reg];
    return i < 0 ? nullptr : &Table().fields[i];
}

// Logger fields exist only on units with a logger; all other fields are always present.
bool SimUnit::Present(const Field& field) const {
    return logger_ || !field.needsLogger;
}

// Masks to the field's width, then puts the lowest 16 bits in the last register and works back to
// start.
void SimUnit::StoreRaw(const Field& field, uint64_t value) {
    value &= field.Mask();
    for (int k = field.Registers() - 1; k >= 0; --k) {
        regs_[field.start + k] = static_cast<uint16_t>(value & 0xFFFF);
        value >>= 16;
    }
}

// Current value of a field, stored or computed; computed kinds read ProcessSeconds, so callers
// freeze it first whenever several registers must agree.
uint64_t SimUnit::FieldValue(const Field& field) const {
    switch (field.kind) {
    case Kind::Stored:
    case Kind::LinIndex:
        return Compose(&regs_[field.start], field.Registers(), field.Mask());
    case Kind::LinWindow: {
        // Register 13 picks the table entry the window shows, clamped to the last entry; the
        // window packs the factor above 24 bits of frequency.
        const int entry = std::min<int>(regs_[13], kLinearisationEntries - 1);
        return static_cast<uint64_t>(linFactor_[entry]) << 24 | linFrequency_[entry];
    }
    case Kind::Command:
        return 0;
    case Kind::FlowRate: {
        // A sine around flowBase_ with period flowPeriod_; a period of 0 or less gives a constant
        // flow, and the result is clamped to 32 bits.
        const double t = ProcessSeconds();
        double flow = flowBase_;
        if (flowPeriod_ > 0)
            flow += flowAmplitude_ * std::sin(2 * kPi * t / flowPeriod_);
        return static_cast<uint64_t>(std::clamp(flow, 0.0, 4294967295.0));
    }
    case Kind::AccumulatedTotal:
    case Kind::ResettableTotal: {
        // Only whole units count: the running total is floored before the resettable offset is
        // added, then clamped to 48 bits, the width of the 6-byte total fields.
        double total = std::floor(AccumulatedAt(ProcessSeconds()));
        if (field.kind == Kind::ResettableTotal)
            total += resettableOffset_;
        return static_cast<uint64_t>(std::clamp(total, 0.0, 281474976710655.0));
    }
    case Kind::UnitTime:
    case Kind::UnitDate: {
        const int64_t now = UnitDateTime();
        const int64_t days = now / 86400;
        if (field.kind == Kind::UnitTime) {
            const int64_t s = now - days * 86400;
            // HHMMSS as a decimal number: 11:05:09 gives 110509.
            return static_cast<uint64_t>(s / 3600 * 10000 + s / 60 % 60 * 100 + s % 60);
        }
        int y, m, d;
        CivilFromDays(days, y, m, d);
        // YYMMDD with a two-digit year: 2026-12-10 gives 261210.
        return static_cast<uint64_t>((y % 100) * 10000 + m * 100 + d);
    }
    case Kind::LogListCount:
        return logs_.size();
    case Kind::LogSelect:
        return static_cast<uint64_t>(selectedList_);
    case Kind::LogRecordCount:
        return logs_[selectedList_].records.size();
    case Kind::LogRecordNumber: {
        const int count = static_cast<int>(logs_[selectedList_].records.size());
        // position_ counts from 0 while the register counts from 1, and the register shows 0 when
        // no record is current.
        return position_ >= 0 && position_ < count ? static_cast<uint64_t>(position_ + 1) : 0;
    }
    }
    return 0;
}

// Stored and unmapped registers come straight from regs_; a computed field is evaluated and this
// register's 16-bit slice taken, the field's first register holding the most significant bits.
uint16_t SimUnit::RegisterLocked(uint16_t reg) const {
    const Field* field = FieldAt(reg);
    if (!field)
        return regs_[reg];
    if (field->kind == Kind::Stored)
        return regs_[reg];
    const int shift = 16 * (field->Registers() - 1 - (reg - field->start));
    return static_cast<uint16_t>(FieldValue(*field) >> shift);
}

// An exception counts as an answer too; the function code gets its high bit set, as Modbus
// requires.
std::optional<Message> SimUnit::Exception(uint8_t address, uint8_t function, uint8_t code) {
    ++counters_.answered;
    ++counters_.exceptions;
    return Message{address, static_cast<uint8_t>(function | 0x80), code};
}

// The reply starts with address, function and a byte count of 2 per register; count is at most 127
// here, so the count fits one byte.
std::optional<Message> SimUnit::Read(uint8_t address, uint16_t start, int count) {
    Message response{address, modbus::kFunctionRead, static_cast<uint8_t>(2 * count)};
    // A read starting at a text address returns the selected list's text, cut or zero-padded to
    // the requested length whatever the registers hold, and may move the record position (see
    // LogText).
    if (logger_ && IsTextRead(start)) {
        if (count > kLogTextRegisters)
            return Exception(address, modbus::kFunctionRead, 3);
        const std::string text = LogText(start);
        for (int i = 0; i < 2 * count; ++i)
            response.push_back(i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i])
                                                                 : 0);
        ++counters_.answered;
        return response;
    }
    // The whole range must end by register 65535; e.g. start 65535 with count 2 is refused with
    // exception 2.
    if (start + count > 65536)
        return Exception(address, modbus::kFunctionRead, 2);
    // Every register is checked before any is read, so a refused read has no side effects; an
    // unmapped, absent or write-only register gives exception 2.
    for (int r = start; r < start + count; ++r) {
        const Field* field = FieldAt(static_cast<uint16_t>(r));
        if (!field || !Present(*field) || !(field->access & kRead))
            return Exception(address, modbus::kFunctionRead, 2);
    }
    for (int r = start; r < start + count; ++r) {
        const uint16_t value = RegisterLocked(static_cast<uint16_t>(r));
        response.push_back(static_cast<uint8_t>(value >> 8));
        response.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    ++counters_.answered;
    return response;
}

// Returns the Modbus exception code for writing value to the whole field, 0 if it is allowed;
// limits are compared as signed values.
int SimUnit::CheckFieldWrite(const Field& field, uint64_t value) const {
    if (field.min != kNoLimit && static_cast<int64_t>(value) < field.min)
        return 3;
    if (field.max != kNoLimit && static_cast<int64_t>(value) > field.max)
        return 3;
    switch (field.kind) {
    case Kind::Command:
        return value == kCommandRestart || value == kCommandFactoryReset ? 0 : 3;
    case Kind::ResettableTotal:
        return value == 0 ? 0 : 3; // the total can only be cleared
    case Kind::UnitTime:
        // HHMMSS with hours below 24 and minutes and seconds below 60: 235959 passes, 236000
        // fails.
        return value / 10000 < 24 && value / 100 % 100 < 60 && value % 100 < 60 ? 0 : 3;
    case Kind::UnitDate: {
        const int yy = static_cast<int>(value / 10000);
        const int mm = static_cast<int>(value / 100 % 100);
        const int dd = static_cast<int>(value % 100);
        // YYMMDD read as 20YY, with the day checked against that month: 290229 fails, 280229
        // passes.
        if (yy > 99 || mm < 1 || mm > 12 || dd < 1 || dd > DaysInMonth(2000 + yy, mm))
            return 3;
        return 0;
    }
    case Kind::LogSelect:
        return value < logs_.size() ? 0 : 3;
    case Kind::LogRecordNumber:
        // A record number may run from 0 (no record) up to the list's size.
        return value <= logs_[selectedList_].records.size() ? 0 : 3;
    default:
        return 0;
    }
}

// Carries out a write that CheckFieldWrite has already passed.
void SimUnit::ApplyFieldWrite(const Field& field, uint64_t value) {
    switch (field.kind) {
    case Kind::Stored:
    case Kind::LinIndex:
        StoreRaw(field, value);
        break;
    case Kind::LinWindow: {
        const int entry = std::min<int>(regs_[13], kLinearisationEntries - 1);
        // The upper 24 bits go to the factor and the lower 24 to the frequency of the entry chosen
        // by register 13.
        linFactor_[entry] = static_cast<uint32_t>(value >> 24 & 0xFFFFFF);
        linFrequency_[entry] = static_cast<uint32_t>(value & 0xFFFFFF);
        break;
    }
    case Kind::Command:
        // The answer goes out first; the unit goes quiet once it has (AnswerSent).
        rebootPending_ = true;
        selectedList_ = 0;
        position_ = -1;
        if (value == kCommandFactoryReset) {
            ++counters_.factoryResets;
            ResetToFactory();
        } else {
            ++counters_.restarts;
        }
        break;
    case Kind::ResettableTotal:
        // Clearing stores minus the current whole total, so the resettable total reads 0 now and
        // then grows with the accumulated one.
        resettableOffset_ = -std::floor(AccumulatedAt(ProcessSeconds()));
        break;
    case Kind::UnitTime: {
        const int64_t now = UnitDateTime();
        // Keeps the current day and replaces only the time of day.
        const int64_t day = now / 86400 * 86400;
        SetUnitDateTime(day + static_cast<int64_t>(value / 10000 * 3600 + value / 100 % 100 * 60 +
                                                   value % 100));
        break;
    }
    case Kind::UnitDate: {
        const int64_t now = UnitDateTime();
        // Keeps the time of day and replaces only the day, the year taken as 20YY.
        const int64_t secondOfDay = now % 86400;
        const int64_t days =
            DaysFromCivil(2000 + static_cast<int>(value / 10000),
                          static_cast<int>(value / 100 % 100), static_cast<int>(value % 100));
        SetUnitDateTime(days * 86400 + secondOfDay);
        break;
    }
    case Kind::LogSelect:
        // Choosing a list forgets the record position.
        selectedList_ = static_cast<int>(value);
        position_ = -1;
        break;
    case Kind::LogRecordNumber:
        // Record numbers count from 1; writing 0 leaves no current record.
        position_ = static_cast<int>(value) - 1;
        break;
    default:
        break;
    }
}

// Returns 0 or a Modbus exception code; unless every register is mapped, present and writable,
// nothing is written and 2 comes back.
int SimUnit::Write(uint16_t start, const std::vector<uint16_t>& values) {
    const int count = static_cast<int>(values.size());
    if (start + count > 65536)
        return 2;
    for (int r = start; r < start + count; ++r) {
        const Field* field = FieldAt(static_cast<uint16_t>(r));
        if (!field || !Present(*field) || !(field->access & kWrite))
            return 2;
    }
    // Each field touched gets its whole new value checked before anything changes: a write
    // is carried out entirely or not at all.
    std::vector<std::pair<const Field*, uint64_t>> changes;
    // Steps field by field; registers of a field that lie outside the written range keep their
    // current contents, so writing only the second register of a two-register field changes just
    // its low 16 bits.
    for (int r = start; r < start + count;) {
        const Field* field = FieldAt(static_cast<uint16_t>(r));
        uint16_t regs[4] = {};
        for (int k = 0; k < field->Registers(); ++k) {
            const int reg = field->start + k;
            regs[k] = reg >= start && reg < start + count
                          ? values[reg - start]
                          : RegisterLocked(static_cast<uint16_t>(reg));
        }
        const uint64_t value = Compose(regs, field->Registers(), field->Mask());
        if (const int code = CheckFieldWrite(*field, value))
            return code;
        changes.emplace_back(field, value);
        // Jumps past the field; when the range begins inside a field, FieldAt still finds that
        // field and its start.
        r = field->start + field->Registers();
    }
    bool comm = false;
    for (const auto& [field, value] : changes) {
        // A write to the ignored start register is skipped silently, yet it is still recorded and
        // answered as done.
        if (ignoredWrites_ && field->start == *ignoredWrites_)
            continue;
        ApplyFieldWrite(*field, value);
        comm = comm || field->group == Group::Communication;
    }
    // New line settings only get parked here; ApplyPending makes them active after the answer, so
    // the master gets its reply at the old settings.
    if (comm)
        pendingComm_ = CommFromRegisters();
    return 0;
}

// Returns the selected list's text for a text address; First and Next move position_ before the
// record is taken, Current leaves it.
std::string SimUnit::LogText(uint16_t function) {
    const LogList& list = logs_[selectedList_];
    const int count = static_cast<int>(list.records.size());
    switch (function) {
    case kLogName:
        return list.name;
    case kLogHeader:
        return list.header;
    case kLogFirst:
        position_ = 0;
        break;
    case kLogNext:
        // Next with no position gives the first record, and past the last it stays one beyond the
        // end: with 3 records, position 2 goes to 3, which yields kNoRecordText.
        position_ = position_ < 0 ? 0 : std::min(position_ + 1, count);
        break;
    default:
        break;
    }
    return position_ >= 0 && position_ < count ? list.records[position_] : kNoRecordText;
}

// Puts parked changes into effect: new line settings become active, and a pending restart starts a
// silence of rebootSilence.
void SimUnit::ApplyPending() {
    if (pendingComm_) {
        active_ = *pendingComm_;
        pendingComm_.reset();
    }
    if (rebootPending_) {
        rebootPending_ = false;
        silentUntil_ = Clock::now() + options_.rebootSilence;
    }
}

// Resets each stored configuration value (logger settings included), the linearisation index and
// the whole linearisation table; communication, identification and process registers stay as they
// are.
void SimUnit::LoadDefaults() {
    for (const Field& field : Table().fields)
        if (field.group == Group::Configuration && field.kind == Kind::Stored)
            StoreRaw(field, field.initial);
    regs_[13] = 0;
    for (int i = 0; i < kLinearisationEntries; ++i) {
        linFrequency_[i] = static_cast<uint32_t>(500 * (i + 1)); // 50.0 Hz steps
        linFactor_[i] = static_cast<uint32_t>(1000000 + 2500 * i);
    }
}

// The line settings go back to 9600 8N1 RTU, but the address stays: a unit in a multi-drop
// loop must stay reachable where it was.
void SimUnit::ResetToFactory() {
    // LoadDefaults leaves the communication registers alone, so they are rewritten here and parked
    // to take effect after the answer.
    LoadDefaults();
    CommSettings comm = CommFromRegisters();
    comm.mode = kModeRtu;
    comm.baudIndex = kSpeed9600;
    comm.parity = 0;
    comm.dataBits = 8;
    comm.stopBits = 1;
    WriteCommRegisters(comm);
    pendingComm_ = comm;
}

// Stop bits have no register; they live only in active_.
void SimUnit::WriteCommRegisters(const CommSettings& comm) {
    regs_[145] = comm.address;
    regs_[146] = static_cast<uint16_t>(comm.mode);
    regs_[144] = static_cast<uint16_t>(comm.baudIndex);
    regs_[1272] = static_cast<uint16_t>(comm.parity);
    regs_[1271] = DataBitsRegister(comm.dataBits);
}

CommSettings SimUnit::CommFromRegisters() const {
    CommSettings comm;
    comm.address = static_cast<uint8_t>(regs_[145]);
    comm.mode = regs_[146];
    comm.baudIndex = regs_[144];
    comm.parity = regs_[1272];
    comm.dataBits = DataBitsFromRegister(regs_[1271]);
    // With no register for stop bits, the active value carries over.
    comm.stopBits = active_.stopBits;
    return comm;
}

// Fills the list with count made-up records: list 1 gets events, list 2 alarms and any other list
// runtime lines; runtime records are an hour apart, the others five minutes.
void SimUnit::GenerateRecords(int index, int count) {
    LogList& list = logs_[index];
    list.records.clear();
    list.records.reserve(static_cast<size_t>(count));
    const int64_t start = EpochSeconds(2026, 12, 10, 11, 0, 0);
    static const char* const events[] = {"POWER ON", "CONFIG CHANGED", "TOTAL RESET", "BATTERY LOW",
                                         "POWER OFF"};
    static const char* const alarms[] = {"FLOW HIGH", "FLOW LOW", "SENSOR"};
    char text[80];
    for (int i = 0; i < count; ++i) {
        const std::string when = DateTimeText(start + (index == 0 ? 3600ll : 300ll) * i);
        if (index == 1) {
            std::snprintf(text, sizeof text, "%s;%s", when.c_str(), events[i % 5]);
        } else if (index == 2) {
            std::snprintf(text, sizeof text, "%s;%s", when.c_str(), alarms[i % 3]);
        } else {
            // Record 0 reads 2026-12-10;11:00:00;0000123.4;00045678, and each record after it adds
            // 125 to the last number.
            const int tenths = 1234 + (i * 37) % 500;
            std::snprintf(text, sizeof text, "%s;%07d.%d;%08d", when.c_str(), tenths / 10,
                          tenths % 10, 45678 + 125 * i);
        }
        list.records.emplace_back(text);
    }
}

// Process time in seconds: a frozen snapshot comes first, then the manual clock, else real time
// since clockStart_.
double SimUnit::ProcessSeconds() const {
    if (snapshot_)
        return *snapshot_;
    if (manualClock_)
        return manualSeconds_;
    return std::chrono::duration<double>(Clock::now() - clockStart_).count();
}

// Total at process time t: the base plus the integral of base + amplitude*sin(2*pi*t/period) from
// profileStart_ to t, divided by 3600, so flow is taken per hour with t in seconds.
double SimUnit::AccumulatedAt(double t) const {
    const double t0 = profileStart_;
    double integral = static_cast<double>(flowBase_) * (t - t0);
    if (flowPeriod_ > 0) {
        const double w = 2 * kPi / flowPeriod_;
        // Closed form of the sine's integral; over a whole period the cosines cancel and only the
        // base part is left.
        integral += flowAmplitude_ / w * (std::cos(w * t0) - std::cos(w * t));
    }
    return accumulatedBase_ + integral / 3600.0;
}

// The date last set plus the whole seconds of process time since then.
int64_t SimUnit::UnitDateTime() const {
    return dateTimeBase_ + static_cast<int64_t>(std::floor(ProcessSeconds() - dateTimeRef_));
}

void SimUnit::SetUnitDateTime(int64_t epochSeconds) {
    dateTimeBase_ = epochSeconds;
    dateTimeRef_ = ProcessSeconds();
}

// ---- public ----

// One time for all the values of a request: a multi-register total read while the clock
// runs must not tear between its registers.
struct SimUnit::Freeze {
    const SimUnit& unit;
    // Sets the snapshot that ProcessSeconds returns until the scope ends; it is taken while the
    // unit's mutex is held.
    explicit Freeze(const SimUnit& u) : unit(u) { unit.snapshot_ = unit.ProcessSeconds(); }
    ~Freeze() { unit.snapshot_.reset(); }
};

// m is a frame without its checksum (address, function, then data); the result is the answer to
// send, or nothing.
std::optional<Message> SimUnit::Handle(const uint8_t* m, size_t length) {
    std::lock_guard lock(mutex_);
    Freeze freeze(*this);
    // Changes parked by the last request take effect here as well, so they are in force even when
    // AnswerSent was not called.
    ApplyPending();
    // A unit switched off or still silent after a restart counts the frame as ignored and stays
    // quiet.
    if (!m || length < 2 || active_.mode == kModeOff || Clock::now() < silentUntil_) {
        ++counters_.ignored;
        return std::nullopt;
    }
    const uint8_t address = m[0];
    const uint8_t function = m[1];
    const bool broadcast = address == 0;
    // Address 0 is a broadcast that every unit takes; any other address must match the active one.
    if (!broadcast && address != active_.address) {
        ++counters_.ignored;
        return std::nullopt;
    }
    ++counters_.requests;
    if (broadcast)
        ++counters_.broadcasts;

    if (function == modbus::kFunctionRead) {
        ++counters_.reads;
        if (broadcast)
            return std::nullopt; // nobody may answer a broadcast, so nothing to read
        // Address, function, start and count make exactly 6 bytes; any other length gets exception
        // 3.
        if (length != 6)
            return Exception(address, function, 3);
        const uint16_t start = static_cast<uint16_t>(m[2] << 8 | m[3]);
        const int count = m[4] << 8 | m[5];
        // A count outside 1..127 gets exception 3; 127 registers make a 254-byte reply.
        if (count < 1 || count > 127)
            return Exception(address, function, 3);
        // An injected failure is used up only by a read with that exact start register, and
        // answers exception 4 before the registers are looked at.
        if (TakeFailure(function, start))
            return Exception(address, function, 4);
        return Read(address, start, count);
    }

    if (function == modbus::kFunctionWrite) {
        ++counters_.writes;
        WriteRecord record;
        record.address = address;
        int code = 0;
        // The shortest write is address, function, start, count and byte count: 7 bytes.
        if (length < 7) {
            code = 3;
        } else {
            record.reg = static_cast<uint16_t>(m[2] << 8 | m[3]);
            const int count = m[4] << 8 | m[5];
            const size_t bytes = m[6];
            // The values are collected before the checks, so the write record holds what the
            // master sent even when the write is refused.
            for (size_t i = 7; i + 1 < length; i += 2)
                record.values.push_back(static_cast<uint16_t>(m[i] << 8 | m[i + 1]));
            // Count, byte count and length must agree: count 2 needs byte count 4 and a length of
            // 11. Broadcasts never use up injected failures.
            if (count < 1 || count > 127 || bytes != 2u * count || length != 7 + bytes)
                code = 3;
            else if (!broadcast && TakeFailure(function, record.reg))
                code = 4;
            else
                code = Write(record.reg, record.values);
        }
        record.exceptionCode = code;
        // Every write is recorded, refused ones with their exception code and broadcasts included.
        writes_.push_back(record);
        if (broadcast) {
            ApplyPending(); // no answer to wait for
            return std::nullopt;
        }
        if (code)
            return Exception(address, function, static_cast<uint8_t>(code));
        ++counters_.answered;
        // The answer echoes address, function, start and count.
        return Message(m, m + 6);
    }

    // Any other function gets exception 1, unless it was a broadcast.
    if (broadcast)
        return std::nullopt;
    return Exception(address, function, 1);
}

// Tells whether a frame is for this unit at the settings it will use next (the parked ones, if
// any), so a unit whose address just changed is found at the new one; broadcasts, and a unit about
// to restart or still silent, are never addressed.
bool SimUnit::Addressed(const uint8_t* m, size_t length) const {
    std::lock_guard lock(mutex_);
    if (!m || length < 2 || rebootPending_ || Clock::now() < silentUntil_)
        return false;
    const CommSettings& comm = pendingComm_ ? *pendingComm_ : active_;
    return comm.mode != kModeOff && m[0] != 0 && m[0] == comm.address;
}

// To be called once the answer has gone out; parked line settings and a restart take effect only
// now.
void SimUnit::AnswerSent() {
    std::lock_guard lock(mutex_);
    ApplyPending();
}

CommSettings SimUnit::Comm() const {
    std::lock_guard lock(mutex_);
    return active_;
}

CommSettings SimUnit::StoredComm() const {
    std::lock_guard lock(mutex_);
    return CommFromRegisters();
}

// Sets the line settings at once, without the parked stage, and drops any parked change.
void SimUnit::SetComm(const CommSettings& comm) {
    std::lock_guard lock(mutex_);
    WriteCommRegisters(comm);
    active_ = CommFromRegisters();
    // Stop bits come from the argument, normalised to 1 or 2.
    active_.stopBits = comm.stopBits == 2 ? 2 : 1;
    pendingComm_.reset();
}

UnitOptions SimUnit::Options() const {
    std::lock_guard lock(mutex_);
    return options_;
}
// Read without the mutex; nothing in this file changes the model after construction.
Model SimUnit::GetModel() const {
    return options_.model;
}
uint32_t SimUnit::Serial() const {
    return options_.serial;
}
uint32_t SimUnit::Firmware() const {
    return options_.firmware;
}
bool SimUnit::HasLogger() const {
    return logger_;
}

bool SimUnit::Holds(uint16_t reg) const {
    std::lock_guard lock(mutex_);
    const Field* field = FieldAt(reg);
    return field && Present(*field);
}

// One register at a fresh snapshot.
uint16_t SimUnit::Register(uint16_t reg) const {
    std::lock_guard lock(mutex_);
    Freeze freeze(*this);
    return RegisterLocked(reg);
}

// Sets one register from outside, bypassing access rights and the parked stage: a read-only stored
// field can be set, and communication registers take effect at once.
bool SimUnit::SetRegister(uint16_t reg, uint16_t value) {
    std::lock_guard lock(mutex_);
    const Field* field = FieldAt(reg);
    if (!field || !Present(*field))
        return false;
    switch (field->kind) {
    case Kind::Stored:
    case Kind::LinIndex:
        // Limits are checked against this register's 16-bit value alone, not against the composed
        // field value.
        if ((field->min != kNoLimit && value < field->min) ||
            (field->max != kNoLimit && value > field->max))
            return false;
        regs_[reg] = value;
        // Stores the composed field again to drop any bits above the field's width.
        StoreRaw(*field, Compose(&regs_[field->start], field->Registers(), field->Mask()));
        if (field->group == Group::Communication) {
            active_ = CommFromRegisters();
            pendingComm_.reset();
        }
        return true;
    case Kind::LinWindow: {
        // The window holds three registers: the current ones are read, one is replaced, and the
        // whole window is applied to the entry chosen by register 13.
        uint16_t regs[3];
        for (int k = 0; k < 3; ++k)
            regs[k] = RegisterLocked(static_cast<uint16_t>(field->start + k));
        regs[reg - field->start] = value;
        ApplyFieldWrite(*field, Compose(regs, 3, field->Mask()));
        return true;
    }
    case Kind::LogSelect:
    case Kind::LogRecordNumber:
        if (CheckFieldWrite(*field, value))
            return false;
        ApplyFieldWrite(*field, value);
        return true;
    // Flow, totals, clock, command and log counts cannot be set this way.
    default:
        return false;
    }
}

// Reads byteCount bytes (clamped to 1..8) from the registers starting at reg, most significant
// first, all at one process time.
uint64_t SimUnit::Value(uint16_t reg, int byteCount) const {
    std::lock_guard lock(mutex_);
    Freeze freeze(*this);
    const int registers = modbus::RegisterCount(std::clamp(byteCount, 1, 8));
    uint64_t value = 0;
    for (int k = 0; k < registers; ++k)
        value = value << 16 | RegisterLocked(static_cast<uint16_t>(reg + k));
    return byteCount >= 8 ? value : value & ((1ull << (8 * byteCount)) - 1);
}

// Splits value over the registers high part first and sets each through SetRegister; a failed
// register does not stop the rest but makes the result false. Each register takes the lock on its
// own, so the value is not set as one step.
bool SimUnit::SetValue(uint16_t reg, int byteCount, uint64_t value) {
    if (byteCount < 1 || byteCount > 8)
        return false;
    const int registers = modbus::RegisterCount(byteCount);
    bool ok = true;
    for (int k = 0; k < registers; ++k) {
        const int shift = 16 * (registers - 1 - k);
        ok = SetRegister(static_cast<uint16_t>(reg + k), static_cast<uint16_t>(value >> shift)) &&
             ok;
    }
    return ok;
}

std::vector<WriteRecord> SimUnit::Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}
void SimUnit::ClearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}
UnitCounters SimUnit::Counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}
void SimUnit::ResetCounters() {
    std::lock_guard lock(mutex_);
    counters_ = {};
}

void SimUnit::FailReads(uint16_t reg, int count) {
    std::lock_guard lock(mutex_);
    SetFailures(modbus::kFunctionRead, reg, count);
}

void SimUnit::FailWrites(uint16_t reg, int count) {
    std::lock_guard lock(mutex_);
    SetFailures(modbus::kFunctionWrite, reg, count);
}

void SimUnit::IgnoreWrites(std::optional<uint16_t> reg) {
    std::lock_guard lock(mutex_);
    ignoredWrites_ = reg;
}

// A second call for the same function and register replaces the remaining count rather than adding
// to it.
void SimUnit::SetFailures(uint8_t function, uint16_t reg, int count) {
    for (FailingRequests& entry : failing_)
        if (entry.function == function && entry.reg == reg) {
            entry.left = count;
            return;
        }
    failing_.push_back({function, reg, count});
}

// Uses up one failure from the first matching entry that still has some left.
bool SimUnit::TakeFailure(uint8_t function, uint16_t reg) {
    for (FailingRequests& entry : failing_)
        if (entry.function == function && entry.reg == reg && entry.left > 0) {
            --entry.left;
            return true;
        }
    return false;
}

uint32_t SimUnit::LinearisationFactor(int entry) const {
    std::lock_guard lock(mutex_);
    return entry >= 0 && entry < kLinearisationEntries ? linFactor_[entry] : 0;
}
uint32_t SimUnit::LinearisationFrequency(int entry) const {
    std::lock_guard lock(mutex_);
    return entry >= 0 && entry < kLinearisationEntries ? linFrequency_[entry] : 0;
}
bool SimUnit::SetLinearisation(int entry, uint32_t factor, uint32_t frequency) {
    std::lock_guard lock(mutex_);
    if (entry < 0 || entry >= kLinearisationEntries || factor > 0xFFFFFF || frequency > 0xFFFFFF)
        return false;
    linFactor_[entry] = factor;
    linFrequency_[entry] = frequency;
    return true;
}

int SimUnit::LogListCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(logs_.size());
}
LogList SimUnit::GetLogList(int index) const {
    std::lock_guard lock(mutex_);
    return index >= 0 && index < static_cast<int>(logs_.size()) ? logs_[index] : LogList{};
}
// An index equal to the list count appends; at most 256 lists and 65535 records are taken, and the
// record position is forgotten.
bool SimUnit::SetLogList(int index, LogList list) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index > static_cast<int>(logs_.size()) || index > 255 ||
        list.records.size() > 65535)
        return false;
    if (index == static_cast<int>(logs_.size()))
        logs_.push_back(std::move(list));
    else
        logs_[index] = std::move(list);
    position_ = -1;
    return true;
}
// Makes the records afresh; their style follows the index, as in GenerateRecords.
bool SimUnit::SetLogRecordCount(int index, int count) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(logs_.size()) || count < 0 || count > 65535)
        return false;
    GenerateRecords(index, count);
    position_ = -1;
    return true;
}

// Rebases the accumulated total to its current value, so the total runs on without a jump;
// amplitude is capped at base so the flow never drops below 0.
void SimUnit::SetFlowProfile(uint32_t base, uint32_t amplitude, double periodSeconds) {
    std::lock_guard lock(mutex_);
    const double now = ProcessSeconds();
    accumulatedBase_ = AccumulatedAt(now);
    profileStart_ = now;
    flowBase_ = base;
    flowAmplitude_ = std::min(amplitude, base);
    flowPeriod_ = periodSeconds;
}

// Sets both totals as of now; moving the profile start to now makes the new base count from this
// moment.
void SimUnit::SetTotals(uint64_t accumulated, uint64_t resettable) {
    std::lock_guard lock(mutex_);
    accumulatedBase_ = static_cast<double>(accumulated);
    profileStart_ = ProcessSeconds();
    resettableOffset_ = static_cast<double>(resettable) - static_cast<double>(accumulated);
}

// Looks up the flow-rate, accumulated and resettable fields by their fixed addresses; with no
// snapshot, each call evaluates at the current time.
uint32_t SimUnit::FlowRate() const {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(FieldValue(*FieldAt(572)));
}
uint64_t SimUnit::AccumulatedTotal() const {
    std::lock_guard lock(mutex_);
    return FieldValue(*FieldAt(560));
}
uint64_t SimUnit::ResettableTotal() const {
    std::lock_guard lock(mutex_);
    return FieldValue(*FieldAt(566));
}

// Switching keeps process time continuous: the manual clock starts at the current time, and going
// back moves clockStart_ so that real time resumes from the manual value.
void SimUnit::UseManualClock(bool manual) {
    std::lock_guard lock(mutex_);
    if (manual == manualClock_)
        return;
    if (manual) {
        manualSeconds_ = ProcessSeconds();
        manualClock_ = true;
    } else {
        clockStart_ = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(manualSeconds_));
        manualClock_ = false;
    }
}

// On the real clock, moving clockStart_ back makes process time jump forward by step.
void SimUnit::AdvanceClock(std::chrono::milliseconds step) {
    std::lock_guard lock(mutex_);
    if (manualClock_)
        manualSeconds_ += std::chrono::duration<double>(step).count();
    else
        clockStart_ -= step;
}

void SimUnit::SetRebootSilence(std::chrono::milliseconds silence) {
    std::lock_guard lock(mutex_);
    options_.rebootSilence = silence;
}

// True from an accepted restart command until its silence has run out.
bool SimUnit::Rebooting() const {
    std::lock_guard lock(mutex_);
    return rebootPending_ || Clock::now() < silentUntil_;
}

// Ends a restart at once: parked line settings take effect and the silence is cleared.
void SimUnit::EndReboot() {
    std::lock_guard lock(mutex_);
    if (pendingComm_) {
        active_ = *pendingComm_;
        pendingComm_.reset();
    }
    rebootPending_ = false;
    silentUntil_ = {};
}

// A factory reset from outside takes effect at once, with no answer to wait for and no restart
// silence.
void SimUnit::FactoryReset() {
    std::lock_guard lock(mutex_);
    ResetToFactory();
    if (pendingComm_) {
        active_ = *pendingComm_;
        pendingComm_.reset();
    }
}

} // namespace vantrel::sim
