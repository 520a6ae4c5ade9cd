// A bad line never yields a wrong value: the runs against a simulated unit whose line loses,
// delays, duplicates, garbles and echoes answers. Every run either gives exactly what the
// clean line gave or says that it failed.

#include "device/AnswerLedger.h"
#include "device/LogdataForm.h"
#include "device/OperatorValues.h"
#include "modbus/PortSetup.h"

#include "BadLineFixture.h"

#include <map>

namespace vantrel::device::test {
namespace {

class BadLine : public BadLineBase,
                public testing::WithParamInterface<std::tuple<std::string, int, bool>> {};

} // namespace

TEST_P(BadLine, EveryRunGivesTheCleanResultOrSaysItFailed) {
    const auto& [kind, framing, isVirtual] = GetParam();
    StartUnit(framing);
    if (isVirtual)
        worker->SetLineTiming(modbus::LineTiming::Virtual);

    ASSERT_TRUE(ReadDevice()) << "the clean line";
    const auto clean = Values();
    const auto cleanLabels = OperatorLabels();
    TLogdataForm log(
        *worker, [] { return uint8_t{1}; }, nullptr, prompts);
    log.FormShow();
    ASSERT_FALSE(log.cbLogLists.empty());
    log.cbLogListsSelect(0);
    log.btnReadDataClick();
    ASSERT_FALSE(log.Terminated());
    const std::vector<std::string> cleanLog(log.readoutLines.begin() + 3,
                                            log.readoutLines.end() - 2);
    const std::string cleanTitle = log.readoutLines[0].substr(0, log.readoutLines[0].find(" at "));

    sim::RandomFaults faults;
    faults.rate = 0.2;
    faults.seed = 11 + static_cast<uint32_t>(framing);
    faults.kinds = FaultKinds().at(kind);
    link->SetRandomFaults(faults);

    // Each kind and framing has a test of its own, so that they run side by side; one round
    // of every run makes some hundred transactions with some twenty faults.
    int complete = 0;
    {
        // Read device: the values of a run that says it read them all are the unit's.
        std::filesystem::remove_all(logDir);
        std::filesystem::create_directories(logDir);
        prompts.shown.clear();
        if (ReadDevice()) {
            ++complete;
            const auto now = Values();
            for (const auto& [key, value] : clean)
                EXPECT_EQ(now.at(key), value) << key;
            EXPECT_EQ(OperatorLabels(), cleanLabels);
        } else {
            // It says so: the status, or the ReadLog of the parameters that failed, which
            // with five tries against one answer in five are one or two at most.
            const auto logs = LogFiles();
            EXPECT_TRUE(form.statusPanels[1] != kReadOk || !logs.empty());
            if (logs.size() == 1) {
                EXPECT_LE(LogLines(logs[0]).size(), 4u + 2u) << "far more failures than faults";
            }
        }

        // The operator values alone.
        worker->SetRetries(5);
        if (values->ReadOperatorValues()) {
            EXPECT_EQ(OperatorLabels(), cleanLabels);
        }

        // Identification tells the model truly or not at all.
        worker->SetRetries(5);
        device.SerialNumber = -1;
        prompts.asksUser = true;
        prompts.answers = {PromptAnswer::No};
        const bool identified = access->IdentifyDevice();
        prompts.asksUser = false;
        if (identified) {
            EXPECT_EQ(device.Model, "Q4200");
            EXPECT_EQ(device.SerialNumber, 4242424);
            EXPECT_EQ(device.Version(), 30105);
            EXPECT_TRUE(device.HasDataLog);
        } else {
            EXPECT_EQ(device.SerialNumber, -1);
            Identified("Q4200", 'P', true);
            prompts.asksUser = false;
        }

        // The log readout: the records of the list asked for, none shifted or twice.
        log.UnsavedData = false;
        log.btnReadDataClick();
        if (!log.Terminated()) {
            EXPECT_EQ(log.readoutLines[0].substr(0, log.readoutLines[0].find(" at ")), cleanTitle);
            EXPECT_EQ(
                std::vector<std::string>(log.readoutLines.begin() + 3, log.readoutLines.end() - 2),
                cleanLog);
        }
    }
    RecordProperty("complete", complete);
    EXPECT_GT(link->Stats().faultsApplied, 0u);
}

std::string BadLineName(const testing::TestParamInfo<BadLine::ParamType>& info) {
    return std::get<0>(info.param) +
           (std::get<1>(info.param) == modbus::kFramingRtu ? "Rtu" : "Ascii") +
           (std::get<2>(info.param) ? "VirtualPort" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadLine,
    testing::Combine(testing::ValuesIn(kFaultKindNames),
                     testing::Values(modbus::kFramingRtu, modbus::kFramingAscii),
                     testing::Values(false)),
    BadLineName);

// The kinds that make frames nobody asked for, on a port taken for virtual. Not there:
// copies of answers (a converter on a real line, which keeps the line's time and so is taken
// for one): without the line's time a copy taken for the next answer is only found out by a
// frame too many, and faults together can leave none.
INSTANTIATE_TEST_SUITE_P(VirtualPort, BadLine,
                         testing::Combine(testing::Values("Late", "GarbageAfter", "Echo"),
                                          testing::Values(modbus::kFramingRtu,
                                                          modbus::kFramingAscii),
                                          testing::Values(true)),
                         BadLineName);

// The stale answers that were taken for the next request's, one at a time. Each case runs
// with the attempts on the worker thread (the window's way) and on the calling thread (the
// command line's, whose wait for a request to cross the line goes on as the wait for its
// answer).
class StaleAnswers : public BadLineBase, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        StartUnit(modbus::kFramingRtu);
        worker->SetCallerRunsAttempts(GetParam());
    }

