#pragma once

// The runs that talk to the unit for the main window: identification and release, the
// serial-number check, one parameter of the register map read or written, the failure
// question with its log file, and Read device. They work on the Form and ask through
// Prompts; every transaction goes through the worker with the bus address taken anew.

#include "common/Device.h"
#include "device/AnswerLedger.h"
#include "device/ConnectionForm.h"
#include "device/RegisterMap.h"
#include "device/RunReport.h"
#include "editor/Compare.h"
#include "editor/EditingRules.h"
#include "editor/Form.h"
#include "host/Prompts.h"
#include "modbus/Bus.h"
#include "modbus/ModThread.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantrel::device {

struct WriteStep; // device/WritePlan.h
struct WritePage;

enum class SameDevice { Same, Different, CommFailure };

// The runs that check the unit on the bus before they start, and how each does it.
struct SameDeviceCaller {
    const char* run;
    bool recordSerial;      // expects Device.SerialNumber, else ExpectedSerialNumber
    const char* noUnitText; // shown when the expected serial is -1; "": return silently
    const char* noUnitCaption;
    const char* caption;     // of the check's messages
    const char* commCaption; // of the communication failure, "" when the caption
    bool homeOnDifferent;    // the HOME page after the mismatch message
};
std::span<const SameDeviceCaller> SameDeviceCallers();
// By run name ("Read device", "Write device", "Refresh", "Clear Total", "Read log data").
const SameDeviceCaller& SameDeviceCallerFor(const std::string& run);

// The PC's local time now.
std::tm LocalNow();

// Message texts shared with the face and the tests.
extern const char* const kNoDeviceConnectedPanel0; // " Current Device: no device connected"
extern const char* const kNoDeviceConnectedPanel1; // " Status: no device connected"
// The names of the runs' reports, as their messages' captions name them.
extern const char* const kConnectDeviceRun; // "Connect Device"
extern const char* const kReadDeviceRun;    // "Read Device"
extern const char* const kWriteDeviceRun;   // "Write Device"

class TDeviceAccess {
public:
    // busAddress is asked before every transaction (the port setup's slave address).
    TDeviceAccess(editor::Form& form, editor::EditingRules& rules, host::Prompts& prompts,
                  modbus::TModThread& worker, std::function<uint8_t()> busAddress);
    // The program's way: the bus component's worker and address.
    TDeviceAccess(editor::Form& form, editor::EditingRules& rules, host::Prompts& prompts,
                  modbus::TModbus& bus);

    // Where the ReadLog and WriteLog files go; empty: where the tool keeps its own files.
    std::string logFolder;
    // The local time (log names, log dates, the date a unit's invalid date falls back to).
    std::function<std::tm()> now;
    // Refreshes the Runtime Values page at the end of Read device; true when it read them.
    // Until the operator values exist, nothing is read and the run counts as complete.
    std::function<bool()> readOperatorValues;
    // Shows the "Configure as" dialog and returns once it is hidden (the face pumps its
    // events meanwhile). Without one the dialog counts as cancelled.
    std::function<void(TConnectionForm&)> runConnectionForm;
    // The connection the tool follows the unit's new Modbus settings and address in, and
    // the restart and factory-reset commands ask for the port; null: nothing to follow.
    modbus::Connection* connection = nullptr;
    // Told when a run starts (the window is disabled for it), before its first transaction.
    std::function<void()> runStarting;
    // Called when the window is given back after a run.
    std::function<void()> runEnded;
    // "Check the unit after writing": Write device reads every parameter it sent back and
    // compares.
    bool checkAfterWriting = true;
    // The values the unit holds as the window showed them after the last complete Read
    // device of this unit (or a checked Write device) since it was connected; null when
    // there is none. Parameters whose read failed are not in it.
    const editor::Snapshot* UnitValues() const { return unitValues_ ? &*unitValues_ : nullptr; }
    // The parameters the last checked Write device found other than sent, one
    // "LABEL: sent VALUE, read VALUE" a line.
    const std::vector<std::string>& Mismatches() const { return mismatches_; }

    // Told of a run's status text and progress whenever they change.
    RunObserver observer;
    // The report of the last run begun from outside; the runs it started are in its `then`.
    const RunReport& LastReport() const { return lastReport_; }

    // A run that reports, from its start to its end: what the user is told meanwhile, the
    // parameters that fail and the line's last failure go into its report. A run begun
    // inside another one becomes part of that one's report.
    class Run {
    public:
        Run(TDeviceAccess& access, std::string name);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        RunReport& Report() { return *report_; }
        void End(RunOutcome outcome) { report_->outcome = outcome; }

