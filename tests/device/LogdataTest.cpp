// The log data window against the simulated unit's logger: the readout's text, its error
// limits, abort and close during a readout, the retry count, saving, and the main window's
// entry.

#include "device/LogdataForm.h"
#include "modbus/PortSetup.h"

#include "DeviceFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrel::device::test {
namespace {

using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;
using host::ScriptedPrompts;

// Seventy-one '=' characters; RuntimeReadout puts this line once before and once after the record
// lines.
const std::string kRule(71, '=');

// A port list with no entries and empty paths, which gives the PortSetup below something to hold
// without offering any real serial port.
class NoPorts final : public host::PortList {
public:
    std::vector<host::PortEntry> Ports(bool) override { return {}; }
    std::string PathOf(int) override { return {}; }
};

// Reads in binary so the "\r\n" pairs written by a save come back unchanged; a file that cannot be
// opened yields an empty string.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    return all.str();
}

// Builds one simulated unit and one window per test. Tests call the window's handlers directly,
// and they hook `changed` to click, close or unplug in the middle of a readout.
class LogdataTest : public DeviceTest {
protected:
    // The window goes before the worker it talks through.
    void TearDown() override {
        window.reset();
        DeviceTest::TearDown();
    }

    // A unit with a logger: list 0 "Runtime" of three records, then the unit's own lists.
    void StartUnit(uint8_t address = 1) {
        // Serial 12345 shows up in the readout and in file names as "0012345", padded to seven
        // digits.
        sim::UnitOptions options = Unit(sim::Model::Q4200, true);
        options.serial = 12345;
        options.comm.address = address;
        // Three lists with 3, 3 and 0 records; the empty third list is the one
        // EmptyListGivesOneRecordLine reads.
        options.logRecords = {3, 3, 0};
        Start(options);
        // Replaces list 0 with a three-record list. The readout writes its header as "## read;"
        // plus the header, and writes each record as its seven-digit position, a ';' and the
        // record text.
        unit->SetLogList(0, {"Runtime", "DATE;TIME;FLOW", {"r1;10", "r2;20", "r3;30"}});
        // Both the worker and the setup start at three retries, so tests can see that opening the
        // window drops them to one try and that closing it restores three.
        worker->SetRetries(3);
        setup.SetRetriesValue(3);
        setup.SetSlaveAddress(address);
        // The address lambda reads the setup on each call, so the window follows the setup's slave
        // address without being rebuilt.
        window = std::make_unique<TLogdataForm>(
            *worker, [this] { return static_cast<uint8_t>(setup.GetSlaveAddress()); }, &connection,
            prompts);
        window->setupDialog = &setup;
        // Fixed clock for the readout's timestamps: tm_mon is zero-based, so 2 is March, and
        // tm_year counts from 1900. The result is 2017-03-10 14:05:09 in the text and 14-05-09 in
        // file names.
        window->now = [] {
            std::tm tm{};
            tm.tm_year = 2017 - 1900;
            tm.tm_mon = 2;
            tm.tm_mday = 10;
            tm.tm_hour = 14;
            tm.tm_min = 5;
            tm.tm_sec = 9;
            return tm;
        };
    }

    // FormShow must already have filled cbLogLists; the item is an index into that list, not the
    // unit's list number.
    void Read(int item) {
        window->cbLogListsSelect(item);
        window->btnReadDataClick();
    }

    // The lines of a complete readout of the "Runtime" list with this many retries.
    static std::vector<std::string> RuntimeReadout(int retries) {
        return {"Readout of Runtime for s/n 0012345 at 2017-03-10 14:05:09",
                "There are 3 records in this list.",
                kRule,
                "## read;DATE;TIME;FLOW",
                "0000001;r1;10",
                "0000002;r2;20",
                "0000003;r3;30",
                "0000004;NO RECORD FOUND",
                kRule,
                "End of readout: Runtime - 0012345 - 2017-03-10 14:05:09",
                "Total number of retries: " + std::to_string(retries)};
    }

    // rfind(start, 0) only tries position 0, so it is a prefix test; each readout line that begins
    // with start counts once.
    size_t CountLines(const std::string& start) const {
        size_t n = 0;
        for (const std::string& line : window->readoutLines)
            n += line.rfind(start, 0) == 0;
        return n;
    }

    NoPorts ports;
    // Declared after `ports` and before `connection` because each one is built from the member
    // before it, in declaration order.
    modbus::PortSetup setup{ports};
    modbus::SetupConnection connection{setup};
    // Null until StartUnit runs; TearDown resets it before the fixture's worker goes.
    std::unique_ptr<TLogdataForm> window;
};

