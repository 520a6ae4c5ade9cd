// Identification, the serial-number check, the failure logs and Read device as whole runs
// against the simulated unit.

#include "tests/device/DeviceFixture.h"
#include "tests/device/RequestTrace.h"

#include <algorithm>
#include <mutex>

using namespace vantrel;
using namespace vantrel::device;
using namespace vantrel::device::test;
using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;

namespace {

// The registers Read device asks for on a unit of the P page set with the Linearisation
// and (optionally) the data-logging page, after the serial-number check.
std::vector<int> PReadOrder(bool autoConversion, bool dataBits, bool logger, bool linearisation) {
    // The fixed head of the order has 22 registers, with 1051 asked both third and last. With only
    // the linearisation flag set, the whole list has 22 + 2 + 2 + 30 + 14 + 7 = 77 entries. With
    // every flag set it has 85.
    std::vector<int> regs = {2,  14, 1051, 32, 33, 37, 34, 47, 48, 49, 50,
                             54, 51, 55,   56, 64, 80, 67, 58, 59, 96, 1051};
    // 1050 is asked only when the conversion is not 0. ReadDeviceOfPUnitsInHandAndAutoVolume
    // expects the value set at 1050 to show in FlowmeterUnitGroup only in that case.
    if (autoConversion)
        regs.push_back(1050);
    regs.insert(regs.end(), {1049, 1046});
    // The linearisation block starts with 1038 and 1039, then has 15 entries. Each entry writes
    // index register 13 before it reads 1024, so this block adds 32 registers.
    if (linearisation) {
        regs.insert(regs.end(), {1038, 1039});
        for (int i = 0; i < 15; ++i)
            regs.insert(regs.end(), {13, 1024});
    }
    // 1272 closes this fixed group and is asked whatever the flags.
    // TheDataBitsReadFollowTheProtocolJustRead expects it once even on an RTU unit.
    regs.insert(regs.end(),
                {112, 113, 116, 119, 120, 122, 127, 128, 133, 130, 146, 144, 145, 1272});
    // 1271 follows 1272 directly and is asked only when the data-bits choice is enabled.
    if (dataBits)
        regs.push_back(1271);
    // The six registers of the data-logging page come only on a unit with a logger, and always
    // before the closing group of seven.
    if (logger)
        regs.insert(regs.end(), {576, 577, 578, 580, 176, 179});
    regs.insert(regs.end(), {160, 173, 162, 165, 168, 139, 170});
    return regs;
}

// Each test starts a simulated unit through the fixture, records every register the link asks for,
// and checks what the window, the prompts and the log files show afterwards.
class DeviceRuns : public DeviceTest {
protected:
    // The trace is cleared and attached after Start. This way a test's register list begins with
    // its own run and not with whatever Start itself asked for.
    void StartUnit(const sim::UnitOptions& options) {
        Start(options);
        requests.Clear();
        requests.Attach(*link);
    }

    // Identified connects the model without a read. Clearing the trace afterwards leaves only the
    // following run's registers to compare.
    void Known(const char* model, char variant, bool logger = false) {
        Identified(model, variant, logger);
        requests.Clear();
    }

    // These are the state checks every finished run must pass, whether it ended well, with
    // failures or by abort. The form is enabled again, no update or bulk load flag is left set,
    // the home page is active and no control stays highlighted.
    void ExpectRunEnded() {
        EXPECT_TRUE(form.enabled);
        EXPECT_FALSE(form.Updating);
        EXPECT_FALSE(form.BulkLoading);
        EXPECT_FALSE(form.TransferErrorLogged);
        EXPECT_EQ(form.ActivePageName(), "ConfigurationSheet");
        for (const editor::Control& c : form.Controls())
            EXPECT_FALSE(c.highlighted) << c.name;
    }

    // Every register request on the link is recorded here between StartUnit and the next Clear.
    // FailAt also uses it to spoil a chosen request.
    Requests requests;
};

} // namespace

