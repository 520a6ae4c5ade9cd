// Write device: the editor's configuration to the unit, page by page, the unit's own
// communication settings last, the tool following them as they change.

#include "device/DeviceAccess.h"
#include "device/WritePlan.h"

#include "editor/ControlTable.h"
#include "editor/Linearisation.h"
#include "modbus/ModbusCodec.h"

#include <cctype>
#include <string>
#include <vector>

namespace vantrel::device {

using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;

namespace {

constexpr const char* kWritingStatus = " Status: writing values to the device...";
constexpr const char* kWriteOkStatus = " Status: values were written correctly to the device.";
constexpr const char* kWriteFailedStatus = " Status: values were not written correctly to the "
                                           "device. Please re-write the values.";
constexpr uint64_t kPlaceholder = 10000;
constexpr const char* kCheckingStatus = " Status: checking the values on the device...";
// The log's path (or why there is none) follows it.
constexpr const char* kSomeNotWritten =
    "Some values were not written correctly. Please check the WriteLog";
constexpr const char* kNotChecked = "not checked";
// A unit's clock read back this many seconds later than it was set, beyond the time the
// check took, still holds what was sent: the read is a transaction or two after the write.
constexpr int kClockSlackSeconds = 2;

int SecondsOfDay(uint64_t hhnnss) {
    return static_cast<int>(hhnnss / 10000 * 3600 + hhnnss / 100 % 100 * 60 + hhnnss % 100);
}

std::tm DateTm(uint64_t yymmdd) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(2000 + yymmdd / 10000 - 1900);
    tm.tm_mon = static_cast<int>(yymmdd / 100 % 100) - 1;
    tm.tm_mday = static_cast<int>(yymmdd % 100);
    tm.tm_hour = 12;
    return tm;
}

uint64_t YyMMdd(const std::tm& tm) {
    return static_cast<uint64_t>((tm.tm_year + 1900) % 100 * 10000 + (tm.tm_mon + 1) * 100 +
                                 tm.tm_mday);
}

// Whether what was read back is what was sent. The unit's clock and calendar go on from
// what they were set to: a time up to the seconds the check took later, and the next day
// once midnight passed meanwhile, are what was sent.
bool Holds(const Parameter& row, uint64_t sent, uint64_t read, int secondsSince) {
    if (read == sent)
        return true;
    if (row.form == ValueForm::Hhnnss) {
        const int ahead = (SecondsOfDay(read) - SecondsOfDay(sent) + 86400) % 86400;
        return ahead <= secondsSince + kClockSlackSeconds;
    }
    if (row.form == ValueForm::YyMMdd) {
        std::tm next = DateTm(sent);
        next.tm_mday += 1;
        std::mktime(&next);
        return read == YyMMdd(next);
    }
    return false;
}

// The factor in millionths as the editor shows it for an entry: its label's d.dddddd with
// the separator taken out; the edit's own value when the label holds something else.
int64_t ShownFactor(const editor::Form& form, const editor::LinearisationRow& line) {
    const std::string& shown = form[line.factorLabel].text;
    if (shown.size() == 8 && std::isdigit(static_cast<unsigned char>(shown[0]))) {
        std::string digits = shown.substr(0, 1) + shown.substr(2);
        bool all = true;
        for (char c : digits)
            all = all && std::isdigit(static_cast<unsigned char>(c));
        if (all)
            return std::stoll(digits);
    }
    return editor::FactorValue(form[line.factorEdit].text);
}

std::string Upper(uint64_t limit) {
    return std::to_string(limit - 1);
}

} // namespace

// The plan for the window's model and values.
std::vector<WritePage> TDeviceAccess::PlanWrite() const {
    return device::PlanWrite(ConditionValuesOf(form_),
                             [this](std::string_view page) { return form_.PageShown(page); });
}

