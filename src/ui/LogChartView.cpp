/*
 * Charts a log readout with Qt Charts: one line series per column, one time axis, and value axes
 * shared by columns of similar size. SetChart keeps the axes and only refits and redraws when the
 * columns are unchanged, and calls Rebuild when they differ. FitAxes sets the time range through
 * ShowTimeRange, which raises settingRange_ so the axis' rangeChanged handler does not count it as
 * a zoom. A user's drag or scroll sets zoomed_ and starts the zero-interval redraw_ timer, and
 * Redraw then thins every series to the new range. ToAxis and FromAxis shift record times by
 * axisOffsetMs_ into the axis' time.
 */
#include "ui/LogChartView.h"

#include "common/FileUtil.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrel::ui {

const char* const kSavePictureCaption = "Save picture...";
const char* const kResetZoomCaption = "Reset zoom";

namespace {

constexpr const char* kSavePictureTitle = "Save the chart as a picture";
constexpr const char* kPictureFilter = "PNG picture (*.png)";
constexpr const char* kPictureNotSaved = "The picture could not be saved.";
constexpr const char* kHint = "Drag across the chart to zoom, right-drag or arrow keys to pan.";
// Series whose largest values differ by more than this share no axis.
constexpr double kScaleRatio = 10;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Read as UTC, so the record's naive time prints exactly as stored, whatever the system zone is.
QString TimeText(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString("yyyy-MM-dd HH:mm:ss");
}

// Returns the larger absolute bound, for example 50 for min -50 and max 20. The 1e-9 floor keeps
// the ratios in Rebuild from dividing by zero when a column is all zeros.
double Magnitude(const device::LogSeries& s) {
    return std::max({std::fabs(s.minValue), std::fabs(s.maxValue), 1e-9});
}

} // namespace

// Examples of the format: 10:00 to 10:08 on one day gives "HH:mm:ss", 10:00 to 10:30 gives
// "HH:mm", two days in one year give "MM-dd HH:mm", and two years give "yyyy-MM-dd HH:mm".
void LabelTimeAxis(QDateTimeAxis* axis, double plotWidth, bool datesInTitle) {
    const QDateTime from = axis->min(), to = axis->max();
    QString format = from.msecsTo(to) <= 10 * 60 * 1000 ? "HH:mm:ss" : "HH:mm";
    if (from.date() != to.date())
        format.prepend(from.date().year() == to.date().year() ? "MM-dd " : "yyyy-MM-dd ");
    // The format, title and tick count are set only when they differ, so calling this again with
    // the same range changes nothing.
    if (axis->format() != format)
        axis->setFormat(format);
    if (datesInTitle) {
        QString title = from.date().toString(Qt::ISODate);
        if (from.date() != to.date())
            title += " to " + to.date().toString(Qt::ISODate);
        if (axis->titleText() != title)
            axis->setTitleText(title);
    }
    // A label's width and a gap between two: the labels neither touch nor run into each other.
    const double label =
        QFontMetricsF(axis->labelsFont()).horizontalAdvance(QLocale::c().toString(to, format)) + 24;
    // For example, with a plot 600 px wide and labels 84 px wide with their gap, 600/84 = 7, plus
    // 1 makes 8, clamped to 6. A 100 px plot gives 1 + 1 = 2.
    const int ticks = std::clamp(static_cast<int>(plotWidth / label) + 1, 2, 6);
    if (axis->tickCount() != ticks)
        axis->setTickCount(ticks);
}

// The plot: QChartView's horizontal rubber band zooms; the right button and the arrow keys
// pan; the mouse over a line asks the view what to show.
class LogChartPlot final : public QChartView {
public:
    // Mouse tracking lets hover receive moves with no button held.
    explicit LogChartPlot(QWidget* parent) : QChartView(new QChart, parent) {
        setRubberBand(QChartView::HorizontalRubberBand);
        setRenderHint(QPainter::Antialiasing, false); // many points: the speed matters more
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
    }
    std::function<void(QPoint)> hover;

protected:
    // The right press is kept from the base class, so it neither starts a rubber band nor zooms
    // out.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            panFrom_ = event->position().x();
            panning_ = true;
            event->accept();
            return;
        }
        QChartView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (panning_) {
            const double x = event->position().x();
            // The chart scrolls by the pixels moved since the last event. Dragging right by 30 px
            // scrolls by -30, showing earlier time, so the lines follow the mouse.
            chart()->scroll(panFrom_ - x, 0);
            panFrom_ = x;
            event->accept();
            return;
        }
        // No readout while panning, because the branch above returns first.
        if (hover)
            hover(event->position().toPoint());
        QChartView::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            panning_ = false; // no zoom-out on the right button: it pans
            event->accept();
            return;
        }
        QChartView::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Each arrow key moves a tenth of the plot width. Other keys go to the base class.
        const double step = chart()->plotArea().width() / 10;
        if (event->key() == Qt::Key_Left)
            chart()->scroll(-step, 0);
        else if (event->key() == Qt::Key_Right)
            chart()->scroll(step, 0);
        else
            QChartView::keyPressEvent(event);
    }