TEST_F(DeviceRuns, IdentificationOfEachModel) {
    // One case per simulated model, with the name the unit reports and whether identification
    // takes it without asking.
    struct Case {
        sim::Model model;
        bool logger;
        const char* name;
        bool accepted; // only the models of the model list are taken without asking
    };
    const Case cases[] = {
        {sim::Model::R210P, false, "R210-P", false},
        {sim::Model::R210A, false, "R210-A", false},
        {sim::Model::R210U, false, "R210-U", false},
        {sim::Model::R210PHX, true, "R210-P-HX", false},
        {sim::Model::R212A, false, "R212-A", false},
        {sim::Model::R212P, false, "R212-P", false},
        {sim::Model::Q4200, true, "Q4200", true},
        {sim::Model::Q4200, false, "R2121-P", false},
        {sim::Model::N0456, false, "R456-P", false},
    };
    // TearDown ends the unit started before, so each case identifies on a fresh unit. The prompt
    // list is cleared by hand because it outlives TearDown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        prompts.shown.clear();
        sim::UnitOptions options = Unit(c.model, c.logger);
        // Serial 12345 is shown zero-padded to seven digits as 0012345 in both the prompt and the
        // status panel.
        options.serial = 12345;
        StartUnit(options);
        // Only one answer is queued. In the accepted case it refuses the read, so the trace must
        // end with the identification registers.
        prompts.answers = {PromptAnswer::No}; // no read after the found text
        EXPECT_EQ(access->IdentifyDevice(), c.accepted);
        EXPECT_EQ(device.Model, c.name);
        EXPECT_EQ(device.HasDataLog, c.logger);
        // Version 30105 is shown as 03:01:05, two digits per part. In the key it is padded to six
        // digits, as Q4200_030105.
        EXPECT_EQ(device.Version(), 30105);
        ASSERT_EQ(prompts.shown.size(), 1u);
        const auto& shown = prompts.shown[0];
        EXPECT_EQ(shown.caption, "Connect Device");
        // Only the accepted model sets the serial, the status panel, the key, the model box and
        // the button caption. Every other model leaves the device unidentified with serial -1.
        if (c.accepted) {
            EXPECT_EQ(shown.text, "Found a device!\r\n\r\nSerialnumber:\t0012345\r\nModel:\t\tQ4200"
                                  "\r\nVersion:\t\t03:01:05\r\n\r\nRead current configuration from "
                                  "device?");
            EXPECT_EQ(shown.icon, PromptIcon::Information);
            EXPECT_EQ(shown.buttons, PromptButtons::YesNo);
            EXPECT_EQ(device.SerialNumber, 12345);
            EXPECT_EQ(form.statusPanels[0], " Current device: 0012345/Q4200/03:01:05");
            EXPECT_EQ(form.ModelVersionKey, "Q4200_030105");
            EXPECT_EQ(form["ModelBox"].itemIndex, 0);
            EXPECT_EQ(form["ConnectButton"].caption, "Release device");
        } else {
            // The refusal text carries the model's numeric code in plain decimal, not its name. It
            // also names the settings file where the popups can be turned off.
            const std::string code = std::to_string(sim::ModelCode(c.model));
            EXPECT_EQ(shown.text,
                      "A device with an invalid modelnumber was detected.\r\n"
                      "\r\nSerialnumber:\t0012345\r\nModel:\t\t" +
                          code +
                          "\r\nVersion:\t\t03:01:05\r\n\r\nTo configure it as one of "
                          "the known models anyway, set Show=0 in section [Popups] of " +
                          form.SettingsFileName + " and connect again.");
            EXPECT_EQ(shown.icon, PromptIcon::Error);
            EXPECT_EQ(device.SerialNumber, -1);
            EXPECT_EQ(form.Focused(), "OfflineButton");
            EXPECT_EQ(form.statusPanels[1], " Status: no device connected");
            EXPECT_EQ(form["ModelBox"].itemIndex, -1);
        }
        // Only the identification registers were asked, the read did not start.
        EXPECT_EQ(requests.Registers(), (std::vector<int>{165, 160, 173, 162, 8208}));
    }
}

TEST_F(DeviceRuns, ModelCodeEighteenAndAFailingVersionRead) {
    StartUnit(Unit(sim::Model::R210P));
    // Writing 18 into register 160 makes the unit report a code that no model has. The name is
    // built from it with the code padded to three digits, R018-P.
    ASSERT_TRUE(unit->SetRegister(160, 18));
    EXPECT_FALSE(access->IdentifyDevice());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(device.Model, "R018-P");
    EXPECT_NE(prompts.shown[0].text.find("\r\nModel:\t\t18\r\n"), std::string::npos)
        << "the model code in plain decimal";

    prompts.shown.clear();
    // The second identification fails on the read of 162. This gives the plain "no device found"
    // error instead of the model text, leaves serial -1, and puts the focus back on the connect
    // button.
    requests.FailAt(3, 162, Exception(2));
    EXPECT_FALSE(access->IdentifyDevice());
    EXPECT_EQ(device.SerialNumber, -1);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "There was no device found.");
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Error);
    EXPECT_EQ(form.Focused(), "ConnectButton");
    EXPECT_EQ(form.statusPanels[0], " Current Device: no device connected");
}

