// Write device as whole runs against the simulated unit: the unit is identified and read
// first, as a user would, then the editor's values go back.

#include "tests/device/DeviceFixture.h"
#include "tests/device/RequestTrace.h"

#include "editor/Linearisation.h"
#include "modbus/PortSetup.h"
#include "tests/model/ModelSupport.h"

using namespace vantrel;
using namespace vantrel::device;
using namespace vantrel::device::test;
using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;

namespace {

// Fixture for whole write runs. Each test first puts a unit on the line and reads it through
// ReadUnit, as a user would, then drives a write through the fixture's access and checks what the
// unit recorded, the prompts, the log files and the form's state.
class WriteRuns : public DeviceTest {
protected:
    // A unit on the line, identified and read with popups off; the writes it saw cleared.
    void ReadUnit(const sim::UnitOptions& options, const char* model, char variant = 'P') {
        Start(options);
        // The trace hooks the link that Start has just made, so it must come after Start. From
        // here on it records every request the tool sends, until Clear is called.
        requests.Attach(*link);
        // Identification and the read run with popups off, so that no question waits for an
        // answer. The test's own popup setting is restored right after.
        prompts.asksUser = false;
        Identified(model, variant, unit->HasLogger());
        access->DownloadButtonClick();
        // Only a unit whose values were read gives the write run something to compare with and
        // send, so the test stops here if the read failed.
        ASSERT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
        prompts.asksUser = true;
        // Prompts, writes and heard requests left by identification and the read are dropped.
        // Every count a test takes afterwards then covers its write run alone.
        prompts.shown.clear();
        unit->ClearWrites();
        requests.Clear();
    }

    // Registers in the order the unit recorded the writes, repeats kept. A register written twice,
    // such as 34 in the hand-conversion order, appears twice.
    std::vector<int> WrittenRegisters() const {
        std::vector<int> regs;
        for (const sim::WriteRecord& w : unit->Writes())
            regs.push_back(w.reg);
        return regs;
    }

    // The values written to a register, in order, each as one number.
    std::vector<uint64_t> WritesTo(int reg) const {
        std::vector<uint64_t> values;
        for (const sim::WriteRecord& w : unit->Writes()) {
            if (w.reg != reg)
                continue;
            uint64_t v = 0;
            // The words fold most significant first. For example, the words {0x0023, 0xCACE} give
            // (0x23 << 16) | 0xCACE = 2345678, so a two-word K-factor compares as the number
            // typed.
            for (uint16_t word : w.values)
                v = v << 16 | word;
            values.push_back(v);
        }
        return values;
    }

    // Checks that a run has ended with the form idle: enabled, not updating, no transfer error
    // flagged, the given page active, the progress bar reset to a total of 0, no page but that one
    // highlighted and no control highlighted.
    void ExpectRunEnded(const std::string& page) {
        EXPECT_TRUE(form.enabled);
        EXPECT_FALSE(form.Updating);
        EXPECT_FALSE(form.TransferErrorLogged);
        EXPECT_EQ(form.ActivePageName(), page);
        EXPECT_EQ(form.progressTotal, 0);
        for (const editor::Page& p : form.Pages())
            EXPECT_TRUE(!p.highlighted || p.name == page) << p.name;
        for (const editor::Control& c : form.Controls())
            EXPECT_FALSE(c.highlighted) << c.name;
    }

    // Each entry of Heard() pairs a Modbus function with a register, so 16 marks a write, as the
    // loop in the check test reads it. Registers() gives the registers in the order they were
    // sent.
    Requests requests;
};

// What a Q4200 (an R212-P without the data-logging page) receives, in order, past the serial-number
// check.
std::vector<int> QWriteOrder(bool hand, bool logger, bool timeEdited, bool password,
                             bool dataBits) {
    // Builds the expected sequence of registers written, starting with four fixed ones. Callers
    // pass conversion mode 0 as hand, which adds the placeholder-then-real pairs 34, 37, 34 and
    // 51, 54, 51. Without hand, 1046 gets the same treatment around 1049.
    std::vector<int> regs = {14, 1051, 32, 33};
    if (hand)
        regs.insert(regs.end(), {34, 37, 34});
    regs.insert(regs.end(), {47, 48, 49, 50});
    if (hand)
        regs.insert(regs.end(), {51, 54, 51});
    regs.insert(regs.end(), {55, 56, 64, 80, 67, 58, 59, 96});
    if (!hand)
        regs.insert(regs.end(), {1050, 1046, 1049, 1046});
    regs.insert(regs.end(), {1038, 1039});
    // Fifteen pairs: register 13 selects a linearisation entry, then 1024 takes that entry's
    // value.
    for (int i = 0; i < 15; ++i)
        regs.insert(regs.end(), {13, 1024});
    regs.insert(regs.end(), {112, 113, 116, 119, 127, 128, 133, 130});
    // The logger block goes only to units with a logger. 176 is added only when the time button
    // was used, while 179 always follows.
    if (logger) {
        regs.insert(regs.end(), {576, 577, 578, 580});
        if (timeEdited)
            regs.push_back(176);
        regs.push_back(179);
    }
    // Register 168 is written only when the form holds a password, and 1271 only when the
    // data-bits group is enabled. 1272 always closes the order.
    if (password)
        regs.push_back(168);
    regs.insert(regs.end(), {139, 170, 144, 145, 146});
    if (dataBits)
        regs.push_back(1271);
    regs.push_back(1272);
    return regs;
}

} // namespace