private:
    double panFrom_ = 0;
    bool panning_ = false;
};

LogChartView::LogChartView(QWidget* parent) : QWidget(parent) {
    setObjectName("LogChart");
    plot_ = new LogChartPlot(this);
    plot_->setObjectName("LogChartPlot");
    plot_->chart()->legend()->setAlignment(Qt::AlignTop);
    plot_->chart()->setMargins(QMargins(4, 4, 4, 4));
    // Dates and times in the tool's own way, whatever the user's language writes.
    plot_->chart()->setLocale(QLocale::c());
    note_ = new QLabel(this);
    note_->setObjectName("LogChartNote");
    note_->setWordWrap(true);
    reset_ = new QPushButton(Q(kResetZoomCaption), this);
    reset_->setObjectName("ResetZoomButton");
    save_ = new QPushButton(Q(kSavePictureCaption), this);
    save_->setObjectName("SavePictureButton");
    // Zero interval and single shot: many range changes in one pass of the event loop give one
    // Redraw once control returns to the loop.
    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(0);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(note_, 1);
    buttons->addWidget(reset_);
    buttons->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_, 1);
    layout->addLayout(buttons);

    connect(reset_, &QPushButton::clicked, this, &LogChartView::ResetZoom);
    connect(save_, &QPushButton::clicked, this, &LogChartView::SavePictureClick);
    connect(redraw_, &QTimer::timeout, this, &LogChartView::Redraw);
    // The tick count depends on the plot's width, so the labels are redone when the plot area is
    // resized.
    connect(plot_->chart(), &QChart::plotAreaChanged, this, &LogChartView::LabelTime);
    // Each visible line maps the pixel through its own axes, because lines on different value axes
    // give different values. Index i pairs chart and data series, which works because Rebuild adds
    // them in the same order.
    plot_->hover = [this](QPoint at) {
        QChart* chart = plot_->chart();
        if (chart_.series.empty() || !chart->plotArea().contains(at)) {
            QToolTip::hideText();
            return;
        }
        const auto lines = chart->series();
        QString text;
        for (int i = 0; i < lines.size() && i < static_cast<int>(chart_.series.size()); ++i) {
            if (!lines[i]->isVisible())
                continue;
            const QPointF value = chart->mapToValue(at, lines[i]);
            const QString line = ReadoutAt(i, FromAxis(value.x()));
            text += (text.isEmpty() ? "" : "\n") + line;
        }
        QToolTip::showText(plot_->mapToGlobal(at), text, plot_);
    };
    // With an empty chart_ this only hides the plot and disables the buttons.
    Rebuild();
}

LogChartView::~LogChartView() = default;

QWidget* LogChartView::Plot() const {
    return plot_;
}

// Example: 100 records from 10:00 to 10:10 followed by 120 from 10:00 to 10:12 counts as added, so
// the zoom stays. A later first time, or fewer records, means another chart, and it is shown
// whole.
void LogChartView::SetChart(device::LogChart chart) {
    std::vector<std::string> names;
    for (const device::LogSeries& s : chart.series)
        names.push_back(s.name);
    const bool sameColumns = names == shownNames_ && !names.empty();
    // A readout going on only adds records: the range it spans only grows.
    const bool added = sameColumns && chart.records >= chart_.records &&
                       chart.firstMs <= chart_.firstMs && chart.lastMs >= chart_.lastMs;
    chart_ = std::move(chart);
    // Rebuild only when the columns differ, so the axes, their colours and the legend stay put
    // while a readout grows.
    if (!sameColumns) {
        Rebuild();
    } else {
        if (!added)
            zoomed_ = false;
        FitAxes();
        Redraw();
    }
    ShowNote();
}

