// Watching the operator values against the simulated unit: samples as the page shows them, a
// silent unit leaving gaps, what stops the watch, and recording to a file, also one that
// stops taking lines.

#include "device/OperatorWatch.h"
#include "tests/device/DeviceFixture.h"

#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace vantrel;
using namespace vantrel::device;
using namespace vantrel::device::test;

namespace {

// Also the form's expected serial, so Start finds the unit it expects.
constexpr uint32_t kSerial = 1234567;

class OperatorWatchTest : public DeviceTest {
protected:
    void SetUp() override {
        sim::UnitOptions options = Unit(sim::Model::Q4200, true);
        options.serial = kSerial;
        Start(options);
        unit->SetTotals(123456, 789);
        values = std::make_unique<TOperatorValues>(*access);
        watch = std::make_unique<TOperatorWatch>(*access, *values);
        // Every call to the clock moves it on by 500 ms, so samples taken one tick apart differ by
        // exactly 500 ms.
        watch->clock = [this] { return clockMs += 500; };
        device.SerialNumber = static_cast<int32_t>(kSerial);
        device.Variant = 'P';
        ASSERT_TRUE(form.SetupModel("Q4200", 'P'));
        form.ExpectedSerialNumber = static_cast<int32_t>(kSerial);
        // Index 2 for the flow rate and 1 for the totals: 12345 shows as 123.45, 789 as 78.9 and
        // 123456 as 12345.6.
        form.SetItemIndex("FlowrateDecimalsGroup", 2);
        form.SetItemIndex("TotalDecimalsGroup", 1);
        form.TotalUnitText = "L";
        form.FlowrateUnitText = "mL";
        form.IntervalText = "/ Sec";
    }
    // The watch and the values hold on to the device access, which the base lets go of.
    void TearDown() override {
        watch.reset();
        values.reset();
        DeviceTest::TearDown();
    }
    // No register is set, so the next count requests go unanswered, whichever registers they ask
    // for.
    void Silence(int count) {
        sim::Fault fault;
        fault.kind = sim::FaultKind::Silence;
        fault.count = count;
        link->InjectFault(fault);
    }
    // Binary mode keeps the CR of each line, which the recording test checks.
    std::string FileText(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream all;
        all << file.rdbuf();
        return all.str();
    }

    int64_t clockMs = 1'765'000'000'000;
    std::unique_ptr<TOperatorValues> values;
    std::unique_ptr<TOperatorWatch> watch;
};

// A good sample carries the same text the page label shows, with the number parsed from it. A
// silent read leaves NaN in the numbers, not zero, and the next tick samples normally again.
TEST_F(OperatorWatchTest, SamplesAreThePageValuesAndASilentUnitLeavesGaps) {
    unit->SetFlowProfile(12345, 0, 60);
    ASSERT_TRUE(watch->Start(500));
    ASSERT_TRUE(watch->Tick());
    Silence(1); // the flow rate's read of the second sample: no answer, no retry
    ASSERT_TRUE(watch->Tick());
    ASSERT_TRUE(watch->Tick());

    ASSERT_EQ(watch->Samples().size(), 3u);
    const OperatorSample& good = watch->Samples()[0];
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.flowRateText, "123.45");
    EXPECT_DOUBLE_EQ(good.flowRate, 123.45);
    EXPECT_EQ(good.flowRateText, form["FlowrateValueLabel"].text);
    EXPECT_EQ(good.totalText, "78.9");
    EXPECT_EQ(good.accTotalText, "12345.6");
    EXPECT_EQ(good.batteryText, form["lblBatteryStatus"].text);

    const OperatorSample& gap = watch->Samples()[1];
    EXPECT_FALSE(gap.ok);
    EXPECT_TRUE(std::isnan(gap.flowRate)) << "a gap, not a zero";
    EXPECT_TRUE(std::isnan(gap.total));
    EXPECT_EQ(gap.ms - good.ms, 500);
    EXPECT_TRUE(watch->Samples()[2].ok) << "the watch goes on after a failed sample";
    EXPECT_TRUE(watch->Watching());

    // A gap keeps its time and units but leaves the six value fields empty; a good line has time,
    // flow, total, accumulated total, battery, error status and the two units. FlowUnit() gives
    // "mL/Sec" from the page's unit and interval texts.
    EXPECT_EQ(SampleCsvLine(gap, "mL/Sec", "L"), SampleTimeText(gap.ms) + ",,,,,,mL/Sec,L");
    EXPECT_EQ(SampleCsvLine(good, watch->FlowUnit(), watch->TotalUnit()),
              SampleTimeText(good.ms) + ",123.45,78.9,12345.6," + good.batteryText + ",0,mL/Sec,L");
}

