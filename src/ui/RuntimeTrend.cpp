/*
 * Shows the operator watch as a widget: buttons to watch and record, an interval choice, a message
 * line, and a chart of flow rate and total over time. While watching, sampleTimer_ calls Tick at
 * the watch's interval, and checkTimer_ checks the unit and the watch every kCheckMs. The watch
 * reports through its changed callback, which the constructor sets and the destructor clears.
 * ShowState brings the buttons, timers and message in line with the watch, and ShowSamples redraws
 * the chart. Through unitShown the widget follows the identified unit, so a different unit stops
 * the watch and its recording and clears the samples.
 */
#include "ui/RuntimeTrend.h"

#include "common/Device.h"
#include "device/OperatorWatch.h"
#include "modbus/Connection.h"
#include "modbus/ModThread.h"
#include "modbus/TcpLine.h"
#include "ui/LogChartView.h"
#include "ui/QtHost.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace vantrel::ui {

namespace {

constexpr const char* kIntervalPrompt = "every";
constexpr const char* kRecordTitle = "Record the operator values to a file";
constexpr const char* kRecordFilter = "Comma separated (*.csv);;Any file (*)";
constexpr const char* kRecordNotStarted = "Recording could not start.";
constexpr const char* kFlowName = "Flow rate";
constexpr const char* kTotalName = "Total";
constexpr const char* kUnitReleasedText = "Watching stopped: the unit was released.";
constexpr const char* kRecordOtherUnitText =
    "Recording to %1 stopped: the unit or its line changed.";
// Between two samples the watch still looks for a closed port or a run that started.
constexpr int kCheckMs = 250;
// The time axis spans at least this while the samples are fewer.
constexpr int64_t kShortestSpanMs = 60 * 1000;
constexpr int kDefaultIntervalMs = 1000;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The line segments between the gaps, of one value of the samples.
template <typename Value>
std::vector<QList<QPointF>> Runs(const std::deque<device::OperatorSample>& samples, Value value) {
    std::vector<QList<QPointF>> runs;
    bool open = false;
    for (const device::OperatorSample& s : samples) {
        const double v = value(s);
        if (!s.ok || std::isnan(v)) {
            open = false;
            continue;
        }
        if (!open)
            runs.emplace_back();
        open = true;
        runs.back().append(QPointF(static_cast<double>(s.ms), v));
    }
    return runs;
}

// The chart's lines of one value made as many as the runs, each given its points; the first
// alone in the legend, all in one colour.
void ShowRuns(QChart* chart, const QString& name, const std::vector<QList<QPointF>>& runs,
              QAbstractAxis* time, QValueAxis* axis) {
    // A value's lines are found by name (the first line) or by the "run" property (the others), in
    // the order the chart holds them, which puts the named line first.
    std::vector<QLineSeries*> lines;
    for (QAbstractSeries* s : chart->series())
        if (s->name() == name || s->property("run").toString() == name)
            lines.push_back(static_cast<QLineSeries*>(s));
    // At least one line is kept even when there are no runs, so the value keeps its legend entry,
    // pen and axes.
    const size_t wanted = std::max<size_t>(runs.size(), 1);
    while (lines.size() < wanted) {
        auto* line = new QLineSeries;
        chart->addSeries(line);
        line->attachAxis(time);
        line->attachAxis(axis);
        // The first line carries the name and a pen in its axis's label colour. Later lines copy
        // that pen and that visibility, so a value turned off in the legend stays off in its new
        // runs, and their markers are hidden.
        if (lines.empty()) {
            line->setName(name);
            line->setPen(QPen(axis->labelsColor(), 2));
        } else {
            line->setProperty("run", name);
            line->setPen(lines.front()->pen());
            line->setVisible(lines.front()->isVisible());
            for (QLegendMarker* m : chart->legend()->markers(line))
                m->setVisible(false);
        }
        lines.push_back(line);
    }
    // Surplus lines are removed from the back, so the named first line survives.
    while (lines.size() > wanted) {
        chart->removeSeries(lines.back());
        delete lines.back();
        lines.pop_back();
    }
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i]->replace(i < runs.size() ? runs[i] : QList<QPointF>());
}

