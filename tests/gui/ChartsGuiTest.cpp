// The charts through the Qt face against the simulated unit: the log data window's chart
// after a readout and of a file opened, and the Runtime Values page's live trend (its pace,
// the gaps of a silent unit, a run that stops it, the unit it is of). The log chart's zoom,
// legend and time labels on a chart of its own.

#include "device/LogSeries.h"
#include "device/LogdataForm.h"
#include "device/OperatorWatch.h"
#include "device/UnitIdentity.h"
#include "host/ScriptedPrompts.h"
#include "sim/SimLink.h"
#include "sim/SimUnit.h"
#include "tests/gui/SimProgram.h"
#include "tests/model/ModelSupport.h"
#include "ui/ConfigForm.h"
#include "ui/LogChartView.h"
#include "ui/LogdataDialog.h"
#include "ui/Program.h"
#include "ui/RuntimeTrend.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vantrel;
using host::PromptAnswer;

namespace {

// Finds a child widget by object name. A null result means there is no such child, which the
// ASSERT_NE checks catch.
template <typename T> T* In(QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromUtf8(name));
}

// A readout's chart: `count` records an hour apart from `first` ("2026-12-10 11:00:00"), the
// flow rising by 1 and the total by 100 a record.
device::LogChart HourlyChart(const QString& first, int count, double flowFrom = 100) {
    device::LogSeriesBuilder builder;
    builder.AddLine("## read;DATE;TIME;FLOWRATE;TOTAL");
    QDateTime at = QDateTime::fromString(first, "yyyy-MM-dd HH:mm:ss");
    // Each record is numbered from 1 in seven zero-padded digits. For HourlyChart("2026-12-10
    // 11:00:00", 24), the first line is "0000001;2026-12-10;11:00:00;100;1000", and the 24th falls
    // at 2026-12-11 10:00:00 with flow 123 and total 3300.
    for (int i = 0; i < count; ++i, at = at.addSecs(3600))
        builder.AddLine(QString("%1;%2;%3;%4;%5")
                            .arg(i + 1, 7, 10, QChar('0'))
                            .arg(at.toString("yyyy-MM-dd"), at.toString("HH:mm:ss"))
                            .arg(flowFrom + i)
                            .arg(1000 + 100 * i)
                            .toStdString());
    return builder.Chart();
}

// The plot widget must be a QChartView, since the static_cast does not check it.
QChart* ChartOf(QWidget* plot) {
    return static_cast<QChartView*>(plot)->chart();
}

