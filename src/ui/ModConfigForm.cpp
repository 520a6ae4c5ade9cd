/*
 * Mirrors a PortSetup model in a non-modal dialog with four groups: the serial port, the network,
 * the Modbus settings and the miscellaneous settings. Build creates the widgets and connects each
 * user action to the matching PortSetup method. The model's changed callback runs Refresh, which
 * writes the model's state back into the widgets. Refresh blocks signals and sets refreshing_
 * while it does so, so that its own writes are not taken as user input, and then ApplyVisibility
 * shows, hides and resizes the dialog. Each up-down edit is tied to its model field by an
 * UpDownBinding record in upDowns_, which is looked up by the edit's pointer. The close box,
 * Escape and Close all go to the model, and the model's visible flag decides whether the dialog is
 * hidden.
 */
#include "ui/ModConfigForm.h"

#include "editor/ControlTable.h"
#include "modbus/PortSetup.h"
#include "ui/PanelBar.h"
#include "ui/QtPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel::ui {

using modbus::PortSetup;

namespace {

// The dialog's minimum width: FitSize and ApplyVisibility never make it narrower, even when the
// layout hint is smaller.
constexpr int kClientWidth = 294;
constexpr int kBorder = 5;
// The starting width of both status panels; Refresh later sets the settings panel to fit its text.
constexpr int kStatusPanelWidth = 139;
// The fixed width of each up-down edit; the arrow buttons sit directly to its right.
constexpr int kUpDownEditWidth = 52;
// Background of ComportChanged for a new port and for a removed one (the window colour
// otherwise).
const QColor kNewPortColour(192, 220, 192);
const QColor kRemovedPortColour(180, 180, 180);

// Turns a model string into a QString, reading its bytes as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Creates a label with an object name and text given as UTF-8.
QLabel* Label(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    return label;
}

QComboBox* Combo(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    return combo;
}

// Rewrites the list only when the count or any item's text differs from the model, then sets the
// index in every case. For example, if the model holds {"9600","19200"} with index 1 and the combo
// already has those items, only the index changes. The blocker keeps the clear and the index
// change from emitting anything.
void ShowCombo(QComboBox* combo, const modbus::ComboBox& model) {
    const QSignalBlocker blocker(combo);
    bool same = combo->count() == static_cast<int>(model.items.size());
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemText(i) == Q(model.items[static_cast<size_t>(i)]);
    if (!same) {
        combo->clear();
        for (const std::string& item : model.items)
            combo->addItem(Q(item));
    }
    combo->setCurrentIndex(model.index);
}

// The port list opens in two columns, the port and its device; the closed box shows the port.
class PortComboBox final : public QComboBox {
public:
    explicit PortComboBox(QWidget* parent) : QComboBox(parent) {}
    // Runs before the list opens; Build uses it to let the model re-read the ports and then
    // rebuild the rows.
    std::function<void()> aboutToShowPopup;

    // Calls the hook first, so the rows shown are current, and then sizes the popup to fit both
    // columns.
    void showPopup() override {
        if (aboutToShowPopup)
            aboutToShowPopup();
        // The view is the QTreeView that Build installs; any other view opens at its default size.
        if (auto* tree = qobject_cast<QTreeView*>(view())) {
            tree->resizeColumnToContents(0);
            tree->resizeColumnToContents(1);
            // The 24 extra pixels leave room beyond the two columns' contents. With columns of 60
            // and 150 pixels in a 200 pixel box, the popup is 234 pixels wide.
            const int wanted = tree->columnWidth(0) + tree->columnWidth(1) + 24;
            tree->setMinimumWidth(std::max(width(), wanted));
        }
        QComboBox::showPopup();
    }
};

} // namespace

// Two stacked arrow buttons that emit stepped(+1) or stepped(-1), repeating while held. They take
// no focus, so clicking them leaves the focus in the edit and does not set off the edit's
// focus-out exit handler.
UpDownButtons::UpDownButtons(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {up_, down_}) {
        button->setArrowType(button == up_ ? Qt::UpArrow : Qt::DownArrow);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        button->setIconSize(QSize(7, 7));
        layout->addWidget(button);
    }
    connect(up_, &QToolButton::clicked, this, [this] { emit stepped(1); });
    connect(down_, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

// Builds the widgets, hooks the model's callbacks and then refreshes once. That first Refresh also
// shows the dialog if the model is already marked visible.
TModConfigForm::TModConfigForm(PortSetup& setup, QWidget* mainWindow)
    : QDialog(mainWindow), setup_(setup), mainWindow_(mainWindow) {
    setObjectName("ModConfigForm");
    setModal(false);
    // A fixed single border with only the system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    Build();
    // The model calls this after every change, including changes made by this dialog's own
    // handlers; refreshing_ keeps those handlers from echoing Refresh's writes.
    setup_.changed = [this] { Refresh(); };
    // A port that fails to open is reported in a warning box over this dialog.
    setup_.openFailed = [this](const std::string& reason) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(reason));
    };
    Refresh();
}

