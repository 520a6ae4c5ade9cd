#pragma once

// The chart of a log readout: the records' time on the bottom axis, one line a numeric column
// with an axis of its own where the scales differ, a legend that turns a line on and off,
// zoom by dragging across the time axis, panning with the right mouse button or the arrow
// keys, the time and value of the record nearest the mouse, and the picture saved as PNG.
// Every record stays in the data; what is drawn is thinned to what the plot's width can show,
// again after every zoom or pan, so that a long list stays quick.

#include "device/LogSeries.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDateTimeAxis;
class QLabel;
class QPushButton;
class QTimer;
class QValueAxis;

namespace vantrel::ui {

class LogChartPlot;

extern const char* const kSavePictureCaption; // "Save picture..."
extern const char* const kResetZoomCaption;   // "Reset zoom"

// Labels a time axis for the range it shows, in the order the rest of the tool writes dates
// and times (year, month, day, hour, minute, second): the time as "11:00", with its seconds
// ("11:00:05") over ten minutes or less; the month and day before it across days
// ("12-10 11:00"), the year too across years ("2026-12-31 23:00"). With datesInTitle the axis
// title names the day ("2026-12-10") or the days ("2026-12-10 to 2026-12-12") shown. As many
// ticks as their labels fit in plotWidth, up to 6.
void LabelTimeAxis(QDateTimeAxis* axis, double plotWidth, bool datesInTitle);

class LogChartView final : public QWidget {
    Q_OBJECT
public:
    explicit LogChartView(QWidget* parent = nullptr);
    ~LogChartView() override;

    // A new chart. Records added to the one shown (a readout going on) keep its zoom; another
    // chart is shown whole. A column whose line was hidden by the legend stays hidden.
    void SetChart(device::LogChart chart);
    const device::LogChart& Chart() const { return chart_; }

    // The picture of the chart as a PNG file, replacing an old one only once complete.
    bool SavePicture(const QString& path, QString* error) const;
    // Asks for the file of "Save picture..."; empty: cancelled. A file dialog unless set.
    std::function<QString()> askPictureFile;

    // For the tests and the benchmark: what is drawn now, and the visible time range.
    int DrawnPoints() const;
    int SeriesShown() const;
    void ZoomTo(int64_t fromMs, int64_t toMs);
    void Pan(double pixels);
    // The whole time of the chart again; the lines hidden stay hidden.
    void ResetZoom();
    // Whether a part of the time is shown (zoomed in or panned) rather than the whole.
    bool Zoomed() const { return zoomed_; }
    QWidget* Plot() const;
    QLabel* Note() const { return note_; }
    // The text the mouse at a time would show for a series ("2026-12-10 11:00:00 FLOWRATE:
    // 123.4"): the record nearest that time.
    QString ReadoutAt(int series, int64_t ms) const;

private:
    void Rebuild();
    void Redraw();
    // The value axes fitted to all the records, the time axis made to show whole when not
    // zoomed; the axis' offset follows the first record's day.
    void FitAxes();
    // The time axis set to a range by the view itself (no zoom of the user's).
    void ShowTimeRange(int64_t fromMs, int64_t toMs);
    void LabelTime();
    QDateTimeAxis* TimeAxis() const;
    // What a click on the legend does: the line by that name shown or hidden.
    void ShowSeries(const std::string& name, bool shown);
    void ShowNote();
    void SavePictureClick();
    int64_t ToAxis(int64_t ms) const { return ms + axisOffsetMs_; }
    int64_t FromAxis(double x) const { return static_cast<int64_t>(x) - axisOffsetMs_; }

    device::LogChart chart_;
    LogChartPlot* plot_;
    QLabel* note_;
    QPushButton* reset_;
    QPushButton* save_;
    QTimer* redraw_;
    // The records' times are the unit's clock, no time zone: the axis shows them as they are.
    int64_t axisOffsetMs_ = 0;
    std::vector<std::string> shownNames_;
    std::vector<std::string> hiddenNames_; // the columns whose lines the user hid
    // The value axes and, for each series, the one it is drawn against.
    std::vector<QValueAxis*> valueAxes_;
    std::vector<size_t> axisOfSeries_;
    bool zoomed_ = false;
    bool settingRange_ = false; // the view sets the time range, not the user
};

} // namespace vantrel::ui