// Two cases: conversion mode 0 on a Q4200 with a logger, and mode 1 on an R212-P without one. The
// expected order and the register that takes the placeholder both follow from these two flags.
TEST_F(WriteRuns, ConversionModesDecideTheKFactorsAndThePlaceholderComesFirst) {
    struct Case {
        int conversion;
        bool logger;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.conversion);
        // Each pass starts from a torn-down fixture, so the second case does not see the first
        // case's unit, writes or hooks.
        TearDown();
        if (c.logger)
            ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
        else
            ReadUnit(Unit(sim::Model::R212P), "R212-P");
        prompts.asksUser = false;
        // UserSelect goes through the form's rules as a user's choice would, and that choice
        // decides which K-factor edit is sent.
        form.UserSelect("FlowmeterConversionGroup", c.conversion);
        form.SetText("TotalKFactorEdit", "2345678");
        form.SetText("FlowmeterKFactorEdit", "765432");
        form.SetText("FrequencyEdit2", "1500");
        const int startPage = form.PageIndex("DisplaySheet");
        form.SelectPage(startPage);
        // Whether 1271 is expected is read from the form before the run, because it depends on the
        // unit that was read.
        const bool dataBits = form["CommunicDatabitsGroup"].enabled;
        std::vector<std::string> scrolled;
        // Records each control the run scrolls into view. The check walks the linearisation rows
        // and then returns to the table's top.
        form.ensureVisible = [&](std::string_view control) { scrolled.emplace_back(control); };
        // One bar for the write and its check: known before the first step, never going back.
        int lastDone = -1, lastTotal = -1, firstTotal = -1;
        bool backwards = false;
        // Calls with a total of 0 or less mean the bar is hidden and are skipped. A drop in either
        // done or total marks the bar as going backwards. The first total seen must equal the
        // last, so the write and its check share one bar from the first step on.
        form.windowChanged = [&] {
            if (form.progressTotal <= 0)
                return;
            backwards = backwards || form.progressDone < lastDone || form.progressTotal < lastTotal;
            lastDone = form.progressDone;
            lastTotal = form.progressTotal;
            if (firstTotal < 0)
                firstTotal = lastTotal;
        };
        access->UploadButtonClick();
        // The hooks capture this pass's locals by reference, so they are cleared before the locals
        // go out of scope at the end of the pass.
        form.ensureVisible = nullptr;
        form.windowChanged = nullptr;
        EXPECT_FALSE(backwards);
        EXPECT_EQ(lastDone, lastTotal);
        EXPECT_EQ(firstTotal, lastTotal) << "every step sent was checked: the total held";

        // The ASSERT comes before front(), which has no defined result on an empty list. On
        // failure, the message lists whatever prompts explain the silence.
        ASSERT_FALSE(requests.Heard().empty()) << testing::PrintToString(prompts.Texts());
        EXPECT_EQ(requests.Registers().front(), 2) << "the serial-number check comes first";
        // The check after writing reads the table back entry by entry, and writes nothing
        // else.
        std::vector<int> order = QWriteOrder(c.conversion == 0, c.logger, false,
                                             !form["OthersPasswordEdit"].text.empty(), dataBits);
        // After the write order come the check's writes to 13, one per linearisation row, each
        // selecting an entry to read back. No other write is expected.
        order.insert(order.end(), editor::kLinearisationRows, 13);
        EXPECT_EQ(WrittenRegisters(), order);
        // With mode 0 the placeholder 10000 and then the typed Total K-factor go to 34. With mode
        // 1 the same pair goes to 1046.
        if (c.conversion == 0) {
            EXPECT_EQ(WritesTo(34), (std::vector<uint64_t>{10000, 2345678}));
        } else {
            EXPECT_EQ(WritesTo(1046), (std::vector<uint64_t>{10000, 765432}));
        }
        // The value typed in FrequencyEdit2 is what the unit holds for table entry 1.
        EXPECT_EQ(unit->LinearisationFrequency(1), 1500u);
        std::vector<std::string> entries;
        for (const editor::LinearisationRow& row : editor::FrequencyRows())
            entries.push_back(row.inputEdit);
        // After the rows, the run scrolls back to the first entry.
        entries.push_back("FrequencyEdit1"); // the table back at its top
        EXPECT_EQ(scrolled, entries);
        EXPECT_TRUE(prompts.shown.empty()) << "popups off: no question, no end message";
        EXPECT_EQ(form.statusPanels[1], " Status: values were written correctly to the device.");
        // A run without failures leaves no write log.
        EXPECT_TRUE(LogFiles().empty());
        ExpectRunEnded("DisplaySheet");
    }
}