TEST_F(DeviceRuns, ConfigureAsWithPopupsOff) {
    StartUnit(Unit(sim::Model::R212P));
    // With popups off, an unknown model opens the connection form instead of the error prompt. The
    // hook below plays the user's clicks in it.
    prompts.asksUser = false;
    struct Case {
        std::vector<int> picks; // -1: "Connect" with nothing chosen
        bool accepted;
    };
    // In the first case, Connect with nothing chosen keeps the dialog open and prompts; pick 5
    // then closes it, but identification still fails. In the second case, pick 4 is accepted and
    // the read follows.
    const Case cases[] = {{{-1, 5}, false}, {{4}, true}};
    for (const Case& c : cases) {
        prompts.shown.clear();
        // The serial is reset so each case starts from an unidentified device.
        device.SerialNumber = -1;
        int shownDialogs = 0;
        // The hook replaces the modal run of the dialog. It counts how often the dialog is shown
        // and checks that the retry button is hidden.
        access->runConnectionForm = [&](TConnectionForm& dialog) {
            ++shownDialogs;
            EXPECT_EQ(dialog.caption, "ConnectionForm");
            EXPECT_EQ(dialog.lblMessage.rfind("A device with an invalid modelnumber", 0), 0u);
            EXPECT_FALSE(dialog.btnRetryConnectVisible);
            for (int pick : c.picks) {
                dialog.SelectUnit(pick);
                dialog.btnConnectUnitAsClick();
                // The dialog stays visible only after a Connect with nothing chosen.
                EXPECT_EQ(dialog.visible, pick < 0);
            }
        };
        // IdentifyDevice returns only after the dialog's clicks have been played, so `accepted`
        // reflects the last pick.
        const bool accepted = access->IdentifyDevice();
        EXPECT_EQ(shownDialogs, 1);
        EXPECT_EQ(accepted, c.accepted);
        if (c.picks.front() < 0) {
            ASSERT_GE(prompts.shown.size(), 1u);
            EXPECT_EQ(prompts.shown[0].text, "You have not selected a device for configuration.");
            EXPECT_EQ(prompts.shown[0].caption, "Please select device");
        }
        // An accepted pick with popups off reads at once. TotalKFactorEdit holds the unit's value,
        // and no prompt at all was shown.
        if (c.accepted) {
            // Accepted with popups off: read at once, without the found question.
            EXPECT_EQ(device.Model, "R212-P");
            EXPECT_EQ(device.Variant, 'P');
            EXPECT_EQ(form["TotalKFactorEdit"].text, "123456");
            EXPECT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
            EXPECT_TRUE(prompts.shown.empty());
        } else {
            EXPECT_EQ(device.SerialNumber, -1);
        }
    }
}

TEST_F(DeviceRuns, ConnectAndReleaseAndTheSerialNumberCheck) {
    StartUnit(Unit(sim::Model::Q4200, true));
    prompts.answers = {PromptAnswer::No};
    // The answer No connects the device without reading it, which gives the serial check below a
    // known device.
    access->ConnectButtonClick();
    EXPECT_TRUE(form.enabled);
    EXPECT_GT(device.SerialNumber, 0);

    // The simulated unit's serial is 1234567. Expecting it returns Same with no prompt. Expecting
    // 16777215 returns Different with the message under the caller's caption.
    const std::pair<int32_t, SameDevice> checks[] = {{1234567, SameDevice::Same},
                                                     {16777215, SameDevice::Different}};
    for (const auto& [expected, result] : checks) {
        prompts.shown.clear();
        EXPECT_EQ(access->CheckSameDevice(expected, "Refresh"), result);
        if (result == SameDevice::Different) {
            ASSERT_EQ(prompts.shown.size(), 1u);
            EXPECT_EQ(
                prompts.shown[0].text,
                "Found a device with a different serialnumber!\r\nExpected: 16777215 Found: "
                "1234567\r\nPlease go to the configuration page to identify this new device.");
            EXPECT_EQ(prompts.shown[0].caption, "Refresh");
        }
    }
    // A different unit: Read device reads nothing and ends on the HOME page.
    device.SerialNumber = 7;
    prompts.shown.clear();
    requests.Clear();
    // Another page is selected first, so ExpectRunEnded proves that the aborted read went back to
    // the home page.
    form.SelectPage(form.PageIndex("TotalSheet"));
    access->DownloadButtonClick();
    // Only register 2 was asked before the run stopped on the mismatch. No parameter was read.
    EXPECT_EQ(requests.Registers(), (std::vector<int>{2}));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].caption, "Read Device");
    ExpectRunEnded();

    device.SerialNumber = 1234567;
    // With the serial back at the unit's value, the button now releases the device. That clears
    // the serial, the model and the version.
    access->ConnectButtonClick(); // release
    EXPECT_EQ(device.SerialNumber, -1);
    EXPECT_EQ(device.Model, "");
    EXPECT_EQ(device.Version(), 0);
    EXPECT_EQ(form.statusPanels[0], " Current Device: no device connected");
    EXPECT_EQ(form["ConnectButton"].caption, "Connect device");
    // Releasing does not touch the expected serial, so it keeps the 7 the aborted read stored.
    EXPECT_EQ(form.ExpectedSerialNumber, 7) << "left as the last read set it";

    prompts.shown.clear();
    // With serial -1 after the release, Read device stops before any request with the "No device
    // was found." error.
    access->DownloadButtonClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "No device was found.");
    EXPECT_EQ(prompts.shown[0].caption, "Error");
    EXPECT_FALSE(form.Updating);
}