// After FormShow no list is selected (index -1), and the report is Done because every list was
// both selected and named.
TEST_F(LogdataTest, ShowListsTheUnitsLogLists) {
    StartUnit();
    window->FormShow();
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->cbLogLists,
              (std::vector<std::string>{"Runtime", "EVENT LIST", "ALARM LIST"}));
    EXPECT_EQ(window->Lists().report.outcome, RunOutcome::Done);
    EXPECT_EQ(window->cbLogListsIndex, -1);
    EXPECT_EQ(window->btnReadData, "Read data");
}

// The first name is cut to its first sixteen characters; the second loses its trailing blank, tab
// and blank.
TEST_F(LogdataTest, ListNamesAreCutToSixteenCharactersWithoutTrailingBlanks) {
    StartUnit();
    unit->SetLogList(1, {"A RATHER LONG LIST NAME", "H", {}});
    unit->SetLogList(2, {"ALARMS \t ", "H", {}});
    window->FormShow();
    EXPECT_EQ(window->cbLogLists,
              (std::vector<std::string>{"Runtime", "A RATHER LONG LI", "ALARMS"}));
}

// A clean readout of three records: no prompt is shown, the text counts as unsaved, and the
// proposed file name is built from the list name, the serial and the time.
TEST_F(LogdataTest, ThreeRecordsEndWithRecordLineFour) {
    StartUnit();
    window->FormShow();
    Read(0);
    EXPECT_EQ(window->readoutLines, RuntimeReadout(0));
    EXPECT_EQ(window->lblHeader, "## read;DATE;TIME;FLOW");
    EXPECT_EQ(window->btnReadData, "Read data");
    EXPECT_FALSE(window->Reading);
    EXPECT_FALSE(window->Terminated());
    EXPECT_TRUE(window->UnsavedData);
    EXPECT_EQ(window->recordsRead, 3);
    EXPECT_EQ(window->recordCount, 3);
    EXPECT_EQ(window->saveFileName, "Runtime - 0012345 - 2017-03-10 14-05-09.csv");
    EXPECT_TRUE(prompts.shown.empty());
}

// A count of zero still produces one record line, "0000001;NO RECORD FOUND", and the header comes
// from the unit's own ALARM LIST.
TEST_F(LogdataTest, EmptyListGivesOneRecordLine) {
    StartUnit();
    window->FormShow();
    Read(2);
    EXPECT_EQ(
        window->readoutLines,
        (std::vector<std::string>{"Readout of ALARM LIST for s/n 0012345 at 2017-03-10 14:05:09",
                                  "There are 0 records in this list.", kRule,
                                  "## read;DATE;TIME;ALARM", "0000001;NO RECORD FOUND", kRule,
                                  "End of readout: ALARM LIST - 0012345 - 2017-03-10 14:05:09",
                                  "Total number of retries: 0"}));
    EXPECT_EQ(window->recordsRead, 0);
}

TEST_F(LogdataTest, LongListIsReadWhole) {
    StartUnit();
    ASSERT_TRUE(unit->SetLogRecordCount(0, 1200));
    const std::vector<std::string> records = unit->GetLogList(0).records;
    window->FormShow();
    Read(0);
    // Four lines before the records, 1200 records plus the "NO RECORD FOUND" line, then three
    // closing lines: 1208 lines in all.
    ASSERT_EQ(window->readoutLines.size(), 4 + 1201 + 3u);
    EXPECT_EQ(window->readoutLines[1], "There are 1200 records in this list.");
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(window->readoutLines[4 + i],
                  PaddedDigits(static_cast<int64_t>(i + 1), 7) + ";" + records[i]);
    EXPECT_EQ(window->readoutLines[4 + 1200], "0001201;NO RECORD FOUND");
    EXPECT_EQ(window->readoutLines.back(), "Total number of retries: 0");
    EXPECT_EQ(window->recordsRead, 1200);
}