TEST_F(WriteRuns, TheConfirmationAndTheEndMessages) {
    ReadUnit(Unit(sim::Model::R212P), "R212-P");
    // Cancel to the confirmation: exactly one prompt is shown and no request reaches the line.
    prompts.answers = {PromptAnswer::Cancel};
    access->UploadButtonClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              "This will change the configuration in the device.\r\n\r\nDo you wish to continue?");
    EXPECT_EQ(prompts.shown[0].caption, "Write to device");
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Question);
    EXPECT_EQ(prompts.shown[0].buttons, PromptButtons::OkCancel);
    EXPECT_TRUE(requests.Heard().empty()) << "Cancel sends nothing";
    EXPECT_TRUE(LogFiles().empty());

    prompts.shown.clear();
    // Ok: the confirmation plus the end message, which is prompt 1.
    prompts.answers = {PromptAnswer::Ok};
    access->UploadButtonClick();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, "Written all values correctly.");
    EXPECT_EQ(prompts.shown[1].caption, "Write Device");
    EXPECT_EQ(prompts.shown[1].icon, PromptIcon::Information);

    // No unit read: nothing is sent.
    prompts.shown.clear();
    requests.Clear();
    // -1 marks that no unit was read. The run then answers with its own message after the
    // confirmation and sends nothing, not even the serial-number check.
    form.ExpectedSerialNumber = -1;
    prompts.answers = {PromptAnswer::Ok};
    access->UploadButtonClick();
    EXPECT_EQ(prompts.Texts().size(), 2u);
    EXPECT_EQ(prompts.Texts().back(), "No device found.");
    EXPECT_TRUE(requests.Heard().empty());
}

// WriteDevice is called directly, with popups off. Each assertion below reads the value one field
// sent.
TEST_F(WriteRuns, FieldRulesOnTheWay) {
    ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
    prompts.asksUser = false;
    form.SetText("AnalogFilterEdit", "0");
    form.SetText("OthersPasswordEdit", "");
    form.SetText("OthersTagEdit", "4711");
    form.SetDate("pickDate", {2027, 1, 31});
    access->WriteDevice();
    // The filter rule turns a 0 into 1 on the way to register 127.
    EXPECT_EQ(WritesTo(127), (std::vector<uint64_t>{1})) << "an analog filter of 0 goes as 1";
    EXPECT_TRUE(WritesTo(168).empty()) << "no password, nothing to register 168";
    EXPECT_EQ(WritesTo(139).size(), 1u);
    EXPECT_EQ(WritesTo(170), (std::vector<uint64_t>{4711}));
    EXPECT_TRUE(WritesTo(176).empty()) << "the time button was not used";
    // The date goes as two digits each for year, month and day, giving 270131 from the picker's
    // value.
    EXPECT_EQ(WritesTo(179), (std::vector<uint64_t>{270131}));

    // The time button used, the picker on PC time: the clock at the moment of writing.
    unit->ClearWrites();
    // The time button used and the picker disabled means PC time. The fixture's clock reads
    // 09:07:05, which goes as 90705 and is also written back into the picker.
    form.TimeEdited = true;
    form.SetEnabled("pickTime", false);
    access->WriteDevice();
    EXPECT_EQ(WritesTo(176), (std::vector<uint64_t>{90705}));
    EXPECT_EQ(form["pickTime"].time, (editor::TimeOfDay{9, 7, 5}));
    EXPECT_FALSE(form["pickTime"].enabled) << "still on PC time for the next write";

    // Manual time: the picker's.
    unit->ClearWrites();
    form.SetEnabled("pickTime", true);
    // With the picker enabled, its own 13:45:30 goes as 134530.
    form.SetTime("pickTime", {13, 45, 30});
    access->WriteDevice();
    EXPECT_EQ(WritesTo(176), (std::vector<uint64_t>{134530}));
}