// Clears the callbacks so that the model cannot call into a dialog that is being destroyed.
TModConfigForm::~TModConfigForm() {
    setup_.changed = nullptr;
    setup_.openFailed = nullptr;
    // The edits are deleted after this object's members; a focus-out they get then is no
    // exit of the dialog's.
    for (UpDownBinding& b : upDowns_)
        b.edit->removeEventFilter(this);
}

// Adds one labelled numeric row: a right-aligned edit with arrow buttons in column 1. It records a
// binding whose three lambdas call the given PortSetup members for a text change, for leaving the
// edit and for an arrow step.
QLineEdit* TModConfigForm::AddUpDown(QGridLayout* grid, int row, QLabel* label, const QString& name,
                                     modbus::UpDownEdit& model,
                                     void (PortSetup::*change)(const std::string&),
                                     void (PortSetup::*exit)(), void (PortSetup::*click)(int)) {
    QWidget* parent = grid->parentWidget();
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name + "Edit");
    edit->setFixedWidth(kUpDownEditWidth);
    edit->setAlignment(Qt::AlignRight);
    auto* upDown = new UpDownButtons(parent);
    upDown->setObjectName(name + "UpDown");
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(edit);
    pair->addWidget(upDown);
    label->setWordWrap(true);
    grid->addWidget(label, row, 0);
    grid->addLayout(pair, row, 1, Qt::AlignRight);
    // Lets eventFilter see this edit's key presses and focus-outs.
    edit->installEventFilter(this);

    // The lambdas capture the model itself by reference, not the dialog, through member pointers
    // such as &PortSetup::RetriesEditChange.
    PortSetup& setup = setup_;
    upDowns_.push_back({&model, edit, upDown, label,
                        [&setup, change](const std::string& text) { (setup.*change)(text); },
                        [&setup, exit] { (setup.*exit)(); },
                        [&setup, click](int value) { (setup.*click)(value); }});
    // textEdited fires only for the user's typing and pasting, never for setText, but the
    // refreshing_ check still keeps edits made during a Refresh out.
    connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
        if (refreshing_)
            return;
        UpDownBinding* b = BindingOf(edit);
        if (!b)
            return;
        // Pasted text passes the same key filter as typed text, character by character.
        for (const QChar c : text) {
            // A non-ASCII character is refused outright, because the model's key check takes a
            // single char. One refused character restores the model's text for the whole edit.
            if (c.unicode() > 0x7f || !PortSetup::CheckKeyPress(static_cast<char>(c.unicode()))) {
                const QSignalBlocker blocker(edit);
                edit->setText(Q(b->model->text));
                return;
            }
        }
        // Text that passes the key filter goes to the model whole, as a string.
        b->change(text.toStdString());
    });
    // Arrow clicks and the Up and Down keys both arrive here. The value is stepped and clamped to
    // the model's range: at value 247 with a maximum of 247, a +1 step sends 247. A disabled edit
    // ignores steps.
    connect(upDown, &UpDownButtons::stepped, this, [this, edit](int step) {
        UpDownBinding* b = BindingOf(edit);
        if (!b || !edit->isEnabled())
            return;
        const modbus::UpDownEdit& m = *b->model;
        b->click(std::clamp(m.value + step, m.min, m.max));
    });
    return edit;
}

