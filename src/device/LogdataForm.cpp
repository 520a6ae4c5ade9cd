#include "device/LogdataForm.h"

#include "common/Device.h"
#include "common/FileUtil.h"
#include "device/DeviceAccess.h"
#include "device/LogSeries.h"
#include "modbus/Bus.h"
#include "modbus/Connection.h"
#include "modbus/ModThread.h"
#include "modbus/PortSetup.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vantrel::device {

using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;

const char* const kLogdataCaption = "Vantrel - Logdata";
const char* const kLogListPrompt = "Select a log list to read:";
const char* const kLogListPlaceholder = "<< select >>";
const char* const kReadDataCaption = "Read data";
const char* const kCancelReadCaption = "Cancel";
const char* const kSaveLogDataCaption = "&Save log data";
const char* const kModbusSetupHint = "Show / Hide Modbus Setup";
const char* const kNoRecordFound = "NO RECORD FOUND";
const char* const kRawReadError = "ERROR!";
const char* const kReadoutNotSuccessful = "Readout NOT successful!";

namespace {

constexpr const char* kSelectListText = "Please select a list to read.";
constexpr const char* kSelectListCaption = "Please select a list";
constexpr const char* kStillReadingText = "Still reading log data, would you like to abort?";
constexpr const char* kStillReadingForFileText =
    "A readout is running: open the file once it has ended.";
constexpr const char* kStillReadingCaption = "Still reading";
constexpr const char* kNotSavedText =
    "You have not saved your data, would you like to do this now?";
constexpr const char* kNotSavedCaption = "Data not exported";
constexpr const char* kCancelReadingText =
    "This will cancel the reading operation. Do you wish to proceed?";
constexpr const char* kCancelReadingCaption = "Cancel reading";
constexpr const char* kSaveTitle = "Logdata - save to file...";
constexpr const char* kOpenTitle = "Logdata - open a saved readout";
constexpr const char* kSaveFilter = "Comma separated|*.csv|Any file|*.*";
constexpr const char* kSaveExtension = "csv";

// Limits of the failures a readout may have counted by the end of each step.
constexpr int kSerialErrorLimit = 5;
constexpr int kHeaderErrorLimit = 10;
constexpr int kFirstRecordErrorLimit = 15;
constexpr int kReadoutErrorLimit = 100;
constexpr int kRecordFailureLimit = 5;
constexpr int kListNameLength = 16;
constexpr size_t kRuleLength = 71;
constexpr size_t kRawBufferBytes = 1026;
constexpr int kSelectTries = 3;
constexpr const char* kNotSelectedText =
    "The log list could not be selected on the unit, so nothing was read. Please try again.";
constexpr const char* kCountUnknownText =
    "The number of records in this list is unknown: it could not be read.";

// "ERROR!" and any other text that is no number count as 0.
uint64_t NumberOf(const std::string& value) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
    return end && end != value.c_str() ? n : 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A list name comes from the unit: it must not lead the proposed file into another folder.
// A list name in a proposed file name: the characters no file name may hold on any desktop
// the file may travel to, and the pattern characters a save dialog would take the name for a
// filter by, become "_".
std::string FileNamePart(std::string text) {
    for (char& c : text)
        if (std::strchr("/\\*?:\"<>|[]\x7F", c) || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return text;
}

} // namespace

TLogdataForm::TLogdataForm(modbus::TModThread& worker, std::function<uint8_t()> busAddress,
                           modbus::Connection* connection, host::Prompts& prompts)
    : now(LocalNow), worker_(worker), busAddress_(std::move(busAddress)), connection_(connection),
      prompts_(prompts) {}

TLogdataForm::TLogdataForm(modbus::TModbus& bus, host::Prompts& prompts)
    : TLogdataForm(
          *bus.ModThread(), [&bus] { return bus.GetBusAddress(); }, &bus.BusConnection(), prompts) {
    modbusSetupClick = [&bus] { bus.ModbusSetupClick(); };
    setupDialog = bus.ModConfigForm();
}

TLogdataForm::~TLogdataForm() {
    if (shown_ && !closed_)
        ForceRetries(savedRetries);
}

std::string TLogdataForm::MemoText() const {
    std::string text;
    for (const std::string& line : readoutLines)
        text += line + "\r\n";
    return text;
}

bool TLogdataForm::SaveTo(const std::string& path, std::string* error) const {
    return WriteFileAtomically(path, MemoText(), error);
}

bool TLogdataForm::LoadFrom(const std::string& path, std::string* error) {
    if (busy_) {
        if (error)
            *error = kStillReadingForFileText;
        return false;
    }
    std::vector<std::string> lines;
    if (!ReadLogFileLines(path, lines, error))
        return false;
    readoutLines = std::move(lines);
    lblHeader.clear();
    for (const std::string& line : readoutLines)
        if (line.rfind("## read;", 0) == 0) {
            lblHeader = line;
            break;
        }
    recordsRead = recordCount = 0;
    saveFileName = path;
    UnsavedData = false;
    Changed();
    return true;
}

// ---------------------------------------------------------------------------------------
// Reads.

bool TLogdataForm::ReadRawRegisters(uint16_t reg, int count, std::string& text,
                                    std::string& value) {
    count = std::clamp(count, 1, 127);
    const int bytes = 2 * count;
    std::array<uint8_t, kRawBufferBytes> buffer{};
    lastRead_ = worker_.Transact({false, busAddress_(), reg, static_cast<uint8_t>(bytes), nullptr});
    std::copy(lastRead_.values.begin(), lastRead_.values.end(), buffer.begin());
    if (!lastRead_.Done()) {
        text.clear();
        value = kRawReadError;
        return false;
    }
    // The worker hands the value over least significant byte first; back to wire order:
    // the words end for end, then the two bytes inside every word.
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        std::swap(buffer[2 * i], buffer[2 * j]);
        std::swap(buffer[2 * i + 1], buffer[2 * j + 1]);
    }
    for (int i = 0; i < count; ++i)
        std::swap(buffer[2 * i], buffer[2 * i + 1]);