// The run sends what the window held when the write was asked for: the values are taken
// once, before the first request, and a field changed on the way (the window is disabled,
// but a rule or a hook may still touch it) changes nothing of what goes to the unit.
TEST_F(WriteRuns, TheValuesSentAreTheWindowsAsTheWriteStarted) {
    // The values typed here are the ones that must reach the unit.
    ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
    prompts.asksUser = false;
    form.SetText("OthersTagEdit", "4711");
    form.SetText("PulseWidthEdit", "250");
    int pages = 0;
    // The hook fires at the first page change of the run and overwrites both fields. Requiring
    // more than one page change shows the hook ran while the run went on.
    form.pagesChanged = [&] {
        if (++pages == 1) {
            form.SetText("OthersTagEdit", "999");
            form.SetText("PulseWidthEdit", "17");
        }
    };
    access->WriteDevice();
    form.pagesChanged = nullptr;
    ASSERT_GT(pages, 1);
    // Both registers still get the values typed before the run. The success status shows the check
    // also compared against those values, not the later text.
    EXPECT_EQ(WritesTo(170), (std::vector<uint64_t>{4711}));
    EXPECT_EQ(WritesTo(128), (std::vector<uint64_t>{250}));
    EXPECT_EQ(form.statusPanels[1], " Status: values were written correctly to the device.")
        << "the check compares the unit with what was sent";
}

TEST_F(WriteRuns, AFieldThatDoesNotFitSendsNothingAndIsNamed) {
    struct Case {
        const char* control;
        const char* text;
        const char* named;
        const char* page;
    };
    // Each case puts text that cannot go to the unit into one field. It expects the field's label
    // in the message and its page made active.
    for (const Case c :
         {Case{"OthersPasswordEdit", "12a4", "Others - Password", "OthersSheet"},
          Case{"CommunicAddressEdit", "300", "Modbus - Bus Address", "CommunicationSheet"},
          Case{"TotalKFactorEdit", "", "Total - K-Factor", "TotalSheet"},
          Case{"FrequencyEdit4", "x", "linearisation entry 4", "LinearisationSheet"}}) {
        SCOPED_TRACE(c.control);
        TearDown();
        ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
        prompts.asksUser = false;
        // Set directly on the control, without the rules. Mode 0 makes the Total K-factor edit the
        // one that is sent, so its empty text in the third case is checked.
        form["FlowmeterConversionGroup"].itemIndex = 0;
        // Assigning text directly skips SetText and whatever the form does there.
        form[c.control].text = c.text; // as a file or a paste could leave it
        access->UploadButtonClick();
        // The fields are validated before any request, so a bad field leaves the line silent.
        EXPECT_TRUE(requests.Heard().empty()) << "not even the serial-number check";
        EXPECT_TRUE(unit->Writes().empty());
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_NE(prompts.shown[0].text.find(c.named), std::string::npos) << prompts.shown[0].text;
        EXPECT_NE(prompts.shown[0].text.find("Nothing was written to the device."),
                  std::string::npos);
        EXPECT_EQ(prompts.shown[0].caption, "Write Device");
        EXPECT_EQ(form.ActivePageName(), c.page) << "the field is shown";
        EXPECT_TRUE(form.enabled);
        EXPECT_FALSE(form.Updating);
    }
}

TEST_F(WriteRuns, FailuresContinuedOrAborted) {
    for (const PromptAnswer answer : {PromptAnswer::Yes, PromptAnswer::No}) {
        SCOPED_TRACE(answer == PromptAnswer::Yes ? "Yes" : "No");
        TearDown();
        ReadUnit(Unit(sim::Model::R212P), "R212-P");
        // The run starts on the Analog page, and ExpectRunEnded expects it to end there.
        form.SelectPage(form.PageIndex("AnalogSheet"));
        // The placeholder (the first write to 34) fails.
        requests.FailAt(16, 34, Exception(4));
        // Ok to the confirmation, then the case's answer to the failure question. At least three
        // prompts follow: the confirmation, the failure question and the end message.
        prompts.answers = {PromptAnswer::Ok, answer};
        access->UploadButtonClick();

        ASSERT_GE(prompts.shown.size(), 3u);
        EXPECT_EQ(prompts.shown[1].text,
                  "Unable to write Total - K-Factor to device. Do you wish to continue the "
                  "operation?\nErrorcode: 4, Failure in associated device");
        const std::vector<std::string> log = LogLines("WriteLog20260304-090705.txt");
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[0], "Model ID: R212-P_030105");
        EXPECT_EQ(log[4], "Total - K-Factor, Value: 10000, Error: 4, Failure in associated device");
        if (answer == PromptAnswer::Yes) {
            // With Yes, the failed placeholder is not among the unit's records. The one write to
            // 34 is the real K-factor, sent after 37, and the run reaches 1272.
            EXPECT_EQ(WritesTo(34).size(), 1u) << "the real K-factor follows the decimals";
            EXPECT_FALSE(WritesTo(37).empty());
            EXPECT_FALSE(WritesTo(1272).empty()) << "the run went on to the end";
            EXPECT_EQ(prompts.shown.back().text,
                      "Some values were not written correctly. Please check the WriteLog: " +
                          logDir + "/WriteLog20260304-090705.txt");
            // The status panel reports success while the end message points at the log of the
            // failure.
            EXPECT_EQ(form.statusPanels[1],
                      " Status: values were written correctly to the device.");
        } else {
            // With No, nothing after the failed write is sent. The run ends with an error message
            // and the failure status.
            EXPECT_TRUE(WritesTo(37).empty()) << "nothing after the abort";
            EXPECT_TRUE(WritesTo(1272).empty());
            EXPECT_EQ(prompts.shown.back().text,
                      "Error during communication. Please retry the operation.");
            EXPECT_EQ(prompts.shown.back().icon, PromptIcon::Error);
            EXPECT_EQ(form.statusPanels[1], " Status: values were not written correctly to the "
                                            "device. Please re-write the values.");
        }
        ExpectRunEnded("AnalogSheet");
    }
}