TEST_F(DeviceRuns, ReadDeviceOfPUnitsInHandAndAutoVolume) {
    struct Case {
        int conversion;
        bool logger;
    };
    // The cases are: conversion 0 with a logger, conversion 1 without one, and conversion 0
    // without one. This covers both branches of 1050 and of the logger page.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.conversion);
        TearDown();
        prompts.shown.clear();
        StartUnit(Unit(sim::Model::Q4200, c.logger));
        // These values are put into the unit before identification, so the read must carry each of
        // them into its control. For example, 830 at 578 appears as 8:30:00, and 42 at 168 appears
        // as "0042".
        ASSERT_TRUE(unit->SetValue(1051, 1, static_cast<uint64_t>(c.conversion)));
        ASSERT_TRUE(unit->SetValue(1050, 1, 2));
        if (c.logger) {
            ASSERT_TRUE(unit->SetValue(578, 2, 830));
        }
        ASSERT_TRUE(unit->SetValue(168, 2, 42));
        // Linearisation entry 2 is shown in the controls numbered 3: FactorEdit3 and
        // FrequencyEdit3.
        ASSERT_TRUE(unit->SetLinearisation(2, 1000123, 4567));
        Known("Q4200", 'P', c.logger);
        // The expected order asks 1271 exactly when the data-bits choice is enabled here, after
        // identification and before the read.
        const bool dataBits = form["CommunicDatabitsGroup"].enabled;
        access->DownloadButtonClick();

        // The whole register sequence must match, in order, including the 15 index-write and read
        // pairs of the linearisation.
        EXPECT_EQ(requests.Registers(), PReadOrder(c.conversion != 0, dataBits, c.logger, true));
        EXPECT_EQ(form["FlowmeterConversionGroup"].itemIndex, c.conversion);
        EXPECT_EQ(rules.ConfirmedConversionMode(), c.conversion);
        if (c.conversion != 0) {
            EXPECT_EQ(form["FlowmeterUnitGroup"].itemIndex, 2);
        }
        EXPECT_EQ(form["TotalKFactorEdit"].text, "123456");
        EXPECT_EQ(form["FlowmeterKFactorEdit"].text, "50000");
        EXPECT_EQ(form["FrequencyEdit3"].text, "4567");
        EXPECT_EQ(form["FactorEdit3"].text, "1000123");
        EXPECT_EQ(form["LinearisationFactorGroup"].itemIndex, 0);
        EXPECT_EQ(form["OthersModelEdit"].text, "Q4200");
        EXPECT_EQ(form["OthersSerialEdit"].text, "1234567");
        EXPECT_EQ(form["OthersPasswordEdit"].text, "0042");
        if (c.logger) {
            EXPECT_EQ(form["DataLogDaily1"].time, (editor::TimeOfDay{8, 30, 0}));
            EXPECT_FALSE(form["pickTime"].enabled);
        }
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, "Read out all values correctly.");
        EXPECT_EQ(prompts.shown[0].caption, "Read Device");
        EXPECT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
        EXPECT_EQ(form.ExpectedSerialNumber, 1234567);
        EXPECT_EQ(form.Focused(), "DownloadButton");
        // A run with no failure writes no ReadLog file.
        EXPECT_TRUE(LogFiles().empty()) << "no failure, no log";
        ExpectRunEnded();
    }
}

TEST_F(DeviceRuns, ReadDeviceOfAnAUnitFillsTheAPagesOnly) {
    StartUnit(Unit(sim::Model::R212A));
    // 99 is set on the unit so the A filter control can prove it was filled from the read.
    ASSERT_TRUE(unit->SetValue(99, 1, 7));
    Known("R212-A", 'A');
    // The P-page controls are given values first. Seeing them unchanged after the read proves that
    // an A unit fills only its A pages.
    form.SetText("TotalKFactorEdit", "999");
    form.SetText("FlowrateKFactorEdit", "888");
    access->DownloadButtonClick();
    EXPECT_EQ(form["TotalASpanEdit"].text, "123456");
    EXPECT_EQ(form["FlowrateASpanEdit"].text, "10000");
    EXPECT_EQ(form["FlowmeterAFilterEdit"].text, "7");
    EXPECT_EQ(form["TotalKFactorEdit"].text, "999");
    EXPECT_EQ(form["FlowrateKFactorEdit"].text, "888");
    const std::vector<int> regs = requests.Registers();
    // An A unit has no Flowmeter page, so 1051 is never asked. The 15 linearisation entries are
    // still read.
    EXPECT_EQ(std::count(regs.begin(), regs.end(), 1051), 0) << "no Flowmeter page";
    EXPECT_EQ(std::count(regs.begin(), regs.end(), 1024), 15);
    EXPECT_EQ(std::count(regs.begin(), regs.end(), 103), 1);
    EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{"Read out all values correctly."}));
    ExpectRunEnded();
}