    private:
        TDeviceAccess& access_;
        RunReport* report_;
    };
    // Runs `run` (a button's handler, which opens its own Run) and returns the report; one
    // that ended before its run began leaves the report of `name`, not started.
    template <typename F> RunReport Reported(const char* name, F&& run) {
        lastReport_ = RunReport::Of(name);
        run();
        return lastReport_;
    }
    // The report of the innermost run going on; null outside one.
    RunReport* OpenReport() { return open_.empty() ? nullptr : open_.back().get(); }

    // The status text and the progress bar of a run, the observer told.
    void ShowStatus(const std::string& text);
    void ShowProgress(int done, int total);

    // What the companion runs (operator values, commands, log data) share.
    editor::Form& MainForm() { return form_; }
    editor::EditingRules& Rules() { return rules_; }
    // The user's prompts; what is shown through them goes into the open run's report.
    host::Prompts& UserPrompts() { return prompts_; }
    modbus::TModThread& Worker() { return worker_; }
    uint8_t BusAddress() const { return busAddress_(); }
    // The whole main window enabled or disabled, the face told.
    void SetWindowEnabled(bool on);

    // One parameter. ReadParameter leaves value 0 on a failure.
    int ReadParameter(const Parameter& row, uint64_t& value);
    int WriteParameter(const Parameter& row, int64_t value);
    // byteCount bytes from a register as one number, at the bus address (up to 8; 0 on a
    // failure).
    int ReadValue(uint16_t reg, uint8_t byteCount, uint64_t& value);
    // value's byteCount low bytes to a register, at the bus address (byteCount up to 8).
    int WriteValue(uint16_t reg, uint8_t byteCount, uint64_t value);
    // A control's value to a register: only choices and edits; an edit whose text is not a
    // whole number fitting the byte count is not sent (result 1, not started).
    int WriteControlValue(const std::string& control, uint8_t byteCount, uint16_t reg);
    // The linearisation window of one entry (0 ... 14): index write, then register 1024.
    int ReadLinearisationEntry(int entry, uint64_t& value);
    int WriteLinearisationEntry(int entry, uint64_t value);

    // Identification and connection; with popups off (or the user's yes) the read follows
    // and is part of the report.
    bool IdentifyDevice();
    RunReport Identify();
    void ConnectButtonClick();
    // commCaption, when given, replaces the caption of the communication-failure message.
    SameDevice CheckSameDevice(int32_t expected, const std::string& caption,
                               const std::string& commCaption = "");

    // The check as a run starts with it: the no-unit message, the window disabled around the
    // read, the HOME page on another unit. True: the unit is the expected one and the window
    // stays disabled for the run; false: the window is enabled again and the run ends.
    bool CheckBeforeRun(const SameDeviceCaller& caller);

    // Failure handling of the bulk runs. Returns true when the user aborts, and when the line
    // is lost (LineLost).
    // transfer: what failed (a read back after a write is asked about as a read).
    enum class Transfer { Read, Write, ReadBack };
    bool ReportTransferError(const std::string& logFileName, const std::string& label,
                             int32_t value, Transfer transfer);
    void WriteLogHeader(const std::string& logFileName);
    void WriteLogLine(const std::string& logFileName, const std::string& label,
                      const std::string& errorText, const std::string& valueText);
    // Whether a run must stop because the port has gone or the unit has stopped answering;
    // the first time it says so, in one message (every later failure of the run is quiet).
    // logPath: the log this run wrote its failures to, named in the message.
    bool LineLost(const std::string& logPath = {});
    // Controls whose read failed in the last Read device (their value is not the unit's);
    // what depends on them is not computed from them.
    bool ReadFailed(const std::string& control) const;
    // prefix + "yyyyMMdd-HHnnss" + ".txt" of now.
    std::string LogFileName(const std::string& prefix) const;
    std::string LogPath(const std::string& logFileName) const;
    // The full path of the last log file whose name begins with prefix ("ReadLog",
    // "WriteLog") that this object wrote; empty when it wrote none.
    std::string LastLogPath(const std::string& prefix) const;
    // `text` (a sentence that asks the user to check a log, without its full stop) followed
    // by the full path of the last log of that prefix this run wrote, or by why it could not
    // be written; just ended when no log was meant.
    std::string CheckLogText(const std::string& text, const std::string& prefix) const;