TEST_F(WriteRuns, TheOperatorValuesEndTheRunAndTheirFailureFailsIt) {
    ReadUnit(Unit(sim::Model::R212P), "R212-P");
    prompts.asksUser = false;
    int reads = 0;
    // Replaces the read of operator values that ends a run. It runs once, on the Runtime page with
    // updating off, and its false result fails the whole run.
    access->readOperatorValues = [&] {
        ++reads;
        EXPECT_EQ(form.ActivePageName(), "RuntimeSheet");
        EXPECT_FALSE(form.Updating);
        return false;
    };
    access->WriteDevice();
    EXPECT_EQ(reads, 1);
    // The failure message appears even though popups are off.
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{"Error during communication. Please retry the operation."}))
        << "shown with popups off too";
    EXPECT_EQ(form.statusPanels[1], " Status: values were not written correctly to the device. "
                                    "Please re-write the values.");
    ExpectRunEnded("ConfigurationSheet");
}

TEST_F(WriteRuns, AnotherUnitOrNoneOnTheBus) {
    ReadUnit(Unit(sim::Model::R212P), "R212-P");
    prompts.asksUser = false;
    form.SelectPage(form.PageIndex("PulseSheet"));
    // The serial number the unit reports changes, so the serial-number check fails. Nothing is
    // written, and the form moves to the Configuration page, enabled.
    unit->SetValue(2, 3, 7654321);
    access->WriteDevice();
    EXPECT_TRUE(unit->Writes().empty());
    EXPECT_EQ(form.ActivePageName(), "ConfigurationSheet");
    EXPECT_TRUE(form.enabled);

    // Unplugged: the check fails, nothing else is tried.
    prompts.shown.clear();
    // With the link disconnected, the check gets no answer. The run still ends with the form idle
    // and at least one prompt shown.
    link->Disconnect();
    access->WriteDevice();
    EXPECT_TRUE(unit->Writes().empty());
    EXPECT_TRUE(form.enabled);
    EXPECT_FALSE(form.Updating);
    EXPECT_FALSE(prompts.shown.empty());
}

TEST_F(WriteRuns, AUnitThatStopsAnsweringEndsTheRunSoon) {
    ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
    prompts.asksUser = false;
    // The cable is pulled at the unit when the Display page is reached.
    sim::Fault gone;
    gone.kind = sim::FaultKind::Silence;
    gone.count = 1000;
    // From the first write to 64 on, the unit stays silent for up to 1000 requests. The hook's
    // read at address 1 then fails as well.
    requests.FailAt(16, 64, gone);
    access->readOperatorValues = [this] {
        uint8_t buffer[8];
        return worker->ReadRegisters(buffer, 1, 572, 4) == modbus::kTransactionDone;
    };
    access->WriteDevice();
    // 56 comes before 64 in the write order and 67 after it, so the run stopped at the silent
    // unit.
    EXPECT_FALSE(WritesTo(56).empty());
    EXPECT_TRUE(WritesTo(67).empty());
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{std::string(device::kUnitStoppedAnsweringText) +
                                        "\r\nWhat was not transferred is listed in " + logDir +
                                        "/WriteLog20260304-090705.txt."}));
    // Three parameters without any answer, then the run stops instead of trying the rest.
    const std::vector<std::string> log = LogLines("WriteLog20260304-090705.txt");
    // Four lines head the log. After them comes one line per parameter that got no answer, up to
    // the count at which the run gives up.
    EXPECT_EQ(log.size(), 4u + device::kSilentTransactionsToStop);
    EXPECT_TRUE(form.enabled);
    EXPECT_FALSE(form.Updating);
}