// The value a step sends, or the reason it cannot be sent. The unit's time is left to the
// moment of sending when the picker stands for the PC's clock.
bool TDeviceAccess::StepValue(WriteStep& step, std::string& problem) const {
    using Kind = WriteStep::Kind;
    int64_t& value = step.value;
    if (step.kind == Kind::Control && step.row->form == ValueForm::Hhnnss &&
        !form_[step.row->control].enabled) {
        step.pcClock = true;
        return true;
    }
    if (step.kind == Kind::Placeholder) {
        value = static_cast<int64_t>(kPlaceholder);
        return true;
    }
    if (step.kind == Kind::Entry) {
        const bool frequencies = step.Frequencies();
        const editor::LinearisationRow& line = step.Line();
        const auto input = ControlValue(form_, line.inputEdit, ValueForm::Number);
        if (!input || !FitsBytes(*input, 3)) {
            problem = "The " + std::string(frequencies ? "frequency" : "percentage") +
                      " of linearisation entry " + std::string(1, line.id) + " (\"" +
                      form_[line.inputEdit].text + "\") is not a whole number from 0 to " +
                      Upper(kFactorShift) + ".";
            return false;
        }
        value = static_cast<int64_t>(LinearisationWindow(
            static_cast<uint64_t>(ShownFactor(form_, line)), static_cast<uint64_t>(*input)));
        return true;
    }
    const Parameter& row = *step.row;
    const editor::Control& c = form_[row.control];
    const auto v = ControlValue(form_, row.control, row.form);
    const uint64_t limit = uint64_t{1} << (8 * row.bytes);
    if (!v) {
        if (c.kind == editor::ControlKind::Edit)
            problem = std::string(row.writeLabel) + ": \"" + c.text +
                      "\" is not a whole number from 0 to " + Upper(limit) + ".";
        else
            problem = std::string(row.writeLabel) + ": nothing is selected.";
        return false;
    }
    value = *v;
    if (row.condition == Condition::ZeroSentAsOne && value == 0)
        value = 1;
    if (!FitsBytes(value, row.bytes)) {
        problem = std::string(row.writeLabel) + ": \"" + c.text +
                  "\" is not a whole number from 0 to " + Upper(limit) + ".";
        return false;
    }
    return true;
}

std::vector<std::string> TDeviceAccess::WriteDifferences() const {
    std::vector<std::string> lines;
    if (!unitValues_ || form_.ExpectedSerialNumber != form_.device.SerialNumber)
        return lines;
    const auto differences = editor::Differences(*unitValues_, editor::TakeSnapshot(form_));
    for (const editor::Difference& d : differences.value_or(std::vector<editor::Difference>{}))
        lines.push_back(editor::DifferenceLine(d, "unit", "form"));
    return lines;
}

void TDeviceAccess::UploadButtonClick() {
    if (prompts_.AsksUser()) {
        const char* const question = "This will change the configuration in the device.\r\n\r\n"
                                     "Do you wish to continue?";
        PromptAnswer answer = PromptAnswer::Ok;
        // With the unit's values known, the question shows what the write changes.
        if (unitValues_ && form_.ExpectedSerialNumber == form_.device.SerialNumber) {
            std::vector<std::string> lines = WriteDifferences();
            if (lines.empty())
                lines.push_back(editor::kNoValuesDiffer);
            answer = prompts_.AskWithList(question, lines, "Write to device", PromptIcon::Question,
                                          PromptButtons::OkCancel);
        } else {
            answer = prompts_.Ask(question, "Write to device", PromptIcon::Question,
                                  PromptButtons::OkCancel);
        }
        if (answer != PromptAnswer::Ok)
            return;
    }
    WriteDevice();
}

// After the unit took one of its communication settings, the tool changes its own to match.
void TDeviceAccess::FollowUnit(const Parameter& row, int64_t value) {
    if (!connection)
        return;
    const std::string_view parameter = row.identifier;
    if (parameter == "COMMUNICATION/ADDRESS") {
        if (value >= 1 && value <= 255)
            connection->SetSlaveAddress(static_cast<uint8_t>(value));
        return;
    }
    const int position = static_cast<int>(value);
    modbus::LineChange change;
    if (parameter == "COMMUNICATION/SPEED")
        change.speed = position == 4 ? 3 : position;
    else if (parameter == "COMMUNICATION/PROTOCOL" && position == 1)
        change.framing = modbus::kFramingRtu;
    else if (parameter == "COMMUNICATION/PROTOCOL" && position == 2)
        change.framing = modbus::kFramingAscii;
    else if (parameter == "COMMUNICATION/DATABITS")
        change.dataBits = position;
    else if (parameter == "COMMUNICATION/PARITY")
        change.parity = position;
    connection->Follow(change);
}

