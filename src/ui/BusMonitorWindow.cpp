/*
 * Shows the worker's traffic rows in a table window. While the window is shown, the worker hands
 * rows to queue_; showEvent attaches it and a non-spontaneous hideEvent detaches it. A timer calls
 * Drain every kDrainMs, which takes the queued rows and either keeps them in held_ while paused or
 * appends them to TrafficTableModel, a bounded ring that drops its oldest rows and tells the view.
 * An ErrorsOnlyFilter proxy sits between the model and the table, and ShownText and SaveTo write
 * just the rows that proxy lets through.
 */
#include "ui/BusMonitorWindow.h"

#include "common/FileUtil.h"
#include "host/Prompts.h"
#include "modbus/ModThread.h"
#include "ui/QtPrompts.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel::ui {

namespace {

constexpr const char* kTitle = "Bus monitor";
constexpr const char* kPauseText = "&Pause";
constexpr const char* kClearText = "C&lear";
constexpr const char* kErrorsOnlyText = "&Errors only";
constexpr const char* kSaveText = "&Save...";
constexpr const char* kSaveTitle = "Save bus monitor";
constexpr const char* kSaveFilter = "Text|*.txt|Any file|*.*";
constexpr const char* kSaveFailedCaption = "Save bus monitor";
// A tool window: a dialog to the window manager, transient for the main window (kept above it,
// minimised with it), not modal, with the buttons of a window.
constexpr Qt::WindowFlags kWindowFlags = Qt::Dialog | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                                         Qt::WindowCloseButtonHint;
// Often enough to look live, seldom enough that a Read device streaming rows costs little.
constexpr int kDrainMs = 250;

// kColumnCount, kFrameColumn, kInitialWidths and the cases of CellText all follow this order, so a
// column added here must be added to each of them.
const char* const kColumns[] = {"Time",  "Direction", "Address",   "Function",
                                "Frame", "Meaning",   "Round trip"};
constexpr int kColumnCount = 7;
constexpr int kFrameColumn = 4;
constexpr int kInitialWidths[] = {90, 75, 60, 60, 290, 280, 80};

// Failed rows stand out: dark red on pale red. Frames thrown away that are no fault (a
// converter's echo) are grey.
const QColor kFailedBackground(255, 222, 222);
const QColor kFailedText(150, 0, 0);
const QColor kQuietText(128, 128, 128);

// Maps a column index to its text. A negative slave or function gives an empty cell rather than a
// number, and an index past the last column gives an empty string.
QString CellText(const modbus::TrafficRow& row, int column) {
    switch (column) {
    case 0:
        return QString::fromStdString(modbus::TimeOfDayText(row.wallMicros));
    case 1:
        return QString::fromLatin1(modbus::DirectionText(row.direction));
    case 2:
        return row.slave >= 0 ? QString::number(row.slave) : QString();
    case 3:
        return row.function >= 0 ? QString::number(row.function) : QString();
    case 4:
        return QString::fromStdString(row.bytes);
    case 5:
        return QString::fromStdString(row.meaning);
    case 6:
        return QString::fromStdString(modbus::RoundTripText(row.roundTripMicros));
    default:
        return {};
    }
}

// Keeps the rows of attempts that failed: the request and what came of it.
class ErrorsOnlyFilter final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // invalidateRowsFilter makes the proxy test every source row again, so switching the filter on
    // or off refilters rows already shown.
    void SetOn(bool on) {
        on_ = on;
        invalidateRowsFilter();
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex&) const override {
        if (!on_)
            return true;
        // The cast holds because the constructor sets a TrafficTableModel as this proxy's source.
        const auto* model = static_cast<const TrafficTableModel*>(sourceModel());
        // Tests failedAttempt, which can keep a request row of a failed attempt, not failed, the
        // per-row flag that data() uses for colouring.
        return model->Row(sourceRow).failedAttempt;
    }

private:
    bool on_ = false;
};

} // namespace

TrafficTableModel::TrafficTableModel(size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), ring_(capacity) {}

int TrafficTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(ring_.Size());
}

int TrafficTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TrafficTableModel::data(const QModelIndex& index, int role) const {
    // Guards against a stale index asking for a row the ring no longer holds.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const modbus::TrafficRow& row = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return CellText(row, index.column());
    case Qt::BackgroundRole:
        return row.failed ? QVariant(kFailedBackground) : QVariant();
    case Qt::ForegroundRole:
        // Failure is tested first, so a failed row that was also discarded shows in red, not grey.
        if (row.failed)
            return kFailedText;
        if (row.direction == modbus::TrafficDirection::Discarded)
            return kQuietText;
        return {};
    case Qt::FontRole:
        if (index.column() == kFrameColumn) {
            // Asked for every cell painted: looked up once.
            static const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            return fixed;
        }
        return {};
    default:
        return {};
    }
}

QVariant TrafficTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount)
        return {};
    return QString::fromLatin1(kColumns[section]);
}