// The tool follows the unit's new Modbus settings in its port setup and bus address.
class FollowRuns : public WriteRuns {
protected:
    // The unit is read first with the fixture's access, at address 1. A port setup is then put
    // over the fake port wired to the link, and the access is replaced by one that asks the test's
    // address variable for every request.
    void SetUp() override {
        ReadUnit(Unit(sim::Model::R212P), "R212-P");
        ports.Plug(1, link->SlavePath());
        setup = std::make_unique<modbus::PortSetup>(ports, worker.get());
        connection = std::make_unique<AddressedConnection>(*setup, address);
        // The fixture's access talks to address 1; this one asks the variable.
        access = std::make_unique<TDeviceAccess>(form, rules, prompts, *worker,
                                                 [this] { return address; });
        access->logFolder = logDir;
        access->connection = connection.get();
        prompts.asksUser = false;
    }
    // Torn down in reverse: access refers to the connection and the connection to the setup, so
    // access goes first and the base teardown last.
    void TearDown() override {
        access.reset();
        connection.reset();
        setup.reset();
        WriteRuns::TearDown();
    }

    // The port setup's line settings, the address in a variable of the test.
    class AddressedConnection final : public modbus::Connection {
    public:
        // Line settings, tries and port number are passed to the port setup's connection. The
        // slave address lives in the fixture's variable, which SetSlaveAddress overwrites, so a
        // followed address change reaches the access's lambda at once.
        AddressedConnection(modbus::PortSetup& setup, uint8_t& address)
            : line_(setup), address_(address) {}
        int PortNumber() const override { return line_.PortNumber(); }
        uint8_t SlaveAddress() const override { return address_; }
        void SetSlaveAddress(uint8_t address) override { address_ = address; }
        void Follow(const modbus::LineChange& change) override { line_.Follow(change); }
        int Tries() const override { return line_.Tries(); }
        void ForceTries(int tries) override { line_.ForceTries(tries); }

    private:
        modbus::SetupConnection line_;
        uint8_t& address_;
    };

    vantrel::test::FakePorts ports;
    std::unique_ptr<modbus::PortSetup> setup;
    std::unique_ptr<AddressedConnection> connection;
    // Starts at 1, the address the unit was read at.
    uint8_t address = 1;
};

TEST_F(FollowRuns, SpeedAddressAndModeFollowed) {
    std::vector<int> operatorValueAddresses;
    // Records the address in use at the read. A single 5 shows the run already talks to the new
    // address when it reads operator values.
    access->readOperatorValues = [&] {
        operatorValueAddresses.push_back(address);
        uint8_t buffer[8];
        return worker->ReadRegisters(buffer, address, 572, 4) == modbus::kTransactionDone;
    };
    form.SetItemIndex("CommunicSpeedGroup", 5); // 19200
    form.SetText("CommunicAddressEdit", "5");
    access->WriteDevice();
    EXPECT_EQ(form.statusPanels[1], " Status: values were written correctly to the device.");
    EXPECT_EQ(setup->ComSpeedComboBox.index, 5);
    EXPECT_EQ(unit->Comm().baudIndex, 5);
    EXPECT_EQ(address, 5);
    EXPECT_EQ(unit->Comm().address, 5);
    EXPECT_EQ(operatorValueAddresses, (std::vector<int>{5}));
    // The writes to 146 and 1272 are expected to reach the unit at address 5.
    for (const sim::WriteRecord& w : unit->Writes())
        if (w.reg == 146 || w.reg == 1272) {
            EXPECT_EQ(w.address, 5) << w.reg;
        }

    // "9600 HP" is 9600 for the tool; mode "Off" leaves the framing.
    form.SetItemIndex("CommunicSpeedGroup", 4);
    form.SetItemIndex("CommunicProtocolGroup", 0);
    access->readOperatorValues = nullptr;
    access->WriteDevice();
    EXPECT_EQ(setup->ComSpeedComboBox.index, 3);
    EXPECT_TRUE(setup->protocolRtu);
}

TEST_F(FollowRuns, LockedSettingsAreNotChanged) {
    // With the settings locked, the port setup keeps index 3 even though the unit is sent a new
    // speed.
    setup->lockSettings = true;
    form.SetItemIndex("CommunicSpeedGroup", 5);
    access->WriteDevice();
    EXPECT_EQ(setup->ComSpeedComboBox.index, 3);
}

// The check after writing: every parameter sent is read back and compared.

