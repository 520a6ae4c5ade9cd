#pragma once

// The live trend under the Runtime Values: "Watch" with its interval, the flow rate (and the
// total on an axis of its own) over the last minutes, and "Record to file...". The samples
// are the watch's (device::TOperatorWatch); this draws them and keeps its timers. A failed
// sample breaks the line. The curve is of one unit on one line (see unitShown).

#include <QWidget>

#include <functional>
#include <string>

class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;

namespace vantrel {
class Device;
}
namespace vantrel::device {
class TOperatorWatch;
}
namespace vantrel::modbus {
class Connection;
class TModThread;
} // namespace vantrel::modbus

namespace vantrel::ui {

class QtHost;

// Names the unit identified and the line it answers on (its port, settings and address), in
// words that differ when either does; empty when no unit is identified (none, or offline).
std::string UnitOnLine(const Device& device, const modbus::Connection& connection,
                       const modbus::TModThread& line);

class RuntimeTrend final : public QWidget {
    Q_OBJECT
public:
    // host, when given, keeps the user's input for after a sample's transactions.
    RuntimeTrend(device::TOperatorWatch& watch, QtHost* host, QWidget* parent = nullptr);
    ~RuntimeTrend() override;

    // Asks for the file of "Record to file..."; empty: cancelled. A file dialog unless set.
    std::function<QString()> askRecordFile;
    // Shows a message of the watch (a file that cannot be written). A message box unless set.
    std::function<void(const QString&)> inform;
    // The unit identified now, as UnitOnLine names it; unset: the trend follows no unit. When
    // a run ends with another unit identified than the one the curve is of (or the same one
    // reached over another line), the trend starts empty: the curve goes, a recording to
    // file stops, and what the watch last said goes with them. Watching stops when no unit
    // is identified any more (the unit released).
    std::function<std::string()> unitShown;

    void WatchClick();
    void RecordClick();
    void SelectInterval(int ms);
    // The drawing brought up to date with the watch's samples.
    void ShowSamples();

    // For the tests: the lines drawn (a gap starts a new one) and their points.
    int FlowLines() const;
    int FlowPoints() const;
    QChartView* Plot() const { return plot_; }
    const device::TOperatorWatch& Watch() const { return watch_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void Tick();
    void ShowState();
    // The unit identified now taken for the curve's (see unitShown); false when there is none.
    bool FollowUnit();
    bool UnitIdentified() const;

    device::TOperatorWatch& watch_;
    QtHost* host_;
    QComboBox* interval_;
    QPushButton* watchButton_;
    QPushButton* recordButton_;
    QLabel* message_;
    QChartView* plot_;
    QDateTimeAxis* time_;
    QValueAxis* flowAxis_;
    QValueAxis* totalAxis_;
    QTimer* sampleTimer_;
    QTimer* checkTimer_;
    std::size_t shownSamples_ = 0;
    long long shownLastMs_ = 0;
    QString shownMessage_;
    std::string unit_; // the unit the curve is of, as unitShown named it
    // What the watch said of another unit, not shown for the one identified now; and what
    // the trend says itself (a recording stopped for another unit, no unit to watch).
    std::string staleMessage_;
    QString note_;
};

} // namespace vantrel::ui