TEST_F(DeviceRuns, AFailureAnsweredYesOrNo) {
    // The same failure is answered Yes (go on) and No (abort). Each answer gets a fresh unit.
    for (const PromptAnswer answer : {PromptAnswer::Yes, PromptAnswer::No}) {
        SCOPED_TRACE(answer == PromptAnswer::Yes ? "Yes" : "No");
        TearDown();
        prompts.shown.clear();
        StartUnit(Unit(sim::Model::R212P));
        Known("R212-P", 'P');
        // The two controls are set away from the unit's values. After Yes they take the unit's
        // values; after No they keep these.
        form.SetItemIndex("TotalDecimalsGroup", 3);
        form.SetText("FlowrateCutoffEdit", "777");
        // The read of 33 (Total - Decimals) fails with exception 2, which the prompt and the log
        // word as "Illegal data address".
        requests.FailAt(3, 33, Exception(2));
        prompts.answers = {answer};
        access->DownloadButtonClick();

        ASSERT_GE(prompts.shown.size(), 2u);
        EXPECT_EQ(prompts.shown[0].text,
                  "Unable to read Total - Decimals from device. Do you wish to continue the "
                  "operation?\nErrorcode: 2, Illegal data address");
        EXPECT_EQ(prompts.shown[0].caption, "Communication error");
        EXPECT_EQ(prompts.shown[0].buttons, PromptButtons::YesNo);
        // The log has four header lines: model key, tool version, time stamp and a blank line.
        // Then it has one line per failed parameter with the value left in place and the error.
        ASSERT_EQ(LogFiles(), (std::vector<std::string>{"ReadLog20260304-090705.txt"}));
        EXPECT_EQ(LogLines("ReadLog20260304-090705.txt"),
                  (std::vector<std::string>{"Model ID: R212-P_030105",
                                            "Tool Version: Version: 1.6 (build: 1.0)",
                                            "Date: 2026-03-04 09:07:05", "",
                                            "Total - Decimals, Value: 0, Error: 2, Illegal data "
                                            "address"}));
        // After Yes, the failed group falls to 0 and the run goes on to fill the other controls.
        // The status panel still reports a correct read, while the last prompt points to the log
        // by its full path.
        if (answer == PromptAnswer::Yes) {
            EXPECT_EQ(form["TotalDecimalsGroup"].itemIndex, 0);
            EXPECT_EQ(form["FlowrateCutoffEdit"].text, "100");
            EXPECT_EQ(prompts.shown.back().text,
                      "Some values were not read correctly. Please check the ReadLog: " + logDir +
                          "/ReadLog20260304-090705.txt")
                << "the message names the log it points to";
            EXPECT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
        } else {
            // After No, the run stops with an error prompt instead of the success message, and the
            // status asks for a re-read.
            EXPECT_EQ(form["TotalDecimalsGroup"].itemIndex, 3) << "unchanged after an abort";
            EXPECT_EQ(form["FlowrateCutoffEdit"].text, "777");
            EXPECT_EQ(prompts.Texts().back(),
                      "Error during communication. Please retry the operation.");
            EXPECT_EQ(prompts.shown.back().icon, PromptIcon::Error);
            EXPECT_EQ(prompts.shown.size(), 2u) << "no success message";
            EXPECT_EQ(form.statusPanels[1], " Status: values were not read correctly from the "
                                            "device. Please re-read the values.");
        }
        ExpectRunEnded();
    }
}

// A log folder that is not there does not stop the run; the message that would point at the
// log says instead why there is none, naming the file.
TEST_F(DeviceRuns, ALogThatCannotBeWrittenIsNamedAtTheRunsEnd) {
    StartUnit(Unit(sim::Model::R212P));
    Known("R212-P", 'P');
    // The log folder does not exist, so writing the ReadLog fails.
    access->logFolder = logDir + "/missing";
    requests.FailAt(3, 33, Exception(2));
    prompts.answers = {PromptAnswer::Yes};
    access->DownloadButtonClick();
    // The closing message replaces the log path with the reason the file could not be written. The
    // status panel still reports a correct read.
    EXPECT_EQ(prompts.shown.back().text,
              "Some values were not read correctly. Please check the ReadLog. Unable to write " +
                  logDir + "/missing/ReadLog20260304-090705.txt: No such file or directory.");
    EXPECT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
    ExpectRunEnded();
}

TEST_F(DeviceRuns, PopupsOffLogsEveryFailureAndCompletes) {
    StartUnit(Unit(sim::Model::R212P));
    Known("R212-P", 'P');
    // With popups off, no failure is asked about. Each one is written to the log and the run goes
    // on to the end.
    prompts.asksUser = false;
    requests.FailAt(3, 33, Exception(3));
    // The thirteenth entry, D, is number 12 on the wire.
    requests.FailAt(3, 1024, sim::Fault{sim::FaultKind::Silence}, 12);
    requests.FailAt(3, 139, Exception(5));
    access->DownloadButtonClick();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
    const std::vector<std::string> lines = LogLines("ReadLog20260304-090705.txt");
    // Seven lines means four header lines plus one line for each of the three failures, in read
    // order.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], "Total - Decimals, Value: 0, Error: 3, Illegal data value ");
    // A silent unit is said to be silent, not refused with an older answer's exception code.
    EXPECT_EQ(lines[5], "Linearization - Frequencies D, Value: 12, Error: Response Timed Out");
    EXPECT_EQ(lines[6], "Others - Keylock, Value: 0, Error: 5");
    ExpectRunEnded();
}