TEST_F(WriteRuns, TheCheckFindsNothingWhereTheUnitChangesValuesOnPurpose) {
    ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
    form.UserSelect("FlowmeterConversionGroup", 0);
    // Mode 0 sends a placeholder first and then this value. The filter goes as 1, and with the
    // time edited, the check must allow for the unit's clock running on.
    form.SetText("TotalKFactorEdit", "2345678"); // after the placeholder
    form.SetText("AnalogFilterEdit", "0");       // goes as 1
    form.TimeEdited = true;                      // the unit's clock runs on from the PC's time
    // The PC's own clock, so that the time the check takes on a busy machine is counted.
    access->now = LocalNow;
    // A linearisation entry, so the check also reads the table back.
    form.SetText("FrequencyEdit4", "777");
    prompts.answers = {PromptAnswer::Ok};
    access->UploadButtonClick();
    EXPECT_EQ(prompts.Texts().back(), "Written all values correctly.");
    EXPECT_TRUE(access->Mismatches().empty()) << testing::PrintToString(access->Mismatches());
    EXPECT_TRUE(LogFiles().empty());
    // Each register written is read after the last write to it.
    const auto heard = requests.Heard();
    // For each written register, the positions (1-based, 0 meaning none) of its last write and
    // last read in the heard order. The read must be the later of the two.
    for (const sim::WriteRecord& w : unit->Writes()) {
        if (w.reg == 13)
            continue; // the table's index, which selects an entry to read
        size_t lastWrite = 0, lastRead = 0;
        for (size_t i = 0; i < heard.size(); ++i) {
            if (heard[i].second != w.reg)
                continue;
            (heard[i].first == 16 ? lastWrite : lastRead) = i + 1;
        }
        EXPECT_GT(lastRead, lastWrite) << "register " << w.reg;
    }
    // A check that passes takes what it read as the unit's values, and no differences remain.
    ASSERT_NE(access->UnitValues(), nullptr) << "the checked values are the unit's now";
    EXPECT_TRUE(access->WriteDifferences().empty());
}

TEST_F(WriteRuns, AUnitThatKeepsItsOldValueIsNamedAndTheRunFails) {
    struct Case {
        uint16_t ignored;
        std::function<void(editor::Form&)> edit;
        std::string mismatch; // LABEL: sent VALUE, read VALUE
        std::string logLine;
    };
    // Each case makes the unit ignore writes to one register. It then edits the field that goes
    // there, and expects the mismatch and the log line to start with the given text.
    const std::vector<Case> cases = {
        {34,
         [](editor::Form& f) {
             f.UserSelect("FlowmeterConversionGroup", 0);
             f.SetText("TotalKFactorEdit", "2345678");
         },
         "Total - K-Factor: sent 2345678, read ", "Total - K-Factor, Value: 2345678, Error: "},
        {139,
         [](editor::Form& f) {
             f.SetItemIndex("OthersKeylockGroup", 1 - f["OthersKeylockGroup"].itemIndex);
         },
         "Others - Keylock: sent ", "Others - Keylock, Value: "},
        {1024, [](editor::Form& f) { f.SetText("FrequencyEdit2", "1500"); },
         "Linearization - Edit2: sent ", "Linearization - Edit2, Value: "},
    };
    // The failure is shown with popups off as well.
    bool popups = true;
    for (const Case& c : cases) {
        {
            SCOPED_TRACE(std::to_string(c.ignored) + (popups ? " popups on" : " popups off"));
            TearDown();
            ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
            // Popups alternate, on for the first case, off for the second and on for the third, so
            // the error is shown in both settings.
            prompts.asksUser = popups;
            popups = !popups;
            unit->IgnoreWrites(c.ignored);
            c.edit(form);
            access->WriteDevice();

            ASSERT_EQ(access->Mismatches().size(), 1u)
                << testing::PrintToString(access->Mismatches());
            // rfind with position 0 returns 0 only when the string starts with the expected
            // prefix.
            EXPECT_EQ(access->Mismatches()[0].rfind(c.mismatch, 0), 0u) << access->Mismatches()[0];
            const std::string logName = "WriteLog20260304-090705.txt";
            ASSERT_FALSE(prompts.shown.empty());
            // The end message is the mismatch followed by the log hint, shown with the error icon.
            EXPECT_EQ(prompts.shown.back().text,
                      access->Mismatches()[0] +
                          "\r\n\r\nSome values were not written correctly. Please check the "
                          "WriteLog: " +
                          logDir + "/" + logName);
            EXPECT_EQ(prompts.shown.back().icon, PromptIcon::Error);
            EXPECT_EQ(form.statusPanels[1], " Status: values were not written correctly to the "
                                            "device. Please re-write the values.");
            const std::vector<std::string> log = LogLines(logName);
            ASSERT_EQ(log.size(), 5u);
            EXPECT_EQ(log[4].rfind(c.logLine, 0), 0u) << log[4];
            // After a mismatch, the values the unit holds are unknown, so the access keeps none.
            EXPECT_EQ(access->UnitValues(), nullptr) << "what the unit holds is not known";
            EXPECT_FALSE(form.Updating);
            EXPECT_FALSE(form.TransferErrorLogged);
            EXPECT_TRUE(form.enabled);
        }
    }
}