// Lays out four group boxes from top to bottom and a bottom row of buttons. Every widget gets an
// object name, and every user action is wired to its PortSetup handler.
void TModConfigForm::Build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kBorder, kBorder, kBorder, kBorder);

    // ---- " Communication setup "
    auto* comm = new QGroupBox(" Communication setup ", this);
    comm->setObjectName("CommunicationBox");
    auto* cg = new QGridLayout(comm);
    cg->setColumnStretch(1, 1);
    cg->addWidget(Label("Label8", "COM-port:", comm), 0, 0);
    allPorts_ = new QCheckBox("show all", comm);
    allPorts_->setObjectName("AllPortsCheckBox");
    allPorts_->setToolTip("If your port does not show, select this option.");
    cg->addWidget(allPorts_, 0, 1, Qt::AlignRight);

    // The port list uses a two-column item model in a tree view. Column 0 holds the port name, the
    // only column shown in the closed box, and column 1 holds its device name.
    auto* port = new PortComboBox(comm);
    port->setObjectName("ComPortComboBox");
    portItems_ = new QStandardItemModel(0, 2, port);
    auto* tree = new QTreeView(port);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setAllColumnsShowFocus(true);
    tree->setUniformRowHeights(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->header()->setStretchLastSection(true);
    port->setModel(portItems_);
    port->setView(tree);
    port->setModelColumn(0);
    // Just before the list opens, the model's drop-down handler runs and the rows are rebuilt from
    // whatever it leaves.
    port->aboutToShowPopup = [this] {
        setup_.ComPortComboBoxDropDown();
        RefreshPortList();
    };
    port_ = port;
    cg->addWidget(port_, 1, 0, 1, 2);
    // activated fires only on a user choice, so Refresh's setCurrentIndex never reaches the model
    // from here.
    connect(port_, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { setup_.ComPortComboBoxSelect(i); });

    // One entry per serial setting row: the label, the combo, the member that keeps the combo and
    // the model's selection handler. The loop fills rows 2 to 5 with them.
    struct Line {
        const char* label;
        const char* labelText;
        const char* combo;
        QComboBox** widget;
        void (PortSetup::*select)(int);
    };
    const Line lines[] = {
        {"Label9", "Bits per second:", "ComSpeedComboBox", &speed_,
         &PortSetup::ComSpeedComboBoxSelect},
        {"Label10", "Data bits:", "ComDatabitsComboBox", &dataBits_,
         &PortSetup::ComDatabitsComboBoxSelect},
        {"Label11", "Parity:", "ComParityComboBox", &parity_, &PortSetup::ComParityComboBoxSelect},
        {"Label12", "Stop bits:", "ComStopbitsComboBox", &stopBits_,
         &PortSetup::ComStopbitsComboBoxSelect},
    };
    int row = 2;
    for (const Line& line : lines) {
        cg->addWidget(Label(line.label, line.labelText, comm), row, 0);
        QComboBox* combo = Combo(line.combo, comm);
        *line.widget = combo;
        cg->addWidget(combo, row, 1);
        // The member pointer is copied into the lambda, so the lambda does not depend on the
        // table, which lives only during Build.
        const auto select = line.select;
        connect(combo, qOverload<int>(&QComboBox::activated), this,
                [&setup = setup_, select](int i) { (setup.*select)(i); });
        ++row;
    }

    auto* buttons = new QHBoxLayout;
    auto* release = new QPushButton("Release", comm);
    release->setObjectName("ReleaseButton");
    auto* connectButton = new QPushButton("Connect", comm);
    connectButton->setObjectName("ConnectButton");
    buttons->addWidget(release);
    buttons->addWidget(connectButton);
    // row is now 6. The buttons take row 6, Find unit row 7, the ports-changed line row 8 and the
    // status bar row 9.
    cg->addLayout(buttons, row++, 0, 1, 2);
    connect(release, &QPushButton::clicked, this, [this] { setup_.ReleaseButtonClick(); });
    connect(connectButton, &QPushButton::clicked, this, [this] { setup_.ConnectButtonClick(); });
    auto* findUnitButton = new QPushButton(editor::kFindUnitButtonCaption, comm);
    findUnitButton->setObjectName("FindUnitButton");
    cg->addWidget(findUnitButton, row++, 0, 1, 2);
    // findUnit is optional. After it returns, the main window's direct child named
    // "FindUnitDialog", if there is one, is kept above this dialog.
    connect(findUnitButton, &QPushButton::clicked, this, [this] {
        if (!findUnit)
            return;
        findUnit();
        // The search disables this dialog while it runs: opened from here, it is kept above it.
        if (mainWindow_)
            KeepAbove(
                mainWindow_->findChild<QDialog*>("FindUnitDialog", Qt::FindDirectChildrenOnly),
                this);
    });

    cg->addWidget(Label("PortsChangedLabel", "Ports-list changed:", comm), row, 0);
    changed_ = new QLineEdit(comm);
    changed_->setObjectName("ComportChanged");
    changed_->setReadOnly(true);
    // Display only: the text and the background colour come from the model in Refresh.
    changed_->setFocusPolicy(Qt::NoFocus);
    cg->addWidget(changed_, row++, 1);

    status_ = new PanelBar(comm);
    status_->setObjectName("ComportStatusBar");
    // Both panels start at the same width. SetStretch(0) gives the spare room to the status panel,
    // and Refresh fits the settings panel to its text.
    status_->SetPanels({{kStatusPanelWidth, Qt::AlignLeft, "Status: ", true},
                        {kStatusPanelWidth, Qt::AlignLeft, "Settings: ", true}});
    status_->SetStretch(0);
    cg->addWidget(status_, row++, 0, 1, 2);
    outer->addWidget(comm);

    // ---- " Network ": the port list's "Network" item leads here.
    auto* net = new QGroupBox(" Network (port \"Network\") ", this);
    net->setObjectName("NetworkBox");
    net->setToolTip("A unit behind a Modbus TCP gateway, or behind a serial device server's raw "
                    "TCP port.\nChoose \"Network\" in the port list above to connect.");
    auto* ng = new QGridLayout(net);
    ng->setColumnStretch(1, 1);
    auto* hostLabel = Label("NetworkHostLabel", "&Host:", net);
    networkHost_ = new QLineEdit(net);
    networkHost_->setObjectName("NetworkHostEdit");
    networkHost_->setPlaceholderText("name or address");
    networkHost_->setToolTip("The gateway's or serial server's host name or IP address.");
    hostLabel->setBuddy(networkHost_);
    networkPort_ = new QSpinBox(net);
    networkPort_->setObjectName("NetworkPortEdit");
    // The TCP port range is 1 to 65535.
    networkPort_->setRange(1, 65535);
    networkPort_->setToolTip("The TCP port: 502 for Modbus TCP; a serial server's raw port is "
                             "often 4001 or 10001 (see its manual).");
    ng->addWidget(hostLabel, 0, 0);
    ng->addWidget(networkHost_, 0, 1);
    ng->addWidget(Label("NetworkPortLabel", "Port:", net), 0, 2);
    ng->addWidget(networkPort_, 0, 3);
    networkProtocol_ = Combo("NetworkProtocolComboBox", net);
    networkProtocol_->addItems({"Modbus TCP", "Serial server (RTU/ASCII)"});
    networkProtocol_->setToolTip(
        "Modbus TCP: a gateway; the slave address is sent as the unit identifier.\n"
        "Serial server: the line's frames as they are, RTU or ASCII as the protocol below "
        "says.");
    networkTimeOut_ = new QSpinBox(net);
    networkTimeOut_->setObjectName("NetworkTimeOutEdit");
    networkTimeOut_->setRange(1, 9999);
    networkTimeOut_->setSuffix(" ms");
    networkTimeOut_->setToolTip("No-response time-out on the network: longer than on a serial "
                                "line, as a gateway adds its own wait for the unit.");
    ng->addWidget(networkProtocol_, 1, 0, 1, 2);
    ng->addWidget(Label("NetworkTimeOutLabel", "Time-out:", net), 1, 2);
    ng->addWidget(networkTimeOut_, 1, 3);
    outer->addWidget(net);
    // Sends the host, the port and the protocol index together after any one of the three is
    // edited. Index 0 is Modbus TCP and index 1 is the serial server, matching Refresh. Refresh's
    // own writes are skipped.
    const auto networkDone = [this] {
        if (refreshing_)
            return;
        setup_.NetworkEditsDone(networkHost_->text().toStdString(), networkPort_->value(),
                                networkProtocol_->currentIndex());
    };
    connect(networkHost_, &QLineEdit::editingFinished, this, networkDone);
    connect(networkPort_, &QSpinBox::editingFinished, this, networkDone);
    connect(networkProtocol_, qOverload<int>(&QComboBox::activated), this, networkDone);
    // Return in the host field connects there and then; then, as in every edit, the dialog's
    // default button, Close, takes it.
    connect(networkHost_, &QLineEdit::returnPressed, this, [this, networkDone] {
        networkDone();
        // Return connects only when the model reports the Network entry as the chosen port;
        // otherwise it just stores the fields.
        if (setup_.NetworkSelected())
            setup_.ConnectButtonClick();
    });
    // Unlike the other network fields, the time-out goes to the model on every value change, so
    // each arrow step counts.
    connect(networkTimeOut_, &QSpinBox::valueChanged, this, [this](int ms) {
        if (!refreshing_)
            setup_.NetworkTimeOutChange(ms);
    });

    // ---- " Modbus setup "
    auto* bus = new QGroupBox(" Modbus setup ", this);
    bus->setObjectName("ModbusBox");
    auto* mg = new QGridLayout(bus);
    mg->setColumnStretch(0, 1);
    mg->addWidget(Label("Label6", "Protocol", bus), 0, 0);
    ascii_ = new QRadioButton("ASCII", bus);
    ascii_->setObjectName("ProtocolASCIIRadio");
    ascii_->setToolTip("ASCII (Character terminated)");
    rtu_ = new QRadioButton("RTU", bus);
    rtu_->setObjectName("ProtocolRTURadio");
    rtu_->setToolTip("RTU (Time-out terminated)");
    auto* protocols = new QHBoxLayout;
    protocols->addWidget(ascii_);
    protocols->addWidget(rtu_);
    mg->addLayout(protocols, 0, 1, Qt::AlignRight);
    connect(ascii_, &QRadioButton::clicked, this, [this] { setup_.ProtocolASCIIRadioClick(); });
    connect(rtu_, &QRadioButton::clicked, this, [this] { setup_.ProtocolRTURadioClick(); });

    // The four up-down rows fill Modbus rows 1 to 4 and keep their bindings in upDowns_ in this
    // order.
    AddUpDown(mg, 1, Label("BusAddressLabel", "Slave address", bus), "BusAddress",
              setup_.BusAddress, &PortSetup::BusAddressEditChange, &PortSetup::BusAddressEditExit,
              &PortSetup::BusAddressUpDownClick);
    AddUpDown(mg, 2, Label("Label5", "Number of tries", bus), "Retries", setup_.Retries,
              &PortSetup::RetriesEditChange, &PortSetup::RetriesEditExit,
              &PortSetup::RetriesUpDownClick);
    // The response label starts empty; Refresh sets its text from the model.
    responseLabel_ = Label("Label4", "", bus);
    AddUpDown(mg, 3, responseLabel_, "Response", setup_.Response, &PortSetup::ResponseEditChange,
              &PortSetup::ResponseEditExit, &PortSetup::ResponseUpDownClick);
    AddUpDown(mg, 4, Label("Label7", "RTU time-out (msec, 0 for default)", bus), "RTU", setup_.Rtu,
              &PortSetup::RTUEditChange, &PortSetup::RTUEditExit, &PortSetup::RTUUpDownClick);
    // Line timing: in the Modbus setup, where the window shows it.
    auto* timingLabel = Label("LineTimingLabel", "Line &timing", bus);
    lineTiming_ = Combo("LineTimingComboBox", bus);
    // The item order matches the model's line-timing values, because Refresh sets the index by a
    // cast of setup_.lineTiming.
    lineTiming_->addItems({"Auto", "Real line", "Virtual port"});
    timingLabel->setBuddy(lineTiming_);
    const QString timingTip =
        "How answers are timed.\n"
        "Real line: an answer cannot begin before the request has crossed the line at its "
        "speed; bytes that begin sooner are a late or second answer and are thrown away.\n"
        "Virtual port (a pseudo-terminal, a virtual port pair, a simulator): there is no line "
        "time, and an answer is taken as soon as it is complete.\n"
        "Auto: a serial adapter is a real line; anything else (a pseudo-terminal too) is taken "
        "for a real line until its answers come sooner than a line allows.";
    lineTiming_->setToolTip(timingTip);
    timingLabel->setToolTip(timingTip);
    mg->addWidget(timingLabel, 5, 0);
    mg->addWidget(lineTiming_, 5, 1);
    outer->addWidget(bus);

    // ---- " Miscellaneous "
    miscellaneous_ = new QGroupBox(" Miscellaneous ", this);
    miscellaneous_->setObjectName("MiscellaneousBox");
    auto* misc = new QVBoxLayout(miscellaneous_);
    lock_ = new QCheckBox("&Lock settings", miscellaneous_);
    lock_->setObjectName("LockCheckBox");
    onTop_ = new QCheckBox("&Always on top", miscellaneous_);
    onTop_->setObjectName("OnTopCheckBox");
    cv700_ = new QCheckBox("&CV700 Mode", miscellaneous_);
    cv700_->setObjectName("CV700ProtocolCheckBox");
    for (QCheckBox* box : {lock_, onTop_, cv700_})
        misc->addWidget(box);
    outer->addWidget(miscellaneous_);
    // clicked and activated come only from the user, so Refresh's setChecked and setCurrentIndex
    // calls are not sent back to the model.
    connect(lineTiming_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { setup_.LineTimingComboBoxSelect(index); });
    connect(allPorts_, &QCheckBox::clicked, this,
            [this](bool on) { setup_.AllPortsCheckBoxClick(on); });
    connect(lock_, &QCheckBox::clicked, this, [this](bool on) { setup_.LockCheckBoxClick(on); });
    connect(onTop_, &QCheckBox::clicked, this, [this](bool on) { setup_.OnTopCheckBoxClick(on); });
    connect(cv700_, &QCheckBox::clicked, this,
            [this](bool on) { setup_.CV700ProtocolCheckBoxClick(on); });

    outer->addStretch(1);
    close_ = new QPushButton("&Close", this);
    close_->setObjectName("CloseButton");
    // Return closes the dialog wherever the focus is not on a button. Without a default of
    // its own the dialog would take the first button, Release, once the focus has been in
    // the port list's popup: a slave address typed and Return would drop the port.
    close_->setDefault(true);
    auto* monitor = new QPushButton("&Bus monitor...", this);
    monitor->setObjectName("BusMonitorButton");
    // The bus monitor is an optional callback; with none set, the button does nothing.
    connect(monitor, &QPushButton::clicked, this, [this] {
        if (showBusMonitor)
            showBusMonitor();
    });
    auto* closeRow = new QHBoxLayout;
    closeRow->addWidget(monitor);
    closeRow->addStretch(1);
    closeRow->addWidget(close_);
    outer->addLayout(closeRow);
    // Close does not hide the dialog itself: the model decides and reports back through changed.
    connect(close_, &QPushButton::clicked, this, [this] { setup_.CloseButtonClick(); });
}