QDateTimeAxis* LogChartView::TimeAxis() const {
    const auto axes = plot_->chart()->axes(Qt::Horizontal);
    // The only horizontal axis is the one Rebuild adds. It returns null while there are no series.
    return axes.isEmpty() ? nullptr : static_cast<QDateTimeAxis*>(axes.front());
}

void LogChartView::Rebuild() {
    QChart* chart = plot_->chart();
    chart->removeAllSeries();
    // removeAxis hands the axis back to the caller, so it is deleted here.
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis), delete axis;
    shownNames_.clear();
    valueAxes_.clear();
    axisOfSeries_.clear();
    zoomed_ = false;
    plot_->setVisible(!chart_.series.empty());
    reset_->setEnabled(!chart_.series.empty());
    save_->setEnabled(!chart_.series.empty());
    if (chart_.series.empty())
        return;

    auto* time = new QDateTimeAxis;
    time->setObjectName("TimeAxis");
    chart->addAxis(time, Qt::AlignBottom);

    std::vector<double> magnitudes; // of each value axis: the series it was made for
    for (const device::LogSeries& s : chart_.series) {
        auto* line = new QLineSeries;
        line->setName(Q(s.name));
        chart->addSeries(line);
        line->attachAxis(time);
        const double magnitude = Magnitude(s);
        // A series shares an axis when both ratios of magnitude stay under 10, and shared ends as
        // the last such axis. Magnitudes 50 and 300 (ratio 6) share; 50 and 800 (ratio 16) do not.
        // New axes alternate left and right.
        size_t shared = valueAxes_.size();
        for (size_t a = 0; a < valueAxes_.size(); ++a)
            if (magnitude / magnitudes[a] < kScaleRatio && magnitudes[a] / magnitude < kScaleRatio)
                shared = a;
        if (shared == valueAxes_.size()) {
            auto* axis = new QValueAxis;
            axis->setObjectName(Q("Axis " + s.name));
            axis->setTitleText(Q(s.name));
            // An axis takes the colour of the first line it was made for.
            axis->setLabelsColor(line->color());
            axis->setTitleBrush(line->color());
            chart->addAxis(axis, valueAxes_.size() % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
            valueAxes_.push_back(axis);
            magnitudes.push_back(magnitude);
        } else {
            // The title lists every column drawn against the axis.
            valueAxes_[shared]->setTitleText(valueAxes_[shared]->titleText() + ", " + Q(s.name));
        }
        line->attachAxis(valueAxes_[shared]);
        axisOfSeries_.push_back(shared);
        shownNames_.push_back(s.name);
    }
    // The legend turns a line on and off (its axis stays, so nothing jumps).
    const auto lines = chart->series();
    for (int i = 0; i < lines.size(); ++i) {
        // The lambda captures the line and its name by value, so a click toggles that line alone.
        for (QLegendMarker* marker : chart->legend()->markers(lines[i]))
            connect(marker, &QLegendMarker::clicked, this,
                    [this, line = lines[i], name = shownNames_[static_cast<size_t>(i)]] {
                        ShowSeries(name, !line->isVisible());
                    });
        const std::string& name = shownNames_[static_cast<size_t>(i)];
        // hiddenNames_ outlives Rebuild, so a column hidden before stays hidden in the new chart.
        if (std::find(hiddenNames_.begin(), hiddenNames_.end(), name) != hiddenNames_.end())
            ShowSeries(name, false);
    }
    // Only range changes the view did not make itself count as the user's zoom. The redraw waits
    // for the timer, so a drag that fires many changes redraws once.
    connect(time, &QDateTimeAxis::rangeChanged, this, [this] {
        LabelTime();
        if (!settingRange_) {
            zoomed_ = true;
            redraw_->start();
        }
    });
    FitAxes();
    Redraw();
}