// The click comes when the third record line has just been added (4 + 3 lines). Answering Yes
// stops the readout before record 4, and the closing lines follow: 10 lines in all. A user abort
// is not a termination by errors.
TEST_F(LogdataTest, AbortDuringTheRecordLoopEndsAfterThatRecord) {
    StartUnit();
    ASSERT_TRUE(unit->SetLogRecordCount(0, 50));
    unit->FailReads(logreg::kUp, 2); // the first "Up" fails twice: two retries counted
    window->FormShow();
    bool clicked = false;
    window->changed = [&] {
        // `changed` fires on every update, so the flag limits the test to one click.
        if (window->Reading && window->readoutLines.size() == 4 + 3 && !clicked) {
            clicked = true;
            window->btnReadDataClick(); // the button says "Cancel": the abort question
        }
    };
    prompts.answers = {PromptAnswer::Yes};
    Read(0);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Still reading log data, would you like to abort?");
    EXPECT_EQ(prompts.shown[0].caption, "Still reading");
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Error);
    EXPECT_EQ(prompts.shown[0].buttons, PromptButtons::YesNo);
    ASSERT_EQ(window->readoutLines.size(), 4 + 3 + 3u);
    EXPECT_EQ(window->readoutLines[6].substr(0, 8), "0000003;");
    EXPECT_EQ(window->readoutLines[7], kRule);
    EXPECT_EQ(window->readoutLines[9], "Total number of retries: 2");
    EXPECT_FALSE(window->Terminated());
    EXPECT_FALSE(window->Reading);
}

// Before the record loop, Reading is still false but a click still asks the abort question.
// Answering No lets the single readout finish exactly as a clean one would.
TEST_F(LogdataTest, ClickDuringTheFirstReadsStartsNoSecondReadout) {
    StartUnit();
    window->FormShow();
    bool clicked = false;
    window->changed = [&] {
        if (window->readoutLines.size() == 1 && !window->Reading && !clicked) {
            clicked = true;
            window->btnReadDataClick();
        }
    };
    prompts.answers = {PromptAnswer::No};
    Read(0);
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{"Still reading log data, would you like to abort?"}));
    EXPECT_EQ(window->readoutLines, RuntimeReadout(0));
}

// One failed "Up" and the "Current" failures on record 2 bring that record to five counted errors.
// The readout then ends with record 2's line left without data.
TEST_F(LogdataTest, FiveFailuresOnOneRecordEndTheReadout) {
    StartUnit();
    window->FormShow();
    unit->FailReads(logreg::kUp, 1);
    unit->FailReads(logreg::kCurrent, 5); // the sixth read fails as well
    Read(0);
    // Four opening lines, two record lines, then the rule, the end line, the error total and
    // "Readout NOT successful!".
    ASSERT_EQ(window->readoutLines.size(), 4 + 2 + 4u);
    EXPECT_EQ(window->readoutLines[4], "0000001;r1;10");
    EXPECT_EQ(window->readoutLines[5], "0000002;"); // the sixth read failed too
    EXPECT_EQ(window->readoutLines[6], kRule);
    EXPECT_EQ(window->readoutLines[8],
              "Total number of errors: 5 - errors forced termination of readout.");
    EXPECT_EQ(window->readoutLines[9], "Readout NOT successful!");
    EXPECT_TRUE(window->Terminated());
    EXPECT_EQ(window->btnReadData, "Read data");
}

// One failed "Up" plus three failed "Current" reads make four retries, one below the five that
// would end the readout.
TEST_F(LogdataTest, FourFailuresOnOneRecordAreRetries) {
    StartUnit();
    window->FormShow();
    unit->FailReads(logreg::kUp, 1);
    unit->FailReads(logreg::kCurrent, 3); // with the "Up": four counted failures
    Read(0);
    EXPECT_FALSE(window->Terminated());
    EXPECT_EQ(window->readoutLines.back(), "Total number of retries: 4");
    // The refused "Up" did not move on: the current record is the one before, so "Up" is
    // asked again instead of that record being taken twice.
    EXPECT_EQ(window->readoutLines[5], "0000002;r2;20");
    EXPECT_EQ(window->readoutLines[6], "0000003;r3;30");
    EXPECT_EQ(CountLines("0000004;NO RECORD FOUND"), 1u);
}

TEST_F(LogdataTest, HundredRetriesInTheRecordLoopEndTheReadout) {
    StartUnit();
    ASSERT_TRUE(unit->SetLogRecordCount(0, 150));
    window->FormShow();
    // Every "Up" moves on but its answer comes garbled: every record needs its "Current_1".
    sim::Fault garbled;
    garbled.kind = sim::FaultKind::BadChecksum;
    garbled.count = sim::kAlways;
    garbled.reg = logreg::kUp;
    link->InjectFault(garbled);
    Read(0);
    EXPECT_TRUE(window->Terminated());
    EXPECT_EQ(CountLines("0000101;"), 1u);
    EXPECT_EQ(CountLines("0000102;"), 0u);
    // The error line is second to last, and "Readout NOT successful!" follows it.
    EXPECT_EQ(window->readoutLines[window->readoutLines.size() - 2],
              "Total number of errors: 100 - errors forced termination of readout.");
}