// The labels the chart draws on its time axis: its texts with a time in them.
QStringList TimeLabels(QWidget* plot) {
    QStringList labels;
    // Every visible text item in the scene that holds a colon counts as a time label, so other
    // chart texts must hold no colon for these checks to stay true.
    for (QGraphicsItem* item : static_cast<QChartView*>(plot)->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            if (text->isVisible() && text->toPlainText().contains(':'))
                labels.append(text->toPlainText());
    // The list is sorted so it does not depend on the scene's item order.
    labels.sort();
    return labels;
}

// Looks the legend entry up by its label text, returning null when no series of that name is
// charted.
QLegendMarker* MarkerOf(QChart* chart, const QString& name) {
    for (QLegendMarker* marker : chart->legend()->markers())
        if (marker->label() == name)
            return marker;
    return nullptr;
}

// Starts the program against a simulated Q4200 with a logger and serial number 4321 and connects
// to it. The tests then use the log data window and the Runtime Values trend.
class ChartsGui : public test::SimProgramTest {
protected:
    // read: the configuration read after the identification, as the trend needs it.
    void Start(int records, bool read = false) {
        sim::UnitOptions options;
        options.model = sim::Model::Q4200;
        options.logger = true;
        options.serial = 4321;
        options.logRecords = {records, 2, 0};
        StartProgram(options, true);
        // A fatal failure inside StartProgram ends only this helper, so each test checks
        // HasFatalFailure itself after Start.
        if (HasFatalFailure())
            return;
        // The one scripted answer goes to the question asked on connecting. Yes makes the program
        // read the configuration, and the trend tests ask for that.
        prompts.answers = {read ? PromptAnswer::Yes : PromptAnswer::No};
        QTest::mouseClick(Button("ConnectButton"), Qt::LeftButton);
        ASSERT_EQ(program->device.SerialNumber, 4321);
        if (read) {
            ASSERT_EQ(program->Form().ExpectedSerialNumber, 4321);
        }
        // The prompts of the connection are cleared, so the tests count only their own.
        prompts.shown.clear();
    }
    QPushButton* Button(const char* name) {
        return program->Window().findChild<QPushButton*>(QString::fromUtf8(name));
    }
    // Runs the test's steps once the TLogdataForm dialog is shown and its list box has entries.
    void WhenWindowShows(std::function<void(ui::LogdataDialog&)> act) {
        WhenShown<ui::LogdataDialog>("TLogdataForm", std::move(act), [](ui::LogdataDialog& w) {
            return In<QComboBox>(w, "cbLogLists")->count() > 0;
        });
    }
    static void ReadList(ui::LogdataDialog& window, int index) {
        auto* lists = In<QComboBox>(window, "cbLogLists");
        lists->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // signal is raised by hand for the dialog to take the list.
        emit lists->activated(index);
        QTest::mouseClick(In<QPushButton>(window, "btnReadData"), Qt::LeftButton);
        // UpdateChart is called after the read's click returns, so the chart reflects the records
        // read.
        window.UpdateChart();
    }
    ui::RuntimeTrend* Trend() {
        // Returns null when the main window has no child named RuntimeTrend.
        return program->Window().findChild<ui::RuntimeTrend*>("RuntimeTrend");
    }
};

TEST_F(ChartsGui, AReadoutIsChartedAndItsPictureSaved) {
    Start(200);
    ASSERT_FALSE(HasFatalFailure());
    const std::string picture = dir + "/chart.png";
    WhenWindowShows([&](ui::LogdataDialog& window) {
        ui::LogChartView* chart = window.ChartView();
        ASSERT_NE(chart, nullptr);
        int pointsMeanwhile = -1;
        // The chart fills in while the records arrive, not only at the end.
        QTimer during;
        during.setInterval(50);
        // Keeps only the first point count seen below 200, while the read is still going, and
        // stays -1 otherwise. A value above zero shows a partly filled chart was on screen.
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (pointsMeanwhile < 0 && !chart->Chart().series.empty() &&
                chart->Chart().series[0].points.size() < 200)
                pointsMeanwhile = static_cast<int>(chart->Chart().series[0].points.size());
        });
        during.start();
        ReadList(window, 0);
        during.stop();
        EXPECT_GT(pointsMeanwhile, 0) << "the chart followed the readout";

        const device::LogChart& data = chart->Chart();
        ASSERT_TRUE(data.whyNoChart.empty()) << data.whyNoChart;
        ASSERT_EQ(data.series.size(), 2u);
        EXPECT_EQ(data.series[0].name, "FLOWRATE");
        EXPECT_EQ(data.series[1].name, "TOTAL");
        EXPECT_EQ(data.series[0].points.size(), 200u);
        EXPECT_EQ(chart->SeriesShown(), 2);
        EXPECT_EQ(chart->DrawnPoints(), 400) << "200 records are few enough to draw them all";
        EXPECT_TRUE(chart->Note()->text().startsWith("200 records charted"))
            << chart->Note()->text().toStdString();
        // One second past the fourth point, the readout of series 0 is expected to name that
        // point: 14:00:00 and its value to 12 significant digits.
        EXPECT_EQ(chart->ReadoutAt(0, data.series[0].points[3].ms + 1000).toStdString(),
                  "2026-12-10 14:00:00  FLOWRATE: " +
                      QString::number(data.series[0].points[3].value, 'g', 12).toStdString());

        // The chart tab is made current and events are processed, so the chart is laid out before
        // its picture is taken.
        window.Tabs()->setCurrentWidget(chart);
        QCoreApplication::processEvents();
        QString error;
        ASSERT_TRUE(chart->SavePicture(QString::fromStdString(picture), &error))
            << error.toStdString();
        // A folder that does not exist fails the save, and the error text names the path.
        EXPECT_FALSE(chart->SavePicture(QString::fromStdString(dir + "/no/such/x.png"), &error));
        EXPECT_TRUE(error.contains("no/such")) << error.toStdString();

        // The event list: text only, and the note says why.
        prompts.answers = {PromptAnswer::No}; // the first list not saved: read on
        // List 1 is an event list with no numeric columns. The series stay empty, the note gives
        // kNoNumericColumnsText, and the plot is hidden.
        ReadList(window, 1);
        EXPECT_TRUE(chart->Chart().series.empty());
        EXPECT_EQ(chart->Note()->text().toStdString(), device::kNoNumericColumnsText);
        EXPECT_FALSE(chart->Plot()->isVisibleTo(chart));

        // Closing asks again whether to save, and No lets the window close.
        prompts.answers = {PromptAnswer::No};
        window.close();
    });
    // After the click, exactly one log data window has been shown. The picture saved in it must
    // load as an image wider than 200 pixels.
    QTest::mouseClick(Button("LogdataButton"), Qt::LeftButton);
    EXPECT_EQ(windowsShown, 1);
    const QImage image(QString::fromStdString(picture));
    EXPECT_FALSE(image.isNull()) << "a PNG";
    EXPECT_GT(image.width(), 200);
}