// Each value axis spans the lowest minimum and highest maximum of its series, plus 5%. A flat
// column at 20 gets a margin of max(1, 1) = 1, giving 19 to 21; one at 0 gives -1 to 1.
void LogChartView::FitAxes() {
    QDateTimeAxis* time = TimeAxis();
    if (!time)
        return;
    for (size_t a = 0; a < valueAxes_.size(); ++a) {
        double low = 0, high = 0;
        bool any = false;
        for (size_t i = 0; i < chart_.series.size() && i < axisOfSeries_.size(); ++i) {
            if (axisOfSeries_[i] != a)
                continue;
            const device::LogSeries& s = chart_.series[i];
            low = any ? std::min(low, s.minValue) : s.minValue;
            high = any ? std::max(high, s.maxValue) : s.maxValue;
            any = true;
        }
        const double margin =
            high > low ? (high - low) * 0.05 : std::max(1.0, std::fabs(high) * 0.05);
        valueAxes_[a]->setRange(low - margin, high + margin);
    }

    // The naive times shown as they are: the axis formats in local time.
    const int64_t shownFrom = FromAxis(static_cast<double>(time->min().toMSecsSinceEpoch()));
    const int64_t shownTo = FromAxis(static_cast<double>(time->max().toMSecsSinceEpoch()));
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(chart_.firstMs, QTimeZone::utc());
    // Example with the system at UTC+2: a first record at naive 10:00 read in local time is 08:00
    // UTC, so the offset is -2 h and the local-time axis shows 10:00.
    axisOffsetMs_ =
        QDateTime(first.date(), first.time(), QTimeZone::systemTimeZone()).toMSecsSinceEpoch() -
        chart_.firstMs;
    if (zoomed_) {
        ShowTimeRange(shownFrom, shownTo);
        return;
    }
    const int64_t span = chart_.lastMs - chart_.firstMs;
    // When every record has the same time, a second of padding each side keeps the range from
    // being empty.
    const int64_t pad = span ? 0 : 1000;
    ShowTimeRange(chart_.firstMs - pad, chart_.lastMs + pad);
}

void LogChartView::ShowTimeRange(int64_t fromMs, int64_t toMs) {
    QDateTimeAxis* time = TimeAxis();
    if (!time)
        return;
    // The flag is held only around setRange, so the rangeChanged handler sees this change as the
    // view's. LabelTime is called anyway, since the handler fires only when the range actually
    // changes.
    settingRange_ = true;
    time->setRange(QDateTime::fromMSecsSinceEpoch(ToAxis(fromMs)),
                   QDateTime::fromMSecsSinceEpoch(ToAxis(toMs)));
    settingRange_ = false;
    LabelTime();
}

void LogChartView::LabelTime() {
    if (QDateTimeAxis* time = TimeAxis())
        LabelTimeAxis(time, plot_->chart()->plotArea().width(), true);
}

void LogChartView::ShowSeries(const std::string& name, bool shown) {
    // A name that is not shown is ignored and is not recorded as hidden either. Its position in
    // shownNames_ is the series' index in the chart.
    const auto at = std::find(shownNames_.begin(), shownNames_.end(), name);
    if (at == shownNames_.end())
        return;
    QChart* chart = plot_->chart();
    QAbstractSeries* line = chart->series().at(static_cast<int>(at - shownNames_.begin()));
    line->setVisible(shown);
    // A hidden line would take its legend entry along: the entry stays, struck out.
    for (QLegendMarker* marker : chart->legend()->markers(line)) {
        marker->setVisible(true);
        QFont font = marker->font();
        font.setStrikeOut(!shown);
        marker->setFont(font);
    }
    // hiddenNames_ keeps each name at most once.
    const auto hidden = std::find(hiddenNames_.begin(), hiddenNames_.end(), name);
    if (!shown && hidden == hiddenNames_.end())
        hiddenNames_.push_back(name);
    else if (shown && hidden != hiddenNames_.end())
        hiddenNames_.erase(hidden);
}

void LogChartView::Redraw() {
    QChart* chart = plot_->chart();
    QDateTimeAxis* time = TimeAxis();
    if (!time)
        return;
    // The visible range is taken back into record time before the points are thinned.
    const int64_t from = FromAxis(static_cast<double>(time->min().toMSecsSinceEpoch()));
    const int64_t to = FromAxis(static_cast<double>(time->max().toMSecsSinceEpoch()));
    // The floor of 100 still gives points when the plot has not been laid out yet and its width is
    // 0.
    const int width = std::max(100, static_cast<int>(chart->plotArea().width()));
    const auto lines = chart->series();
    for (int i = 0; i < lines.size() && i < static_cast<int>(chart_.series.size()); ++i) {
        const std::vector<device::LogPoint> points =
            device::Decimate(chart_.series[static_cast<size_t>(i)].points, from, to, width);
        QList<QPointF> drawn;
        drawn.reserve(static_cast<qsizetype>(points.size()));
        for (const device::LogPoint& p : points)
            drawn.append(QPointF(static_cast<double>(ToAxis(p.ms)), p.value));
        static_cast<QLineSeries*>(lines[i])->replace(drawn);
    }
}