// One case of read failures on the reads before the record loop, with the outcome the readout must
// reach.
struct PreliminaryCase {
    const char* name;
    std::vector<std::pair<uint16_t, int>> failures; // register, failed reads
    bool terminated;
    // Expected count on the final "Total number of errors" or "Total number of retries" line.
    int errors;
    // The serial as it appears in the end line; "0000000" where it could never be read.
    std::string serialText;
    bool headerRead; // the readout's own lines replaced the earlier text
};

// The case's name where a test's parameter is shown.
void PrintTo(const PreliminaryCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case starts its own unit through the base fixture.
class LogdataLimitTest : public LogdataTest, public testing::WithParamInterface<PreliminaryCase> {};

TEST_P(LogdataLimitTest, ErrorLimitsOfTheFirstReads) {
    const PreliminaryCase& c = GetParam();
    StartUnit();
    window->FormShow();
    // Set beforehand so the test can tell whether the readout's opening lines replaced the old
    // text (headerRead) or left it in place.
    window->readoutLines = {"earlier text"};
    for (const auto& [reg, count] : c.failures)
        unit->FailReads(reg, count);
    Read(0);
    EXPECT_EQ(window->Terminated(), c.terminated);
    EXPECT_EQ(window->readoutLines.front() == "earlier text", !c.headerRead);
    EXPECT_EQ(CountLines("End of readout: Runtime - " + c.serialText + " - "), 1u);
    if (c.terminated) {
        ASSERT_GE(window->readoutLines.size(), 2u);
        EXPECT_EQ(window->readoutLines[window->readoutLines.size() - 2],
                  "Total number of errors: " + std::to_string(c.errors) +
                      " - errors forced termination of readout.");
        EXPECT_EQ(window->readoutLines.back(), "Readout NOT successful!");
        EXPECT_EQ(CountLines("0000002;"), 0u) << "no record loop";
    } else {
        EXPECT_EQ(window->readoutLines.back(),
                  "Total number of retries: " + std::to_string(c.errors));
        EXPECT_EQ(CountLines("0000004;NO RECORD FOUND"), 1u);
    }
}

// By the cases: the serial allows four failures, and the fifth ends the readout before its text is
// replaced. A sixth failure leaves the serial at 0000000. The header allows nine failures, and the
// serial's failures count toward the header's ten. The first record allows fourteen. A failed
// record count adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Limits, LogdataLimitTest,
    testing::Values(
        PreliminaryCase{"SerialFourFailures", {{2, 4}}, false, 4, "0012345", true},
        PreliminaryCase{"SerialFiveFailures", {{2, 5}}, true, 5, "0012345", false},
        PreliminaryCase{"SerialSixFailures", {{2, 6}}, true, 5, "0000000", false},
        PreliminaryCase{"HeaderNineFailures", {{8208, 9}}, false, 9, "0012345", true},
        PreliminaryCase{"HeaderTenFailures", {{8208, 10}}, true, 10, "0012345", true},
        PreliminaryCase{"SerialAndHeaderTogether", {{2, 3}, {8208, 7}}, true, 10, "0012345", true},
        PreliminaryCase{"FirstRecordFourteen", {{8220, 14}}, false, 14, "0012345", true},
        PreliminaryCase{"FirstRecordFifteen", {{8220, 15}}, true, 15, "0012345", true},
        PreliminaryCase{"RecordCountIsNotCounted", {{8194, 1}}, false, 0, "0012345", true}),
    [](const testing::TestParamInfo<PreliminaryCase>& info) { return info.param.name; });

// The unknown count replaces the record-count line, but the record loop still runs until it
// reaches "0000004;NO RECORD FOUND".
TEST_F(LogdataTest, FailedRecordCountIsUnknownNotZero) {
    StartUnit();
    window->FormShow();
    unit->FailReads(logreg::kRecordCount, 1);
    Read(0);
    EXPECT_EQ(window->readoutLines[1],
              "The number of records in this list is unknown: it could not be read.");
    EXPECT_EQ(CountLines("0000004;NO RECORD FOUND"), 1u);
}

