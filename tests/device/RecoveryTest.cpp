// With five tries against one answer in five hit, a run of Read device recovers from what
// the line does to it. Many runs a kind: a test program of its own, with time for them.

#include "BadLineFixture.h"

namespace vantrel::device::test {
namespace {

// Of ten runs at least nine complete, and every run that says it
// completed holds the clean line's values. By fault kind, whether the port is taken for
// virtual, and whether the attempts run on the calling thread (the command line's way).
class Recovery : public BadLineBase,
                 public testing::WithParamInterface<std::tuple<std::string, bool, bool>> {};

TEST_P(Recovery, NineOfTenReadsComplete) {
    const auto& [kind, isVirtual, callerRuns] = GetParam();
    StartUnit(modbus::kFramingRtu, true);
    worker->SetCallerRunsAttempts(callerRuns);
    // The unit answers within a few milliseconds: a shorter wait for the lost ones.
    worker->SetResponseTimeOut(80);
    if (isVirtual)
        worker->SetLineTiming(modbus::LineTiming::Virtual);
    ASSERT_TRUE(ReadDevice()) << "the clean line";
    const auto clean = Values();
    const auto cleanLabels = OperatorLabels();

    sim::RandomFaults faults;
    faults.rate = 0.2;
    faults.seed = 101;
    faults.kinds = FaultKinds().at(kind);
    // Late as for the fixture's time-out: after it, and within the wait after it.
    for (Fault& fault : faults.kinds)
        if (fault.kind == FaultKind::Delay)
            fault.delayMs = 120;
    link->SetRandomFaults(faults);
    int complete = 0;
    for (int run = 0; run < 10; ++run) {
        std::filesystem::remove_all(logDir);
        std::filesystem::create_directories(logDir);
        if (!ReadDevice())
            continue;
        ++complete;
        EXPECT_EQ(Values(), clean) << "run " << run;
        EXPECT_EQ(OperatorLabels(), cleanLabels) << "run " << run;
    }
    RecordProperty("complete", complete);
    EXPECT_GE(complete, 9);
}

std::string RecoveryName(const testing::TestParamInfo<Recovery::ParamType>& info) {
    return std::get<0>(info.param) + (std::get<1>(info.param) ? "VirtualPort" : "") +
           (std::get<2>(info.param) ? "OnTheCallingThread" : "");
}

INSTANTIATE_TEST_SUITE_P(Faults, Recovery,
                         testing::Combine(testing::ValuesIn(kFaultKindNames),
                                          testing::Values(false), testing::Values(false)),
                         RecoveryName);

// The command line's way, for the kinds that bring frames before or after an answer: its wait
// for a request to cross the line goes on as the wait for the answer.
INSTANTIATE_TEST_SUITE_P(CommandLine, Recovery,
                         testing::Combine(testing::Values("Late", "Duplicated", "LateDuplicate",
                                                          "GarbageBefore", "Echo", "Mixed"),
                                          testing::Values(false), testing::Values(true)),
                         RecoveryName);

} // namespace
} // namespace vantrel::device::test