void LogChartView::ShowNote() {
    QString text;
    if (!chart_.whyNoChart.empty()) {
        text = Q(chart_.whyNoChart);
    } else {
        // Example: 500 records with 3 left out gives "497 records charted. …", followed by the
        // note on the 3 records. The count of left-out records is added even after a whyNoChart
        // text.
        text = QString("%1 records charted").arg(chart_.records - chart_.leftOut);
        if (chart_.reordered)
            text += ", drawn in time order";
        text += ". " + QString(kHint);
    }
    if (chart_.leftOut > 0)
        text += QString(" %1 record%2 with a malformed date, time or number left out (the text "
                        "keeps them).")
                    .arg(chart_.leftOut)
                    .arg(chart_.leftOut == 1 ? "" : "s");
    note_->setText(text);
}

// FitAxes sets the range under settingRange_, so nothing else restarts the timer. A redraw already
// pending is stopped and done at once.
void LogChartView::ResetZoom() {
    if (chart_.series.empty())
        return;
    zoomed_ = false;
    FitAxes();
    redraw_->stop();
    Redraw();
}

// This sets the range without settingRange_, so the handler marks it zoomed_ like a user's drag.
// The redraw happens at once instead of after the timer.
void LogChartView::ZoomTo(int64_t fromMs, int64_t toMs) {
    QDateTimeAxis* time = TimeAxis();
    if (!time)
        return;
    time->setRange(QDateTime::fromMSecsSinceEpoch(ToAxis(fromMs)),
                   QDateTime::fromMSecsSinceEpoch(ToAxis(toMs)));
    redraw_->stop();
    Redraw();
}

void LogChartView::Pan(double pixels) {
    // Positive pixels move the view towards later time, and zoomed_ is set through the
    // rangeChanged handler.
    plot_->chart()->scroll(pixels, 0);
    redraw_->stop();
    Redraw();
}

int LogChartView::DrawnPoints() const {
    int count = 0;
    for (QAbstractSeries* s : plot_->chart()->series())
        count += static_cast<int>(static_cast<QLineSeries*>(s)->count());
    return count;
}

int LogChartView::SeriesShown() const {
    int count = 0;
    for (QAbstractSeries* s : plot_->chart()->series())
        count += s->isVisible();
    return count;
}

QString LogChartView::ReadoutAt(int series, int64_t ms) const {
    if (series < 0 || series >= static_cast<int>(chart_.series.size()))
        return {};
    const device::LogSeries& s = chart_.series[static_cast<size_t>(series)];
    if (s.points.empty())
        return {};
    // lower_bound needs the points sorted by ms. It finds the first point at or after ms.
    auto it = std::lower_bound(s.points.begin(), s.points.end(), ms,
                               [](const device::LogPoint& p, int64_t t) { return p.ms < t; });
    // Steps back to the earlier neighbour when it is strictly closer, or when ms is past the last
    // point. Example: points at :00 and :10 with ms at :04 give :00 (4 s against 6 s). A tie goes
    // to the later point.
    if (it == s.points.end() || (it != s.points.begin() && ms - (it - 1)->ms < it->ms - ms))
        --it;
    return TimeText(it->ms) + "  " + Q(s.name) + ": " + QString::number(it->value, 'g', 12);
}

bool LogChartView::SavePicture(const QString& path, QString* error) const {
    // The PNG is made in memory first, so a failed grab or encoding leaves the file on disk
    // untouched.
    const QPixmap picture = plot_->grab();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "PNG")) {
        if (error)
            *error = path + ": the picture could not be made";
        return false;
    }
    std::string why;
    if (!WriteFileAtomically(path.toStdString(), std::string_view(bytes.constData(), bytes.size()),
                             &why)) {
        if (error)
            *error = Q(why);
        return false;
    }
    return true;
}

void LogChartView::SavePictureClick() {
    // askPictureFile replaces the file dialog when it is set. An empty path means cancelled.
    QString path = askPictureFile ? askPictureFile()
                                  : QFileDialog::getSaveFileName(this, kSavePictureTitle, QString(),
                                                                 kPictureFilter);
    if (path.isEmpty())
        return;
    // "trend" becomes "trend.png"; "A.PNG" is kept as it is.
    if (!path.endsWith(".png", Qt::CaseInsensitive))
        path += ".png";
    QString error;
    if (!SavePicture(path, &error))
        QMessageBox::warning(this, kSavePictureTitle, QString(kPictureNotSaved) + "\n" + error);
}

} // namespace vantrel::ui
