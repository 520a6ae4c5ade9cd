/*
 * Drives the runs that talk to the unit through the Modbus worker: connecting and identifying,
 * checking that the same unit is still there, reading every parameter page into the form, and
 * logging failed transfers to time-stamped files. Each Run pushes a RunReport onto open_ and pops
 * it on destruction, and a nested run's report goes into its parent's then list. ReportingPrompts
 * records every message it shows. During Read Device an AnswerLedger sits in ledger_, and each
 * value read registers a closure that reads it again. ClearDoubts after each row lets the ledger
 * reread whatever the line has put in doubt.
 */
#include "device/DeviceAccess.h"

#include "common/AppPaths.h"
#include "common/Host.h"
#include "device/UnitIdentity.h"
#include "editor/ControlTable.h"
#include "editor/Linearisation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace vantrel::device {

using editor::Form;
using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;

const char* const kNoDeviceConnectedPanel0 = " Current Device: no device connected";
const char* const kNoDeviceConnectedPanel1 = " Status: no device connected";
const char* const kConnectDeviceRun = "Connect Device";
const char* const kReadDeviceRun = "Read Device";
const char* const kWriteDeviceRun = "Write Device";
const char* const kNoPortOpenText = "No port is open: choose one in Port Setup first.";
const char* const kUnitStoppedAnsweringText =
    "The unit stopped answering. Check the cable to the unit and its power, then try again.";
const char* const kModelNotToldText =
    "The unit did not answer whether it has a data logger, so its model could not be told. "
    "Please connect again.";