TEST_F(ChartsGui, ASavedFileIsOpenedAndChartedWithItsFaultsCounted) {
    Start(3);
    ASSERT_FALSE(HasFatalFailure());
    const std::string path = dir + "/saved.csv";
    // Four records are out of time order: 13:00, 11:00, a time with a letter O in place of a zero,
    // and 12:00. A NO RECORD FOUND line follows. Three points remain, sorted so the first value is
    // 1.0, and only the malformed time counts as left out.
    std::ofstream(path, std::ios::binary)
        << "Readout of RUNTIME LIST for s/n 0004321 at 2026-12-10 16:00:00\r\n"
           "## read;DATE;TIME;FLOWRATE;TOTAL\r\n"
           "0000001;2026-12-10;13:00:00;0000003.0;00000030\r\n"
           "0000002;2026-12-10;11:00:00;0000001.0;00000010\r\n"
           "0000003;2026-12-10;12:6O:00;0000002.0;00000020\r\n"
           "0000004;2026-12-10;12:00:00;0000002.0;00000020\r\n"
           "0000005;NO RECORD FOUND\r\n";
    WhenWindowShows([&](ui::LogdataDialog& window) {
        // Opening a file switches the dialog to its chart tab.
        window.OpenLogFile(QString::fromStdString(path));
        ui::LogChartView* chart = window.ChartView();
        EXPECT_EQ(window.Tabs()->currentWidget(), chart);
        const device::LogChart& data = chart->Chart();
        ASSERT_EQ(data.series.size(), 2u);
        EXPECT_EQ(data.series[0].points.size(), 3u);
        EXPECT_TRUE(data.reordered);
        EXPECT_EQ(data.series[0].points.front().value, 1.0);
        EXPECT_EQ(data.leftOut, 1);
        const std::string note = chart->Note()->text().toStdString();
        EXPECT_NE(note.find("drawn in time order"), std::string::npos) << note;
        EXPECT_NE(note.find("1 record with a malformed date, time or number left out"),
                  std::string::npos)
            << note;
        // The file's column header line is shown as it was read.
        EXPECT_EQ(In<QLineEdit>(window, "lblHeader")->text(), "## read;DATE;TIME;FLOWRATE;TOTAL");
        window.close(); // a file opened is saved already: no question
    });
    QTest::mouseClick(Button("LogdataButton"), Qt::LeftButton);
    // No prompt appears at all: nothing is asked on opening the file or on closing the window.
    EXPECT_EQ(windowsShown, 1);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ChartsGui, ASavedFileIsChartedWithNoUnitConnected) {
    sim::UnitOptions options;
    options.model = sim::Model::Q4200;
    StartProgram(options, true);
    ASSERT_FALSE(HasFatalFailure());
    // A serial number of -1 means the identification found no unit, so only the file button is
    // enabled.
    ASSERT_EQ(program->device.SerialNumber, -1) << "no unit connected";
    ASSERT_FALSE(Button("LogdataButton")->isEnabled());
    ASSERT_TRUE(Button("LogFileButton")->isEnabled());
    const std::string path = dir + "/saved.csv";
    std::ofstream(path, std::ios::binary) << "## read;DATE;TIME;FLOWRATE\r\n"
                                             "0000001;2026-12-10;11:00:00;0000001.0\r\n"
                                             "0000002;2026-12-10;12:00:00;0000002.0\r\n";
    // The file dialog is answered first with a file that does not exist, then with the saved one.
    prompts.fileNames = {dir + "/missing.csv", path};
    // The retry count is taken first, to check that opening a file leaves the worker's setting as
    // it was.
    const int triesBefore = program->Bus().ModThread()->Retries();
    // The dialog opens even though the first file failed. Its button asks for a file again, gets
    // the good one, and charts it as one series of two points.
    WhenShown<ui::LogdataDialog>("TLogdataForm", [&](ui::LogdataDialog& window) {
        // The first file asked for was not there: told, and asked again by the button.
        EXPECT_TRUE(window.ChartView()->Chart().series.empty());
        QTest::mouseClick(In<QPushButton>(window, "OpenLogFileButton"), Qt::LeftButton);
        EXPECT_EQ(window.Tabs()->currentWidget(), window.ChartView());
        ASSERT_EQ(window.ChartView()->Chart().series.size(), 1u);
        EXPECT_EQ(window.ChartView()->Chart().series[0].points.size(), 2u);
        window.close();
    });
    QTest::mouseClick(Button("LogFileButton"), Qt::LeftButton);
    EXPECT_EQ(windowsShown, 1);
    // The file dialog twice, the one message between.
    ASSERT_EQ(prompts.shown.size(), 3u);
    // Three prompts appear: the file dialog, the message naming missing.csv, and the file dialog
    // again. rfind from position 0 tests that the message starts with the given text.
    EXPECT_EQ(prompts.shown[1].text.rfind("The log file could not be opened.", 0), 0u)
        << prompts.shown[1].text;
    EXPECT_NE(prompts.shown[1].text.find("missing.csv"), std::string::npos);
    EXPECT_EQ(program->Bus().ModThread()->Retries(), triesBefore) << "left as it was";
    // The main window is usable again afterwards.
    EXPECT_TRUE(program->Window().centralWidget()->isEnabled());
}