// A linear search by edit pointer. Any other object gives null, which eventFilter passes on to
// QDialog.
TModConfigForm::UpDownBinding* TModConfigForm::BindingOf(QObject* edit) {
    for (UpDownBinding& b : upDowns_)
        if (b.edit == edit)
            return &b;
    return nullptr;
}

// Works like ShowCombo but compares two columns. The rows are rebuilt only when a port name or a
// device name differs. deviceNames may be shorter than the items, and any missing device counts as
// empty.
void TModConfigForm::RefreshPortList() {
    const modbus::ComboBox& model = setup_.ComPortComboBox;
    const QSignalBlocker blocker(port_);
    bool same = portItems_->rowCount() == static_cast<int>(model.items.size());
    for (int i = 0; same && i < portItems_->rowCount(); ++i) {
        const std::string device =
            i < static_cast<int>(setup_.deviceNames.size()) ? setup_.deviceNames[i] : "";
        same = portItems_->item(i, 0)->text() == Q(model.items[i]) &&
               portItems_->item(i, 1)->text() == Q(device);
    }
    if (!same) {
        portItems_->removeRows(0, portItems_->rowCount());
        for (size_t i = 0; i < model.items.size(); ++i) {
            const QString device =
                i < setup_.deviceNames.size() ? Q(setup_.deviceNames[i]) : QString();
            auto* name = new QStandardItem(Q(model.items[i]));
            auto* path = new QStandardItem(device);
            // The device column is drawn in the disabled text colour, so the port name stands out.
            path->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            name->setToolTip(device);
            path->setToolTip(device);
            portItems_->appendRow({name, path});
        }
    }
    // The closed box's tooltip is the current port's device. It is empty when the index is out of
    // range, for example -1 with nothing chosen.
    port_->setCurrentIndex(model.index);
    const int index = model.index;
    port_->setToolTip(index >= 0 && index < static_cast<int>(setup_.deviceNames.size())
                          ? Q(setup_.deviceNames[static_cast<size_t>(index)])
                          : QString());
}

