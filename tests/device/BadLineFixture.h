#pragma once

// A Q4200 behind a simulated line that loses, delays, duplicates, garbles and echoes answers,
// and the fault kinds the bad-line tests go through.

#include "device/LogdataForm.h"
#include "device/OperatorValues.h"
#include "modbus/PortSetup.h"

#include "DeviceFixture.h"

#include <map>

namespace vantrel::device::test {

using host::PromptAnswer;
using sim::Fault;
using sim::FaultKind;

inline constexpr const char* kReadOk = " Status: values were read correctly from the device.";

inline Fault Kind(FaultKind kind, int delayMs = 0, int gapMs = 0, int garbageBytes = 0) {
    Fault fault;
    fault.kind = kind;
    fault.delayMs = delayMs;
    fault.gapMs = gapMs;
    fault.garbageBytes = garbageBytes;
    return fault;
}

// The fixture's time-out is 150 ms: a late answer comes 200 ms after its request. A duplicate
// follows its original by 1 ms; a late duplicate comes 20 to 100 ms after it, after the next
// request has left, with the next answer held back behind it as a store-and-forward converter
// does: taken for that request's answer when it fits, it is found out by the answer behind it.
inline const std::map<std::string, std::vector<Fault>>& FaultKinds() {
    static const std::map<std::string, std::vector<Fault>> kinds = [] {
        std::map<std::string, std::vector<Fault>> k = {
            {"RequestLost", {Kind(FaultKind::Silence)}},
            {"AnswerLost", {Kind(FaultKind::DropAnswer)}},
            {"BadChecksum", {Kind(FaultKind::BadChecksum)}},
            {"WrongAddress", {Kind(FaultKind::WrongAddress)}},
            {"ShortAnswer", {Kind(FaultKind::DropLastByte)}},
            {"Truncated", {Kind(FaultKind::Truncate)}},
            {"Late", {Kind(FaultKind::Delay, 200)}},
            {"Duplicated", {Kind(FaultKind::Duplicate, 0, 1)}},
            {"LateDuplicate", {Kind(FaultKind::LateDuplicate)}},
            {"GarbageBefore", {Kind(FaultKind::GarbageBefore, 0, 0, 1)}},
            {"GarbageAfter", {Kind(FaultKind::GarbageAfter, 0, 0, 2)}},
            {"Echo", {Kind(FaultKind::Echo)}},
        };
        std::vector<Fault> all;
        for (const auto& [name, faults] : k)
            all.insert(all.end(), faults.begin(), faults.end());
        k["Mixed"] = all;
        return k;
    }();
    return kinds;
}

// Every kind the bad-line tests go through, by name.
inline const std::vector<std::string> kFaultKindNames = {
    "RequestLost",  "AnswerLost", "BadChecksum", "WrongAddress",  "ShortAnswer",
    "Truncated",    "Late",       "Duplicated",  "LateDuplicate", "GarbageBefore",
    "GarbageAfter", "Echo",       "Mixed",
};

class BadLineBase : public DeviceTest {
protected:
    // A Q4200 with its logger, its flow standing still so that the totals do not move.
    // At 9600 baud unless fast: 38400 baud, for runs that are many.
    void StartUnit(int framing, bool fast = false) {
        sim::UnitOptions options = Unit(sim::Model::Q4200, true);
        options.serial = 4242424;
        options.comm.mode = framing == modbus::kFramingAscii ? sim::kModeAscii : sim::kModeRtu;
        options.logRecords = {24, 3, 0};
        if (fast)
            options.comm.baudIndex = sim::IndexForBaud(38400);
        Start(options);
        if (fast)
            worker->SetSpeed(6);
        unit->SetFlowProfile(0, 0, 60);
        worker->SetFraming(framing);
        worker->SetRetries(5);
        values = std::make_unique<TOperatorValues>(*access);
        access->readOperatorValues = [this] { return values->ReadOperatorValues(); };
        Identified("Q4200", 'P', true);
        prompts.asksUser = false;
    }

    void TearDown() override {
        values.reset();
        DeviceTest::TearDown();
    }

    // Every value a configuration is made of, as the form holds it.
    std::map<std::string, std::string> Values() const {
        std::map<std::string, std::string> out;
        for (const editor::Control& c : form.Controls()) {
            if (c.kind != editor::ControlKind::Edit && c.kind != editor::ControlKind::RadioGroup &&
                c.kind != editor::ControlKind::ComboBox &&
                c.kind != editor::ControlKind::UnitButtons)
                continue;
            if (c.name == "ModelBox") // identification's, not the configuration's
                continue;
            out[c.name] = c.text + "|" + std::to_string(c.itemIndex);
        }
        return out;
    }

    std::vector<std::string> OperatorLabels() const {
        std::vector<std::string> out;
        for (const char* label : {"FlowrateValueLabel", "TotalValueLabel", "AccTotalValueLabel",
                                  "lblBatteryStatus", "lblErrorStatus"})
            out.push_back(form[label].text);
        return out;
    }

    bool ReadDevice() {
        // The log window keeps the port at one try while it is open.
        worker->SetRetries(5);
        form.statusPanels[1].clear();
        access->DownloadButtonClick();
        return form.statusPanels[1] == kReadOk && LogFiles().empty();
    }

    std::unique_ptr<TOperatorValues> values;
};

// The fault kind, the framing, and whether the tool is told that the port is virtual. The
// simulated unit keeps the line's time, so the pseudo-terminal is taken for a real line
// unless the tool is told otherwise; told so, nothing but the frames that nobody asked for
// shows that answers have shifted.
} // namespace vantrel::device::test