    void Arm(Fault fault, int reg) {
        fault.reg = reg;
        fault.count = 1;
        link->InjectFault(fault);
    }
};

TEST_P(StaleAnswers, ALateTotalIsNotTakenForTheAccumulatedTotal) {
    ASSERT_TRUE(values->ReadOperatorValues());
    const auto clean = OperatorLabels();
    // The total (566) answers after the time-out; the accumulated total (560) comes next.
    Arm(Kind(FaultKind::Delay, 200), 566);
    ASSERT_TRUE(values->ReadOperatorValues());
    EXPECT_EQ(OperatorLabels(), clean);
    EXPECT_NE(clean[1], clean[2]) << "the two totals must differ for the test to mean anything";
}

TEST_P(StaleAnswers, ADuplicatedAnswerIsNotTakenForTheNextOne) {
    // The model code (160) and the variant (173) are both one register.
    Arm(Kind(FaultKind::Duplicate, 0, 1), 160);
    device.SerialNumber = -1;
    prompts.asksUser = true;
    prompts.answers = {PromptAnswer::No};
    ASSERT_TRUE(access->IdentifyDevice());
    EXPECT_EQ(device.Model, "Q4200");
    EXPECT_EQ(device.Variant, 'P');

    // The serial number's duplicate must not become the next parameter of a read.
    prompts.asksUser = false;
    ASSERT_TRUE(ReadDevice());
    const auto before = Values();
    Arm(Kind(FaultKind::Duplicate, 0, 1), 2);
    ASSERT_TRUE(ReadDevice());
    EXPECT_EQ(Values(), before);
}

TEST_P(StaleAnswers, ACopyOfTheRecordBeforeIsNotTakenForTheNextRecord) {
    TLogdataForm log(
        *worker, [] { return uint8_t{1}; }, nullptr, prompts);
    log.FormShow();
    log.cbLogListsSelect(0);
    log.btnReadDataClick();
    ASSERT_FALSE(log.Terminated());
    const std::vector<std::string> clean(log.readoutLines.begin() + 3, log.readoutLines.end() - 2);
    ASSERT_GE(clean.size(), 3u);

    // The first record's answer comes again once the first "Up" has left, and that "Up" is
    // lost: nothing but the copy answers it, and no frame too many gives it away.
    Arm(Kind(FaultKind::LateDuplicate, 0, 30), logreg::kFirst);
    Arm(Kind(FaultKind::Silence), logreg::kUp);
    log.UnsavedData = false;
    log.btnReadDataClick();
    ASSERT_FALSE(log.Terminated());
    EXPECT_EQ(std::vector<std::string>(log.readoutLines.begin() + 3, log.readoutLines.end() - 2),
              clean);
    EXPECT_EQ(0u, link->Faults().size()) << "both faults were applied";
}