    const auto end = std::find(buffer.begin(), buffer.begin() + bytes, uint8_t{0});
    text.assign(buffer.begin(), end);
    uint64_t number = 0;
    for (int i = 0; i < std::min(bytes, 8); ++i)
        number = number << 8 | buffer[i];
    value = std::to_string(number);
    return true;
}

bool TLogdataForm::ReadCounted(uint16_t reg, int limit, std::string& text, std::string& value) {
    bool ok = ReadRawRegisters(reg, logreg::kTextRegisters, text, value);
    while (!ok && errors_ < limit && !LineLost()) {
        ++errors_;
        ok = ReadRawRegisters(reg, logreg::kTextRegisters, text, value);
    }
    return ok;
}

std::string TLogdataForm::DateTimeText() const {
    const std::tm tm = now();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

const RunReport& TLogdataForm::ReadLogList(LogList list) {
    const std::string& listName = list.name;
    readout_ = RunReport::Of("Read log data");
    busy_ = true;
    errors_ = 0;
    terminated_ = false;
    recordsRead = 0;
    recordCount = 0;
    const int rememberedRetries = Retries();
    ForceRetries(1);
    const uint8_t address = busAddress_();
    std::string text, value;

    // The list is selected again when the selection did not go through: whatever list the
    // unit has selected otherwise would be read and saved under this one's name.
    const uint8_t index = static_cast<uint8_t>(list.index);
    bool selected = false;
    lineLost_ = false;
    for (int tries = 0; tries < kSelectTries && !selected && !LineLost(); ++tries) {
        selected = worker_.WriteRegisters(&index, address, logreg::kSelectList, 1) ==
                   modbus::kTransactionDone;
        if (!selected)
            ++errors_;
    }
    bool countKnown = false;
    if (selected && ReadRawRegisters(logreg::kRecordCount, 1, text, value)) {
        recordCount = static_cast<int>(NumberOf(value));
        countKnown = true;
    }
    Changed();

    bool ok = false;
    if (selected) {
        // The serial number: a read of two registers, retried while the count allows.
        ok = ReadRawRegisters(logreg::kSerial, 2, text, value);
        while (!ok && errors_ < kSerialErrorLimit && !LineLost()) {
            ++errors_;
            ok = ReadRawRegisters(logreg::kSerial, 2, text, value);
        }
    } else {
        value = kRawReadError;
        if (!lineLost_)
            prompts_.Inform(kNotSelectedText, kLogdataCaption, PromptIcon::Error);
    }
    const std::string serialText = PaddedDigits(static_cast<int64_t>(NumberOf(value)), 7);
    terminated_ = !selected || errors_ >= kSerialErrorLimit || lineLost_;
    const std::string startedAt = DateTimeText();

    if (!terminated_) {
        readoutLines.clear();
        AddLine("Readout of " + listName + " for s/n " + serialText + " at " + startedAt);
        AddLine(countKnown ? "There are " + std::to_string(recordCount) + " records in this list."
                           : std::string(kCountUnknownText));
        AddLine(std::string(kRuleLength, '='));
        ReadCounted(logreg::kHeader, kHeaderErrorLimit, text, value);
        lblHeader = "## read;" + text;
        AddLine(lblHeader);
        terminated_ = errors_ >= kHeaderErrorLimit || lineLost_;
    }

    bool listEnded = false;
    int number = 1;
    if (!terminated_) {
        ReadCounted(logreg::kFirst, kFirstRecordErrorLimit, text, value);
        AddRecordLine(number, text);
        listEnded = text == kNoRecordFound;
        terminated_ = errors_ >= kFirstRecordErrorLimit || lineLost_;
    }

    // "Up" moves the unit on: it is never sent while the record before it is in doubt (a frame
    // nobody asked for came after its answer). The unit still stands at that record then, and
    // the current record says what it is.
    std::string previous = text;
    const auto up = [&] {
        for (int settled = 0; settled < kRecordFailureLimit; ++settled) {
            worker_.SetHoldOnDoubt(true);
            const bool read = ReadRawRegisters(logreg::kUp, logreg::kTextRegisters, text, value);
            worker_.SetHoldOnDoubt(false);
            // An answer to "Up" that is the record before it, byte for byte, is what a copy of
            // that record's answer looks like when it comes in place of this one's (a
            // converter that sends an answer twice, this answer lost behind it). Records carry
            // their time, so two in a row are never the same: the current record says where
            // the unit is.
            const bool copy = read && text == previous && previous != kNoRecordFound;
            if (!copy && (read || lastRead_.result != modbus::AnswerInDoubt))
                return read;
            // Whatever answer is still on its way comes and goes before the current record
            // is asked for.
            worker_.ConfirmLastAnswer(worker_.ConfirmationMs());
            std::string current, currentValue;
            if (!ReadRawRegisters(logreg::kCurrent, logreg::kTextRegisters, current,
                                  currentValue)) {
                text = previous;
                return false;
            }
            if (copy) {
                // The unit moved on and this is its record; still at the one before, it did
                // not hear "Up", which is asked again.
                if (current != previous) {
                    text = current;
                    return true;
                }
                continue;
            }
            if (current != previous && !readoutLines.empty() && number > 0) {
                readoutLines.back() = PaddedDigits(number, 7) + ";" + current;
                previous = current;
                Changed();
            }
        }
        return false;
    };
    while (!terminated_ && !listEnded) {
        Reading = true;
        int recordFailures = 0;
        previous = text;
        ok = up();
        // After a failed "Up" the current record tells where the unit is: the record before
        // means the "Up" never reached it (it did not move on), so "Up" is asked again rather
        // than that record taken twice; another record means only the answer was lost.
        while (!ok && recordFailures < kRecordFailureLimit && !LineLost()) {
            ++errors_;
            ++recordFailures;
            ok = ReadRawRegisters(logreg::kCurrent, logreg::kTextRegisters, text, value);
            if (ok && text == previous && previous != kNoRecordFound)
                ok = up();
        }
        terminated_ =
            errors_ >= kReadoutErrorLimit || recordFailures >= kRecordFailureLimit || lineLost_;
        AddRecordLine(++number, text);
        listEnded = text == kNoRecordFound;
        if (AbortRequested)
            break;
    }

    AddLine(std::string(kRuleLength, '='));
    AddLine("End of readout: " + listName + " - " + serialText + " - " + DateTimeText());
    if (terminated_) {
        AddLine("Total number of errors: " + std::to_string(errors_) +
                " - errors forced termination of readout.");
        AddLine(kReadoutNotSuccessful);
    } else {
        AddLine("Total number of retries: " + std::to_string(errors_));
    }

    Reading = false;
    readout_.outcome = terminated_ || AbortRequested ? RunOutcome::Failed : RunOutcome::Done;
    readout_.lineText = worker_.ResultText();
    readout_.lineOk = worker_.LastResult() == modbus::Success;
    std::string stamp = startedAt;
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    saveFileName = FolderOf(saveFileName) + FileNamePart(listName) + " - " + serialText + " - " +
                   stamp + ".csv";

    ForceRetries(rememberedRetries);
    btnReadData = kReadDataCaption;
    busy_ = false;
    // The window was closed meanwhile: the count it found when shown is in force again.
    if (closed_)
        ForceRetries(savedRetries);
    Changed();
    return readout_;
}

bool TLogdataForm::LineLost() {
    if (lineLost_)
        return true;
    const std::string lost = LostLineText(worker_);
    if (lost.empty())
        return false;
    lineLost_ = true;
    readout_.messages.push_back({lost, kLogdataCaption, true});
    prompts_.Inform(lost, kLogdataCaption, PromptIcon::Error);
    return true;
}

void TLogdataForm::AddLine(std::string line) {
    readoutLines.push_back(std::move(line));
    Changed();
}

void TLogdataForm::AddRecordLine(int number, const std::string& text) {
    if (text != kNoRecordFound)
        ++recordsRead;
    AddLine(PaddedDigits(number, 7) + ";" + text);
}

// ---------------------------------------------------------------------------------------
// Handlers.

void TLogdataForm::FormShow() {
    visible = true;
    shown_ = true;
    closed_ = false;
    savedRetries = Retries();
    ForceRetries(1);
    const uint8_t address = busAddress_();

    lists_ = {RunReport::Of("Log lists"), {}};
    uint8_t lists = 0;
    const bool counted =
        worker_.ReadRegisters(&lists, address, logreg::kListCount, 1) == modbus::kTransactionDone;
    if (!counted)
        lists = 0;
    bool missed = false; // a list left out, or its name not read
    for (int i = 0; i < lists; ++i) {
        const uint8_t index = static_cast<uint8_t>(i);
        if (worker_.WriteRegisters(&index, address, logreg::kSelectList, 1) !=
            modbus::kTransactionDone) {
            missed = true;
            continue;
        }
        std::string name, value;
        if (!ReadRawRegisters(logreg::kListName, logreg::kTextRegisters, name, value))
            missed = true;
        name.resize(std::min(name.size(), static_cast<size_t>(kListNameLength)));
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ')
            name.pop_back();
        lists_.lists.push_back({i, name});
    }
    lists_.report.outcome = !counted ? RunOutcome::Failed
                            : missed ? RunOutcome::Incomplete
                                     : RunOutcome::Done;
    lists_.report.lineText = worker_.ResultText();
    lists_.report.lineOk = worker_.LastResult() == modbus::Success;
    // The combo's items; a list whose selection failed has none, so item and list numbers
    // may differ (the list's own index goes with it).
    cbLogLists.clear();
    cbLogListsIndex = -1;
    for (const LogList& list : lists_.lists)
        cbLogLists.push_back(list.name);
    Reading = false;
    AbortRequested = false;
    Changed();
}

bool TLogdataForm::FormClose() {
    // A readout still in its first reads counts as running too: closing must end it, not
    // leave it reading the whole list behind a hidden window.
    if (Reading || busy_) {
        if (!Ask(kCancelReadingText, kCancelReadingCaption, PromptIcon::Question))
            return false;
        AbortRequested = true;
    } else if (UnsavedData) {
        if (Ask(kNotSavedText, kNotSavedCaption, PromptIcon::Error))
            Button3Click();
    }
    visible = false;
    closed_ = true;
    if (!busy_)
        ForceRetries(savedRetries);
    Changed();
    return true;
}

void TLogdataForm::cbLogListsSelect(int index) {
    if (index < -1 || index >= static_cast<int>(cbLogLists.size()))
        return;
    cbLogListsIndex = index;
    Changed();
}

void TLogdataForm::btnReadDataClick() {
    if (cbLogListsIndex < 0 || cbLogListsIndex >= static_cast<int>(cbLogLists.size())) {
        prompts_.Inform(kSelectListText, kSelectListCaption, PromptIcon::None);
        return;
    }
    // A click while any readout runs (its first reads too) is a request to stop it; a second
    // readout never starts inside the first.
    if (Reading || busy_) {
        if (Ask(kStillReadingText, kStillReadingCaption, PromptIcon::Error)) {
            AbortRequested = true;
            Changed();
        }
        return;
    }
    if (!readoutLines.empty() && UnsavedData) {
        // With popups off the tool answers the question itself; a save dialog the user then
        // cancels is the user's own "No", so the readout goes on instead of asking again at
        // every click. A save that failed keeps the text and stops.
        const bool userAsked = prompts_.AsksUser();
        if (Ask(kNotSavedText, kNotSavedCaption, PromptIcon::Error)) {
            if (SaveLogData() != SaveOutcome::Cancelled || userAsked)
                return;
        }
    }
    AbortRequested = false;
    btnReadData = kCancelReadCaption;
    Changed();
    const int item = cbLogListsIndex;
    // The item's caption is the list's name as found.
    ReadLogList(lists_.lists[static_cast<size_t>(item)]);
    UnsavedData = true;
    Changed();
}

void TLogdataForm::Button3Click() { SaveLogData(); }

bool TLogdataForm::OpenLogFileClick() {
    host::FileDialogOptions options;
    options.title = kOpenTitle;
    options.folder = FolderOf(saveFileName);
    options.filter = kSaveFilter;
    options.defaultExtension = kSaveExtension;
    options.mustExist = true;
    const std::optional<std::string> path = prompts_.OpenFileName(options);
    if (!path)
        return false;
    std::string error;
    const bool loaded = LoadFrom(*path, &error);
    if (!loaded)
        prompts_.Inform("The log file could not be opened.\r\n" + error, kOpenTitle,
                        PromptIcon::Error);
    Changed();
    return loaded;
}

TLogdataForm::SaveOutcome TLogdataForm::SaveLogData() {
    host::FileDialogOptions options;
    options.title = kSaveTitle;
    options.fileName = saveFileName;
    options.folder = FolderOf(saveFileName);
    options.filter = kSaveFilter;
    options.defaultExtension = kSaveExtension;
    options.overwritePrompt = true;
    const std::optional<std::string> path = prompts_.SaveFileName(options);
    if (!path)
        return SaveOutcome::Cancelled;
    saveFileName = *path;
    std::string error;
    if (!SaveTo(*path, &error)) {
        prompts_.Inform("The log data could not be saved.\r\n" + error, kSaveTitle,
                        PromptIcon::Error);
        Changed();
        return SaveOutcome::Failed;
    }
    UnsavedData = false;
    Changed();
    return SaveOutcome::Saved;
}

void TLogdataForm::SpeedButton1Click() {
    if (setupDialog && setupDialog->visible)
        setupDialog->CloseButtonClick();
    else if (modbusSetupClick)
        modbusSetupClick();
    Changed();
}

// ---------------------------------------------------------------------------------------

bool TLogdataForm::Ask(const std::string& text, const std::string& caption, PromptIcon icon) {
    if (!prompts_.AsksUser())
        return true;
    return prompts_.Ask(text, caption, icon, PromptButtons::YesNo) == PromptAnswer::Yes;
}

void TLogdataForm::Changed() {
    if (changed)
        changed();
}

int TLogdataForm::Retries() const {
    return connection_ ? connection_->Tries() : worker_.Retries();
}

void TLogdataForm::ForceRetries(int tries) {
    if (connection_)
        connection_->ForceTries(tries);
    worker_.SetRetries(tries);
}

// ---------------------------------------------------------------------------------------

void LogdataButtonClick(TDeviceAccess& access, const std::function<void(TLogdataForm&)>& runWindow,
                        const std::function<void()>& modbusSetupClick) {
    if (!access.CheckBeforeRun(SameDeviceCallerFor("Read log data")))
        return;
    TLogdataForm window(
        access.Worker(), [&access] { return access.BusAddress(); }, access.connection,
        access.UserPrompts());
    window.now = access.now;
    window.modbusSetupClick = modbusSetupClick;
    access.SetWindowEnabled(false);
    if (runWindow)
        runWindow(window);
    access.SetWindowEnabled(true);
}

} // namespace vantrel::device