// Ten ticks 500 ms apart; keeping 2000 ms back from the newest leaves the samples at 0, 500, 1000,
// 1500 and 2000 ms from the oldest, five in all.
TEST_F(OperatorWatchTest, OnlyRecentSamplesAreKept) {
    watch->keepMs = 2000;
    ASSERT_TRUE(watch->Start(500));
    for (int i = 0; i < 10; ++i)
        watch->Tick();
    ASSERT_EQ(watch->Samples().size(), 5u); // 2 s back from the last, at 0.5 s
    EXPECT_EQ(watch->Samples().back().ms - watch->Samples().front().ms, 2000);
}

// A disabled window counts as a run in progress: the next tick takes no sample and stops the
// watch. The message then changes as soon as the window is enabled again.
TEST_F(OperatorWatchTest, WhatStopsOrHoldsTheWatch) {
    // No unit: nothing starts.
    form.ExpectedSerialNumber = -1;
    EXPECT_FALSE(watch->Start(1000));
    EXPECT_EQ(watch->Message(), kWatchNoUnitText);
    form.ExpectedSerialNumber = static_cast<int32_t>(kSerial);

    // A run starts (every run disables the window first): the next check stops the watch.
    ASSERT_TRUE(watch->Start(1000));
    EXPECT_EQ(form.statusPanels[1], kWatchingStatus);
    access->SetWindowEnabled(false);
    EXPECT_FALSE(watch->Tick());
    EXPECT_FALSE(watch->Watching());
    EXPECT_EQ(watch->Message(), kWatchRunStartedText);
    EXPECT_TRUE(watch->Samples().empty()) << "no transaction inside the run";
    access->SetWindowEnabled(true);
    EXPECT_EQ(watch->Message(), kWatchRunEndedText) << "the run is over: it says so";

    // The port closes.
    ASSERT_TRUE(watch->Start(1000));
    // Once the port is closed, Check fails and Start refuses, which means the port is checked
    // before each start.
    worker->ClosePort();
    EXPECT_FALSE(watch->Check());
    EXPECT_EQ(watch->Message(), kWatchPortClosedText);
    EXPECT_FALSE(watch->Start(1000));
}

// The tick made while not recording leaves out the third sample. Restarting on the existing file
// appends without a second header, and RecordedLines counts only lines written since that restart.
TEST_F(OperatorWatchTest, RecordingAppendsOneLineASample) {
    const std::string path = logDir + "/watch.csv";
    std::string error;
    ASSERT_TRUE(watch->StartRecording(path, &error)) << error;
    ASSERT_TRUE(watch->Start(500));
    watch->Tick();
    Silence(1);
    watch->Tick();
    watch->StopRecording();
    watch->Tick();                                             // not recorded
    ASSERT_TRUE(watch->StartRecording(path, &error)) << error; // goes on, no second header
    watch->Tick();
    EXPECT_EQ(watch->RecordedLines(), 1);

    std::vector<std::string> lines;
    std::istringstream text(FileText(path));
    for (std::string line; std::getline(text, line);) {
        // Every line must end in CR, so the file is written with CR LF endings.
        ASSERT_FALSE(line.empty() || line.back() != '\r') << "CR LF";
        lines.push_back(line.substr(0, line.size() - 1));
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], SampleCsvHeader());
    EXPECT_EQ(lines[1], SampleCsvLine(watch->Samples()[0], "mL/Sec", "L"));
    EXPECT_EQ(lines[2], SampleTimeText(watch->Samples()[1].ms) + ",,,,,,mL/Sec,L");
    EXPECT_EQ(lines[3], SampleCsvLine(watch->Samples()[3], "mL/Sec", "L"));
}

// A missing folder fails with an error that names the path, and so does a path that is a
// directory; neither leaves recording on.
TEST_F(OperatorWatchTest, AFileThatCannotBeWrittenStopsRecordingNotWatching) {
    std::string error;
    EXPECT_FALSE(watch->StartRecording(logDir + "/no/such/folder/x.csv", &error));
    EXPECT_NE(error.find("no/such/folder/x.csv"), std::string::npos) << error;
    EXPECT_FALSE(watch->StartRecording(logDir, &error)) << "a folder";
    EXPECT_FALSE(watch->Recording());

    // The file takes the header and no more: the file-size limit of the process says so at
    // the second line, as a full disk would.
    const std::string path = logDir + "/full.csv";
    ASSERT_TRUE(watch->StartRecording(path, &error)) << error;
    // The limit allows the header and ten more bytes, so the first sample line goes past it.
    const auto size = static_cast<rlim_t>(FileText(path).size() + 10);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Ignoring SIGXFSZ makes the oversized write fail instead of ending the test process; the
    // limit and handler are put back before any expectation is checked.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = size;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(watch->Start(500));
    watch->Tick();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(watch->Recording());
    EXPECT_TRUE(watch->Watching());
    EXPECT_EQ(watch->Message().rfind(kRecordFailedText, 0), 0u) << watch->Message();
    EXPECT_NE(watch->Message().find(path), std::string::npos);
    // The file holds the header alone, so a line that does not fit is not written in part.
    EXPECT_EQ(FileText(path), SampleCsvHeader() + "\r\n") << "no part of a line";
    EXPECT_TRUE(watch->Tick()) << "watching goes on";
}

} // namespace