// Copies every model field into its widget with signals blocked. It then enables or disables the
// serial settings, applies visibility and size, and finally moves the focus to Close if the
// focused widget was disabled or hidden.
void TModConfigForm::Refresh() {
    refreshing_ = true;
    // A setting that stops applying is disabled (or hidden) under the user's hand; Qt would
    // pass its focus on to the next button in line, Release, where Return drops the port.
    QWidget* const focused = focusWidget();
    setWindowTitle(Q(setup_.caption));
    {
        const QSignalBlocker b(allPorts_);
        allPorts_->setChecked(setup_.allPorts);
    }
    RefreshPortList();
    ShowCombo(speed_, setup_.ComSpeedComboBox);
    ShowCombo(dataBits_, setup_.ComDatabitsComboBox);
    ShowCombo(parity_, setup_.ComParityComboBox);
    ShowCombo(stopBits_, setup_.ComStopbitsComboBox);

    changed_->setText(Q(setup_.ComportChanged));
    QPalette pal = changed_->palette();
    switch (setup_.changedColour) {
    case modbus::ChangeColour::Window:
        pal.setColor(QPalette::Base, palette().color(QPalette::Window));
        break;
    case modbus::ChangeColour::NewPort:
        pal.setColor(QPalette::Base, kNewPortColour);
        break;
    case modbus::ChangeColour::Removed:
        pal.setColor(QPalette::Base, kRemovedPortColour);
        break;
    }
    changed_->setPalette(pal);
    status_->SetText(0, Q(setup_.statusPanel));
    status_->SetText(1, Q(setup_.settingsPanel));
    // The settings take what their text needs, the status the rest; a reason too long to
    // show whole is there on hover.
    status_->SetWidth(1, fontMetrics().horizontalAdvance(Q(setup_.settingsPanel)) + 16);

    {
        const QSignalBlocker a(ascii_), r(rtu_);
        rtu_->setChecked(setup_.protocolRtu);
        ascii_->setChecked(!setup_.protocolRtu);
    }
    responseLabel_->setText(Q(setup_.responseLabel));
    // An edit's text is replaced only when it differs, so a field the user is typing in keeps its
    // cursor.
    for (UpDownBinding& b : upDowns_) {
        const QSignalBlocker blocker(b.edit);
        b.edit->setMaxLength(static_cast<int>(b.model->maxLength));
        b.edit->setReadOnly(b.model->readOnly);
        if (b.edit->text() != Q(b.model->text))
            b.edit->setText(Q(b.model->text));
    }
    for (auto [box, on] :
         {std::pair{lock_, setup_.lockSettings}, {onTop_, setup_.onTop}, {cv700_, setup_.cv700}}) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    }
    {
        const QSignalBlocker blocker(lineTiming_);
        lineTiming_->setCurrentIndex(static_cast<int>(setup_.lineTiming));
    }
    {
        const QSignalBlocker h(networkHost_), p(networkPort_), n(networkProtocol_),
            t(networkTimeOut_);
        // The host and port are left alone while they have focus, so a model change does not
        // overwrite half-typed input. The protocol and time-out are always set.
        if (!networkHost_->hasFocus() && networkHost_->text() != Q(setup_.networkHost))
            networkHost_->setText(Q(setup_.networkHost));
        if (!networkPort_->hasFocus())
            networkPort_->setValue(setup_.NetworkPort.value);
        // modbusTcp true selects index 0, "Modbus TCP"; false selects index 1, the serial server.
        networkProtocol_->setCurrentIndex(setup_.modbusTcp ? 0 : 1);
        networkTimeOut_->setValue(setup_.NetworkResponse.value);
    }
    // On the network the line behind is the serial server's or the gateway's: its settings
    // here do not apply, and over Modbus TCP neither does the framing.
    const bool network = setup_.NetworkSelected();
    for (QWidget* w :
         std::initializer_list<QWidget*>{speed_, dataBits_, parity_, stopBits_, lineTiming_})
        w->setEnabled(!network);
    // ASCII and RTU stay usable on the network only behind a serial server, where the line's
    // framing still applies.
    ascii_->setEnabled(!network || !setup_.modbusTcp);
    rtu_->setEnabled(!network || !setup_.modbusTcp);
    // Only the Response and RTU rows are disabled on the network; the address and tries rows still
    // apply.
    for (UpDownBinding& b : upDowns_)
        if (b.model == &setup_.Response || b.model == &setup_.Rtu) {
            b.edit->setEnabled(!network);
            b.upDown->setEnabled(!network);
        }
    // refreshing_ is cleared before ApplyVisibility, which writes no field values.
    refreshing_ = false;
    ApplyVisibility();
    // The focus was taken before any change, so its loss through disabling or hiding is caught
    // here.
    if (focused && (!focused->isEnabled() || !focused->isVisible()))
        close_->setFocus();
}

