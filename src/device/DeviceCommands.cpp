/*
 * Sends the unit's restart and factory-reset commands as reported runs, writes analog-output
 * calibration values the user types, and fills the data-logging clock controls from the PC's time.
 * Restart and FactoryReset wrap the button handlers in TDeviceAccess::Reported, so the Run each
 * handler opens becomes the returned report, and the IdentifyDevice each handler ends with is a
 * run begun inside it. SendCommand keeps the main window disabled while the command goes out and
 * while the pump waits for the unit. Every bus write uses the access object's worker at the bus
 * address asked at that moment.
 */
#include "device/DeviceCommands.h"

#include "editor/ControlTable.h"
#include "editor/EditingRules.h"
#include "modbus/ModbusCodec.h"

#include <ctime>
#include <limits>

namespace vantrel::device {

using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;

const char* const kRestartingStatus = " Status: restarting device...";
const char* const kResettingStatus = " Status: resetting device...";
const char* const kRestartFailedText = "Unable to send restart command to device.";
const char* const kFactoryResetFailedText = "Unable to send factory reset command to device.";
const char* const kFactoryResetQuestion =
    "Are you sure you wish to reset your device?\r\nYour current configuration will be lost.";
const char* const kCalibrationTooLongText = "Please enter a value below 9999.";
const char* const kCalibrationNotIntegerText = "Please enter a valid integer value.";

namespace {

constexpr const char* kFactoryResetCaption = "Factory reset";
constexpr const char* kRestartRun = "Restart";
constexpr const char* kInvalidInputCaption = "Invalid input";
constexpr const char* kCalibrationTitle = "Please enter value";
constexpr const char* kWriteErrorCaption = "Write error";

// The edits hold four characters, so five or more never fit.
constexpr size_t kCalibrationMaxLength = 4;

constexpr uint16_t kTuneMinRegister = 120;
constexpr uint16_t kTuneMaxRegister = 122;

// The port setup's indexes of the factory communication settings: 9600 baud, 8 data bits,
// no parity, 1 stop bit.
constexpr int kFactorySpeedIndex = 3;
constexpr int kFactoryDataBitsIndex = 0;
constexpr int kFactoryParityIndex = 0;
constexpr int kFactoryStopBitsIndex = 0;

constexpr const char* kResetTimeCaption = "Reset time";
constexpr const char* kLocalTimeCaption = "Use local time";

} // namespace

// IntegerValue's result is narrowed to int only when it fits, so "3000000000" gives nullopt rather
// than a wrapped number.
std::optional<int> CalibrationValue(std::string_view text) {
    const std::optional<int64_t> value = editor::IntegerValue(text);
    if (!value || *value > std::numeric_limits<int>::max() ||
        *value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(*value);
}

TDeviceCommands::TDeviceCommands(TDeviceAccess& access, host::Pump& pump)
    : access_(access), pump_(pump) {}

// 0 when no connection is set; both command handlers take 0 as no port and end before sending.
int TDeviceCommands::PortNumber() const {
    return access_.connection ? access_.connection->PortNumber() : 0;
}

bool TDeviceCommands::SendCommand(uint16_t command, const char* status, const char* failedText) {
    access_.SetWindowEnabled(false);
    access_.ShowStatus(status);
    // The command word goes low byte first, the same order Calibrate uses: restart 0xA50F becomes
    // {0x0F, 0xA5}.
    const uint8_t bytes[2] = {static_cast<uint8_t>(command & 0xFF),
                              static_cast<uint8_t>(command >> 8)};
    if (access_.Worker().WriteRegisters(bytes, access_.BusAddress(), kCommandRegister, 2) !=
        modbus::kTransactionDone) {
        // On failure the window is given back before the message and no settle wait happens.
        access_.SetWindowEnabled(true);
        access_.UserPrompts().Inform(failedText, "", PromptIcon::None);
        return false;
    }
    // The unit is rebooting meanwhile; the window stays alive but disabled.
    pump_.WaitUntil([] { return false; }, kCommandSettleTime);
    access_.SetWindowEnabled(true);
    return true;
}

RunReport TDeviceCommands::Restart() {
    return access_.Reported(kRestartRun, [this] { RestartButtonClick(); });
}

RunReport TDeviceCommands::FactoryReset() {
    return access_.Reported(kFactoryResetCaption, [this] { FactoryResetButtonClick(); });
}

void TDeviceCommands::RestartButtonClick() {
    // The Run opens before the port check, so a return for no port still leaves a report under
    // this name.
    TDeviceAccess::Run run(access_, kRestartRun);
    if (PortNumber() == 0)
        return;
    // The outcome is set before IdentifyDevice, whose run then becomes part of this report with
    // the command's result already in it.
    run.End(SendCommand(kRestartCommand, kRestartingStatus, kRestartFailedText)
                ? RunOutcome::Done
                : RunOutcome::Failed);
    access_.IdentifyDevice();
}

void TDeviceCommands::FactoryResetButtonClick() {
    TDeviceAccess::Run run(access_, kFactoryResetCaption);
    // With popups off the reset goes ahead unconfirmed; with them on, only Yes continues.
    if (access_.UserPrompts().AsksUser() &&
        access_.UserPrompts().Ask(kFactoryResetQuestion, kFactoryResetCaption, PromptIcon::Warning,
                                  PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    if (PortNumber() == 0)
        return;
    const bool sent = SendCommand(kFactoryResetCommand, kResettingStatus, kFactoryResetFailedText);
    run.End(sent ? RunOutcome::Done : RunOutcome::Failed);
    if (sent) {
        // The unit now talks at its factory settings; the port follows it.
        access_.connection->Follow({kFactorySpeedIndex, kFactoryDataBitsIndex, kFactoryParityIndex,
                                    kFactoryStopBitsIndex, modbus::kFramingRtu});
    }
    // Identification follows even a failed command, so the window shows whatever unit answers now.
    access_.IdentifyDevice();
}

void TDeviceCommands::CalTuneMinClick() {
    Calibrate("ANALOG/TUNEMIN", "Calibration value Tune Min:", kTuneMinRegister,
              "Failed to write Analog Output - Tune Min to device.");
}

void TDeviceCommands::CalTuneMaxClick() {
    Calibrate("ANALOG/TUNEMAX", "Calibration value Tune Max:", kTuneMaxRegister,
              "Failed to write Analog Output - Tune Max to device.");
}

// The calibration write runs with the window enabled: the user watches the analog output
// while trimming it.
void TDeviceCommands::Calibrate(const char* parameter, const char* prompt, uint16_t reg,
                                const char* failedText) {
    const std::string& edit = editor::ControlOf(parameter);
    host::Prompts& prompts = access_.UserPrompts();
    const std::string text = prompts.InputBox(kCalibrationTitle, prompt, "");
    // The length is checked on the raw text before parsing: "-999" passes, "10000" and empty input
    // get the below-9999 message.
    if (text.empty() || text.size() > kCalibrationMaxLength) {
        prompts.Inform(kCalibrationTooLongText, kInvalidInputCaption, PromptIcon::Error);
        return;
    }
    const std::optional<int> value = CalibrationValue(text);
    if (!value) {
        prompts.Inform(kCalibrationNotIntegerText, kInvalidInputCaption, PromptIcon::Error);
        return;
    }
    // Example: "0100" parses to 100, canonical "100" differs, so the edit shows 100 and nothing is
    // written.
    const std::string canonical = std::to_string(*value);
    access_.MainForm().SetText(edit, canonical);
    // "0100" or "+5": shown as the number it is, but only a value typed in its plain form
    // goes to the unit.
    if (canonical != text)
        return;
    // Four characters bound the value to -999 ... 9999, which fits 16 bits; -5 becomes 65531, sent
    // as {0xFB, 0xFF}.
    const auto word = static_cast<uint16_t>(*value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
    if (access_.Worker().WriteRegisters(bytes, access_.BusAddress(), reg, 2) !=
        modbus::kTransactionDone)
        prompts.Ask(failedText, kWriteErrorCaption, PromptIcon::Error, PromptButtons::YesNo);
}

void TDeviceCommands::btnUpdateTimeClick() {
    editor::Form& form = access_.MainForm();
    // Marked as edited in both branches, so either click counts as a change of the time.
    form.TimeEdited = true;
    // The caption says which mode the control is in: "Reset time" means it holds the PC's time, so
    // this click clears it to 00:00:00 and unlocks it for typing; otherwise the PC's time is
    // filled in and locked.
    if (form["btnUpdateTime"].caption == kResetTimeCaption) {
        form.SetTime(editor::ControlOf("DATALOGGING/TIME"), {0, 0, 0});
        form.SetEnabled(editor::ControlOf("DATALOGGING/TIME"), true);
        form.SetCaption("btnUpdateTime", kLocalTimeCaption);
    } else {
        const std::tm now = access_.now();
        form.SetTime(editor::ControlOf("DATALOGGING/TIME"), {now.tm_hour, now.tm_min, now.tm_sec});
        form.SetEnabled(editor::ControlOf("DATALOGGING/TIME"), false);
        form.SetCaption("btnUpdateTime", kResetTimeCaption);
    }
}

void TDeviceCommands::btnUpdateDateClick() {
    const std::tm now = access_.now();
    // std::tm counts years from 1900 and months from 0, hence the offsets; the day needs none.
    access_.MainForm().SetDate(editor::ControlOf("DATALOGGING/DATE"),
                               {now.tm_year + 1900, now.tm_mon + 1, now.tm_mday});
}

} // namespace vantrel::device