TEST_F(ChartsGui, TheTrendSamplesAtTheIntervalShowsGapsAndARunStopsIt) {
    Start(3, true);
    ASSERT_FALSE(HasFatalFailure());
    ui::RuntimeTrend* trend = Trend();
    ASSERT_NE(trend, nullptr);
    program->Form().SelectPage(program->Form().PageIndex("RuntimeSheet"));
    auto* watchButton = In<QPushButton>(*trend, "WatchButton");
    EXPECT_EQ(watchButton->text().toStdString(), device::kWatchCaption);

    // At a 500 ms interval over 1700 ms, the test allows 3 to 5 samples and a gap of 300 to 1500
    // ms between them.
    trend->SelectInterval(500);
    QTest::mouseClick(watchButton, Qt::LeftButton);
    EXPECT_EQ(watchButton->text().toStdString(), device::kStopWatchCaption);
    QTest::qWait(1700);
    // samples refers to the watch's live list, so the loop further down also sees the samples
    // taken after this point.
    const auto& samples = trend->Watch().Samples();
    ASSERT_GE(samples.size(), 3u);
    ASSERT_LE(samples.size(), 5u);
    for (size_t i = 1; i < samples.size(); ++i) {
        const int64_t gap = samples[i].ms - samples[i - 1].ms;
        // At the interval: neither back to back nor held up (loose, for a loaded machine).
        EXPECT_GE(gap, 300);
        EXPECT_LE(gap, 1500);
    }
    EXPECT_TRUE(program->Window().centralWidget()->isEnabled()) << "the window stays usable";
    EXPECT_EQ(trend->FlowLines(), 1);

    // The unit falls silent for a while: gaps, then the line goes on anew.
    sim::Fault silence;
    // kAlways keeps the unit silent until ClearFaults. Failed samples are taken during the 1300 ms
    // of silence and good ones again after it.
    silence.kind = sim::FaultKind::Silence;
    silence.count = sim::kAlways;
    link->InjectFault(silence);
    QTest::qWait(1300);
    link->ClearFaults();
    QTest::qWait(1300);
    size_t gaps = 0;
    for (const device::OperatorSample& s : samples)
        gaps += !s.ok;
    EXPECT_GE(gaps, 1u);
    // Two flow lines mean the curve is split at the failed samples instead of drawn through zero.
    EXPECT_EQ(trend->FlowLines(), 2) << "a gap, not a line through zero";
    EXPECT_TRUE(trend->Watch().Watching());

    // A run (here the page's Refresh) stops the watch before its first transaction.
    prompts.answers = {};
    // Refresh starts a run. 100 ms later the watch must have stopped and its button must read
    // Watch again.
    QTest::mouseClick(Button("RefeshButton"), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_FALSE(trend->Watch().Watching());
    EXPECT_EQ(watchButton->text().toStdString(), device::kWatchCaption);
    EXPECT_EQ(In<QLabel>(*trend, "WatchMessage")->text().toStdString(), device::kWatchRunEndedText)
        << "the refresh is over, and the message no longer says it started";
    // Status panel 1 shows the refresh finished.
    EXPECT_EQ(program->Form().statusPanels[1], device::kRefreshedStatus) << "the refresh ran";
}

TEST_F(ChartsGui, RecordingToAFileThatCannotBeWrittenIsRefused) {
    Start(3, true);
    ASSERT_FALSE(HasFatalFailure());
    ui::RuntimeTrend* trend = Trend();
    ASSERT_NE(trend, nullptr);
    QString told;
    // The trend's message and file prompts are replaced by hooks, so the test supplies the path
    // and reads what it was told.
    trend->inform = [&](const QString& text) { told = text; };
    trend->askRecordFile = [&] { return QString::fromStdString(dir + "/no/such/folder/r.csv"); };
    // With a path in missing folders, recording is refused with a message and does not start.
    trend->RecordClick();
    EXPECT_TRUE(told.startsWith("Recording could not start.")) << told.toStdString();
    EXPECT_FALSE(trend->Watch().Recording());

    const std::string path = dir + "/r.csv";
    trend->askRecordFile = [&] { return QString::fromStdString(path); };
    // A writable path starts recording. About 700 ms of watching at 500 ms gives at least one
    // sample line, and the second RecordClick stops recording before the file is read.
    trend->RecordClick();
    ASSERT_TRUE(trend->Watch().Recording());
    trend->SelectInterval(500);
    trend->WatchClick();
    QTest::qWait(700);
    trend->WatchClick();
    trend->RecordClick();
    std::ifstream file(path);
    std::string header, line;
    std::getline(file, header);
    // The header line ends in CR LF, and getline strips only the LF, so the header is compared
    // with its CR.
    EXPECT_EQ(header, device::SampleCsvHeader() + "\r");
    int lines = 0;
    while (std::getline(file, line))
        ++lines;
    EXPECT_GE(lines, 1);
}

} // namespace