// Example: values from 10 to 30 give the range 8 to 32, a tenth of the spread on each side. A flat
// 50 gives a margin of max(1, 2.5) = 2.5, so 47.5 to 52.5. A flat 0 gives -1 to 1.
void FitAxis(QValueAxis* axis, const std::vector<QList<QPointF>>& runs) {
    double low = 0, high = 0;
    bool any = false;
    for (const auto& run : runs)
        for (const QPointF& p : run) {
            low = any ? std::min(low, p.y()) : p.y();
            high = any ? std::max(high, p.y()) : p.y();
            any = true;
        }
    if (!any) {
        axis->setRange(0, 1); // nothing of an earlier curve's scale is left
        return;
    }
    const double margin = high > low ? (high - low) * 0.1 : std::max(1.0, std::fabs(high) * 0.05);
    axis->setRange(low - margin, high + margin);
}

} // namespace

// Names the unit and where it is reached: serial number, model key, slave address, port, mode and
// framing, plus the network path on the network port. The text is empty when the serial number is
// not positive, which UnitIdentified and FollowUnit read as no unit. A change of line therefore
// counts as another unit.
std::string UnitOnLine(const Device& device, const modbus::Connection& connection,
                       const modbus::TModThread& line) {
    if (device.SerialNumber <= 0)
        return {};
    std::string text = std::to_string(device.SerialNumber) + " " + device.ModelVersionKey() +
                       " at " + std::to_string(connection.SlaveAddress()) + " on " +
                       std::to_string(connection.PortNumber()) + " " + line.ModeString() + " " +
                       std::to_string(line.Framing());
    if (connection.PortNumber() == modbus::kNetworkPort)
        text += " " + modbus::NetworkPath(line.NetworkAddressSet());
    return text;
}