// false: the user aborted.
bool TDeviceAccess::SendStep(const WriteStep& step, const std::string& logFileName) {
    using Kind = WriteStep::Kind;
    std::string caption;
    if (step.kind == Kind::Control && step.highlight)
        caption = CaptionControl(form_, step.row->control);
    if (!caption.empty()) {
        form_.SetFocus(step.row->control);
        form_.SetHighlighted(caption, true);
    }
    int64_t value = step.value;
    int result = modbus::kTransactionDone;
    if (step.pcClock) {
        // PC time: what the clock says now, the picker showing what was sent.
        const std::tm tm = now();
        value = tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
        form_.SetTime(step.row->control, {tm.tm_hour, tm.tm_min, tm.tm_sec});
    }

    if (step.kind == Kind::Entry) {
        const editor::LinearisationRow& line = step.Line();
        if (form_.ensureVisible)
            form_.ensureVisible(line.inputEdit);
        result = WriteLinearisationEntry(step.entry, static_cast<uint64_t>(value));
        const std::string label = "Linearization - Edit" + std::string(1, line.id);
        if (result != modbus::kTransactionDone)
            return !ReportTransferError(logFileName, label, step.entry, Transfer::Write);
        sent_.push_back({step.row, step.entry, static_cast<uint64_t>(value), label, now()});
        return true;
    }

    result = WriteValue(step.reg, step.bytes, static_cast<uint64_t>(value));
    if (!caption.empty())
        form_.SetHighlighted(caption, false);
    bool go = true;
    // The placeholder is overwritten by the real K-factor a few steps on: what the unit holds
    // afterwards is that one, which is checked.
    if (result == modbus::kTransactionDone && step.kind == Kind::Control)
        sent_.push_back({step.row, -1, static_cast<uint64_t>(value), step.row->writeLabel, now()});
    if (result != modbus::kTransactionDone)
        go = !ReportTransferError(
            logFileName, step.kind == Kind::Placeholder ? step.label : step.row->writeLabel,
            static_cast<int32_t>(value), Transfer::Write);
    // A write whose answer the line puts in doubt is confirmed by reading the value back, and
    // written again when the unit does not hold it (a setting may be written twice). The
    // unit's own Modbus settings are not: the unit follows them once it has answered. Nor is
    // the clock, which has moved on by then.
    const bool confirmable =
        step.kind == Kind::Control && step.row->step != 14 && step.row->form != ValueForm::Hhnnss;
    if (result == modbus::kTransactionDone && ledger_ && confirmable) {
        const uint16_t reg = step.reg;
        const uint8_t bytes = step.bytes;
        const uint64_t sent = static_cast<uint64_t>(value);
        const std::string label = step.row->writeLabel;
        ledger_->Took(
            [this, reg, bytes, sent, label, logFileName] {
                uint64_t held = 0;
                if (ReadValue(reg, bytes, held) == modbus::kTransactionDone && held == sent)
                    return Reread::Same;
                if (WriteValue(reg, bytes, sent) == modbus::kTransactionDone)
                    return Reread::Same;
                if (ReportTransferError(logFileName, label, static_cast<int32_t>(sent),
                                        Transfer::Write))
                    runAborted_ = true;
                return Reread::Failed;
            },
            [this, label, sent, logFileName] {
                if (ReportTransferError(logFileName, label, static_cast<int32_t>(sent),
                                        Transfer::Write))
                    runAborted_ = true;
            });
    }
    if (go && !ClearDoubts())
        go = false;
    if (go && step.kind == Kind::Control && std::string(step.row->page) == "CommunicationSheet" &&
        step.row->step == 14)
        FollowUnit(*step.row, value);
    return go;
}

RunReport TDeviceAccess::Write() {
    return Reported(kWriteDeviceRun, [this] { UploadButtonClick(); });
}