TEST_F(LogdataTest, AListIsReadOnlyOnceItIsSelected) {
    // A lost selection is sent again: the readout is of the list asked for.
    StartUnit();
    window->FormShow();
    // Two refused selection writes followed by a success count as two retries, and no prompt is
    // shown.
    unit->FailWrites(logreg::kSelectList, 2);
    Read(0);
    EXPECT_EQ(window->readoutLines[0].rfind("Readout of Runtime for s/n 0012345", 0), 0u);
    EXPECT_EQ(window->readoutLines[4], "0000001;r1;10");
    EXPECT_EQ(window->readoutLines.back(), "Total number of retries: 2");
    EXPECT_TRUE(prompts.shown.empty());

    // One that never goes through reads nothing: whatever list the unit has selected would
    // otherwise be saved under this one's name.
    window->readoutLines = {"earlier text"};
    // Cleared so no save question comes first, leaving the selection message as the only prompt.
    window->UnsavedData = false;
    unit->FailWrites(logreg::kSelectList, 3);
    // Snapshot taken before the read: a readout whose selection fails must not add a single read.
    const auto readsBefore = unit->Counters().reads;
    Read(0);
    ASSERT_EQ(prompts.Texts(),
              (std::vector<std::string>{"The log list could not be selected on the unit, so "
                                        "nothing was read. Please try again."}));
    EXPECT_EQ(window->readoutLines.front(), "earlier text");
    EXPECT_EQ(window->readoutLines.back(), "Readout NOT successful!");
    EXPECT_TRUE(window->Terminated());
    EXPECT_EQ(unit->Counters().reads, readsBefore) << "nothing but the selection was asked";
}

TEST_F(LogdataTest, AConverterUnpluggedDuringTheReadoutEndsItWithOneMessage) {
    StartUnit();
    ASSERT_TRUE(unit->SetLogRecordCount(0, 40));
    window->FormShow();
    // Taken before the unplug, because the one message names this path.
    const std::string path = link->SlavePath();
    window->changed = [&] {
        // Connected() keeps Disconnect to a single call while `changed` keeps firing.
        if (window->Reading && window->recordsRead == 5 && link->Connected())
            link->Disconnect();
    };
    Read(0);
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{"The port " + path +
                                        " has gone away. Check the converter's cable, then Port "
                                        "Setup."}));
    EXPECT_TRUE(window->Terminated());
    EXPECT_EQ(window->readoutLines.back(), "Readout NOT successful!");
    EXPECT_LT(window->recordsRead, 10);
    EXPECT_EQ(window->btnReadData, "Read data");
}

// Combo entries map to the unit's list numbers through Lists(). Entry 1 is ALARM LIST, which is
// unit list 2, so Read(1) reads that list and not unit list 1.
TEST_F(LogdataTest, ListWhoseSelectionFailedKeepsTheOthersIndexes) {
    StartUnit();
    unit->FailWrites(logreg::kSelectList, 1); // list 0 cannot be selected while listing
    unit->FailReads(logreg::kListName, 1);    // nor list 1's name read
    window->FormShow();
    EXPECT_EQ(window->cbLogLists, (std::vector<std::string>{"", "ALARM LIST"}));
    // The lists as data, each with its index on the unit: list 0 left out, list 1 unnamed.
    EXPECT_EQ(window->Lists().lists, (std::vector<LogList>{{1, ""}, {2, "ALARM LIST"}}));
    EXPECT_EQ(window->Lists().report.outcome, RunOutcome::Incomplete);
    Read(1);
    EXPECT_EQ(window->readoutLines[0],
              "Readout of ALARM LIST for s/n 0012345 at 2017-03-10 14:05:09");
    EXPECT_EQ(window->readoutLines[3], "## read;DATE;TIME;ALARM");
}

// With no count, no list is tried; the report fails and its line text points to the last result.
TEST_F(LogdataTest, NoListsWhenTheCountCannotBeRead) {
    StartUnit();
    unit->FailReads(logreg::kListCount, 1);
    window->FormShow();
    EXPECT_TRUE(window->cbLogLists.empty());
    EXPECT_TRUE(window->Lists().lists.empty());
    EXPECT_EQ(window->Lists().report.outcome, RunOutcome::Failed) << "no count: no lists known";
    EXPECT_FALSE(window->Lists().report.lineOk);
    EXPECT_NE(window->Lists().report.lineText.find("Last Result"), std::string::npos)
        << window->Lists().report.lineText;
}