// Example with capacity 10000, 9990 rows held and 30 new rows: overflow is 20, so rows 0 to 19 are
// removed and then rows 9970 to 9999 are inserted. Rows cut from the input at the next step are
// not counted in the return value; Drain bounds held_ to the same capacity before calling.
size_t TrafficTableModel::Append(std::vector<modbus::TrafficRow> rows) {
    if (rows.empty())
        return 0;
    // The ring drops the oldest as it goes; the view is told of the removal first.
    const size_t capacity = ring_.Capacity();
    if (rows.size() > capacity)
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(capacity));
    const size_t overflow =
        ring_.Size() + rows.size() > capacity ? ring_.Size() + rows.size() - capacity : 0;
    if (overflow > 0) {
        // Qt needs the begin/end pair around the change itself, so the view is told before the
        // ring drops its oldest rows.
        beginRemoveRows({}, 0, static_cast<int>(overflow) - 1);
        // Removed here rather than inside the ring's Append, so that the view is told.
        for (size_t i = 0; i < overflow; ++i)
            ring_.DropOldest();
        endRemoveRows();
    }
    // Read after the removal, so the new rows start just after what survived.
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    ring_.Append(std::move(rows));
    endInsertRows();
    return overflow;
}

void TrafficTableModel::Clear() {
    beginResetModel();
    ring_.Clear();
    endResetModel();
}

// The queue, the model's ring and held_ (through capacity_) are all bounded by the same capacity.
// The child widgets have this as parent, so Qt deletes them. Nothing is attached to the worker
// until the window is first shown.
TBusMonitor::TBusMonitor(modbus::TModThread& worker, host::Prompts* prompts, QWidget* parent,
                         size_t capacity)
    : QWidget(parent, kWindowFlags), worker_(worker), prompts_(prompts), queue_(capacity),
      capacity_(capacity), model_(new TrafficTableModel(capacity, this)),
      filter_(new ErrorsOnlyFilter(this)), table_(new QTableView(this)),
      pause_(new QPushButton(QString::fromUtf8(kPauseText), this)),
      errorsOnly_(new QCheckBox(QString::fromUtf8(kErrorsOnlyText), this)),
      counts_(new QLabel(this)), timer_(new QTimer(this)) {
    setObjectName("BusMonitor");
    setWindowTitle(QString::fromUtf8(kTitle));
    resize(1000, 420);

    filter_->setSourceModel(model_);
    table_->setObjectName("TrafficTable");
    table_->setModel(filter_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->hide();
    // Fixed row heights and column widths: a table of ten thousand rows that measured its
    // contents would cost more than the traffic it shows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is one line of text plus 4 pixels of padding, fixed, so nothing is measured per
    // row.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    for (int c = 0; c < kColumnCount; ++c)
        table_->setColumnWidth(c, kInitialWidths[c]);
    table_->horizontalHeader()->setStretchLastSection(true);

    pause_->setObjectName("PauseButton");
    pause_->setCheckable(true);
    auto* clear = new QPushButton(QString::fromUtf8(kClearText), this);
    clear->setObjectName("ClearButton");
    errorsOnly_->setObjectName("ErrorsOnlyCheckBox");
    auto* save = new QPushButton(QString::fromUtf8(kSaveText), this);
    save->setObjectName("SaveButton");
    counts_->setObjectName("CountsLabel");

    auto* tools = new QHBoxLayout;
    tools->addWidget(pause_);
    tools->addWidget(clear);
    tools->addWidget(errorsOnly_);
    tools->addWidget(save);
    tools->addStretch(1);
    tools->addWidget(counts_);
    lineKind_ = new QLabel(this);
    lineKind_->setObjectName("LineKindLabel");
    lineKind_->setWordWrap(true); // never wider than the window
    lineKind_->setToolTip(
        "On a real line an answer cannot begin before its request has crossed the line, so "
        "bytes that begin sooner are thrown away as a late or second answer. A virtual port "
        "(a pseudo-terminal, a virtual port pair) has no line time: an answer is taken as soon "
        "as it is complete. Port Setup's \"Line timing\" chooses; Auto decides from the device "
        "and the answers.");
    // Only the starting text. Drain refreshes it on every tick, because the worker's line kind can
    // change while runs go on.
    lineKind_->setText(QString::fromStdString(worker_.LineKindText()));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(lineKind_);
    layout->addWidget(table_, 1);

    // Resuming drains at once instead of waiting up to one timer interval. Pausing needs no
    // action, because Drain checks the button itself.
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        if (!paused)
            Drain();
    });
    // held_ is emptied too, so rows kept while paused do not come back on resume. Rows still in
    // the queue appear on the next drain.
    connect(clear, &QPushButton::clicked, this, [this] {
        held_.clear();
        model_->Clear();
        droppedOldest_ = 0;
        droppedBehind_ = 0;
        ShowCounts();
    });
    connect(errorsOnly_, &QCheckBox::toggled, this, [this](bool on) {
        // The cast holds because filter_ is created as an ErrorsOnlyFilter in this constructor.
        static_cast<ErrorsOnlyFilter*>(filter_)->SetOn(on);
        ShowCounts();
    });
    connect(save, &QPushButton::clicked, this, [this] { SaveClick(); });
    timer_->setInterval(kDrainMs);
    connect(timer_, &QTimer::timeout, this, [this] { Drain(); });
    ShowCounts();
}