// A chart view stands alone here, without the program, holding 24 hourly records from 2026-12-10
// 11:00 to 2026-12-11 10:00.
TEST(LogChart, ResetZoomKeepsTheLinesHiddenByTheLegend) {
    ui::LogChartView view;
    view.resize(652, 400);
    view.SetChart(HourlyChart("2026-12-10 11:00:00", 24));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QChart* chart = ChartOf(view.Plot());
    ASSERT_NE(MarkerOf(chart, "TOTAL"), nullptr);
    // Clicking the TOTAL legend entry hides that series, leaving one shown.
    emit MarkerOf(chart, "TOTAL")->clicked();
    ASSERT_EQ(view.SeriesShown(), 1);

    const int64_t first = view.Chart().firstMs;
    // first + 2 h to first + 5 h zooms to 13:00 to 16:00. Reset Zoom goes back to the whole span,
    // 11:00 to 10:00 the next day.
    view.ZoomTo(first + 2 * 3600000, first + 5 * 3600000);
    ASSERT_TRUE(view.Zoomed());
    QTest::mouseClick(In<QPushButton>(view, "ResetZoomButton"), Qt::LeftButton);
    EXPECT_FALSE(view.Zoomed());
    auto* time = static_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).front());
    EXPECT_EQ(time->min().toString("yyyy-MM-dd HH:mm").toStdString(), "2026-12-10 11:00");
    EXPECT_EQ(time->max().toString("yyyy-MM-dd HH:mm").toStdString(), "2026-12-11 10:00");
    EXPECT_EQ(view.SeriesShown(), 1) << "TOTAL stays hidden";
    QLegendMarker* total = MarkerOf(chart, "TOTAL");
    ASSERT_NE(total, nullptr);
    EXPECT_FALSE(total->series()->isVisible());
    // A hidden series keeps a struck-out legend entry, so a click can bring it back.
    EXPECT_TRUE(total->isVisible()) << "its legend entry stays, to show it again";
    EXPECT_TRUE(total->font().strikeOut());

    // More records of the readout going on: still hidden, until the legend shows it again.
    view.SetChart(HourlyChart("2026-12-10 11:00:00", 30));
    // With thirty records of the same readout, TOTAL stays hidden until its entry is clicked
    // again, and a later ResetZoom keeps both shown.
    EXPECT_EQ(view.SeriesShown(), 1);
    emit MarkerOf(chart, "TOTAL")->clicked();
    EXPECT_EQ(view.SeriesShown(), 2);
    EXPECT_FALSE(MarkerOf(chart, "TOTAL")->font().strikeOut());
    view.ResetZoom();
    EXPECT_EQ(view.SeriesShown(), 2);
}