RuntimeTrend::RuntimeTrend(device::TOperatorWatch& watch, QtHost* host, QWidget* parent)
    : QWidget(parent), watch_(watch), host_(host) {
    setObjectName("RuntimeTrend");
    interval_ = new QComboBox(this);
    interval_->setObjectName("WatchIntervalBox");
    for (int ms : device::WatchIntervalsMs())
        interval_->addItem(Q(device::WatchIntervalText(ms)), ms);
    // The default interval is picked by its data, kDefaultIntervalMs, not by its position in the
    // list.
    interval_->setCurrentIndex(interval_->findData(kDefaultIntervalMs));
    watchButton_ = new QPushButton(Q(device::kWatchCaption), this);
    watchButton_->setObjectName("WatchButton");
    watchButton_->setMinimumWidth(120);
    recordButton_ = new QPushButton(Q(device::kRecordCaption), this);
    recordButton_->setObjectName("RecordButton");
    message_ = new QLabel(this);
    message_->setObjectName("WatchMessage");
    message_->setWordWrap(true);

    auto* chart = new QChart;
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setAlignment(Qt::AlignTop);
    // Times in the tool's own way, whatever the user's language writes.
    chart->setLocale(QLocale::c());
    time_ = new QDateTimeAxis;
    chart->addAxis(time_, Qt::AlignBottom);
    // Relabels the time axis whenever its range or the plot's width changes.
    const auto labelTime = [this, chart] {
        LabelTimeAxis(time_, chart->plotArea().width(), false);
    };
    connect(time_, &QDateTimeAxis::rangeChanged, this, labelTime);
    connect(chart, &QChart::plotAreaChanged, this, labelTime);
    flowAxis_ = new QValueAxis;
    flowAxis_->setLabelsColor(QColor(0x20, 0x6a, 0xb8));
    flowAxis_->setTitleBrush(flowAxis_->labelsColor());
    chart->addAxis(flowAxis_, Qt::AlignLeft);
    totalAxis_ = new QValueAxis;
    totalAxis_->setLabelsColor(QColor(0xc0, 0x60, 0x10));
    totalAxis_->setTitleBrush(totalAxis_->labelsColor());
    chart->addAxis(totalAxis_, Qt::AlignRight);
    plot_ = new QChartView(chart, this);
    plot_->setObjectName("RuntimeTrendPlot");
    plot_->setMinimumHeight(220);
    // Each value gets its one named, empty line before the legend is wired, so the loop below
    // finds one marker per value.
    ShowRuns(chart, kFlowName, {}, time_, flowAxis_);
    ShowRuns(chart, kTotalName, {}, time_, totalAxis_);
    // At this point only the named lines exist, so each marker captures its value's name and later
    // controls every run of that value.
    for (QAbstractSeries* s : chart->series())
        for (QLegendMarker* m : chart->legend()->markers(s))
            connect(m, &QLegendMarker::clicked, this, [chart, name = s->name(), m] {
                // The legend turns a value's lines on and off, all its runs together.
                bool visible = true;
                for (QAbstractSeries* line : chart->series())
                    if (line->name() == name || line->property("run").toString() == name) {
                        // visible ends up as the state of the last line toggled. All the value's
                        // lines are toggled together, so they agree.
                        line->setVisible(!line->isVisible());
                        visible = line->isVisible();
                    }
                // The marker is kept visible, so the value can be turned on again from the legend,
                // and it is struck out while its lines are off.
                m->setVisible(true);
                QFont font = m->font();
                font.setStrikeOut(!visible);
                m->setFont(font);
            });

    auto* row = new QHBoxLayout;
    row->addWidget(watchButton_);
    row->addWidget(new QLabel(kIntervalPrompt, this));
    row->addWidget(interval_);
    row->addSpacing(12);
    row->addWidget(recordButton_);
    row->addWidget(message_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(plot_, 1);

    sampleTimer_ = new QTimer(this);
    // A precise timer keeps the sample times close to the chosen interval.
    sampleTimer_->setTimerType(Qt::PreciseTimer);
    checkTimer_ = new QTimer(this);
    checkTimer_->setInterval(kCheckMs);
    connect(sampleTimer_, &QTimer::timeout, this, &RuntimeTrend::Tick);
    connect(checkTimer_, &QTimer::timeout, this, [this] {
        // A released unit stops the watch with its own message. Check returning false makes
        // ShowState bring the buttons and timers in line.
        if (!UnitIdentified())
            watch_.Stop(kUnitReleasedText);
        if (!watch_.Check())
            ShowState();
    });
    connect(watchButton_, &QPushButton::clicked, this, &RuntimeTrend::WatchClick);
    connect(recordButton_, &QPushButton::clicked, this, &RuntimeTrend::RecordClick);
    // activated fires only for the user's choice, not for the setCurrentIndex in SelectInterval,
    // so choosing an interval cannot loop.
    connect(interval_, qOverload<int>(&QComboBox::activated), this,
            [this](int) { SelectInterval(interval_->currentData().toInt()); });
    // Whatever changed in the watch (its samples cleared too) shows at once.
    watch_.changed = [this] {
        ShowSamples();
        ShowState();
    };
    ShowState();
    ShowSamples();
}

RuntimeTrend::~RuntimeTrend() {
    // Cleared so that the watch cannot call into this widget after it is gone.
    watch_.changed = nullptr;
}

void RuntimeTrend::changeEvent(QEvent* event) {
    // A run disables the window and enables it at its end: an identification is such a run.
    if (event->type() == QEvent::EnabledChange && isEnabled())
        FollowUnit();
    QWidget::changeEvent(event);
}

// With no unitShown hook, units are not followed and always count as identified.
bool RuntimeTrend::UnitIdentified() const {
    return !unitShown || !unitShown().empty();
}

// Returns false only when unitShown gives empty text. A first unit is just recorded and keeps the
// samples. Another unit stops any recording (leaving a note that names its file), stops the watch
// and clears the samples.
bool RuntimeTrend::FollowUnit() {
    if (!unitShown)
        return true;
    const std::string unit = unitShown();
    if (unit.empty())
        return false;
    if (unit == unit_)
        return true;
    const bool another = !unit_.empty();
    unit_ = unit;
    // Nothing of the unit before is shown for this one: none of the watch's words (not even
    // that there was no unit to watch), no curve, no file it recorded to going on with this
    // one's samples.
    staleMessage_ = watch_.Message();
    note_.clear();
    if (!another) {
        ShowState();
        return true;
    }
    if (watch_.Recording()) {
        note_ = QString(kRecordOtherUnitText).arg(Q(watch_.RecordPath()));
        watch_.StopRecording();
    }
    watch_.Stop();
    watch_.ClearSamples();
    ShowSamples();
    ShowState();
    return true;
}

// A click stops a running watch. With no unit it shows the no-unit note. Otherwise it starts the
// watch at the chosen interval, and only if the start succeeds are the old samples cleared.
void RuntimeTrend::WatchClick() {
    staleMessage_.clear();
    note_.clear();
    if (watch_.Watching()) {
        watch_.Stop();
    } else if (!FollowUnit()) {
        // FollowUnit returned early without marking the watch's message stale, so it is marked
        // here, and the no-unit note replaces it.
        staleMessage_ = watch_.Message();
        note_ = Q(device::kWatchNoUnitText);
    } else if (watch_.Start(interval_->currentData().toInt())) {
        watch_.ClearSamples();
        Tick(); // the first sample now, not an interval later
    }
    ShowState();
}

// The watch is restarted at the new interval. An interval missing from the box leaves the
// selection unchanged but is still used.
void RuntimeTrend::SelectInterval(int ms) {
    const int index = interval_->findData(ms);
    if (index >= 0)
        interval_->setCurrentIndex(index);
    if (watch_.Watching()) {
        watch_.Stop();
        watch_.Start(ms);
    }
    ShowState();
}

void RuntimeTrend::RecordClick() {
    staleMessage_.clear();
    note_.clear();
    if (watch_.Recording()) {
        watch_.StopRecording();
        ShowState();
        return;
    }
    // The askRecordFile hook, when set, replaces the save dialog. An empty path means no file was
    // chosen and nothing starts.
    const QString path =
        askRecordFile ? askRecordFile()
                      : QFileDialog::getSaveFileName(this, kRecordTitle, QString(), kRecordFilter,
                                                     nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    std::string error;
    if (!watch_.StartRecording(path.toStdString(), &error)) {
        const QString text = QString(kRecordNotStarted) + "\n" + Q(error);
        // The inform hook, when set, replaces the warning box; Tick does the same.
        if (inform)
            inform(text);
        else
            QMessageBox::warning(this, kRecordTitle, text);
    }
    ShowState();
}

void RuntimeTrend::Tick() {
    // Skipped while a sample is still being taken, for a timer that fires during one.
    if (watch_.Sampling())
        return;
    if (!UnitIdentified()) {
        watch_.Stop(kUnitReleasedText);
        return;
    }
    // The clicks and keys of the sample's moments wait for its end: a run they start then
    // finds the line free, and stops the watch first.
    if (host_)
        host_->HoldUserInput(true);
    // Recording before the sample and not after it means the sample ended the recording. The
    // watch's message then says why, and it is shown to the user.
    const bool recording = watch_.Recording();
    watch_.Tick();
    if (host_)
        host_->HoldUserInput(false);
    ShowSamples();
    ShowState();
    if (recording && !watch_.Recording()) {
        const QString text = Q(watch_.Message());
        if (inform)
            inform(text);
        else
            QMessageBox::warning(this, kRecordTitle, text);
    }
}

// Example: an unchanged 1000 ms interval on an active timer leaves it running, while a change to
// 5000 ms restarts it.
void RuntimeTrend::ShowState() {
    const bool watching = watch_.Watching();
    watchButton_->setText(Q(watching ? device::kStopWatchCaption : device::kWatchCaption));
    recordButton_->setText(
        Q(watch_.Recording() ? device::kStopRecordCaption : device::kRecordCaption));
    if (watching) {
        // setInterval restarts a running timer: only a new interval may, or every sample
        // would put the next one off by its own time on the line.
        if (sampleTimer_->interval() != watch_.IntervalMs() || !sampleTimer_->isActive())
            sampleTimer_->start(watch_.IntervalMs());
        if (!checkTimer_->isActive())
            checkTimer_->start();
    } else {
        sampleTimer_->stop();
        checkTimer_->stop();
    }
    // While the watch's message still equals staleMessage_, note_ is shown, even when note_ is
    // empty. With nothing else to say during a recording, the message shows the file and the
    // number of lines written.
    QString text = watch_.Message() == staleMessage_ ? note_ : Q(watch_.Message());
    if (text.isEmpty() && watch_.Recording())
        text = QString("Recording to %1 (%2 lines)")
                   .arg(Q(watch_.RecordPath()))
                   .arg(watch_.RecordedLines());
    // The label is set only when its text changes.
    if (text != shownMessage_) {
        message_->setText(text);
        shownMessage_ = text;
    }
}

void RuntimeTrend::ShowSamples() {
    const auto& samples = watch_.Samples();
    const long long lastMs = samples.empty() ? 0 : samples.back().ms;
    // Nothing is redrawn when both the count of samples and the last sample's time are unchanged.
    if (samples.size() == shownSamples_ && lastMs == shownLastMs_)
        return;
    shownSamples_ = samples.size();
    shownLastMs_ = lastMs;
    QChart* chart = plot_->chart();
    const auto flow = Runs(samples, [](const device::OperatorSample& s) { return s.flowRate; });
    const auto total = Runs(samples, [](const device::OperatorSample& s) { return s.total; });
    ShowRuns(chart, kFlowName, flow, time_, flowAxis_);
    ShowRuns(chart, kTotalName, total, time_, totalAxis_);
    const auto titled = [](const char* name, const std::string& unit) {
        return unit.empty() ? QString(name) : QString("%1 (%2)").arg(name, Q(unit));
    };
    flowAxis_->setTitleText(titled(kFlowName, watch_.FlowUnit()));
    totalAxis_->setTitleText(titled(kTotalName, watch_.TotalUnit()));
    FitAxis(flowAxis_, flow);
    FitAxis(totalAxis_, total);
    // Example: with samples from time t to t + 20 s and keepMs above 20 s, the axis runs from t to
    // t + 60 s, so the line grows from the left. Once the samples span more than keepMs, from
    // becomes now - keepMs and the window slides.
    const int64_t now = samples.empty() ? QDateTime::currentMSecsSinceEpoch() : lastMs;
    const int64_t first = samples.empty() ? now : samples.front().ms;
    // The line starts at the left and grows to the right until the kept time is full.
    const int64_t from = std::max(now - watch_.keepMs, first);
    time_->setRange(QDateTime::fromMSecsSinceEpoch(from),
                    QDateTime::fromMSecsSinceEpoch(std::max(now, from + kShortestSpanMs)));
}

// Counts the flow lines that hold points, that is, the flow runs drawn.
int RuntimeTrend::FlowLines() const {
    int count = 0;
    for (QAbstractSeries* s : plot_->chart()->series())
        if ((s->name() == kFlowName || s->property("run").toString() == kFlowName) &&
            static_cast<QLineSeries*>(s)->count() > 0)
            ++count;
    return count;
}

// Counts the points across all flow lines; a failed or NaN sample adds no point.
int RuntimeTrend::FlowPoints() const {
    int count = 0;
    for (QAbstractSeries* s : plot_->chart()->series())
        if (s->name() == kFlowName || s->property("run").toString() == kFlowName)
            count += static_cast<int>(static_cast<QLineSeries*>(s)->count());
    return count;
}

} // namespace vantrel::ui