void TDeviceAccess::WriteDevice() {
    Run run(*this, kWriteDeviceRun);
    form_.Updating = true;
    bool success = false;
    const int startPage = form_.ActivePage();
    const std::string logFileName = LogFileName("WriteLog");
    const auto finish = [this] {
        form_.Updating = false;
        form_.TransferErrorLogged = false;
        ShowProgress(0, 0);
    };

    if (form_.ExpectedSerialNumber == -1) {
        prompts_.Inform("No device found.", "Write Device", PromptIcon::Error);
        finish();
        return;
    }

    // The values the run sends are taken from the window here, once, as the user asked for
    // the write. Nothing goes to the unit unless every value fits the register it goes to: a
    // field the unit cannot hold is named, and the configuration on the unit stays as it was.
    std::vector<WritePage> plan = PlanWrite();
    int total = 0;
    // One bar for the whole run: every step sent, then every value read back for the check
    // (what was sent and can be checked: not the placeholders).
    int checks = 0;
    for (WritePage& page : plan) {
        for (WriteStep& step : page.steps) {
            ++total;
            checks += checkAfterWriting && step.kind != WriteStep::Kind::Placeholder;
            std::string problem;
            if (StepValue(step, problem))
                continue;
            if (page.page[0] != '\0')
                SelectPage(page.page);
            else if (step.row)
                SelectPage(step.row->page);
            const char* focus =
                step.kind == WriteStep::Kind::Entry ? "" : (step.row ? step.row->control : "");
            if (focus[0] != '\0' && form_.Has(focus))
                form_.SetFocus(focus);
            prompts_.Inform(problem + "\r\nNothing was written to the device.", "Write Device",
                            PromptIcon::Error);
            finish();
            return;
        }
    }

    SetWindowEnabled(false);
    const SameDevice same = CheckSameDevice(form_.ExpectedSerialNumber, "Write Device");
    if (same != SameDevice::Same) {
        if (same == SameDevice::Different)
            SelectPage("ConfigurationSheet");
        SetWindowEnabled(true);
        finish();
        return;
    }
    ShowStatus(kWritingStatus);
    form_.Pages()[static_cast<size_t>(form_.ActivePage())].highlighted = false;
    sent_.clear();
    mismatches_.clear();
    // What the unit holds is only known again once it has been checked.
    unitValues_.reset();

    int done = 0;
    const int steps = total;
    total += checks;
    ShowProgress(0, total);
    bool go = true;
    AnswerLedger ledger(worker_);
    ledger_ = &ledger;
    runAborted_ = false;
    for (const WritePage& page : plan) {
        if (page.page[0] != '\0') {
            ActivateWithoutChange(page.page);
            const int index = form_.PageIndex(page.page);
            form_.Pages()[static_cast<size_t>(index)].highlighted = true;
            if (form_.pagesChanged)
                form_.pagesChanged();
        }
        std::string entriesBox;
        for (const WriteStep& step : page.steps) {
            if (step.kind == WriteStep::Kind::Entry && entriesBox.empty()) {
                entriesBox = step.row->control;
                if (form_.Has(entriesBox)) {
                    form_.SetFocus(entriesBox);
                    form_.SetHighlighted(entriesBox, true);
                }
            }
            go = SendStep(step, logFileName);
            ShowProgress(++done, total);
            if (!go)
                break;
        }
        if (!entriesBox.empty() && form_.Has(entriesBox))
            form_.SetHighlighted(entriesBox, false);
        if (!go)
            break;
    }

    if (go)
        success = EndWithOperatorValues();
    if (success && !checkAfterWriting)
        ledger.Finish(); // the check after writing reads every value back anyway
    if (runAborted_)
        success = false;
    ledger_ = nullptr;
    std::string failureText;
    if (success && checkAfterWriting) {
        checkProgressFrom_ = steps;
        success = CheckWritten(logFileName, failureText);
        if (success && !form_.TransferErrorLogged)
            unitValues_ = editor::TakeSnapshot(form_);
    }

    ReportRunEnd(success,
                 {kWriteOkStatus, kWriteFailedStatus, "Written all values correctly.",
                  kSomeNotWritten, "Write Device", "WriteLog"},
                 failureText);
    // No button keeps the focus after a write: Return must not start another run (nor load
    // the defaults over what was just written); the page shown takes it.
    form_.SetFocus("");
    CloseRun(startPage);
    finish();
}