TEST(LogChart, AZoomKeepsToItsReadoutAndTakesInItsNewRecords) {
    ui::LogChartView view;
    view.resize(652, 400);
    view.SetChart(HourlyChart("2026-12-10 11:00:00", 24));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QChart* chart = ChartOf(view.Plot());
    auto* time = static_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).front());
    // The flow's value axis is found by its object name, Axis FLOWRATE.
    auto* flow = chart->findChild<QValueAxis*>("Axis FLOWRATE");
    ASSERT_NE(flow, nullptr);
    const int64_t first = view.Chart().firstMs;
    // Zooms to 13:00 to 16:00 on the 24-record chart.
    view.ZoomTo(first + 2 * 3600000, first + 5 * 3600000);

    // The readout goes on with higher flows: the zoom stays, the flow's axis takes them in.
    view.SetChart(HourlyChart("2026-12-10 11:00:00", 48));
    // With 48 records of the same readout, the zoom stays at 13:00 to 16:00 while the flow axis
    // grows to the highest flow, 100 + 47 = 147.
    EXPECT_TRUE(view.Zoomed());
    EXPECT_EQ(time->min().toString("yyyy-MM-dd HH:mm").toStdString(), "2026-12-10 13:00");
    EXPECT_EQ(time->max().toString("yyyy-MM-dd HH:mm").toStdString(), "2026-12-10 16:00");
    EXPECT_GE(flow->max(), 147.0) << "the highest flow so far is on the axis";

    // Another readout of the same columns, of other days: shown whole, not at the old zoom.
    view.SetChart(HourlyChart("2026-12-20 08:00:00", 10, 5));
    // Ten records from 2026-12-20 08:00 with flows 5 to 14 form a different span. The zoom is
    // dropped, and the axes cover 08:00 to 17:00 with a flow maximum of at most 20.
    EXPECT_FALSE(view.Zoomed());
    EXPECT_EQ(time->min().toString("yyyy-MM-dd HH:mm").toStdString(), "2026-12-20 08:00");
    EXPECT_EQ(time->max().toString("yyyy-MM-dd HH:mm").toStdString(), "2026-12-20 17:00");
    EXPECT_LE(flow->max(), 20.0) << "the axis is this readout's";
}