TEST_F(LogdataTest, ReadingWithoutASelectionAsksForOne) {
    StartUnit();
    window->FormShow();
    // Resets the counters so the listing requests made by FormShow do not count toward the zero
    // below.
    unit->ResetCounters();
    window->btnReadDataClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Please select a list to read.");
    EXPECT_EQ(prompts.shown[0].caption, "Please select a list");
    EXPECT_EQ(prompts.shown[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(unit->Counters().requests, 0u);
}

// Runs the whole fixture twice, once per answer. The end of each pass tears the fixture down so
// the next StartUnit begins fresh.
TEST_F(LogdataTest, UnsavedTextQuestionBeforeTheNextReadout) {
    for (const PromptAnswer answer : {PromptAnswer::Yes, PromptAnswer::No}) {
        SCOPED_TRACE(answer == PromptAnswer::Yes ? "Yes" : "No");
        StartUnit();
        window->FormShow();
        Read(0);
        const std::string path = logDir + "/saved.csv";
        prompts.answers = {answer};
        prompts.fileNames = {path};
        unit->ResetCounters();
        window->btnReadDataClick();
        ASSERT_GE(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text,
                  "You have not saved your data, would you like to do this now?");
        EXPECT_EQ(prompts.shown[0].caption, "Data not exported");
        EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Error);
        if (answer == PromptAnswer::Yes) {
            // Yes saves the text as shown and then stops, so no new readout starts over the saved
            // text.
            EXPECT_EQ(FileText(path), window->MemoText());
            EXPECT_FALSE(window->UnsavedData);
            EXPECT_EQ(unit->Counters().requests, 0u) << "saving does not start a readout";
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_EQ(window->readoutLines, RuntimeReadout(0)) << "replaced, not appended";
            EXPECT_GT(unit->Counters().requests, 0u);
            EXPECT_TRUE(window->UnsavedData);
        }
        window.reset();
        TearDown();
        prompts.shown.clear();
    }
}

// With prompts off, the tool answers the unsaved question itself and opens the save dialog. A
// nullopt file name means the dialog was cancelled, and the readout then starts.
TEST_F(LogdataTest, PopupsOffACancelledSaveLetsTheNextReadoutStart) {
    StartUnit();
    prompts.asksUser = false;
    window->FormShow();
    Read(0);
    ASSERT_TRUE(window->UnsavedData);
    // The tool answers the question itself and opens the save dialog; the user cancels it:
    // that is the user's own "No", and the readout starts.
    prompts.fileNames = {std::nullopt};
    // Added so the check below shows the new readout replaced the text rather than being appended
    // to it.
    window->readoutLines.push_back("a line of the earlier readout");
    unit->ResetCounters();
    window->btnReadDataClick();
    EXPECT_TRUE(prompts.fileNames.empty()) << "the save dialog was shown";
    EXPECT_GT(unit->Counters().requests, 0u);
    EXPECT_EQ(window->readoutLines, RuntimeReadout(0));

    // A save that fails keeps the text and reads nothing over it.
    prompts.fileNames = {logDir + "/no-such-folder/x.csv"};
    unit->ResetCounters();
    window->btnReadDataClick();
    EXPECT_EQ(unit->Counters().requests, 0u);
    EXPECT_TRUE(window->UnsavedData);
}

TEST_F(LogdataTest, SaveWritesCrLfLinesAndProposesTheNextNameInThatFolder) {
    StartUnit();
    window->FormShow();
    Read(0);
    const std::string path = logDir + "/runtime.csv";
    { std::ofstream(path) << "old content that is longer than nothing"; }
    prompts.fileNames = {path};
    window->Button3Click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    const host::FileDialogOptions& dialog = prompts.shown[0].file;
    EXPECT_EQ(dialog.title, "Logdata - save to file...");
    EXPECT_EQ(dialog.filter, "Comma separated|*.csv|Any file|*.*");
    EXPECT_EQ(dialog.defaultExtension, "csv");
    EXPECT_TRUE(dialog.overwritePrompt);
    EXPECT_EQ(dialog.fileName, "Runtime - 0012345 - 2017-03-10 14-05-09.csv");

    // Each readout line followed by "\r\n", including the last one.
    std::string expected;
    for (const std::string& line : RuntimeReadout(0))
        expected += line + "\r\n";
    EXPECT_EQ(FileText(path), expected);
    EXPECT_FALSE(window->UnsavedData);
    // Only the saved file may remain in logDir after the save.
    for (const auto& entry : std::filesystem::directory_iterator(logDir))
        EXPECT_EQ(entry.path().filename(), "runtime.csv") << "no temporary file left";

    Read(2);
    // After a save, later proposed names carry the folder of that save.
    EXPECT_EQ(window->saveFileName, logDir + "/ALARM LIST - 0012345 - 2017-03-10 14-05-09.csv");
}

// Two prompts: the file dialog, then an error message with the dialog's caption.
TEST_F(LogdataTest, FailedSaveSaysSoAndKeepsTheTextUnsaved) {
    StartUnit();
    window->FormShow();
    Read(0);
    prompts.fileNames = {logDir + "/no/such/folder/x.csv"};
    window->Button3Click();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].caption, "Logdata - save to file...");
    EXPECT_EQ(prompts.shown[1].icon, PromptIcon::Error);
    EXPECT_TRUE(window->UnsavedData);
}