TEST_F(WriteRuns, UnpluggedDuringTheCheckLogsWhatWasNotChecked) {
    ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
    prompts.asksUser = false;
    // The cable is pulled when the check reaches the Display page.
    sim::Fault gone;
    gone.kind = sim::FaultKind::Silence;
    gone.count = 1000;
    // Silence starts at the first read (function 3) of 64, which comes after the writes, inside
    // the check.
    requests.FailAt(3, 64, gone);
    access->WriteDevice();
    EXPECT_FALSE(WritesTo(1272).empty()) << "the write itself went through";
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{std::string(device::kUnitStoppedAnsweringText) +
                                        "\r\nWhat was not transferred is listed in " + logDir +
                                        "/WriteLog20260304-090705.txt."}));
    const std::vector<std::string> log = LogLines("WriteLog20260304-090705.txt");
    // Each parameter the check could not read is logged with "not checked". The tag line carries
    // the form's value.
    int notChecked = 0;
    for (const std::string& line : log)
        notChecked += line.ends_with(", Error: not checked");
    EXPECT_GT(notChecked, 10) << testing::PrintToString(log);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Others - Tagnumber, Value: " + form["OthersTagEdit"].text +
                            ", Error: not checked"),
              log.end());
    EXPECT_EQ(form.statusPanels[1], " Status: values were not written correctly to the device. "
                                    "Please re-write the values.");
    EXPECT_TRUE(form.enabled);
}

TEST_F(WriteRuns, TheConfirmationListsWhatTheWriteChanges) {
    ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
    prompts.answers = {PromptAnswer::Cancel};
    access->UploadButtonClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    // With nothing edited, the confirmation's list holds a single line saying no values differ.
    EXPECT_EQ(prompts.shown[0].list, (std::vector<std::string>{"No values differ from the unit"}));

    prompts.shown.clear();
    form.SetItemIndex("DisplayBrightnessGroup", 4);
    form.SetText("OthersTagEdit", "4711");
    // UpdateValues brings the rules' values in line with the edited form before the confirmation
    // lists differences.
    rules.UpdateValues();
    prompts.answers = {PromptAnswer::Cancel};
    access->UploadButtonClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              "This will change the configuration in the device.\r\n\r\nDo you wish to continue?");
    EXPECT_EQ(
        prompts.shown[0].list,
        (std::vector<std::string>{"Display - Backlight Brightness: unit 20%, form 80%",
                                  "Others - Tagnumber: unit " +
                                      PaddedDigits(unit->Value(170, 3), 7) + ", form 0004711"}));
    EXPECT_TRUE(requests.Heard().empty()) << "Cancel sends nothing";

    // Another unit connected since: its values were not read, the plain question.
    prompts.shown.clear();
    // A serial number other than the one read means the unit's values are not known. The question
    // comes without a list.
    form.ExpectedSerialNumber = 99;
    prompts.answers = {PromptAnswer::Cancel};
    access->UploadButtonClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].list.empty());
}

// The unit's clock goes on from what it was set to, over midnight too; a clock that is off by
// more than the check took is named.
TEST_F(WriteRuns, TheUnitsClockRunsOnOverMidnightWithinTheCheck) {
    struct Case {
        int msLater; // the unit's clock between the write and the check
        std::vector<std::string> mismatches;
    };
    // The clock is set one second before midnight. At 1500 ms the unit shows 00:00:00 plus half a
    // second, within the check, and no mismatch is named. At 40500 ms it shows 00:00:39, sent as
    // 235959 and read as 39, which is named.
    for (const Case& c : {Case{1500, {}}, Case{40500, {"Datalogging - Time: sent 235959, read 39"}}}) {
        SCOPED_TRACE(c.msLater);
        TearDown();
        ReadUnit(Unit(sim::Model::Q4200, true), "Q4200");
        prompts.asksUser = false;
        // Fixed clock: tm_mon counts from 0 and tm_year from 1900.
        access->now = [] {
            std::tm tm{};
            tm.tm_year = 2026 - 1900;
            tm.tm_mon = 2;
            tm.tm_mday = 4;
            tm.tm_hour = 23;
            tm.tm_min = 59;
            tm.tm_sec = 59;
            return tm;
        };
        // With the manual clock, the unit's time moves only through AdvanceClock.
        unit->UseManualClock(true);
        form.TimeEdited = true; // the PC's time goes to the unit
        form.SetDate("pickDate", {2026, 3, 4});
        // Runs between the writes and the check, advancing the unit's clock by the case's amount.
        access->readOperatorValues = [&] {
            // Half a second on, so that the unit's whole seconds do not hang on rounding.
            unit->AdvanceClock(std::chrono::milliseconds(c.msLater));
            return true;
        };
        access->WriteDevice();
        // In both cases the unit's date register shows the next day, 260305, since the clock
        // passed midnight.
        EXPECT_EQ(unit->Value(179, 4), 260305u)
            << "the unit is on the next day: " << unit->Value(176, 3) << testing::PrintToString(prompts.Texts());
        EXPECT_EQ(access->Mismatches(), c.mismatches);
    }
}