TEST_F(DeviceRuns, AUnitUnpluggedMidReadEndsTheRunWithOneMessage) {
    StartUnit(Unit(sim::Model::R212P));
    Known("R212-P", 'P');
    // A typed value on a control whose register comes after the failure must survive the aborted
    // run.
    form.SetText("PulseAmountEdit", "4321");
    const std::string path = link->SlavePath();
    sim::Fault gone;
    gone.kind = sim::FaultKind::Disconnect;
    // The port disappears at the read of 64, the first parameter the log lists. From then on,
    // nothing else is asked.
    requests.FailAt(3, 64, gone);
    // The queued answer is never used, because a disconnect ends the run without asking whether to
    // go on.
    prompts.answers = {PromptAnswer::No};
    access->DownloadButtonClick();
    // Nobody is asked whether to go on with a port that is not there, and nothing else is
    // said about it.
    // The one message names the log that lists what was not read.
    ASSERT_EQ(prompts.Texts(),
              (std::vector<std::string>{"The port " + path +
                                        " has gone away. Check the converter's cable, then Port "
                                        "Setup.\r\nWhat was not transferred is listed in " +
                                        logDir + "/ReadLog20260304-090705.txt."}));
    EXPECT_EQ(
        form.statusPanels[1],
        " Status: values were not read correctly from the device. Please re-read the values.");
    EXPECT_EQ(form["PulseAmountEdit"].text, "4321");
    // The worker closes the port after the disconnect.
    EXPECT_EQ(worker->State(), modbus::PortClosed);
    const std::vector<std::string> lines = LogLines("ReadLog20260304-090705.txt");
    // Four header lines and one failure line: only 64, the parameter being read when the port went
    // away, is logged.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4].rfind("Display - Function, Value: 0", 0), 0u);
    ExpectRunEnded();
}

TEST_F(DeviceRuns, GarbageAnswersFailEachTransactionCleanly) {
    // Four kinds of spoilt answer are tried. Each must fail its transaction and be logged, not be
    // taken as a value.
    const sim::FaultKind kinds[] = {sim::FaultKind::BadChecksum, sim::FaultKind::WrongAddress,
                                    sim::FaultKind::DropLastByte, sim::FaultKind::Truncate};
    for (const sim::FaultKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        TearDown();
        prompts.shown.clear();
        StartUnit(Unit(sim::Model::R212P));
        Known("R212-P", 'P');
        prompts.asksUser = false;
        form.SetText("OthersTagEdit", "55");
        // The serial-number check passes; everything from the first parameter on comes back
        // spoilt.
        sim::Fault spoilt;
        spoilt.kind = kind;
        // With kAlways, every request from 14 on is spoilt, not just the first one.
        spoilt.count = sim::kAlways;
        requests.FailAt(3, 14, spoilt);
        access->DownloadButtonClick();
        EXPECT_TRUE(prompts.shown.empty());
        const std::vector<std::string> lines = LogLines("ReadLog20260304-090705.txt");
        const std::vector<int> regs = requests.Registers();
        // One line per parameter; a linearisation entry whose index write failed is not read.
        EXPECT_EQ(std::count(regs.begin(), regs.end(), 1024), 0);
        // Every request after the serial check at 2 fails, and each yields one log line after the
        // four header lines. A failed index write at 13 stands for its entry, so no 1024 is ever
        // asked.
        EXPECT_EQ(lines.size(), 4u + regs.size() - 1);
        // Continuing past a failure puts 0 into the control, which replaces the 55 typed before.
        EXPECT_EQ(form["OthersTagEdit"].text, "0") << "continue puts 0 into the control";
        ExpectRunEnded();
    }
}

TEST_F(DeviceRuns, IdentificationAnsweredYesReadsAUnitWithADataLogger) {
    StartUnit(Unit(sim::Model::Q4200, true));
    // Answering Yes to the found question starts Read device at once. That makes two prompts: the
    // found text and the success message.
    prompts.answers = {PromptAnswer::Yes};
    access->ConnectButtonClick();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, "Read out all values correctly.");
    // The logger page becomes visible only because this unit has a data log.
    EXPECT_TRUE(form.PageNamed("LogParamSheet").visible);
    EXPECT_EQ(form["DataLogIntervalGroup"].itemIndex, 10) << "60 is beyond the last choice";
    EXPECT_EQ(form["OthersVersionEdit"].text, "03:01:05") << "the whole of 162-163";
    EXPECT_EQ(form["ConnectButton"].caption, "Release device");
    ExpectRunEnded();
}