TEST(LogChart, TheTimeAxisReadsYearMonthDayHourMinuteSecond) {
    ui::LogChartView view;
    view.resize(652, 400);
    view.SetChart(HourlyChart("2026-12-10 11:00:00", 24));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QChart* chart = ChartOf(view.Plot());
    auto* time = static_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).front());
    // Events are processed so the axis is laid out anew. The check passes only with at least two
    // labels, each matching the whole pattern, and it prints the labels when it fails.
    const auto labelsMatch = [&](const char* pattern) {
        QCoreApplication::processEvents();
        const QStringList labels = TimeLabels(view.Plot());
        const QRegularExpression form(QString("^%1$").arg(pattern));
        bool all = labels.size() >= 2;
        for (const QString& label : labels)
            all = all && form.match(label).hasMatch();
        return testing::AssertionResult(all) << labels.join(" | ").toStdString();
    };

    // Across two days: month and day before the time, the dates in the title.
    EXPECT_TRUE(labelsMatch("12-1[01] \\d\\d:\\d\\d"));
    // The 24-hour span crosses midnight, so labels carry month and day, and the title shows both
    // dates.
    EXPECT_TRUE(TimeLabels(view.Plot()).contains("12-10 11:00"));
    EXPECT_EQ(time->titleText().toStdString(), "2026-12-10 to 2026-12-11");

    // Within a day: the time alone, the day in the title; seconds over ten minutes or less.
    const int64_t first = view.Chart().firstMs;
    // Six hours within one day give times alone, with the day in the title. Five minutes add
    // seconds.
    view.ZoomTo(first, first + 6 * 3600000);
    EXPECT_TRUE(labelsMatch("\\d\\d:\\d\\d"));
    EXPECT_TRUE(TimeLabels(view.Plot()).contains("11:00"));
    EXPECT_EQ(time->titleText().toStdString(), "2026-12-10");
    view.ZoomTo(first, first + 5 * 60000);
    EXPECT_TRUE(labelsMatch("11:0\\d:\\d\\d"));
    EXPECT_TRUE(TimeLabels(view.Plot()).contains("11:00:00"));

    // Across a new year: the whole date, and the labels still clear of each other.
    view.SetChart(HourlyChart("2026-12-31 20:00:00", 8));
    // Eight records from 2026-12-31 20:00 reach 2027-01-01 03:00, so each label carries the full
    // date.
    EXPECT_TRUE(labelsMatch("202[67]-\\d\\d-\\d\\d \\d\\d:\\d\\d"));
    EXPECT_TRUE(TimeLabels(view.Plot()).contains("2026-12-31 20:00"));
    std::vector<QRectF> boxes;
    // Every pair of full-date labels is checked for overlap, since these longest labels take the
    // most room.
    for (QGraphicsItem* item : static_cast<QChartView*>(view.Plot())->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            if (text->isVisible() && text->toPlainText().startsWith("202"))
                boxes.push_back(text->sceneBoundingRect());
    ASSERT_GE(boxes.size(), 2u);
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].intersects(boxes[j])) << "labels overlap";
}