// Activates the layout so the hint reflects any rows just shown or hidden, then fixes the size to
// that hint with the width at least kClientWidth. A hint of 260×400 gives 294×400.
void TModConfigForm::FitSize() {
    layout()->activate();
    const QSize hint = layout()->sizeHint();
    setFixedSize(std::max(kClientWidth, hint.width()), hint.height());
}

// Brings the up-down rows and the miscellaneous box to the model's visibility and refits the size
// when anything changed. It then applies the stay-on-top flag and shows or hides the dialog as the
// model says.
void TModConfigForm::ApplyVisibility() {
    bool relayout = false;
    for (UpDownBinding& b : upDowns_) {
        // isVisibleTo(this) compares the widget's own visibility, so rows stay in step even while
        // the dialog is hidden.
        if (b.edit->isVisibleTo(this) != b.model->visible) {
            b.edit->setVisible(b.model->visible);
            b.upDown->setVisible(b.model->visible);
            b.label->setVisible(b.model->visible);
            relayout = true;
        }
    }
    if (miscellaneous_->isVisibleTo(this) != setup_.miscellaneousVisible) {
        miscellaneous_->setVisible(setup_.miscellaneousVisible);
        relayout = true;
    }
    // Also refits when the width no longer matches the layout's wanted width, for example after
    // the status text changes.
    if (relayout || width() != std::max(kClientWidth, layout()->sizeHint().width()))
        FitSize();

    // The stay-on-top flag takes a new native window, which hides the dialog; show it again.
    if (setup_.onTop != onTopShown_) {
        onTopShown_ = setup_.onTop;
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, setup_.onTop);
        if (wasVisible)
            show();
    }

    // On a new showing: keep it above its opener, show it, place it next to the reference window,
    // bring it forward and give Close the focus.
    if (setup_.visible && !isVisible()) {
        // Kept above the window it is opened from (the log window's button opens it there),
        // else above the main window.
        QWidget* opener = OpenedFrom::Window();
        KeepAbove(this, opener && opener != this ? opener : mainWindow_.data());
        show();
        Place();
        raise();
        activateWindow();
        close_->setFocus();
    } else if (!setup_.visible && isVisible()) {
        hide();
    }
}