TEST_F(LogdataTest, CancelledSaveChangesNothing) {
    StartUnit();
    window->FormShow();
    Read(0);
    // With no queued name the dialog returns a cancel, and the proposed name stays as it was.
    window->Button3Click(); // no file name queued: cancelled
    EXPECT_TRUE(window->UnsavedData);
    EXPECT_EQ(window->saveFileName, "Runtime - 0012345 - 2017-03-10 14-05-09.csv");
}

// StartUnit sets both the unit and the setup to address 5, and the window's address lambda reads
// the setup.
TEST_F(LogdataTest, UnitAtSlaveAddressFive) {
    StartUnit(5);
    window->FormShow();
    Read(0);
    EXPECT_EQ(window->readoutLines, RuntimeReadout(0));
}

// Opening the window sets one try on both the setup and the worker, even with the settings locked.
// Closing restores three and keeps the lock.
TEST_F(LogdataTest, OneTryWhileOpenEvenWithLockedSettingsThenTheOldCount) {
    StartUnit();
    setup.LockCheckBoxClick(true);
    window->FormShow();
    EXPECT_EQ(setup.GetRetries(), 1);
    EXPECT_EQ(worker->Retries(), 1);
    std::vector<int> seen;
    window->changed = [&] {
        // `changed` also fires when the window is idle, so only busy states are recorded. Each is
        // stored as worker * 10 + setup, so 11 means one try on each side.
        if (window->Busy())
            seen.push_back(worker->Retries() * 10 + setup.GetRetries());
    };
    Read(0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 11), static_cast<long>(seen.size()));
    prompts.answers = {PromptAnswer::No}; // the unsaved-data question
    EXPECT_TRUE(window->FormClose());
    EXPECT_FALSE(window->visible);
    EXPECT_EQ(setup.GetRetries(), 3);
    EXPECT_EQ(worker->Retries(), 3);
    EXPECT_TRUE(setup.lockSettings);
}

// The first close, at five records, is answered No and the window stays open. The next update, at
// six records, closes with Yes, so the rule is at index 4 + 6.
TEST_F(LogdataTest, ClosingDuringTheReadoutAbortsItAndRestoresTheCountAfterIt) {
    StartUnit();
    ASSERT_TRUE(unit->SetLogRecordCount(0, 40));
    window->FormShow();
    bool closed = false;
    int attempts = 0;
    int triesRightAfterClose = 0;
    window->changed = [&] {
        // The attempt counter caps the test at two closes, matching the two queued answers.
        if (window->Reading && window->readoutLines.size() >= 4 + 5 && attempts < 2 && !closed) {
            ++attempts;
            closed = window->FormClose();
            triesRightAfterClose = worker->Retries();
        }
    };
    prompts.answers = {PromptAnswer::No, PromptAnswer::Yes};
    Read(0);
    // No keeps the window open; Yes closes it and stops the readout after that record.
    ASSERT_EQ(prompts.Texts(),
              (std::vector<std::string>{
                  "This will cancel the reading operation. Do you wish to proceed?",
                  "This will cancel the reading operation. Do you wish to proceed?"}));
    EXPECT_EQ(prompts.shown[0].caption, "Cancel reading");
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Question);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(window->visible);
    EXPECT_EQ(triesRightAfterClose, 1) << "the readout still runs with one try";
    EXPECT_EQ(window->readoutLines[4 + 6], kRule);
    EXPECT_EQ(window->readoutLines.back(), "Total number of retries: 0");
    EXPECT_EQ(worker->Retries(), 3);
    EXPECT_EQ(setup.GetRetries(), 3);
}

// Closing before the record loop still lets records 1 and 2 in before the readout stops: 4 + 2 + 3
// lines.
TEST_F(LogdataTest, ClosingDuringTheFirstReadsStopsTheReadoutAfterOneMoreRecord) {
    StartUnit();
    ASSERT_TRUE(unit->SetLogRecordCount(0, 40));
    window->FormShow();
    bool asked = false;
    window->changed = [&] {
        if (window->readoutLines.size() == 1 && !window->Reading && !asked) {
            asked = true;
            EXPECT_TRUE(window->FormClose());
        }
    };
    Read(0);
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{
                  "This will cancel the reading operation. Do you wish to proceed?"}));
    EXPECT_FALSE(window->visible);
    ASSERT_EQ(window->readoutLines.size(), 4 + 2 + 3u);
    EXPECT_EQ(window->readoutLines[5].substr(0, 8), "0000002;");
    EXPECT_EQ(window->readoutLines.back(), "Total number of retries: 0");
    EXPECT_EQ(worker->Retries(), 3);
}