// What a run returns says how it ended, without a look at the window: the read that followed
// an identification inside its report, each parameter that failed with why, the log, what the
// user was told, and the line's last result.
TEST_F(DeviceRuns, ReportsSayHowEachRunEnded) {
    // Three runs follow on the same unit. Each RunReport is checked on its own, without looking at
    // the window.
    StartUnit(Unit(sim::Model::Q4200, true));
    prompts.answers = {PromptAnswer::Yes};
    // The read started by the Yes answer is nested in the identification report's `then` list, and
    // Find locates it by run name.
    const RunReport connected = access->Identify();
    EXPECT_EQ(connected.run, "Connect Device");
    EXPECT_EQ(connected.outcome, RunOutcome::Done);
    ASSERT_EQ(connected.then.size(), 1u);
    const RunReport* read = connected.Find("Read Device");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->outcome, RunOutcome::Done);
    EXPECT_TRUE(read->failures.empty());
    // A read with no failure has an empty log path.
    EXPECT_TRUE(read->logPath.empty());
    ASSERT_EQ(read->messages.size(), 1u);
    EXPECT_EQ(read->messages[0].text, "Read out all values correctly.");
    EXPECT_FALSE(connected.ShowedError());
    EXPECT_TRUE(connected.lineOk);

    // Popups off: the run goes on past each failure and says which failed, and why.
    prompts.asksUser = false;
    requests.FailAt(3, 33, Exception(3));
    requests.FailAt(3, 139, Exception(5));
    // With popups off, two failures give Incomplete rather than Failed. The report lists them in
    // read order with their reason and the log's path.
    const RunReport incomplete = access->ReadDevice();
    EXPECT_EQ(incomplete.outcome, RunOutcome::Incomplete);
    ASSERT_EQ(incomplete.failures.size(), 2u);
    EXPECT_EQ(incomplete.failures[0].label, "Total - Decimals");
    EXPECT_EQ(incomplete.failures[0].why, "Reading not possible (ErrorCode: 3)");
    EXPECT_EQ(incomplete.failures[1].label, "Others - Keylock");
    EXPECT_EQ(std::filesystem::path(incomplete.logPath).filename(), "ReadLog20260304-090705.txt");
    // CheckLogText joins the given text and the log path with ": ".
    EXPECT_EQ(incomplete.CheckLogText("Check"), "Check: " + incomplete.logPath);
    // With popups off, nothing was shown, so the report holds no messages.
    EXPECT_TRUE(incomplete.messages.empty());

    // The port gone in the middle: one message, the run failed, the line's last word kept.
    sim::Fault gone;
    gone.kind = sim::FaultKind::Disconnect;
    requests.FailAt(3, 64, gone);
    // A disconnect makes the run Failed with its single message. The line text keeps the last
    // result, and lineOk is false.
    const RunReport failed = access->ReadDevice();
    EXPECT_EQ(failed.outcome, RunOutcome::Failed);
    EXPECT_TRUE(failed.ShowedError());
    ASSERT_EQ(failed.messages.size(), 1u);
    EXPECT_NE(failed.messages[0].text.find("has gone away"), std::string::npos);
    EXPECT_FALSE(failed.lineOk);
    EXPECT_EQ(failed.lineText.rfind("Last Result: ", 0), 0u);
}

TEST_F(DeviceRuns, OneParameterWrittenByItsRow) {
    StartUnit(Unit(sim::Model::R212P));
    // WriteParameter finds the register by its row. 1234567 goes to 34 as two words, 0x0012 and
    // 0xD687, which is 0x12D687.
    EXPECT_EQ(access->WriteParameter(*FindParameter("TOTAL/KFACTOR"), 1234567), 0);
    // 4000000000 needs the full 32 bits and goes to 59 as 0xEE6B and 0x2800.
    EXPECT_EQ(access->WriteParameter(*FindParameter("DISPLAY/GRAPHSPAN"), 4000000000ll), 0);
    form.SetText("FlowratePulsesEdit", "25");
    // WriteControlValue writes what the control shows, so 25 goes to 55. The group's item index 2
    // goes to 33.
    EXPECT_EQ(access->WriteControlValue("FlowratePulsesEdit", 1, 55), 0);
    form.SetItemIndex("TotalDecimalsGroup", 2);
    EXPECT_EQ(access->WriteControlValue("TotalDecimalsGroup", 1, 33), 0);
    // What cannot go to the unit as it stands is not sent at all.
    const std::pair<const char*, const char*> refused[] = {
        {"OthersPasswordEdit", "12a4"}, {"OthersPasswordEdit", ""}, {"FlowratePulsesEdit", "256"}};
    // Each refused text returns kTransactionNotStarted. None of them adds an entry to the unit's
    // writes, as the expected list below shows.
    for (const auto& [control, text] : refused) {
        form.SetText(control, text);
        EXPECT_EQ(access->WriteControlValue(control, 1, 55), modbus::kTransactionNotStarted)
            << text;
    }
    EXPECT_EQ(access->WriteControlValue("pickTime", 3, 176), modbus::kTransactionNotStarted);
    uint64_t value = 0;
    // Writing entry 2 writes index 2 to 13, then three words to 1024. The first two words hold
    // 256,128,000, which is 1000500 × 256, and the third is 0x04D2, which is 1234.
    EXPECT_EQ(access->WriteLinearisationEntry(2, LinearisationWindow(1000500, 1234)), 0);
    // Reading the entry back writes index 13 again before reading 1024. That is why {13, {2}}
    // appears twice in the writes.
    EXPECT_EQ(access->ReadLinearisationEntry(2, value), 0);
    EXPECT_EQ(value, LinearisationWindow(1000500, 1234));

    std::vector<std::pair<int, std::vector<uint16_t>>> writes;
    for (const sim::WriteRecord& w : unit->Writes())
        writes.emplace_back(w.reg, w.values);
    // Only writes the unit accepted are listed, in the order they reached it.
    const std::vector<std::pair<int, std::vector<uint16_t>>> expected = {
        {34, {0x0012, 0xD687}},
        {59, {0xEE6B, 0x2800}},
        {55, {25}},
        {33, {2}},
        {13, {2}},
        {1024, {0x0F44, 0x3400, 0x04D2}},
        {13, {2}}};
    EXPECT_EQ(writes, expected);
}