// The reference is the active window, unless that is this dialog, and otherwise the main window;
// with neither there is nothing to place against. The reference's x is passed relative to its
// screen's left edge and added back on the move. With no screen, a 1920×1080 area is assumed.
void TModConfigForm::Place() {
    QWidget* active = QApplication::activeWindow();
    if (active == this)
        active = nullptr;
    QWidget* reference = active ? active : mainWindow_.data();
    if (!reference)
        return;
    const QRect ref = reference->frameGeometry();
    const QRect own = frameGeometry();
    QScreen* screen = reference->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const modbus::Placement placement =
        modbus::PlaceDialog({ref.left() - area.left(), ref.top(), ref.width(), ref.height()},
                            {own.width(), own.height()}, area.width(), active != nullptr);
    move(area.left() + placement.dialogPos.x, placement.dialogPos.y);
    // The placement may also move the active window, for example to make room beside it; the main
    // window used as a fallback is never moved.
    if (active && placement.moveActiveWindowTo)
        active->move(area.left() + placement.moveActiveWindowTo->x,
                     placement.moveActiveWindowTo->y);
}

// Restores a minimised dialog before raising it and giving it activation.
void TModConfigForm::RaiseAndFocus() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// Only the up-down edits are filtered. Up and Down step like the arrow buttons and are consumed.
// Backspace is consumed when the model's key check refuses '\b'. A single printable character
// without Ctrl is consumed unless the key check accepts it. Everything else goes on to the edit.
bool TModConfigForm::eventFilter(QObject* watched, QEvent* event) {
    UpDownBinding* b = BindingOf(watched);
    if (!b)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            emit b->upDown->stepped(key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
        const QString text = key->text();
        if (key->key() == Qt::Key_Backspace)
            return !PortSetup::CheckKeyPress('\b');
        // Keys that type a character go through the dialog's key filter; the others
        // (cursor movement, shortcuts) are the edit's own.
        if (text.size() == 1 && text[0].isPrint() && !(key->modifiers() & Qt::ControlModifier))
            return text[0].unicode() > 0x7f ||
                   !PortSetup::CheckKeyPress(static_cast<char>(text[0].unicode()));
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving an edit runs the model's exit handler. The event is still passed on, so the edit
        // loses focus as usual.
        b->exit();
    }
    return QDialog::eventFilter(watched, event);
}

void TModConfigForm::closeEvent(QCloseEvent* event) {
    // The title bar's close button does what "&Close" does: the model hides the dialog.
    event->ignore();
    // The model hides the dialog through changed and ApplyVisibility, or keeps it open.
    setup_.CloseButtonClick();
}

// Escape takes the same path as the close box, instead of QDialog's default reject, which would
// hide the dialog directly.
void TModConfigForm::reject() {
    setup_.CloseButtonClick();
}

void TModConfigForm::hideEvent(QHideEvent* event) {
    // Closed (not minimised): the search opened from here stays, above the main window.
    if (!event->spontaneous())
        HandBack(this, mainWindow_);
    QDialog::hideEvent(event);
}

// When the visible dialog loses activation, the model's deactivate handler runs and the focus
// inside is reset to Close, so Return after coming back lands on Close.
void TModConfigForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
        setup_.FormDeactivate();
        close_->setFocus();
    }
    QDialog::changeEvent(event);
}

} // namespace vantrel::ui