TEST_F(ChartsGui, TheTrendStartsEmptyForAnotherUnit) {
    // The trend is recorded to a file and watched for about 1200 ms at 500 ms. Its labels are
    // times with seconds.
    Start(3, true);
    ASSERT_FALSE(HasFatalFailure());
    ui::RuntimeTrend* trend = Trend();
    ASSERT_NE(trend, nullptr);
    program->Form().SelectPage(program->Form().PageIndex("RuntimeSheet"));
    const std::string record = dir + "/r.csv";
    trend->askRecordFile = [&] { return QString::fromStdString(record); };
    trend->RecordClick();
    trend->SelectInterval(500);
    trend->WatchClick();
    QTest::qWait(1200);
    trend->WatchClick();
    ASSERT_GT(trend->FlowPoints(), 0);
    const QStringList labels = TimeLabels(trend->Plot());
    EXPECT_GE(labels.size(), 2);
    for (const QString& label : labels)
        EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(label).hasMatch())
            << label.toStdString();

    // Released and connected again, the same unit on the same line: its curve stays.
    QTest::mouseClick(Button("ConnectButton"), Qt::LeftButton);
    // While connected, the connect button releases the unit, giving serial number -1. Clicked
    // again, it connects with No declining the configuration read, and the same unit keeps its
    // curve and its recording.
    ASSERT_EQ(program->device.SerialNumber, -1);
    prompts.answers = {PromptAnswer::No};
    QTest::mouseClick(Button("ConnectButton"), Qt::LeftButton);
    ASSERT_EQ(program->device.SerialNumber, 4321);
    EXPECT_GT(trend->FlowPoints(), 0);
    EXPECT_TRUE(trend->Watch().Recording());

    // Another unit on the port: nothing of the first one is left.
    QTest::mouseClick(Button("ConnectButton"), Qt::LeftButton);
    // The simulated unit's serial number register changes between release and reconnect. The
    // program then sees another unit: curve, samples and recording are cleared, and the message
    // names the file.
    unit->SetValue(device::kSerialNumberRegister, device::kSerialNumberBytes, 7654321);
    prompts.answers = {PromptAnswer::No};
    QTest::mouseClick(Button("ConnectButton"), Qt::LeftButton);
    ASSERT_EQ(program->device.SerialNumber, 7654321);
    EXPECT_EQ(trend->FlowPoints(), 0);
    EXPECT_TRUE(trend->Watch().Samples().empty());
    EXPECT_FALSE(trend->Watch().Recording()) << "the file is the first unit's";
    EXPECT_EQ(In<QLabel>(*trend, "WatchMessage")->text().toStdString(),
              "Recording to " + record + " stopped: the unit or its line changed.");
}

TEST_F(ChartsGui, TheTrendStopsWithTheUnitReleasedAndStartsEmptyOnAnotherLine) {
    Start(3, true);
    ASSERT_FALSE(HasFatalFailure());
    ui::RuntimeTrend* trend = Trend();
    ASSERT_NE(trend, nullptr);
    program->Form().SelectPage(program->Form().PageIndex("RuntimeSheet"));
    auto* message = In<QLabel>(*trend, "WatchMessage");
    trend->SelectInterval(500);
    // The trend is watched for about 700 ms before the release.
    trend->WatchClick();
    QTest::qWait(700);
    ASSERT_GT(trend->FlowPoints(), 0);

    // Released while watched: the watch ends with it.
    QTest::mouseClick(Button("ConnectButton"), Qt::LeftButton);
    // Released while watching, the trend has stopped watching 600 ms later, and 700 ms more add no
    // sample.
    QTest::qWait(600);
    EXPECT_FALSE(trend->Watch().Watching());
    EXPECT_EQ(In<QPushButton>(*trend, "WatchButton")->text().toStdString(), device::kWatchCaption);
    EXPECT_EQ(message->text(), "Watching stopped: the unit was released.");
    const size_t samples = trend->Watch().Samples().size();
    QTest::qWait(700);
    EXPECT_EQ(trend->Watch().Samples().size(), samples) << "no sample of a unit released";

    // The same unit at another address: another line, so another curve.
    sim::CommSettings comm = unit->Comm();
    // The unit's address and the bus address both move to 7. The program reaches the same serial
    // number over another line, so the trend starts empty with no message.
    comm.address = 7;
    unit->SetComm(comm);
    program->Bus().SetBusAddress(7);
    prompts.answers = {PromptAnswer::No};
    QTest::mouseClick(Button("ConnectButton"), Qt::LeftButton);
    ASSERT_EQ(program->device.SerialNumber, 4321);
    EXPECT_EQ(trend->FlowPoints(), 0);
    EXPECT_TRUE(message->text().isEmpty()) << message->text().toStdString();
}