TEST_F(DeviceRuns, TheCallersOfTheSerialNumberCheck) {
    StartUnit(Unit(sim::Model::R212P));
    struct Case {
        const char* run;
        int32_t expected; // in the serial the caller compares with
        std::vector<std::string> texts;
        const char* caption;
        bool going;
        bool home;
    };
    // 99 is the serial the caller expects and 1234567 is the unit's own.
    const std::string other = "Found a device with a different serialnumber!\r\nExpected: 99 "
                              "Found: 1234567\r\nPlease go to the configuration page to identify "
                              "this new device.";
    // -1 means no device is known. Refresh then stays silent, while the read and write runs report
    // that no device was found under their own captions. A mismatch shows the different-serial
    // message. Only the Write device and Read log data callers also go back to the home page, and
    // only a matching Refresh goes on.
    const Case cases[] = {
        {"Read device", -1, {"No device was found."}, "Error", false, false},
        {"Write device", -1, {"No device found."}, "Write Device", false, false},
        {"Refresh", -1, {}, "", false, false},
        {"Clear Total", 99, {other}, "Clear Total", false, false},
        {"Write device", 99, {other}, "Write Device", false, true},
        {"Read log data", 99, {other}, "Write Device", false, true},
        {"Refresh", 1234567, {}, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.run) + " " + std::to_string(c.expected));
        prompts.shown.clear();
        const SameDeviceCaller& caller = SameDeviceCallerFor(c.run);
        ASSERT_STREQ(caller.run, c.run);
        (caller.recordSerial ? device.SerialNumber : form.ExpectedSerialNumber) = c.expected;
        form.SelectPage(form.PageIndex("OthersSheet"));
        EXPECT_EQ(access->CheckBeforeRun(caller), c.going);
        // A check that lets the run go on leaves the form disabled for it. A refusal leaves it
        // enabled. The form is enabled again at the end of each case.
        EXPECT_EQ(form.enabled, !c.going);
        EXPECT_EQ(prompts.Texts(), c.texts);
        if (!c.texts.empty()) {
            EXPECT_EQ(prompts.shown[0].caption, c.caption);
            EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Error);
        }
        EXPECT_EQ(form.ActivePageName(), c.home ? "ConfigurationSheet" : "OthersSheet");
        form.enabled = true;
    }
    // A unit that does not answer the check.
    prompts.shown.clear();
    // The simulated link stays silent, so the check cannot read the serial. The run is refused
    // with a communication error, and the form is not left disabled.
    link->InjectFault(sim::Fault{sim::FaultKind::Silence});
    form.ExpectedSerialNumber = 1234567;
    EXPECT_FALSE(access->CheckBeforeRun(SameDeviceCallerFor("Read device")));
    EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{"Unable to communicate with device."}));
    EXPECT_EQ(prompts.shown[0].caption, "Communication error");
    EXPECT_TRUE(form.enabled);
}

// Whether the data bits are read depends on the unit's protocol, read just before them, not
// on what the window showed before the read: a unit on ASCII with seven data bits shows seven
// after a window that showed RTU (which hides the choice), and an RTU unit's are not asked
// for after a window that showed ASCII.
TEST_F(DeviceRuns, TheDataBitsReadFollowTheProtocolJustRead) {
    struct Case {
        const char* name;
        int unitMode;      // sim::kModeRtu, sim::kModeAscii
        int unitDataBits;  // 7 or 8
        int windowShowed;  // the protocol shown before the read: 1 RTU, 2 ASCII
        int protocolShown; // after the read
        int dataBitsShown; // 0: eight, 1: seven
        bool choiceEnabled;
    };
    const Case cases[] = {
        {"ASCII, seven bits, after RTU", sim::kModeAscii, 7, 1, 2, 1, true},
        {"ASCII, eight bits, after RTU", sim::kModeAscii, 8, 1, 2, 0, true},
        {"RTU after ASCII with seven bits", sim::kModeRtu, 8, 2, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        sim::UnitOptions options = Unit(sim::Model::Q4200);
        options.comm.mode = c.unitMode;
        options.comm.dataBits = c.unitDataBits;
        StartUnit(options);
        // The worker's framing is set to the unit's mode so that the link can talk to it at all.
        worker->SetFraming(c.unitMode == sim::kModeAscii ? modbus::kFramingAscii
                                                         : modbus::kFramingRtu);
        Known("Q4200", 'P');
        // Before the read, the window is made to show the other protocol. UpdateValues applies
        // that choice to the dependent controls, such as whether the data-bits group is enabled.
        form.SetItemIndex("CommunicProtocolGroup", c.windowShowed);
        rules.UpdateValues();
        // A window showing ASCII is also set to seven bits. A read from an RTU unit must still
        // show eight bits and leave the choice disabled.
        if (c.windowShowed == 2)
            form.SetItemIndex("CommunicDatabitsGroup", 1);
        access->DownloadButtonClick();
        EXPECT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
        EXPECT_EQ(form["CommunicProtocolGroup"].itemIndex, c.protocolShown);
        EXPECT_EQ(form["CommunicDatabitsGroup"].itemIndex, c.dataBitsShown);
        EXPECT_EQ(form["CommunicDatabitsGroup"].enabled, c.choiceEnabled);
        // On an RTU unit, the data bits at 1271 are never asked, while 1272, the parity, is asked
        // once.
        if (c.unitMode == sim::kModeRtu) {
            const std::vector<int> asked = requests.Registers();
            EXPECT_EQ(std::count(asked.begin(), asked.end(), 1271), 0);
            EXPECT_EQ(std::count(asked.begin(), asked.end(), 1272), 1) << "the parity is read";
        }
    }
}