TEST_P(StaleAnswers, AWalkBackEndsOnlyWhenTwoValuesInARowAgree) {
    // Three values taken, the last put in doubt by a copy of its answer. What reading
    // each again finds is scripted: the walk back goes on past a value that agrees right after
    // one that changed (it may agree by chance), and ends at the second agreeing value.
    struct Case {
        std::vector<Reread> found; // by value, last first
        std::vector<int> readAgain;
    } cases[] = {
        {{Reread::Changed, Reread::Same, Reread::Same}, {3, 2, 1}},
        {{Reread::Changed, Reread::Changed, Reread::Same}, {3, 2, 1}},
        {{Reread::Same, Reread::Same, Reread::Same}, {3}},
    };
    for (const Case& c : cases) {
        AnswerLedger ledger(*worker);
        std::vector<int> readAgain;
        for (int value = 1; value <= 3; ++value) {
            if (value == 3)
                Arm(Kind(FaultKind::LateDuplicate, 0, 30), 160);
            uint64_t read = 0;
            ASSERT_EQ(access->ReadValue(value == 3 ? 160 : 165, 2, read), modbus::kTransactionDone);
            ledger.Took([&, value] {
                readAgain.push_back(value);
                return c.found[static_cast<size_t>(3 - value)];
            });
        }
        worker->ConfirmLastAnswer(worker->ConfirmationMs());
        EXPECT_TRUE(ledger.Clear());
        EXPECT_EQ(readAgain, c.readAgain);
    }
}

TEST_P(StaleAnswers, OneGarbageByteCostsOneTryAndNoMore) {
    Arm(Kind(FaultKind::GarbageBefore, 0, 0, 1), 160);
    uint64_t code = 0;
    ASSERT_EQ(access->ReadValue(160, 2, code), modbus::kTransactionDone);
    EXPECT_EQ(code, 2121u);
    EXPECT_EQ(worker->AttemptsText(), "2");
    // The next answer is clean and is taken at its first try.
    uint64_t variant = 0;
    ASSERT_EQ(access->ReadValue(173, 1, variant), modbus::kTransactionDone);
    EXPECT_EQ(variant, static_cast<uint64_t>('P'));
    EXPECT_EQ(worker->AttemptsText(), "1");
}

TEST_P(StaleAnswers, AnEchoingConverterStillGetsItsAnswers) {
    Fault echo = Kind(FaultKind::Echo);
    echo.count = sim::kAlways;
    link->InjectFault(echo);
    uint64_t serial = 0;
    ASSERT_EQ(access->ReadValue(165, 3, serial), modbus::kTransactionDone);
    EXPECT_EQ(serial, 4242424u);
    EXPECT_EQ(worker->AttemptsText(), "1");
    EXPECT_NE(worker->TrafficLog().find("Discarded= "), std::string::npos);
}

TEST_P(StaleAnswers, ALoggerProbeWithoutAnAnswerTellsNoModel) {
    // A time-out is no "no logger": the model cannot be told, and nobody is asked to pick one.
    Fault silent = Kind(FaultKind::Silence);
    silent.count = sim::kAlways;
    silent.reg = 8208;
    link->InjectFault(silent);
    device.SerialNumber = -1;
    prompts.asksUser = false;
    bool dialogShown = false;
    access->runConnectionForm = [&](TConnectionForm&) { dialogShown = true; };
    EXPECT_FALSE(access->IdentifyDevice());
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(device.SerialNumber, -1);
    EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{kModelNotToldText}));
}

TEST_P(StaleAnswers, ValuesScaledByAFailedDecimalsReadAreNotShown) {
    // The total's decimals (register 33) fail: the totals cannot be scaled.
    Fault refused = Kind(FaultKind::Exception);
    refused.count = sim::kAlways;
    refused.reg = 33;
    link->InjectFault(refused);
    EXPECT_FALSE(ReadDevice());
    EXPECT_EQ(form["TotalValueLabel"].text, "Not available");
    EXPECT_EQ(form["AccTotalValueLabel"].text, "Not available");
    EXPECT_NE(form["FlowrateValueLabel"].text, "Not available");
}

TEST_P(StaleAnswers, AConverterUnpluggedDuringWriteDeviceEndsItWithOneMessage) {
    ASSERT_TRUE(ReadDevice());
    const std::string path = link->SlavePath();
    Fault gone = Kind(FaultKind::Disconnect);
    gone.reg = 64;
    gone.count = 1;
    link->InjectFault(gone);
    prompts.shown.clear();
    access->WriteDevice();
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{"The port " + path +
                                        " has gone away. Check the converter's cable, then Port "
                                        "Setup.\r\nWhat was not transferred is listed in " +
                                        access->LastLogPath("WriteLog") + "."}));
    EXPECT_EQ(worker->State(), modbus::PortClosed);
    EXPECT_TRUE(form.enabled);
    EXPECT_FALSE(form.Updating);
}

INSTANTIATE_TEST_SUITE_P(Attempts, StaleAnswers, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnTheCallingThread" : "OnTheWorkerThread";
                         });

} // namespace vantrel::device::test