namespace {

constexpr const char* kReadingStatus = " Status: reading values from the device...";
constexpr const char* kReadOkStatus = " Status: values were read correctly from the device.";
constexpr const char* kReadFailedStatus =
    " Status: values were not read correctly from the device. Please re-read the values.";
constexpr const char* kNeedTransferStatus =
    " Status: values need to be read from or written to the device";

// A linearisation entry takes two steps: its number is written as one byte to this register, then
// its six bytes are read or written at kLinearisationWindow.
constexpr uint16_t kLinearisationIndex = 13;
constexpr uint16_t kLinearisationWindow = 1024;

std::string Format(const std::tm& tm, const char* pattern) {
    char text[64];
    std::strftime(text, sizeof text, pattern, &tm);
    return text;
}

// Little-endian, byte 0 lowest. Example: {0x34, 0x12, 0x00} with count 3 gives 0x1234, that is
// 4660.
uint64_t FromBytes(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The inverse of FromBytes. Bits above count bytes are dropped, so 0x12345 in two bytes becomes
// {0x45, 0x23}.
void ToBytes(uint64_t value, uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// clang-format off
constexpr SameDeviceCaller kCallers[] = {
//   run              record serial  no unit               its caption     caption         comm caption           HOME
    {"Read device",   false,         "No device was found.", "Error",      "Read Device",  "Communication error", true},
    {"Write device",  false,         "No device found.",   "Write Device", "Write Device", "",                    true},
    {"Refresh",       false,         "",                   "",             "Refresh",      "",                    false},
    {"Clear Total",   false,         "",                   "",             "Clear Total",  "",                    false},
    {"Read log data", true,          "No device found.",   "Write Device", "Write Device", "",                    true},
};
// clang-format on

} // namespace

// The default of the now member, from which log names and Today take their time.
std::tm LocalNow() {
    const std::time_t t = std::time(nullptr);
    return LocalTime(t);
}

std::span<const SameDeviceCaller> SameDeviceCallers() {
    return kCallers;
}

// An unknown run name falls back to the first entry, the Read device row.
const SameDeviceCaller& SameDeviceCallerFor(const std::string& run) {
    for (const SameDeviceCaller& caller : kCallers)
        if (run == caller.run)
            return caller;
    return kCallers[0];
}

// The prompts are wrapped in ReportingPrompts, so every message lands in the open report.
// busAddress is called for each transaction, so a changed address takes effect on the next one.
TDeviceAccess::TDeviceAccess(Form& form, editor::EditingRules& rules, host::Prompts& prompts,
                             modbus::TModThread& worker, std::function<uint8_t()> busAddress)
    : now(LocalNow), form_(form), rules_(rules), prompts_(*this, prompts), worker_(worker),
      busAddress_(std::move(busAddress)) {}

// The lambda reads the slave address from the bus each time, so the bus must outlive this object.
TDeviceAccess::TDeviceAccess(Form& form, editor::EditingRules& rules, host::Prompts& prompts,
                             modbus::TModbus& bus)
    : TDeviceAccess(form, rules, prompts, *bus.ModThread(),
                    [&bus] { return bus.BusConnection().SlaveAddress(); }) {
    connection = &bus.BusConnection();
}

// ---------------------------------------------------------------------------------------
// Runs and their reports.

TDeviceAccess::Run::Run(TDeviceAccess& access, std::string name) : access_(access) {
    // Reports form a stack, and the top one receives messages and failures.
    access.open_.push_back(std::make_unique<RunReport>());
    report_ = access.open_.back().get();
    report_->run = std::move(name);
}

TDeviceAccess::Run::~Run() {
    // Runs must end in the reverse order of starting, because this takes whatever report is on
    // top. The report keeps the worker's last result. The outermost report becomes lastReport_; an
    // inner one goes into its parent's then list.
    std::unique_ptr<RunReport> done = std::move(access_.open_.back());
    access_.open_.pop_back();
    const modbus::TModThread& worker = access_.worker_;
    done->lineText = worker.ResultText();
    done->lineOk = worker.LastResult() == modbus::Success;
    if (access_.open_.empty())
        access_.lastReport_ = std::move(*done);
    else
        access_.open_.back()->then.push_back(std::move(*done));
}

void TDeviceAccess::ReportingPrompts::Record(const std::string& text, const std::string& caption,
                                             PromptIcon icon) {
    // Nothing is recorded while no run is open.
    if (RunReport* report = access_.OpenReport())
        report->messages.push_back({text, caption, icon == PromptIcon::Error});
}

PromptAnswer TDeviceAccess::ReportingPrompts::Ask(const std::string& text,
                                                  const std::string& caption, PromptIcon icon,
                                                  PromptButtons buttons) {
    // Recorded before it is shown, so the report holds the message whatever the answer is.
    Record(text, caption, icon);
    return face_.Ask(text, caption, icon, buttons);
}

PromptAnswer TDeviceAccess::ReportingPrompts::AskWithList(const std::string& text,
                                                          const std::vector<std::string>& list,
                                                          const std::string& caption,
                                                          PromptIcon icon, PromptButtons buttons) {
    Record(text, caption, icon);
    return face_.AskWithList(text, list, caption, icon, buttons);
}

void TDeviceAccess::RecordFailure(const std::string& label, const std::string& why) {
    if (RunReport* report = OpenReport())
        report->failures.push_back({label, why});
}

// The status goes to panel 1, and the observer receives the text together with the current
// progress.
void TDeviceAccess::ShowStatus(const std::string& text) {
    form_.SetStatus(1, text);
    if (observer)
        observer({text, form_.progressDone, form_.progressTotal});
}

// The observer receives the progress together with panel 1's current text.
void TDeviceAccess::ShowProgress(int done, int total) {
    form_.SetProgress(done, total);
    if (observer)
        observer({form_.statusPanels[1], done, total});
}

// ---------------------------------------------------------------------------------------
// One parameter.

int TDeviceAccess::ReadParameter(const Parameter& row, uint64_t& value) {
    return ReadValue(row.reg, row.bytes, value);
}

int TDeviceAccess::ReadBytes(uint16_t reg, uint8_t byteCount, uint8_t* bytes) {
    // The reply is kept in lastReply_, so ReportTransferError describes this transaction and not
    // an earlier one.
    lastReply_ = worker_.Transact({false, busAddress_(), reg, byteCount, nullptr});
    std::copy(lastReply_.values.begin(), lastReply_.values.end(), bytes);
    return lastReply_.status;
}

int TDeviceAccess::WriteBytes(uint16_t reg, uint8_t byteCount, const uint8_t* bytes) {
    lastReply_ = worker_.Transact({true, busAddress_(), reg, byteCount, bytes});
    return lastReply_.status;
}

int TDeviceAccess::ReadValue(uint16_t reg, uint8_t byteCount, uint64_t& value) {
    uint8_t bytes[8] = {};
    value = 0;
    // At most eight bytes fit a uint64_t. On any failure the value stays 0.
    const int result = ReadBytes(reg, std::min<uint8_t>(byteCount, 8), bytes);
    if (result == modbus::kTransactionDone)
        value = FromBytes(bytes, std::min<int>(byteCount, 8));
    return result;
}

int TDeviceAccess::WriteParameter(const Parameter& row, int64_t value) {
    // A negative value goes out as its two's complement low bytes: -1 in two bytes is {0xFF,
    // 0xFF}.
    return WriteValue(row.reg, row.bytes, static_cast<uint64_t>(value));
}

int TDeviceAccess::WriteValue(uint16_t reg, uint8_t byteCount, uint64_t value) {
    uint8_t bytes[8] = {};
    ToBytes(value, bytes, std::min<int>(byteCount, 8));
    return WriteBytes(reg, byteCount, bytes);
}

int TDeviceAccess::WriteControlValue(const std::string& control, uint8_t byteCount, uint16_t reg) {
    // Only existing radio groups, combo boxes, unit buttons and edits are written. Anything else
    // returns kTransactionNotStarted without sending anything.
    if (!form_.Has(control))
        return modbus::kTransactionNotStarted;
    const editor::ControlKind kind = form_[control].kind;
    if (kind != editor::ControlKind::RadioGroup && kind != editor::ControlKind::ComboBox &&
        kind != editor::ControlKind::UnitButtons && kind != editor::ControlKind::Edit)
        return modbus::kTransactionNotStarted;
    const std::optional<int64_t> value = ControlValue(form_, control, ValueForm::Number);
    // A text that is no whole number, or one the register cannot hold, must not reach the
    // unit cut down to some other value.
    if (!value || !FitsBytes(*value, byteCount))
        return modbus::kTransactionNotStarted;
    uint8_t bytes[8] = {};
    ToBytes(static_cast<uint64_t>(*value), bytes, byteCount);
    return WriteBytes(reg, byteCount, bytes);
}

int TDeviceAccess::ReadLinearisationEntry(int entry, uint64_t& value) {
    // Two transactions: select the entry, then read the window's six bytes. A failed selection
    // returns its own status with value 0. The entry number is cut to one byte.
    value = 0;
    const uint8_t index = static_cast<uint8_t>(entry);
    const int result = WriteBytes(kLinearisationIndex, 1, &index);
    if (result != modbus::kTransactionDone)
        return result;
    uint8_t bytes[8] = {};
    const int read = ReadBytes(kLinearisationWindow, 6, bytes);
    if (read == modbus::kTransactionDone)
        value = FromBytes(bytes, 6);
    return read;
}

int TDeviceAccess::WriteLinearisationEntry(int entry, uint64_t value) {
    // The same selection step. Only the low 48 bits of value reach the unit.
    const uint8_t index = static_cast<uint8_t>(entry);
    const int result = WriteBytes(kLinearisationIndex, 1, &index);
    if (result != modbus::kTransactionDone)
        return result;
    uint8_t bytes[8] = {};
    ToBytes(value, bytes, 6);
    return WriteBytes(kLinearisationWindow, 6, bytes);
}

// ---------------------------------------------------------------------------------------
// Identification and connection.

RunReport TDeviceAccess::Identify() {
    // Runs IdentifyDevice through Reported and returns the report of the Connect Device run.
    return Reported(kConnectDeviceRun, [this] { IdentifyDevice(); });
}

bool TDeviceAccess::IdentifyDevice() {
    Run run(*this, kConnectDeviceRun);
    const bool accepted = IdentifyUnit();
    run.End(accepted ? RunOutcome::Done : RunOutcome::Failed);
    return accepted;
}

// Identifies whatever unit answers at the bus address and sets the window up for it. The serial
// number and identity are read, and read again whole while the line doubts an answer. The result
// then takes one of three paths: a listed model that sets up, an offer to work as R210-P for one
// code, or the unknown-model path with a message or the connection dialog. Returns whether a model
// was set up.
bool TDeviceAccess::IdentifyUnit() {
    Device& device = form_.device;
    unitValues_.reset(); // whatever unit answers now, nothing of it has been read yet
    // The window has no model while connecting, so a failed connect leaves nothing of an earlier
    // unit set up.
    form_.SetupModel("", 0);
    bool accepted = false, attempt = false;
    ShowStatus(" Status: connecting device...");

    // No unit to take: the window as without one, and why (a port gone says so instead).
    const auto noUnit = [&](const std::string& text) {
        // Every early exit goes through here, and it always returns false.
        device.SerialNumber = -1;
        form_.SetStatus(0, kNoDeviceConnectedPanel0);
        ShowStatus(kNoDeviceConnectedPanel1);
        // OrGoneText swaps the text when the port has gone or none is open.
        prompts_.Inform(OrGoneText(text), "Connect Device", PromptIcon::Error);
        form_.SetFocus("ConnectButton");
        form_.UpdateButtons();
        return false;
    };
    // A ledger of its own, not ledger_; only the identity is watched here.
    AnswerLedger ledger(worker_);
    UnitIdentity unit;
    if (!ReadSerialNumber(worker_, busAddress_(), unit.serial).Done())
        return noUnit("There was no device found.");
    // Set early. Each failing path below, through noUnit, puts it back to -1.
    device.SerialNumber = unit.serial;
    const IdentityRead read = ReadIdentityAfterSerial(worker_, busAddress_, unit);
    if (read == IdentityRead::NoUnit)
        return noUnit("There was no device found.");
    if (read == IdentityRead::ModelNotTold)
        return noUnit(kModelNotToldText);
    // The identity is read again, whole, when the line puts one of its answers in doubt.
    ledger.Took([&] {
        UnitIdentity again;
        if (!ReadSerialNumber(worker_, busAddress_(), again.serial).Done() ||
            ReadIdentityAfterSerial(worker_, busAddress_, again) != IdentityRead::Identified)
            return Reread::Failed;
        // Same needs all five fields to agree. Otherwise unit takes the new reading.
        const bool same = again.serial == unit.serial && again.code == unit.code &&
                          again.variant == unit.variant && again.version == unit.version &&
                          again.hasLog == unit.hasLog;
        unit = again;
        return same ? Reread::Same : Reread::Changed;
    });
    // False when a reread failed or the identity was still in doubt after every try.
    if (!ledger.Finish())
        return noUnit("There was no device found.");
    // Stored again, because a reread may have replaced unit.
    device.SerialNumber = unit.serial;

    const int32_t serial = unit.serial;
    const uint32_t code = unit.code;
    const char variant = unit.variant;
    const int32_t version = unit.version;
    const bool hasLog = unit.hasLog;
    const std::string serialText = PaddedDigits(serial, 7);
    const std::string versionText = VersionText(version);
    const std::string codeText = ModelCodeText(code);
    const std::string model = unit.model;

    device.Variant = variant;
    device.SetVersion(version);
    device.Model = model;
    device.HasDataLog = hasLog;

    // True when the model is in the window's model box. An unlisted model goes straight to the
    // invalid path.
    const bool listed = form_.SelectModelInBox(model);

    // Shows the numeric code, because the model was not recognised.
    const std::string invalidText = "A device with an invalid modelnumber was detected.\r\n"
                                    "\r\nSerialnumber:\t" +
                                    serialText + "\r\nModel:\t\t" + std::to_string(code) +
                                    "\r\nVersion:\t\t" + versionText;
    std::string foundText;
    bool invalid = !listed;
    std::string workingModel = model;
    if (!invalid) {
        form_.ModelVersionKey = device.ModelVersionKey();
        if (form_.SetupModel(model, variant)) {
            accepted = true;
            form_.SetStatus(0, " Current device: " + serialText + "/" + model + "/" + versionText);
            // In offline mode panel 1 is left as it is.
            if (!form_.OfflineMode)
                ShowStatus(kNeedTransferStatus);
            foundText = "Found a device!\r\n\r\nSerialnumber:\t" + serialText + "\r\nModel:\t\t" +
                        model + "\r\nVersion:\t\t" + versionText +
                        "\r\n\r\nRead current configuration from device?";
        } else if (codeText == "018") {
            const std::string text = "A device with an invalid serialnumber was detected.\r\n"
                                     "\r\nSerialnumber:\t" +
                                     serialText + "\r\nModel:\t\t" + model + "\r\nVersion:\t\t" +
                                     versionText +
                                     "\r\n\r\nDo you want to attempt configuration as R210-P?"
                                     "\r\nYou might experience more issues during communication.";
            if (prompts_.Ask(text, "Connect Device", PromptIcon::Information,
                             PromptButtons::YesNo) == PromptAnswer::Yes) {
                // Kept for the attempt branch below, which sets the window up for it.
                workingModel = "R210-P";
                form_.SelectModelInBox(workingModel);
                attempt = true;
            }
        } else {
            invalid = true;
        }
    }
    if (invalid) {
        // With popups on, the user is only told how to reach the dialog. With popups off, the
        // dialog runs through the runConnectionForm hook.
        if (prompts_.AsksUser()) {
            // The "Configure as" dialog only comes with popups off; say so, or the unit is
            // a dead end for the user.
            prompts_.Inform(invalidText +
                                "\r\n\r\nTo configure it as one of the known models anyway, "
                                "set Show=0 in section [Popups] of " +
                                form_.SettingsFileName + " and connect again.",
                            "Connect Device", PromptIcon::Error);
        } else {
            TConnectionForm dialog(form_, device, prompts_, invalidText);
            if (runConnectionForm)
                runConnectionForm(dialog);
            // A dialog that is still visible was left by neither button, or was never run, so it
            // counts as not accepted.
            accepted = dialog.visible ? false : dialog.accepted;
        }
    }

    if (accepted) {
        // Without popups the read starts at once. foundText is empty on the dialog path, but it is
        // never shown there, because that path runs only when prompts do not ask.
        if (!prompts_.AsksUser() ||
            prompts_.Ask(foundText, "Connect Device", PromptIcon::Information,
                         PromptButtons::YesNo) == PromptAnswer::Yes) {
            DownloadButtonClick();
        } else if (form_["DownloadButton"].enabled) {
            form_.SetFocus("DownloadButton");
        }
    } else if (attempt) {
        // The read runs even when the R210-P setup fails; accepted reflects only the setup.
        if (form_.SetupModel(workingModel, variant))
            accepted = true;
        DownloadButtonClick();
    } else {
        // Neither accepted nor attempted: the window goes back to having no unit.
        device.SerialNumber = -1;
        form_.SetFocus("OfflineButton");
        form_.SetStatus(0, kNoDeviceConnectedPanel0);
        ShowStatus(kNoDeviceConnectedPanel1);
    }
    form_.UpdateButtons();
    return accepted;
}

void TDeviceAccess::ConnectButtonClick() {
    Device& device = form_.device;
    // The button toggles. With no unit (serial 0 or below) it identifies one, with the window
    // disabled meanwhile. Otherwise it forgets the unit and clears the model.
    if (device.SerialNumber <= 0) {
        SetWindowEnabled(false);
        IdentifyDevice();
        SetWindowEnabled(true);
        return;
    }
    device.SerialNumber = -1;
    unitValues_.reset();
    device.SetVersion(0);
    device.Model.clear();
    device.Variant = 0;
    form_.SetStatus(0, kNoDeviceConnectedPanel0);
    ShowStatus(kNoDeviceConnectedPanel1);
    form_.SetupModel("", 0);
    form_.UpdateButtons();
}

SameDevice TDeviceAccess::CheckSameDevice(int32_t expected, const std::string& caption,
                                          const std::string& commCaption) {
    uint8_t bytes[8] = {};
    // The serial number is three little-endian bytes starting at register 2. When the port is
    // gone, the message here already says so, so it counts as the lost-line message.
    if (ReadBytes(2, 3, bytes) != modbus::kTransactionDone) {
        lineLostShown_ = worker_.PortGone();
        prompts_.Inform(OrGoneText("Unable to communicate with device."),
                        commCaption.empty() ? caption : commCaption, PromptIcon::Error);
        return SameDevice::CommFailure;
    }
    const int64_t found = static_cast<int64_t>(FromBytes(bytes, 3));
    // Compared as int64_t. The number found is shown padded to seven digits.
    if (found != expected) {
        prompts_.Inform("Found a device with a different serialnumber!\r\nExpected: " +
                            std::to_string(expected) + " Found: " + PaddedDigits(found, 7) +
                            "\r\nPlease go to the configuration page to identify this new device.",
                        caption, PromptIcon::Error);
        return SameDevice::Different;
    }
    return SameDevice::Same;
}

bool TDeviceAccess::CheckBeforeRun(const SameDeviceCaller& caller) {
    // A caller with recordSerial set checks the connected device's serial. The others check
    // ExpectedSerialNumber, which Read Device sets just before its check.
    const int32_t expected =
        caller.recordSerial ? form_.device.SerialNumber : form_.ExpectedSerialNumber;
    // -1 means no unit. A caller with an empty noUnitText returns without a message.
    if (expected == -1) {
        if (*caller.noUnitText)
            prompts_.Inform(caller.noUnitText, caller.noUnitCaption, PromptIcon::Error);
        return false;
    }
    // The window stays disabled on success, and the caller's run enables it again at its end.
    // lineLostShown_ is reset so each run can show one lost-line message.
    SetWindowEnabled(false);
    lineLostShown_ = false;
    const SameDevice same = CheckSameDevice(expected, caller.caption, caller.commCaption);
    if (same == SameDevice::Same)
        return true;
    // Only callers with homeOnDifferent set send the user back to the configuration page.
    if (same == SameDevice::Different && caller.homeOnDifferent)
        SelectPage("ConfigurationSheet");
    SetWindowEnabled(true);
    return false;
}

// ---------------------------------------------------------------------------------------
// Failures and their logs.

std::string TDeviceAccess::LogFileName(const std::string& prefix) const {
    // The prefix, the local date and time as yyyymmdd-hhmmss, then ".txt". Files are opened for
    // appending, so runs started within the same second share one file.
    return prefix + Format(now(), "%Y%m%d-%H%M%S") + ".txt";
}

// The logs go where the tool keeps its files rather than wherever the process happened to
// be started, so that a user finds them again.
std::string TDeviceAccess::LogPath(const std::string& logFileName) const {
    if (logFolder.empty())
        return LogFilePath(logFileName);
    return logFolder + "/" + logFileName;
}

void TDeviceAccess::WriteLogHeader(const std::string& logFileName) {
    std::string folderProblem;
    // Only LogFilePath reports a folder problem, so folderProblem stays empty when logFolder is
    // set.
    const std::string path =
        logFolder.empty() ? LogFilePath(logFileName, &folderProblem) : LogPath(logFileName);
    // Appended in binary, so the "\r\n" endings reach the file unchanged.
    std::ofstream file(FsPath(path), std::ios::app | std::ios::binary);
    if (!file) {
        // A log that cannot be written does not stop the run; the run's end says why.
        const int code = errno;
        logProblem_ = !folderProblem.empty()
                          ? folderProblem
                          : "Unable to write " + path + ": " + std::strerror(code) + ".";
        if (RunReport* report = OpenReport())
            report->logProblem = logProblem_;
        return;
    }
    // A successful open clears an earlier problem and records the path for LastLogPath and for the
    // report.
    logProblem_.clear();
    logsWritten_.push_back(path);
    if (RunReport* report = OpenReport())
        report->logPath = path;
    const std::string tool = form_.versionText.empty() ? ToolVersionText() : form_.versionText;
    file << "Model ID: " << form_.ModelVersionKey << "\r\n"
         << "Tool Version: " << tool << "\r\n"
         << "Date: " << Format(now(), "%Y-%m-%d %H:%M:%S") << "\r\n"
         << "\r\n";
}

void TDeviceAccess::WriteLogLine(const std::string& logFileName, const std::string& label,
                                 const std::string& errorText, const std::string& valueText) {
    // A line that cannot be written is dropped silently. Each line reads "label, Value: v, Error:
    // e".
    std::ofstream file(FsPath(LogPath(logFileName)), std::ios::app | std::ios::binary);
    if (!file)
        return;
    file << label << ", Value: " << valueText << ", Error: " << errorText << "\r\n";
}

std::string LostLineText(const modbus::TModThread& worker) {
    // A port that has gone wins over a silent unit. Empty means the line is still usable.
    if (worker.PortGone())
        return worker.GoneText();
    if (worker.SilentTransactionsInRow() >= kSilentTransactionsToStop)
        return kUnitStoppedAnsweringText;
    return {};
}

std::string TDeviceAccess::OrGoneText(const std::string& text) const {
    if (worker_.PortGone())
        return worker_.GoneText();
    // Nothing was sent: the user is told what to do rather than that the unit is silent.
    return worker_.IsPortOpen() ? text : kNoPortOpenText;
}

bool TDeviceAccess::LineLost(const std::string& logPath) {
    // True whenever the line is lost, but the message appears only once per run. The log is named
    // only when it was written without a problem.
    const std::string lost = LostLineText(worker_);
    if (lost.empty())
        return false;
    if (!lineLostShown_) {
        lineLostShown_ = true;
        // The one message names the log that lists what was not transferred.
        const std::string where =
            logPath.empty() || !logProblem_.empty()
                ? std::string()
                : "\r\nWhat was not transferred is listed in " + logPath + ".";
        prompts_.Inform(lost + where, "Communication error", PromptIcon::Error);
    }
    return true;
}

std::string TDeviceAccess::LastLogPath(const std::string& prefix) const {
    // Searches newest first. The prefix is compared with the start of the file name after the last
    // slash, so a folder name never matches.
    for (auto it = logsWritten_.rbegin(); it != logsWritten_.rend(); ++it) {
        const size_t slash = it->find_last_of('/');
        if (it->compare(slash == std::string::npos ? 0 : slash + 1, prefix.size(), prefix) == 0)
            return *it;
    }
    return {};
}

std::string TDeviceAccess::CheckLogText(const std::string& text, const std::string& prefix) const {
    // The last attempt counts: an older log of the prefix is not this run's.
    if (!logProblem_.empty())
        return text + ". " + logProblem_;
    // Appends ": " and the log path, or just "." when no log of this prefix was written.
    const std::string path = LastLogPath(prefix);
    return path.empty() ? text + "." : text + ": " + path;
}

bool TDeviceAccess::ReadFailed(const std::string& control) const {
    return std::find(failedReads_.begin(), failedReads_.end(), control) != failedReads_.end();
}

bool TDeviceAccess::ReportTransferError(const std::string& logFileName, const std::string& label,
                                        int32_t value, Transfer transfer) {
    // The header is written once per run. finish resets TransferErrorLogged, so the next run
    // starts its own header.
    if (!form_.TransferErrorLogged) {
        form_.TransferErrorLogged = true;
        WriteLogHeader(logFileName);
    }
    // The unit's refusal by its exception code; anything else by what happened on the line
    // (an exception code left from an earlier transaction says nothing of this one).
    const modbus::Reply& reply = lastReply_;
    const bool refused =
        reply.result == modbus::ReadingNotPossible || reply.result == modbus::WritingNotPossible;
    std::string errorText =
        refused ? modbus::ExceptionLogText(reply.exceptionCode) : modbus::ResultName(reply);
    // why is empty while a port is open and has not gone.
    if (const std::string why = OrGoneText(""); !refused && !why.empty())
        errorText += ", " + why; // the port gone, or none open
    WriteLogLine(logFileName, label, errorText, std::to_string(value));
    // The report gets the result name only, without the port text.
    RecordFailure(label, modbus::ResultName(reply));
    // Nobody is asked whether to go on with a port that has gone or a unit that is silent.
    if (LineLost(logFileName.empty() ? std::string() : LogPath(logFileName)))
        return true;
    // The function returns true when the run should stop: on a lost line, or on any answer but
    // Yes. Without popups the run goes on.
    const bool write = transfer == Transfer::Write;
    const std::string message = std::string("Unable to ") + (write ? "write " : "read ") + label +
                                (write ? " to device. Do you wish to continue the operation?"
                                       : " from device. Do you wish to continue the operation?") +
                                "\nErrorcode: " + errorText;
    if (!prompts_.AsksUser())
        return false;
    return prompts_.Ask(message, "Communication error", PromptIcon::Error, PromptButtons::YesNo) !=
           PromptAnswer::Yes;
}

// ---------------------------------------------------------------------------------------
// Read device.

void TDeviceAccess::SetWindowEnabled(bool on) {
    // runStarting is called before the reconnect. runEnded is called only after the window is
    // enabled and windowChanged has run.
    if (!on && runStarting)
        runStarting();
    // Every run starts here: a gateway that dropped the connection is connected to again.
    if (!on)
        worker_.ReopenAfterDrop();
    form_.enabled = on;
    if (form_.windowChanged)
        form_.windowChanged();
    if (on && runEnded)
        runEnded();
}

editor::CalendarDate TDeviceAccess::Today() const {
    const std::tm tm = now();
    // tm_year counts from 1900 and tm_mon from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void TDeviceAccess::SelectPage(const std::string& page) {
    form_.SelectPage(form_.PageIndex(page));
}

// The page comes to the front without the tab highlight the change handling would give it.
void TDeviceAccess::ActivateWithoutChange(const std::string& page) {
    // A page name without an index is ignored.
    const int index = form_.PageIndex(page);
    if (index < 0)
        return;
    auto& pages = form_.Pages();
    // Both highlights are saved before SelectPage and restored after it; the old page's is
    // restored only when it is a different page.
    const bool before = pages[static_cast<size_t>(index)].highlighted;
    const bool oldBefore = pages[static_cast<size_t>(form_.ActivePage())].highlighted;
    const int old = form_.ActivePage();
    form_.SelectPage(index);
    pages[static_cast<size_t>(index)].highlighted = before;
    if (old != index)
        pages[static_cast<size_t>(old)].highlighted = oldBefore;
    if (form_.pagesChanged)
        form_.pagesChanged();
}

bool TDeviceAccess::ReadRow(const Parameter& row, const std::string& logFileName) {
    // The linearisation table is read entry by entry in ReadLinearisation.
    if (row.form == ValueForm::Linearisation)
        return ReadLinearisation(row, logFileName);
    const std::string caption = CaptionControl(form_, row.control);
    // The caption is focused and highlighted only while its transaction runs.
    if (!caption.empty()) {
        form_.SetFocus(caption);
        form_.SetHighlighted(caption, true);
    }
    // The unit's clock: its picker is enabled while the value is placed.
    const bool clock = row.form == ValueForm::Hhnnss;
    if (clock)
        form_.SetEnabled(row.control, true);
    uint64_t value = 0;
    const int result = ReadParameter(row, value);
    if (!caption.empty())
        form_.SetHighlighted(caption, false);
    const std::string control = row.control;
    // A control read again in this run drops its older failure, so ReadFailed reflects the latest
    // try.
    failedReads_.erase(std::remove(failedReads_.begin(), failedReads_.end(), control),
                       failedReads_.end());
    if (result != modbus::kTransactionDone) {
        failedReads_.push_back(control);
        // On a stop answer the value is not placed. Otherwise the row shows 0.
        if (ReportTransferError(logFileName, row.readLabel, 0, Transfer::Read))
            return false;
        value = 0;
    }
    PlaceRead(row, value);
    if (clock)
        form_.SetEnabled(row.control, false);
    // Only successful reads go into the ledger, and only during a bulk read, while ledger_ is set.
    if (result == modbus::kTransactionDone && ledger_) {
        // Until the line has vouched for the answer, the value may be read again.
        auto taken = std::make_shared<uint64_t>(value);
        // The closure keeps the row's address, so the row must outlive the ledger.
        const Parameter* r = &row;
        ledger_->Took(
            [this, r, taken, logFileName] {
                uint64_t again = 0;
                if (ReadParameter(*r, again) != modbus::kTransactionDone) {
                    failedReads_.push_back(r->control);
                    // A stop answer cannot end the ledger's loop itself; runAborted_ carries it to
                    // ClearDoubts.
                    if (ReportTransferError(logFileName, r->readLabel, 0, Transfer::Read))
                        runAborted_ = true;
                    return Reread::Failed;
                }
                if (again == *taken)
                    return Reread::Same;
                *taken = again;
                // The clock picker is enabled while its value is placed, as on the first reading.
                const bool clockRow = r->form == ValueForm::Hhnnss;
                if (clockRow)
                    form_.SetEnabled(r->control, true);
                PlaceRead(*r, again);
                if (clockRow)
                    form_.SetEnabled(r->control, false);
                return Reread::Changed;
            },
            [this, r, logFileName] {
                // Called by the ledger when the value is still doubted after every reread. It is
                // logged and asked about like a failed read.
                failedReads_.push_back(r->control);
                if (ReportTransferError(logFileName, r->readLabel, 0, Transfer::Read))
                    runAborted_ = true;
            });
    }
    // Doubts are cleared after every row, so a shifted answer is read again before further rows.
    // Clear's result is not used, because failures report themselves through the closures.
    return ClearDoubts();
}

void TDeviceAccess::PlaceRead(const Parameter& row, uint64_t value) {
    // A model-check row shows the device's model, not the number that was read.
    if (row.form == ValueForm::ModelCheck)
        form_.SetText(row.control, form_.device.Model);
    else
        PlaceValue(form_, row, value, Today());
    // Reading the unit conversion in step 2 tells the editing rules which mode the unit holds.
    if (std::string_view(row.identifier) == "FLOWMETER/UNITCONVERSION" && row.step == 2)
        rules_.SetConfirmedConversionMode(form_[row.control].itemIndex);
}

bool TDeviceAccess::ClearDoubts() {
    // Outside a bulk read there is no ledger, and only runAborted_ counts.
    if (ledger_)
        ledger_->Clear();
    return !runAborted_;
}

bool TDeviceAccess::ReadLinearisation(const Parameter& row, const std::string& logFileName) {
    // A row on LinearisationSheet reads the frequency table; any other row reads the percentage
    // table. For frequencies, FACTORS is set to its first item before reading.
    const bool frequencies = std::string(row.page) == "LinearisationSheet";
    if (frequencies)
        form_.SetItemIndex(editor::ControlOf("LINEARISATION/FACTORS"), 0);
    const std::string box = row.control;
    if (form_.Has(box)) {
        form_.SetFocus(box);
        form_.SetHighlighted(box, true);
    }
    const auto& rows = frequencies ? editor::FrequencyRows() : editor::PercentageRows();
    bool go = true;
    // One entry per table row. The loop ends at a stop answer or an aborted clear, without
    // advancing the bar for that entry.
    for (int entry = 0; entry < editor::kLinearisationRows && go; ++entry) {
        const editor::LinearisationRow& line = rows[static_cast<size_t>(entry)];
        uint64_t value = 0;
        if (form_.ensureVisible)
            form_.ensureVisible(line.inputEdit);
        // The row's label followed by the entry's id character.
        const std::string label = row.readLabel + std::string(1, line.id);
        const bool read = ReadLinearisationEntry(entry, value) == modbus::kTransactionDone;
        if (!read) {
            failedReads_.push_back(line.inputEdit);
            if (ReportTransferError(logFileName, label, entry, Transfer::Read)) {
                go = false;
                break;
            }
            value = 0;
        }
        // An entry packs two numbers. With S = kFactorShift, a value f·S + i (i below S) shows i
        // in the input edit and f % S in the factor edit.
        form_.SetText(line.inputEdit, NumberText(value % kFactorShift));
        form_.SetText(line.factorEdit, NumberText(value / kFactorShift % kFactorShift));
        if (read && ledger_) {
            auto taken = std::make_shared<uint64_t>(value);
            const editor::LinearisationRow* l = &line;
            ledger_->Took(
                [this, l, entry, taken, logFileName, label] {
                    uint64_t again = 0;
                    if (ReadLinearisationEntry(entry, again) != modbus::kTransactionDone) {
                        failedReads_.push_back(l->inputEdit);
                        if (ReportTransferError(logFileName, label, entry, Transfer::Read))
                            runAborted_ = true;
                        return Reread::Failed;
                    }
                    if (again == *taken)
                        return Reread::Same;
                    *taken = again;
                    form_.SetText(l->inputEdit, NumberText(again % kFactorShift));
                    form_.SetText(l->factorEdit, NumberText(again / kFactorShift % kFactorShift));
                    return Reread::Changed;
                },
                [this, l, entry, logFileName, label] {
                    failedReads_.push_back(l->inputEdit);
                    if (ReportTransferError(logFileName, label, entry, Transfer::Read))
                        runAborted_ = true;
                });
        }
        if (!ClearDoubts()) {
            go = false;
            break;
        }
        Advance();
    }
    // The table is scrolled back to its first row.
    if (form_.ensureVisible)
        form_.ensureVisible(rows[0].inputEdit);
    if (form_.Has(box))
        form_.SetHighlighted(box, false);
    return go;
}

// A bulk run that went through all its pages ends on the Runtime Values page with fresh
// operator values, where the model has them; false when they could not be read.
bool TDeviceAccess::EndWithOperatorValues() {
    // A model without a Runtime Values page ends here with success.
    if (!form_.PageNamed("RuntimeSheet").visible)
        return true;
    SelectPage("RuntimeSheet");
    // Updating is lowered before UpdateValues so the rules act on the values read. Without a
    // readOperatorValues hook the step counts as done.
    form_.Updating = false;
    rules_.UpdateValues();
    return readOperatorValues ? readOperatorValues() : true;
}

// One parameter (one linearisation entry) of a bulk run done.
void TDeviceAccess::Advance() {
    // The total grows along with done, so the bar never shows more than full.
    ++progressDone_;
    if (progressDone_ > progressTotal_)
        progressTotal_ = progressDone_;
    ShowProgress(progressDone_, progressTotal_);
}

bool TDeviceAccess::ReadPages(const std::string& logFileName) {
    // The run's total as the window stands now; the pages read first (the unit conversion,
    // the mode) may add or drop a few rows later on.
    progressDone_ = 0;
    progressTotal_ = 0;
    // A linearisation row counts as its kLinearisationRows entries; every other row counts as one.
    const auto weight = [](const Parameter& row) {
        return row.form == ValueForm::Linearisation ? editor::kLinearisationRows : 1;
    };
    // Which rows the total counts: a row counted and then not read (a mode read on the way
    // hides it) is passed over on the bar as it is passed over in the run, and a row not
    // counted but read after all adds to the total as it comes, so the bar never jumps.
    std::vector<bool> counted;
    // The total is taken from the conditions before any read. The loop below asks ReadsNow again
    // for each row.
    const ConditionValues before = ConditionValuesOf(form_);
    for (const Parameter& row : Parameters()) {
        counted.push_back(form_.PageShown(row.page) && ReadsNow(before, row));
        if (counted.back())
            progressTotal_ += weight(row);
    }
    ShowProgress(0, progressTotal_);
    int step = 0;
    bool pageShown = false;
    size_t rowIndex = 0;
    for (const Parameter& row : Parameters()) {
        const bool countedRow = counted[rowIndex++];
        // The first row of each new step decides whether its page is shown and brings it forward.
        // Step 2 comes forward without change handling, later steps with it, and lower steps stay
        // on the current page.
        if (row.step != step) {
            step = row.step;
            pageShown = form_.PageNamed(row.page).visible;
            if (pageShown) {
                if (step == 2)
                    ActivateWithoutChange(row.page);
                else if (step >= 3)
                    SelectPage(row.page);
            }
        }
        // Asked with the current values, because rows read earlier in the run may have changed the
        // conditions.
        if (!pageShown || !ReadsNow(ConditionValuesOf(form_), row)) {
            if (countedRow) {
                progressDone_ += weight(row);
                ShowProgress(progressDone_, progressTotal_);
            }
            continue;
        }
        if (!countedRow)
            progressTotal_ += weight(row);
        // False means stop: a stop answer or an aborted clear.
        if (!ReadRow(row, logFileName))
            return false;
        // A linearisation row advances the bar once per entry, inside ReadLinearisation.
        if (row.form != ValueForm::Linearisation)
            Advance();
    }
    ShowProgress(progressDone_, progressTotal_);
    return true;
}

RunReport TDeviceAccess::ReadDevice() {
    return Reported(kReadDeviceRun, [this] { DownloadButtonClick(); });
}

void TDeviceAccess::DownloadButtonClick() {
    Run run(*this, kReadDeviceRun);
    // Both flags stay raised for the whole run, and finish lowers them on every path.
    form_.Updating = true;
    form_.BulkLoading = true;
    bool success = false;
    // The Read device check compares with ExpectedSerialNumber, so it is taken from the identified
    // unit first.
    form_.ExpectedSerialNumber = form_.device.SerialNumber;
    // One log name for the whole run, so every failure goes into one file.
    const std::string logFileName = LogFileName("ReadLog");
    const auto finish = [this] {
        form_.Updating = false;
        form_.BulkLoading = false;
        form_.TransferErrorLogged = false;
        ShowProgress(0, 0);
    };

    if (!CheckBeforeRun(SameDeviceCallerFor("Read device"))) {
        finish();
        return;
    }
    ShowStatus(kReadingStatus);
    form_.Pages()[static_cast<size_t>(form_.ActivePage())].highlighted = false;
    failedReads_.clear();

    // A run that fails leaves no unit snapshot behind.
    unitValues_.reset();
    {
        // The ledger lives only in this block. ledger_ is cleared before the ledger is destroyed,
        // so no later read registers with it.
        AnswerLedger ledger(worker_);
        ledger_ = &ledger;
        runAborted_ = false;
        if (ReadPages(logFileName))
            success = EndWithOperatorValues();
        // The last answers are vouched for by a quiet line after them; a value that failed
        // meanwhile has said so and is in the ReadLog.
        if (success)
            ledger.Finish();
        // A stop answer given during Finish's rereads still fails the run. Finish's own result is
        // not used.
        if (runAborted_)
            success = false;
        ledger_ = nullptr;
    }
    if (success) {
        // The snapshot keeps only the controls whose latest read succeeded.
        unitValues_ = editor::TakeSnapshot(form_);
        std::vector<std::string> read;
        for (const editor::ShownValue& v : unitValues_->values)
            if (!ReadFailed(v.control))
                read.push_back(v.control);
        editor::KeepOnly(*unitValues_, read);
    }

    ReportRunEnd(success, {kReadOkStatus, kReadFailedStatus, "Read out all values correctly.",
                           "Some values were not read correctly. Please check the ReadLog",
                           "Read Device", "ReadLog"});
    SelectPage("ConfigurationSheet");
    // After a failed read too: reading again is what the message asks for, and harmless.
    if (form_["DownloadButton"].enabled)
        form_.SetFocus("DownloadButton");
    else
        form_.SetFocus("");
    // -1 means CloseRun selects no page, because the configuration page was selected above.
    CloseRun(-1);
    finish();
}

// The status and messages that end a bulk run; after a failure the editing rules catch up
// with the values the run left.
void TDeviceAccess::ReportRunEnd(bool success, const RunEnd& texts,
                                 const std::string& failureText) {
    // Failed when the run did not finish, Done when it finished with no failure recorded,
    // Incomplete when it finished with some.
    if (RunReport* report = OpenReport())
        report->outcome = !success                   ? RunOutcome::Failed
                          : report->failures.empty() ? RunOutcome::Done
                                                     : RunOutcome::Incomplete;
    if (success) {
        ShowStatus(texts.okStatus);
        // With popups, the user sees the all-done text, or after logged errors the some-failed
        // text with the log path or the log problem.
        if (prompts_.AsksUser())
            prompts_.Inform(form_.TransferErrorLogged
                                ? CheckLogText(texts.someFailed, texts.logPrefix)
                                : std::string(texts.allDone),
                            texts.caption, PromptIcon::Information);
        return;
    }
    // failureText wins. Otherwise the lost-line message appears if it was not shown yet, and the
    // generic message appears only when the line is not lost.
    ShowStatus(texts.failedStatus);
    // A lost line has its one message, and only one.
    if (!failureText.empty())
        prompts_.Inform(failureText, texts.caption, PromptIcon::Error);
    else if (!lineLostShown_ && !LineLost())
        prompts_.Inform("Error during communication. Please retry the operation.", texts.caption,
                        PromptIcon::Error);
    form_.Updating = false;
    rules_.UpdateValues();
}

// The window after a bulk run: no tab highlighted, the page (when one is given) active with
// the page-change handling, the linearisation table at its top, enabled again.
void TDeviceAccess::CloseRun(int page) {
    // Every tab loses its highlight, and the page-change handling runs whether or not a page was
    // given.
    for (editor::Page& p : form_.Pages())
        p.highlighted = false;
    if (page >= 0)
        form_.SelectPage(page);
    form_.PageControl1Change();
    if (form_.ensureVisible)
        form_.ensureVisible(editor::FrequencyRows()[0].inputEdit);
    // Enabling the window also calls runEnded.
    SetWindowEnabled(true);
}

} // namespace vantrel::device