// Detaches only if the worker still holds this queue, so a sink attached by someone else stays in
// place.
TBusMonitor::~TBusMonitor() {
    if (worker_.TrafficSinkAttached() == &queue_)
        worker_.SetTrafficSink(nullptr);
}

void TBusMonitor::ShowAndRaise() {
    // A minimised window is restored first; show and raise alone would leave it minimised.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TBusMonitor::showEvent(QShowEvent* event) {
    // Runs on every show, including a restore from minimised, so attaching the queue and starting
    // the timer must be safe to repeat.
    worker_.SetTrafficSink(&queue_);
    timer_->start();
    QWidget::showEvent(event);
}

void TBusMonitor::hideEvent(QHideEvent* event) {
    // Minimised (a hide the window system sends), it goes on collecting.
    if (event->spontaneous()) {
        QWidget::hideEvent(event);
        return;
    }
    // Closed, the monitor costs the transactions nothing: no rows are made for it.
    if (worker_.TrafficSinkAttached() == &queue_)
        worker_.SetTrafficSink(nullptr);
    timer_->stop();
    // A last take, so rows already queued before the detach reach held_ or the table instead of
    // waiting in the queue.
    Drain();
    QWidget::hideEvent(event);
}

// Example: paused with 9995 rows held and capacity 10000, a tick that brings 20 rows makes 10015,
// so the 15 oldest are erased and droppedOldest_ rises by 15. behind counts rows the queue itself
// lost before they could be taken.
void TBusMonitor::Drain() {
    const QString kind = QString::fromStdString(worker_.LineKindText());
    if (lineKind_->text() != kind)
        lineKind_->setText(kind);
    size_t behind = 0;
    std::vector<modbus::TrafficRow> rows = queue_.Take(&behind);
    droppedBehind_ += behind;
    if (!rows.empty())
        held_.insert(held_.end(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
    if (held_.size() > capacity_) {
        const size_t excess = held_.size() - capacity_;
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(excess));
        droppedOldest_ += excess;
    }
    // While paused, or with nothing to show, the label is redrawn only when this tick brought rows
    // or losses.
    if (pause_->isChecked() || held_.empty()) {
        if (behind > 0 || !rows.empty())
            ShowCounts();
        return;
    }
    QScrollBar* bar = table_->verticalScrollBar();
    // Read before the append, so the table follows new rows only when the user was already at the
    // bottom; a view scrolled up keeps its place.
    const bool atEnd = bar->value() >= bar->maximum();
    droppedOldest_ += model_->Append(std::move(held_));
    // A moved-from vector is valid but unspecified, and clear() makes it empty for the next tick.
    held_.clear();
    if (atEnd)
        table_->scrollToBottom();
    ShowCounts();
}

void TBusMonitor::ShowCounts() {
    // Counts the proxy's rows, so with Errors only on the number is what is visible, not what is
    // held.
    QString text = QString::number(filter_->rowCount()) + " rows";
    if (pause_->isChecked() && !held_.empty())
        text += ", " + QString::number(held_.size()) + " waiting";
    if (droppedOldest_ > 0)
        text += ", " + QString::number(droppedOldest_) + " older dropped";
    if (droppedBehind_ > 0)
        text += ", " + QString::number(droppedBehind_) + " dropped: the monitor fell behind";
    counts_->setText(text);
}

int TBusMonitor::ShownRows() const {
    return filter_->rowCount();
}

std::string TBusMonitor::ShownText() const {
    std::string text = modbus::HeaderLine() + "\r\n";
    for (int i = 0; i < filter_->rowCount(); ++i) {
        // The proxy's row number differs from the ring's while the filter is on, so each row is
        // mapped back before it is read.
        const int source = filter_->mapToSource(filter_->index(i, 0)).row();
        text += modbus::RowLine(model_->Row(source)) + "\r\n";
    }
    return text;
}

bool TBusMonitor::SaveTo(const std::string& path, std::string* error) const {
    return WriteFileAtomically(path, ShownText(), error);
}

void TBusMonitor::SaveClick() {
    // Without prompts there is no way to ask for a file name, so the Save button does nothing.
    if (!prompts_)
        return;
    const OpenedFrom from(this); // the file dialog and the message over the monitor
    host::FileDialogOptions options;
    options.title = kSaveTitle;
    options.fileName = "bus-monitor.txt";
    options.filter = kSaveFilter;
    options.defaultExtension = "txt";
    options.overwritePrompt = true;
    // No value means the dialog was cancelled, and nothing is written.
    const std::optional<std::string> path = prompts_->SaveFileName(options);
    if (!path)
        return;
    std::string error;
    if (!SaveTo(*path, &error))
        prompts_->Inform(error, kSaveFailedCaption, host::PromptIcon::Error);
}

} // namespace vantrel::ui