bool TDeviceAccess::CheckWritten(const std::string& logFileName, std::string& failureText) {
    const auto log = [&](const std::string& label, const std::string& error, uint64_t value) {
        if (!form_.TransferErrorLogged) {
            form_.TransferErrorLogged = true;
            WriteLogHeader(logFileName);
        }
        WriteLogLine(logFileName, label, error, std::to_string(value));
        RecordFailure(label, error);
    };
    form_.Updating = true;
    ShowStatus(kCheckingStatus);
    // The bar goes on from the steps sent; a value that was not sent is not checked, and the
    // total loses it now rather than at the end.
    const int from = checkProgressFrom_;
    const int total = from + static_cast<int>(sent_.size());
    ShowProgress(from, total);
    bool aborted = false;
    // Every value is read back first and judged once the line has vouched for its answer: a
    // value read in the wrong answer's place must neither pass nor fail the check.
    struct ReadBack {
        bool read = false;
        uint64_t value = 0;
        std::tm at{};
    };
    std::vector<ReadBack> backs(sent_.size());
    const auto readBack = [this](const SentValue& s, uint64_t& value) {
        return s.entry >= 0 ? ReadLinearisationEntry(s.entry, value)
                            : ReadValue(s.row->reg, s.row->bytes, value);
    };
    AnswerLedger ledger(worker_);
    for (size_t i = 0; i < sent_.size() && !aborted; ++i) {
        const SentValue& s = sent_[i];
        uint64_t read = 0;
        const int result = readBack(s, read);
        ShowProgress(from + static_cast<int>(i) + 1, total);
        if (result != modbus::kTransactionDone) {
            // The failure is logged under the parameter's name; with the run stopped, so is
            // every parameter that is left unchecked.
            aborted = ReportTransferError(logFileName, s.label, static_cast<int32_t>(s.value),
                                          Transfer::ReadBack);
            continue;
        }
        backs[i] = {true, read, now()};
        ledger.Took(
            [&, i] {
                const SentValue& again = sent_[i];
                uint64_t value = 0;
                if (readBack(again, value) != modbus::kTransactionDone) {
                    backs[i].read = false;
                    aborted = ReportTransferError(logFileName, again.label,
                                                  static_cast<int32_t>(again.value),
                                                  Transfer::ReadBack) ||
                              aborted;
                    return Reread::Failed;
                }
                const bool same = value == backs[i].value;
                backs[i] = {true, value, now()};
                return same ? Reread::Same : Reread::Changed;
            },
            [&, i] {
                backs[i].read = false;
                aborted =
                    ReportTransferError(logFileName, sent_[i].label,
                                        static_cast<int32_t>(sent_[i].value), Transfer::ReadBack) ||
                    aborted;
            });
        ledger.Clear();
    }
    if (!aborted)
        ledger.Finish();
    for (size_t i = 0; i < sent_.size(); ++i) {
        const SentValue& s = sent_[i];
        if (!backs[i].read) {
            if (aborted)
                log(s.label, kNotChecked, s.value);
            continue;
        }
        std::tm sentAt = s.at, readAt = backs[i].at;
        const double since = std::difftime(std::mktime(&readAt), std::mktime(&sentAt));
        if (Holds(*s.row, s.value, backs[i].value, since > 0 ? static_cast<int>(since) : 0))
            continue;
        mismatches_.push_back(s.label + ": sent " + std::to_string(s.value) + ", read " +
                              std::to_string(backs[i].value));
        log(s.label, "the unit holds " + std::to_string(backs[i].value), s.value);
    }
    form_.Updating = false;
    if (aborted)
        return false;
    if (mismatches_.empty())
        return true;
    failureText.clear();
    for (const std::string& line : mismatches_)
        failureText += line + "\r\n";
    failureText += "\r\n" + CheckLogText(kSomeNotWritten, "WriteLog");
    return false;
}

} // namespace vantrel::device
