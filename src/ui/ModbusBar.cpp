/*
 * Shows a Modbus line's state as a PanelBar of four panels: panel 0 is a lamp drawn by DrawLamp,
 * and the other three show texts and widths copied from the bus by Refresh. The constructor builds
 * the right-click menu (Modbus Setup and Bus monitor), a Ctrl+M action for the whole main window,
 * and the port setup dialog. It also installs the bus's raiseSetup and changed callbacks, which
 * the destructor clears again. The bus monitor window is made on first use and then reused.
 */
#include "ui/ModbusBar.h"

#include "modbus/Bus.h"
#include "ui/BusMonitorWindow.h"
#include "ui/ModConfigForm.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QRadialGradient>

namespace vantrel::ui {

namespace {

constexpr int kLampSize = 16;
constexpr const char* kSetupItem = "&Modbus Setup";
constexpr const char* kMonitorItem = "&Bus monitor";
const QKeySequence kMonitorKey(Qt::CTRL | Qt::Key_M);

// A value outside the four lamps falls through the switch and is drawn black.
QColor ColourOf(modbus::TModbus::Lamp lamp) {
    switch (lamp) {
    case modbus::TModbus::Lamp::Black:
        return QColor(0, 0, 0);
    case modbus::TModbus::Lamp::Green:
        return QColor(0, 255, 0);
    case modbus::TModbus::Lamp::Yellow:
        return QColor(255, 255, 0);
    case modbus::TModbus::Lamp::Red:
        return QColor(255, 0, 0);
    }
    return Qt::black;
}

// A small lit bulb: the colour with a highlight towards the top left and a dark rim.
QPixmap LampImage(const QColor& colour) {
    QPixmap image(kLampSize, kLampSize);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The glow is centred up and left of the 16-pixel image's middle, so the highlight sits there.
    // It runs from the lightened colour to the plain colour at 0.6 and to the darkened rim at 1.0.
    QRadialGradient glow(QPointF(5.5, 5.0), 9.0);
    glow.setColorAt(0.0, colour.lighter(colour == Qt::black ? 400 : 160));
    glow.setColorAt(0.6, colour);
    glow.setColorAt(1.0, colour.darker(170));
    p.setBrush(glow);
    p.setPen(QPen(QColor(40, 40, 40), 1.0));
    // Inset by 1.5 pixels so that the 1-pixel pen, centred on the edge, stays inside the pixmap:
    // the circle spans 1.5 to 14.5.
    p.drawEllipse(QRectF(1.5, 1.5, kLampSize - 3.0, kLampSize - 3.0));
    return image;
}

} // namespace

std::vector<QPixmap> LampImages() {
    // The order is Black, Green, Yellow, Red; DrawLamp picks from this vector by
    // bus_.LampImageIndex.
    return {LampImage(ColourOf(modbus::TModbus::Lamp::Black)),
            LampImage(ColourOf(modbus::TModbus::Lamp::Green)),
            LampImage(ColourOf(modbus::TModbus::Lamp::Yellow)),
            LampImage(ColourOf(modbus::TModbus::Lamp::Red))};
}

TModbus::TModbus(modbus::TModbus& bus, QWidget* parent)
    : PanelBar(parent), bus_(bus), images_(LampImages()), menu_(new QMenu(this)) {
    setObjectName("Modbus1");
    QAction* setup = menu_->addAction(QString::fromUtf8(kSetupItem));
    setup->setObjectName("ModbusSetupItem");
    connect(setup, &QAction::triggered, this, [this] { bus_.ModbusSetupClick(); });
    QAction* monitor = menu_->addAction(QString::fromUtf8(kMonitorItem));
    monitor->setObjectName("BusMonitorItem");
    monitor->setShortcut(kMonitorKey);
    connect(monitor, &QAction::triggered, this, [this] { ShowBusMonitor(); });
    // Ctrl+M works anywhere in the main window, not only while the menu is open.
    if (parent) {
        // Owned by the bar, so the window-wide shortcut is removed together with the bar.
        auto* shortcut = new QAction(this);
        shortcut->setObjectName("BusMonitorShortcut");
        shortcut->setShortcut(kMonitorKey);
        shortcut->setShortcutContext(Qt::WindowShortcut);
        parent->window()->addAction(shortcut);
        connect(shortcut, &QAction::triggered, this, [this] { ShowBusMonitor(); });
    }

    // Panel 0 is the lamp, with no bevel and no text. Panel 1 is centred, and the rest keep the
    // defaults. Their widths are set by Refresh from bus_.panelWidths.
    std::vector<Panel> panels(4);
    panels[0].bevel = false;
    panels[0].ownerDrawn = true;
    panels[1].alignment = Qt::AlignHCenter;
    SetPanels(std::move(panels));
    drawPanel = [this](QPainter& painter, int, const QRect& rect) { DrawLamp(painter, rect); };

    dialog_ = new TModConfigForm(*bus_.ModConfigForm(), parent ? parent->window() : nullptr);
    // Clears the bus's pending request before the already open dialog is raised.
    bus_.raiseSetup = [this] {
        bus_.raiseRequested = false;
        dialog_->RaiseAndFocus();
    };
    bus_.changed = [this] { Refresh(); };
    dialog_->showBusMonitor = [this] { ShowBusMonitor(); };
    Refresh();
}

TBusMonitor* TModbus::BusMonitor() {
    // Made only once; every later call returns the same window.
    if (!monitor_) {
        // A window of its own (not modal), owned with the main window so it closes with it.
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        monitor_ = new TBusMonitor(*bus_.ModThread(), prompts_, owner);
    }
    return monitor_;
}

void TModbus::ShowBusMonitor() {
    BusMonitor()->ShowAndRaise();
}

TModbus::~TModbus() {
    // The monitor lets go of the worker before the bus ends it.
    delete monitor_;
    // Cleared so the bus, which outlives the bar, no longer calls into it.
    bus_.changed = nullptr;
    bus_.raiseSetup = nullptr;
}

void TModbus::SetImages(std::vector<QPixmap> images) {
    images_ = std::move(images);
    update();
}

// SetText and SetWidth skip values that have not changed, so calling this on each bus change costs
// little more than repainting the lamp.
void TModbus::Refresh() {
    static const char* const explanations[4] = {
        "The line's lamp: black, no port open; yellow, a request is on the line; green, the "
        "port is open and the last request was answered (or none has been sent yet); red, the "
        "last request failed.\nRight click: Modbus Setup, Bus monitor.",
        "How many tries the last request took (1: answered at the first).",
        "What the Modbus master (\"Quenlo\") is doing: Port not opened, Idle, Sending, "
        "Receiving.",
        "How the last request ended. The bus monitor (Ctrl+M) shows its frames."};
    for (int i = 0; i < 4; ++i) {
        SetExplanation(i, explanations[i]);
        SetWidth(i, bus_.panelWidths[i]);
        SetText(i, QString::fromStdString(bus_.panels[i]));
    }
    // The lamp follows the worker's state, which the panel's own text does not show.
    update(PanelRect(0));
}

void TModbus::DrawLamp(QPainter& painter, const QRect& rect) {
    // Qt's right and bottom are inclusive and the bus expects exclusive ones. For example, a rect
    // from 0 to 19 becomes left 0, right 20.
    const modbus::PanelRect panel{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    const int index = bus_.LampImageIndex(static_cast<int>(images_.size()));
    // A negative index means no image fits, and the lamp is drawn as a plain filled circle
    // instead.
    if (index >= 0) {
        const QPixmap& image = images_[static_cast<size_t>(index)];
        const modbus::LampImagePos at =
            modbus::TModbus::LampImageIn(panel, image.width() / image.devicePixelRatio(),
                                         image.height() / image.devicePixelRatio());
        painter.drawPixmap(at.x, at.y, image);
        return;
    }
    const modbus::LampCircle circle = modbus::TModbus::LampCircleIn(panel);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColourOf(bus_.LampColour()));
    painter.drawEllipse(
        QRect(QPoint(circle.left, circle.top), QPoint(circle.right - 1, circle.bottom - 1)));
}

void TModbus::contextMenuEvent(QContextMenuEvent* event) {
    menu_->exec(event->globalPos());
}

} // namespace vantrel::ui