    // Read device.
    void DownloadButtonClick();
    RunReport ReadDevice();
    // What Write device would change on the unit, one "Page - Parameter: unit VALUE, form
    // VALUE" a line; empty also when the unit's values are not known (UnitValues()).
    std::vector<std::string> WriteDifferences() const;
    // Write device: the confirmation (popups on), then WriteDevice.
    void UploadButtonClick();
    RunReport Write();
    void WriteDevice();

private:
    // The one way a run here reaches the unit: the request at the bus address, its reply kept
    // for the failure that may be reported next.
    int ReadBytes(uint16_t reg, uint8_t byteCount, uint8_t* bytes);
    int WriteBytes(uint16_t reg, uint8_t byteCount, const uint8_t* bytes);
    modbus::Reply lastReply_;
    bool IdentifyUnit();
    bool ReadPages(const std::string& logFileName);
    // A value read for a row, put where the row shows it.
    void PlaceRead(const Parameter& row, uint64_t value);
    // The values the running bulk run has taken, until the line has vouched for them; null
    // outside a run. A value read again whose reading fails and is to end the run sets
    // runAborted_.
    AnswerLedger* ledger_ = nullptr;
    bool runAborted_ = false;
    // Reads again what the line has put in doubt; false when the run is to stop.
    bool ClearDoubts();
    // false: aborted.
    bool ReadRow(const Parameter& row, const std::string& logFileName);
    bool ReadLinearisation(const Parameter& row, const std::string& logFileName);
    void ActivateWithoutChange(const std::string& page);
    void SelectPage(const std::string& page);
    void Advance();
    bool EndWithOperatorValues();
    struct RunEnd {
        const char* okStatus;
        const char* failedStatus;
        const char* allDone;    // success, nothing logged
        const char* someFailed; // success with failures logged; the log's path follows
        const char* caption;
        const char* logPrefix;
    };
    // failureText, when given, replaces the communication failure's message.
    void ReportRunEnd(bool success, const RunEnd& texts, const std::string& failureText = "");
    void CloseRun(int page);
    std::vector<WritePage> PlanWrite() const;
    bool StepValue(WriteStep& step, std::string& problem) const;
    bool SendStep(const WriteStep& step, const std::string& logFileName);
    // The read-back after a write: false when a value differs or the check was aborted.
    bool CheckWritten(const std::string& logFileName, std::string& failureText);
    struct SentValue {
        const Parameter* row;
        int entry; // a linearisation entry: 0 ... 14; else -1
        uint64_t value;
        std::string label;
        std::tm at; // when it was sent (the unit's clock moves on from there)
    };
    std::vector<SentValue> sent_;
    int checkProgressFrom_ = 0; // the check's first step on the write's progress bar
    std::optional<editor::Snapshot> unitValues_;
    std::vector<std::string> mismatches_;
    void FollowUnit(const Parameter& row, int64_t value);
    editor::CalendarDate Today() const;

    // The face's prompts, each message also put in the open run's report.
    class ReportingPrompts final : public host::Prompts {
    public:
        ReportingPrompts(TDeviceAccess& access, host::Prompts& face)
            : access_(access), face_(face) {}
        bool AsksUser() const override { return face_.AsksUser(); }
        host::PromptAnswer Ask(const std::string& text, const std::string& caption,
                               host::PromptIcon icon, host::PromptButtons buttons) override;
        host::PromptAnswer AskWithList(const std::string& text,
                                       const std::vector<std::string>& list,
                                       const std::string& caption, host::PromptIcon icon,
                                       host::PromptButtons buttons) override;
        std::string InputBox(const std::string& caption, const std::string& prompt,
                             const std::string& initial) override {
            return face_.InputBox(caption, prompt, initial);
        }
        std::optional<std::string> OpenFileName(const host::FileDialogOptions& o) override {
            return face_.OpenFileName(o);
        }
        std::optional<std::string> SaveFileName(const host::FileDialogOptions& o) override {
            return face_.SaveFileName(o);
        }

    private:
        void Record(const std::string& text, const std::string& caption, host::PromptIcon icon);
        TDeviceAccess& access_;
        host::Prompts& face_;
    };
    // A parameter failed: into the open run's report.
    void RecordFailure(const std::string& label, const std::string& why);

    editor::Form& form_;
    editor::EditingRules& rules_;
    ReportingPrompts prompts_;
    std::vector<std::unique_ptr<RunReport>> open_;
    RunReport lastReport_;
    modbus::TModThread& worker_;
    std::function<uint8_t()> busAddress_;
    // The text, or the port-gone text when the port has gone.
    std::string OrGoneText(const std::string& text) const;

    int progressDone_ = 0, progressTotal_ = 0;
    bool lineLostShown_ = false; // cleared when a run starts (CheckBeforeRun)
    std::vector<std::string> failedReads_;
    std::vector<std::string> logsWritten_;
    std::string logProblem_; // why the last log could not be written; empty when it was
};

// Transactions in a row with no answer at all after which a run takes the unit for gone.
constexpr int kSilentTransactionsToStop = 3;
extern const char* const kUnitStoppedAnsweringText;
// A run started while no port is open.
extern const char* const kNoPortOpenText;
extern const char* const kModelNotToldText;

// Why a run must stop now: the port has gone, or the unit has not answered at all for
// kSilentTransactionsToStop transactions in a row; empty while the line works.
std::string LostLineText(const modbus::TModThread& worker);

} // namespace vantrel::device