// Closing with unsaved text asks to save first; Yes goes through the file dialog and saves the
// text as shown.
TEST_F(LogdataTest, ClosingWithUnsavedTextOffersToSave) {
    StartUnit();
    window->FormShow();
    Read(0);
    const std::string path = logDir + "/closing.csv";
    prompts.answers = {PromptAnswer::Yes};
    prompts.fileNames = {path};
    EXPECT_TRUE(window->FormClose());
    EXPECT_EQ(prompts.shown[0].text,
              "You have not saved your data, would you like to do this now?");
    EXPECT_EQ(FileText(path), window->MemoText());
}

// The first click calls modbusSetupClick, which shows the setup. The second click hides the
// visible setup without calling it again.
TEST_F(LogdataTest, SpeedButtonShowsAndHidesThePortSetup) {
    StartUnit();
    int clicks = 0;
    window->modbusSetupClick = [&] {
        ++clicks;
        setup.visible = true;
    };
    window->SpeedButton1Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(setup.visible);
    window->SpeedButton1Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(setup.visible);
}

// ---- the main window's entry

class LogdataEntryTest : public LogdataTest {
protected:
    // The device's serial matches the unit's 12345, so the entry's check passes unless a test
    // changes it.
    void StartAt(uint8_t address) {
        StartUnit(address);
        entry = std::make_unique<TDeviceAccess>(form, rules, prompts, *worker, [this] {
            return static_cast<uint8_t>(setup.GetSlaveAddress());
        });
        entry->connection = &connection;
        // Shares the window's fixed clock, so the readout lines match RuntimeReadout.
        entry->now = window->now;
        device.SerialNumber = 12345;
    }
    std::unique_ptr<TDeviceAccess> entry;
};

// The main form is disabled while the log window runs and enabled again afterwards, and the retry
// count is back to three.
TEST_F(LogdataEntryTest, ChecksTheUnitAtTheBusAddressThenRunsTheWindow) {
    StartAt(5);
    bool ran = false;
    bool mainEnabledMeanwhile = true;
    LogdataButtonClick(*entry, [&](TLogdataForm& logWindow) {
        ran = true;
        mainEnabledMeanwhile = form.enabled;
        logWindow.FormShow();
        logWindow.cbLogListsSelect(0);
        logWindow.btnReadDataClick();
        EXPECT_EQ(logWindow.readoutLines, RuntimeReadout(0));
        prompts.answers = {PromptAnswer::No};
        EXPECT_TRUE(logWindow.FormClose());
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(mainEnabledMeanwhile);
    EXPECT_TRUE(form.enabled);
    EXPECT_EQ(worker->Retries(), 3);
}

// A serial of -1 stops the entry before the window runs, with one error message.
TEST_F(LogdataEntryTest, NoUnitMeansNoWindow) {
    StartAt(1);
    device.SerialNumber = -1;
    bool ran = false;
    LogdataButtonClick(*entry, [&](TLogdataForm&) { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "No device found.");
    EXPECT_EQ(prompts.shown[0].caption, "Write Device");
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Error);
}

// A serial other than the unit's stops the entry as well, and the main form stays enabled.
TEST_F(LogdataEntryTest, AnotherUnitMeansNoWindow) {
    StartAt(1);
    device.SerialNumber = 777;
    bool ran = false;
    LogdataButtonClick(*entry, [&](TLogdataForm&) { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].caption, "Write Device");
    EXPECT_NE(prompts.shown[0].text.find("different serialnumber"), std::string::npos);
    EXPECT_TRUE(form.enabled);
}

// With prompts off, every question counts as Yes: the close saves to quiet.csv, and no
// message-kind prompt is shown.
TEST_F(LogdataEntryTest, PopupsOffAnswersTheQuestionsYes) {
    StartAt(1);
    prompts.asksUser = false;
    LogdataButtonClick(*entry, [&](TLogdataForm& logWindow) {
        logWindow.FormShow();
        logWindow.cbLogListsSelect(0);
        logWindow.btnReadDataClick();
        prompts.fileNames = {logDir + "/quiet.csv"};
        EXPECT_TRUE(logWindow.FormClose()); // the save question counts as Yes
    });
    EXPECT_TRUE(std::filesystem::exists(logDir + "/quiet.csv"));
    for (const ScriptedPrompts::Shown& s : prompts.shown)
        EXPECT_NE(s.kind, ScriptedPrompts::Kind::Message) << s.text;
}

} // namespace
} // namespace vantrel::device::test
