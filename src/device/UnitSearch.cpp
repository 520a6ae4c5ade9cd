/*
 * Searches a Modbus line for units: for each pass of line settings and each address it sends one
 * short read of the serial number, and it identifies whatever answers. SearchPlan expands its
 * lists into passes without duplicates and narrows them to a network line through ForLine. It also
 * gives each speed its probe time-out. TUnitSearch::Run saves the worker's line settings, tries
 * and time-outs, applies each pass, calls Probe for every address, and reports through the
 * progress and unitFound callbacks. Whichever way the loop ends, Run puts the saved settings back.
 * Cancel sets a flag that is checked between probes and aborts a transaction still in flight.
 */
#include "device/UnitSearch.h"

#include "common/Device.h"
#include "modbus/LineSettings.h"
#include "modbus/ModbusResult.h"

#include <algorithm>
#include <cstdio>

namespace vantrel::device {

namespace {

// How long a probe at these settings takes when nothing answers: the request on the line,
// then the whole time-out.
long long ProbeMicros(const SearchSettings& settings, int timeOutMs) {
    // The request is built only to learn its length in bytes, so the address used here does not
    // matter.
    modbus::Frame frame;
    modbus::BuildReadRequest(1, kSerialNumberRegister, kSerialNumberBytes, settings.framing, frame);
    // The result is in microseconds: a 40 ms time-out adds 40000 to the line time of the request.
    return modbus::LineTimeMicros(ModeOf(settings), frame.size()) + 1000LL * timeOutMs;
}

} // namespace

const char* FramingName(int framing) {
    // Any framing value other than ASCII is named RTU.
    return framing == modbus::kFramingAscii ? "ASCII" : "RTU";
}

modbus::LineMode ModeOf(const SearchSettings& settings) {
    modbus::LineSettings line{settings.speed, settings.dataBits, settings.parity,
                              settings.stopBits};
    modbus::LineMode mode;
    // The indices go through the mode string, so the baud, bit counts and parity come from the
    // same mapping the port setup uses.
    modbus::ParseModeString(modbus::BuildModeString(line), mode);
    return mode;
}

std::string SearchSettingsText(const SearchSettings& s) {
    // On a network line the speed and format are not the tool's to set, so only the protocol is
    // named.
    if (s.network)
        return modbus::ProtocolText(s.modbusTcp ? modbus::NetworkProtocol::ModbusTcp
                                                : modbus::NetworkProtocol::Raw,
                                    s.framing);
    const modbus::LineMode mode = ModeOf(s);
    return std::to_string(mode.baud) + " " + std::to_string(mode.dataBits) + mode.parity +
           std::to_string(mode.stopBits) + " " + FramingName(s.framing);
}

std::string TimeLeftText(long long ms) {
    // The value is rounded up to whole seconds: 61001 ms becomes 62 s, shown as "1:02"; 0 ms shows
    // "0:00".
    const long long seconds = (ms + 999) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string FoundUnitText(const FoundUnit& unit) {
    return SearchSettingsText(unit.settings) + (unit.settings.modbusTcp ? " unit " : " address ") +
           std::to_string(unit.address) + ": " + unit.model + " serial " +
           PaddedDigits(unit.serial, 7) + " version " + VersionText(unit.version);
}

const std::vector<int>& UnitSpeeds() {
    // 9600, 19200, 38400, 4800, 2400, 1200: the units' own speeds, most used first.
    static const std::vector<int> speeds = {3, 5, 6, 2, 1, 0};
    return speeds;
}

int DefaultProbeTimeOutMs(int speedIndex) {
    SearchSettings settings;
    settings.speed = speedIndex;
    // 4.5 characters of 10 bits; a parity bit adds little and the margin covers it.
    const long long frameEndMicros = modbus::LineTimeMicros(ModeOf(settings), 9) / 2;
    // If the line time were 9375 µs, half is 4687, which rounds up to 5 ms, giving 35 ms with the
    // 30 ms turnaround.
    return kProbeTurnaroundMs + static_cast<int>((frameEndMicros + 999) / 1000);
}

std::vector<SearchSettings> SearchPlan::Passes() const {
    std::vector<SearchSettings> passes;
    // Speed is the outermost loop, so Apply changes the port's speed once per speed rather than
    // once per pass.
    for (int speed : speeds)
        for (int framing : framings)
            for (int bits : dataBits)
                for (int parity : parities) {
                    // A data-bits index other than 0 is kept only for ASCII passes.
                    if (bits != 0 && framing != modbus::kFramingAscii)
                        continue;
                    const SearchSettings pass{speed,    framing, bits,     parity,
                                              stopBits, network, modbusTcp};
                    // A value repeated in the lists gives one pass only, in the place where it
                    // first occurs.
                    if (std::find(passes.begin(), passes.end(), pass) == passes.end())
                        passes.push_back(pass);
                }
    return passes;
}

int SearchPlan::Addresses() const {
    // A reversed range, such as first 10 and last 5, gives 0 rather than a negative count.
    return std::max(0, lastAddress - firstAddress + 1);
}

int SearchPlan::ProbeCount() const {
    // The passes are rebuilt on each call.
    return static_cast<int>(Passes().size()) * Addresses();
}

int SearchPlan::ProbeTimeOutMs(int speedIndex) const {
    // A positive time-out set in the plan overrides the per-speed and network defaults.
    if (probeTimeOutMs > 0)
        return probeTimeOutMs;
    return network ? kNetworkProbeMs : DefaultProbeTimeOutMs(speedIndex);
}

SearchPlan SearchPlan::ForLine(const modbus::TModThread& worker) const {
    SearchPlan plan = *this;
    plan.network = worker.OnNetwork();
    plan.modbusTcp = worker.ModbusTcp();
    if (!plan.network)
        return plan;
    // Speed and character format stay as they are: the line behind is not ours to set.
    plan.speeds = {worker.Speed()};
    plan.dataBits = {worker.DataBits()};
    plan.parities = {worker.Parity()};
    plan.stopBits = worker.StopBits();
    if (plan.modbusTcp)
        plan.framings = {worker.Framing()};
    return plan;
}

TUnitSearch::TUnitSearch(modbus::TModThread& worker) : worker_(worker) {}

void TUnitSearch::Cancel() {
    cancel_ = true;
    const modbus::WorkerState state = worker_.State();
    // The abort is needed only while a transaction is in flight; between probes, the flag alone
    // stops Run.
    if (running_ && (state == modbus::Sending || state == modbus::Receiving))
        worker_.AbortTransaction();
}

void TUnitSearch::Report() {
    if (progress)
        progress(progress_);
}

void TUnitSearch::Apply(const SearchSettings& s) {
    // Only what differs: each change of the line reconfigures the port.
    if (worker_.Speed() != s.speed)
        worker_.SetSpeed(s.speed);
    if (worker_.DataBits() != s.dataBits)
        worker_.SetDataBits(s.dataBits);
    if (worker_.Parity() != s.parity)
        worker_.SetParity(s.parity);
    if (worker_.StopBits() != s.stopBits)
        worker_.SetStopBits(s.stopBits);
    // Framing is set on every call, unlike the line fields.
    worker_.SetFraming(s.framing);
}

// true when the search goes on.
bool TUnitSearch::Probe(const SearchSettings& settings, uint8_t address, int timeOutMs) {
    worker_.SetRetries(1);
    worker_.SetResponseTimeOut(timeOutMs);
    worker_.SetNetworkTimeOut(timeOutMs);
    // This marks the first answer of this probe, so the doubt check at the end covers every answer
    // the probe received.
    const unsigned long long firstAnswer = worker_.AnswerNumber() + 1;
    UnitIdentity unit;
    if (const modbus::Reply first = ReadSerialNumber(worker_, address, unit.serial);
        !first.Done()) {
        const int result = first.result;
        // A failure caused by a cancel or a closed port ends the search instead of counting as a
        // miss.
        if (cancel_ || !worker_.IsPortOpen())
            return false;
        // A time-out or an abort means nothing is at the address; any other failure is an answer
        // that could not be used.
        if (result != modbus::ResponseTimedOut && result != modbus::Aborted)
            ++progress_.badAnswers;
        return true;
    }
    // Something answered: it is identified with the tries and time-out of the port setup,
    // as "Connect device" would.
    worker_.SetRetries(savedRetries_);
    worker_.SetResponseTimeOut(savedTimeOut_);
    worker_.SetNetworkTimeOut(savedNetworkTimeOut_);
    // The identification reads go to the probed address.
    const IdentityRead read = ReadIdentityAfterSerial(
        worker_, [address] { return address; }, unit);
    if (cancel_ || !worker_.IsPortOpen())
        return false;
    // Two units at one address (or a line that garbles now and then) can give one read to
    // each of them: the serial number read again at the end must be the one the probe got,
    // or the unit listed could be made of two.
    int32_t serialAgain = -1;
    // Nor may a frame nobody asked for have come among them (the answers may have shifted):
    // the line stays quiet a short while after the last one.
    const bool same = read == IdentityRead::Identified &&
                      ReadSerialNumber(worker_, address, serialAgain).Done() &&
                      serialAgain == unit.serial &&
                      worker_.ConfirmLastAnswer(worker_.ConfirmationMs()) &&
                      !worker_.AnswersDoubted(firstAnswer, worker_.AnswerNumber());
    if (cancel_ || !worker_.IsPortOpen())
        return false;
    if (!same) {
        ++progress_.badAnswers;
        return true;
    }
    FoundUnit found;
    found.settings = settings;
    found.address = address;
    found.model = unit.model;
    found.serial = unit.serial;
    found.version = unit.version;
    found_.push_back(found);
    // found mirrors found_, so the progress count stays right after each unit is added.
    progress_.found = static_cast<int>(found_.size());
    if (unitFound)
        unitFound(found);
    return true;
}

SearchEnd TUnitSearch::Run(const SearchPlan& asked) {
    // The plan is adapted to the line before any pass is built or any count is taken.
    const SearchPlan plan = asked.ForLine(worker_);
    cancel_ = false;
    found_.clear();
    progress_ = {};
    const std::vector<SearchSettings> passes = plan.Passes();
    progress_.total = static_cast<int>(passes.size()) * plan.Addresses();

    // The settings are saved before the first Apply, because every pass changes them on the
    // worker.
    const SearchSettings saved{worker_.Speed(), worker_.Framing(), worker_.DataBits(),
                               worker_.Parity(), worker_.StopBits()};
    savedRetries_ = worker_.Retries();
    savedTimeOut_ = worker_.TimeOut();
    savedNetworkTimeOut_ = worker_.NetworkTimeOut();
    const bool savedLateWait = worker_.LateAnswerWait();
    running_ = true;

    std::vector<long long> passMicros;
    // The time-left estimate assumes every probe times out: with 2 passes of 50000 µs and 247
    // addresses, it is 24,700,000 µs, reported as 24700 ms ("0:25").
    long long leftMicros = 0;
    for (const SearchSettings& pass : passes) {
        passMicros.push_back(ProbeMicros(pass, plan.ProbeTimeOutMs(pass.speed)));
        leftMicros += passMicros.back() * plan.Addresses();
    }

    SearchEnd end = SearchEnd::Searched;
    // Waiting for late answers is switched off for the probes and restored from savedLateWait at
    // the end.
    worker_.SetLateAnswerWait(false);
    for (size_t p = 0; p < passes.size() && end == SearchEnd::Searched; ++p) {
        const SearchSettings& pass = passes[p];
        Apply(pass);
        const int timeOutMs = plan.ProbeTimeOutMs(pass.speed);
        for (int address = plan.firstAddress; address <= plan.lastAddress; ++address) {
            progress_.settings = pass;
            progress_.address = address;
            progress_.msLeft = leftMicros / 1000;
            // Progress is reported before the probe, so it names the settings and address going
            // out next.
            Report();
            if (cancel_) {
                end = SearchEnd::Cancelled;
                break;
            }
            if (!worker_.IsPortOpen()) {
                end = SearchEnd::PortClosed;
                break;
            }
            const bool goOn = Probe(pass, static_cast<uint8_t>(address), timeOutMs);
            ++progress_.done;
            // The estimate is clamped so it never goes below zero.
            leftMicros = std::max(0LL, leftMicros - passMicros[p]);
            if (!goOn) {
                // Probe returns false only after a cancel or when the port is no longer open.
                end = cancel_ ? SearchEnd::Cancelled : SearchEnd::PortClosed;
                break;
            }
            // Without findAll, the search stops at the first unit identified.
            if (!plan.findAll && !found_.empty()) {
                end = SearchEnd::FoundUnit;
                break;
            }
        }
    }

    worker_.SetLateAnswerWait(savedLateWait);
    worker_.SetRetries(savedRetries_);
    worker_.SetResponseTimeOut(savedTimeOut_);
    worker_.SetNetworkTimeOut(savedNetworkTimeOut_);
    // Apply is called with the settings saved at the start, so the port is left as it was.
    Apply(saved);
    running_ = false;
    progress_.msLeft = 0;
    // The final report shows no time left and the last probe's settings.
    Report();
    return end;
}

} // namespace vantrel::device
