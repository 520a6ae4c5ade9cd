/*
 * Models the port setup form as plain fields and combo-box items, and forwards the line and
 * network settings the form changes to a BusConnection, which it either borrows or owns around a
 * TModThread. There are two kinds of entry points. The program's setters (SelectPort, SetNetwork,
 * the Select... and Set...Value methods) return without effect while lockSettings is on. The
 * form's event handlers act regardless. Most methods that change fields open a Batch, whose
 * destructor fires the changed callback once, when the outermost batch ends with dirty_ set.
 * RefreshPortList rebuilds the port items from the host's port list and keeps a selected port that
 * disappears in keptPort_, so it can be reopened when it returns.
 */
#include "modbus/PortSetup.h"

#include "modbus/ModThread.h"
#include "modbus/PortList.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace vantrel::modbus {

namespace {

constexpr const char* kNoPortItem = "<< No port selected >>";
constexpr const char* kCaptionSuffix = " - Port Setup";
constexpr const char* kFocusTarget = "CloseButton";
constexpr const char* kStatusConnected = "Status: Connected.";
constexpr const char* kStatusNotConnected = "Status: Not connected.";
constexpr const char* kStatusNoWorker = "Status: No Modbus thread.";
constexpr const char* kSettingsNoWorker = "Settings: No Modbus thread.";
constexpr const char* kStatusPrefix = "Status: ";
constexpr const char* kSettingsPrefix = "Settings: ";
// The highest COM number the list and SelectedPortNumber accept; the per-number vectors are sized
// one more, so a number indexes them directly.
constexpr int kHighestPort = 255;

// Copies a fixed array of C strings into combo-box items, taking the length from the array type.
template <size_t N> std::vector<std::string> Items(const char* const (&names)[N]) {
    return std::vector<std::string>(std::begin(names), std::end(names));
}

// The whole text as a decimal number, or nothing.
const char* const kNotConnected = " (not connected)";
const char* const kNoDeviceHintBefore = "no device: add a line COM";
const char* const kNoDeviceHintAfter = "=/dev/... to [Ports] of the settings file";

// from_chars skips no blanks and takes no '+', and stop must reach the end: "12" gives 12, "-3"
// gives -3, while " 12", "12a" and "" give nothing.
std::optional<int> Decimal(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// The bare path is shown when the description is empty or only repeats the path; an absent device
// gets " (not connected)" whatever its description.
std::string DeviceName(const host::PortEntry& entry) {
    if (!entry.present)
        return entry.path + kNotConnected;
    if (entry.description.empty() || entry.description == entry.path)
        return entry.path;
    return entry.path + " (" + entry.description + ")";
}

// What "show all" says beside a number no device has: how to give it one.
std::string FreeNumberHint(int number) {
    // For 12 this reads "no device: add a line COM12=/dev/... to [Ports] of the settings file".
    return kNoDeviceHintBefore + std::to_string(number) + kNoDeviceHintAfter;
}

} // namespace

// The dialog goes to the left of the reference window, centred on it vertically: with reference
// left 100, top 50, height 400 and a dialog 300 by 200, x is -200 and is raised to 0, and y is
// 150. If the screen is wider than both windows together, the active window moves to x 300 so the
// two sit side by side.
Placement PlaceDialog(const WindowRect& reference, const WindowSize& dialog, int screenWidth,
                      bool hasActiveWindow) {
    Placement placement;
    placement.dialogPos.x = reference.left - dialog.width;
    placement.dialogPos.y = reference.top + (reference.height - dialog.height) / 2;
    if (placement.dialogPos.x < 0) {
        placement.dialogPos.x = 0;
        if (hasActiveWindow && screenWidth > reference.width + dialog.width)
            placement.moveActiveWindowTo = WindowPos{dialog.width, reference.top};
    }
    return placement;
}

// Only the outermost Batch, with depth_ back at zero, fires changed, and only if something set
// dirty_. Clearing dirty_ before the call lets changes made by the handler mark it again.
PortSetup::Batch::~Batch() {
    if (--setup_.depth_ == 0 && setup_.dirty_) {
        setup_.dirty_ = false;
        if (setup_.changed)
            setup_.changed();
    }
}

PortSetup::PortSetup(host::PortList& ports, BusConnection& connection,
                     const std::string& applicationTitle)
    : PortSetup(ports, nullptr, &connection, applicationTitle) {}

PortSetup::PortSetup(host::PortList& ports, TModThread* worker, const std::string& applicationTitle)
    : PortSetup(ports, std::make_unique<BusConnection>(worker), nullptr, applicationTitle) {}

// Both public constructors end here: with a borrowed connection own is null, and with a worker a
// new BusConnection is owned and connection_ points into it.
PortSetup::PortSetup(host::PortList& ports, std::unique_ptr<BusConnection> own,
                     BusConnection* connection, const std::string& applicationTitle)
    : lockSettings(connection ? connection->locked : own->locked), ports_(ports),
      ownConnection_(std::move(own)), connection_(connection ? connection : ownConnection_.get()),
      worker_(connection_->Worker()) {
    // The connection calls this when its settings change from another place; the destructor
    // removes the hook because the callback captures this.
    connection_->changedElsewhere = [this] { ShowConnection(); };
    // The form's own items; the first RefreshPortList replaces them.
    ComPortComboBox.items.push_back("<< None selected >>");
    for (int n = 1; n <= 10; ++n)
        ComPortComboBox.items.push_back("COM" + std::to_string(n));
    // deviceNames runs parallel to the port items, one text per item, so every rebuild of the
    // items rebuilds both.
    deviceNames.assign(ComPortComboBox.items.size(), std::string());
    // Index 3 is also the speed GetSpeedIndex falls back to.
    ComSpeedComboBox = {Items(kSpeedNames), 3};
    ComDatabitsComboBox = {Items(kDataBitsNames), 0};
    ComParityComboBox = {Items(kParityNames), 0};
    ComStopbitsComboBox = {Items(kStopBitsNames), 0};
    statusPanel = kStatusPrefix;
    settingsPanel = kSettingsPrefix;

    // FormCreate.
    showSlaveAddress = true;
    caption = applicationTitle + kCaptionSuffix;
    // Loads the worker's state first. The change message, colour and dirty flag are then reset, so
    // building the form counts as no change.
    RefreshFromWorker();
    ComportChanged.clear();
    changedColour = ChangeColour::Window;
    dirty_ = false;
}

// ---------------------------------------------------------------- worker and lists

PortSetup::~PortSetup() {
    connection_->changedElsewhere = nullptr;
}

// Shows settings that were changed through the connection elsewhere. It writes the fields directly
// rather than through the lockable setters, so the lock does not hold it off and nothing is sent
// back.
void PortSetup::ShowConnection() {
    Batch batch(*this);
    const BusSettings& s = connection_->Settings();
    // An index outside the box's range leaves the old selection.
    const auto show = [](ComboBox& box, int i) {
        if (i >= 0 && i < static_cast<int>(box.items.size()))
            box.index = i;
    };
    show(ComSpeedComboBox, s.speed);
    show(ComDatabitsComboBox, s.dataBits);
    show(ComParityComboBox, s.parity);
    show(ComStopbitsComboBox, s.stopBits);
    // Any framing other than ASCII counts as RTU.
    protocolRtu = s.framing != kFramingAscii;
    // An edit shows a new value; one whose value stands keeps its text as the user left it.
    const auto showValue = [](UpDownEdit& edit, int value) {
        if (value == edit.value)
            return;
        edit.value = std::clamp(value, edit.min, edit.max);
        edit.text = std::to_string(edit.value);
    };
    showValue(Retries, s.retries);
    showValue(Response, s.timeOut);
    showValue(Rtu, s.rtuTimeOut);
    showValue(BusAddress, connection_->SlaveAddress());
    showValue(NetworkResponse, s.networkTimeOut);
    showValue(NetworkPort, s.network.port);
    networkHost = s.network.host;
    modbusTcp = s.network.protocol == NetworkProtocol::ModbusTcp;
    lineTiming = s.lineTiming;
    // A port missing from the items may be one the list has not seen yet, so the list is rebuilt
    // once before giving up. If the port is still missing, the selection stays as it was; port 0
    // selects the first item.
    if (s.port != SelectedPortNumber()) {
        const std::string name =
            s.port == kNetworkPort ? kNetworkPortName : "COM" + std::to_string(s.port);
        auto found = std::find(ComPortComboBox.items.begin(), ComPortComboBox.items.end(), name);
        if (found == ComPortComboBox.items.end()) {
            RefreshPortList();
            found = std::find(ComPortComboBox.items.begin(), ComPortComboBox.items.end(), name);
        }
        if (s.port == 0)
            ComPortComboBox.index = ComPortComboBox.items.empty() ? -1 : 0;
        else if (found != ComPortComboBox.items.end())
            ComPortComboBox.index = static_cast<int>(found - ComPortComboBox.items.begin());
        // The port chosen elsewhere is the one shown now, and so is why it did not open.
        if (SelectedPortNumber() == s.port)
            lastOpenError = connection_->OpenError();
    }
    UpdateStatus();
}

void PortSetup::RefreshFromWorker() {
    // Without a worker there is nothing to read, and the form keeps its values.
    if (!worker_)
        return;
    Batch batch(*this);
    // settings refers into the connection, and the setters below write back to it, so every value
    // is copied first and no setter sees a value that an earlier one changed.
    const BusSettings& settings = connection_->Settings();
    const int speed = settings.speed;
    const int framing = settings.framing;
    const int retries = settings.retries;
    const int timeOut = settings.timeOut;
    const int rtuTimeOut = settings.rtuTimeOut;
    const bool workerCv700 = connection_->Cv700();
    const int port = worker_->PortNumber();

    // The network address goes in before SelectPort, because opening the network line sends the
    // form's address to the connection.
    SetNetwork(settings.network);
    SetNetworkTimeOutValue(settings.networkTimeOut);
    RefreshPortList();
    // SelectPort and the Select... calls do nothing while lockSettings is on; the SetPosition
    // calls, cv700 and lineTiming still follow the worker.
    SelectPort(port);
    // The first refresh finds every port new; that is no news to the user.
    ComportChanged.clear();
    SelectSpeedIndex(speed);
    SelectProtocol(framing);
    SetPosition(Retries, retries, &PortSetup::RetriesEditChange);
    SetPosition(Response, timeOut, &PortSetup::ResponseEditChange);
    SetPosition(Rtu, rtuTimeOut, &PortSetup::RTUEditChange);
    cv700 = workerCv700;
    lineTiming = settings.lineTiming;
    UpdateStatus();
}

// The items become "<< No port selected >>", then the COM numbers in rising order (only the
// present ones unless allPorts is set), then the network line. With allPorts, a number without a
// device gets a hint in deviceNames.
void PortSetup::RefreshPortList() {
    Batch batch(*this);
    // The selection is held by its text, because item positions change with the rebuild.
    const std::string selected =
        ComPortComboBox.index >= 0 &&
                ComPortComboBox.index < static_cast<int>(ComPortComboBox.items.size())
            ? ComPortComboBox.items[ComPortComboBox.index]
            : std::string();

    const std::vector<std::string> previous = presentPorts_;
    // Absent ports are asked for only to name their devices in a "show all" list; the
    // comparison takes the present ones alone.
    std::vector<std::string> names(kHighestPort + 1);
    presentPorts_.clear();
    presentDevices_.clear();
    std::vector<bool> present(kHighestPort + 1, false);
    for (const host::PortEntry& entry : ports_.Ports(allPorts)) {
        // Numbers outside 1 to 255 cannot be shown as COM items and are dropped.
        if (entry.number < 1 || entry.number > kHighestPort)
            continue;
        names[entry.number] = DeviceName(entry);
        if (!entry.present)
            continue;
        present[entry.number] = true;
        presentPorts_.push_back("COM" + std::to_string(entry.number));
        presentDevices_.push_back(names[entry.number]);
    }

    ComPortComboBox.items.assign(1, kNoPortItem);
    deviceNames.assign(1, std::string());
    for (int n = 1; n <= kHighestPort; ++n) {
        if (!present[n] && !allPorts)
            continue;
        ComPortComboBox.items.push_back("COM" + std::to_string(n));
        deviceNames.push_back(names[n].empty() ? FreeNumberHint(n) : names[n]);
    }
    // The network line is always there, last.
    ComPortComboBox.items.push_back(kNetworkPortName);
    deviceNames.push_back(NetworkDescription());

    // ComportChanged keeps its last message when nothing changed.
    if (auto change = ComparePortLists(previous, presentPorts_)) {
        ComportChanged = change->message;
        changedColour = change->colour == PortChangeColour::NewPort ? ChangeColour::NewPort
                                                                    : ChangeColour::Removed;
    }

    // The old selection is found again by its text; if it is gone, the first item is selected.
    auto again = std::find(ComPortComboBox.items.begin(), ComPortComboBox.items.end(), selected);
    ComPortComboBox.index = again == ComPortComboBox.items.end()
                                ? 0
                                : static_cast<int>(again - ComPortComboBox.items.begin());
    const bool wasPresent = std::find(previous.begin(), previous.end(), selected) != previous.end();
    const bool isPresent =
        std::find(presentPorts_.begin(), presentPorts_.end(), selected) != presentPorts_.end();
    // A selected port that was present and is now gone is remembered: "COM7" gives keptPort_ 7, so
    // CurrentSettings still reports 7. With allPorts the item stays selected, but the number is
    // kept all the same.
    if (!selected.empty() && selected != kNoPortItem && wasPresent && !isPresent)
        keptPort_ = Decimal(selected.substr(3)).value_or(0);

    // A kept port is reopened once it is present again and no port is open. keptPort_ is cleared
    // first, so the reopen happens only once.
    if (keptPort_ > 0 && (!worker_ || !worker_->IsPortOpen())) {
        const std::string name = "COM" + std::to_string(keptPort_);
        if (std::find(presentPorts_.begin(), presentPorts_.end(), name) != presentPorts_.end()) {
            auto back = std::find(ComPortComboBox.items.begin(), ComPortComboBox.items.end(), name);
            keptPort_ = 0;
            if (back != ComPortComboBox.items.end()) {
                ComPortComboBox.index = static_cast<int>(back - ComPortComboBox.items.begin());
                OpenSelectedPort();
            }
        }
    }
}

// The text depends on host, port, protocol and framing, which is why UpdateStatus rewrites it on
// every call.
std::string PortSetup::NetworkDescription() const {
    if (networkHost.empty())
        return "the network: give the host and its port below";
    return HostPortText(GetNetworkAddress()) + " (" +
           ProtocolText(modbusTcp ? NetworkProtocol::ModbusTcp : NetworkProtocol::Raw,
                        protocolRtu ? kFramingRtu : kFramingAscii) +
           ")";
}

void PortSetup::UpdateStatus() {
    Batch batch(*this);
    // Keeps the network line's text in step with the host, port and framing.
    if (!ComPortComboBox.items.empty() && ComPortComboBox.items.back() == kNetworkPortName)
        deviceNames.back() = NetworkDescription();
    if (!worker_) {
        statusPanel = kStatusNoWorker;
        settingsPanel = kSettingsNoWorker;
        return;
    }
    // On the network the address stands in the box above; the panel says how it is spoken.
    settingsPanel =
        kSettingsPrefix + (worker_->OnNetwork() && worker_->IsPortOpen()
                               ? ProtocolText(worker_->ModbusTcp() ? NetworkProtocol::ModbusTcp
                                                                   : NetworkProtocol::Raw,
                                              worker_->Framing())
                               : worker_->ModeString());
    // Not connected says why, when the last attempt to open the port said it.
    if (worker_->IsPortOpen())
        statusPanel = kStatusConnected;
    else if (worker_->PortGone())
        statusPanel = std::string(kStatusNotConnected) + " " + worker_->GoneText();
    else if (lastOpenError.empty())
        statusPanel = kStatusNotConnected;
    else
        statusPanel = std::string(kStatusNotConnected) + " " + lastOpenError;
}

// Without a worker, an unreadable selection (-1 from SelectedPortNumber) is passed on as port 0.
void PortSetup::OpenSelectedPort() {
    if (worker_) {
        // The line settings go with the port; GetPortNumber may reset a selection it cannot
        // read, so it comes first.
        const int port = GetPortNumber();
        // A network port needs the form's address and time-out in the connection before Open uses
        // them.
        if (port == kNetworkPort) {
            connection_->SetNetwork(GetNetworkAddress());
            connection_->SetNetworkTimeOut(NetworkResponse.value);
        }
        connection_->Open(port);
        lastOpenError = connection_->OpenError();
    } else {
        // Nothing to open: the connection still knows which port is chosen.
        connection_->Open(std::max(SelectedPortNumber(), 0));
    }
    UpdateStatus();
}

// ---------------------------------------------------------------- lockable setters

void PortSetup::SelectPort(int n) {
    // Like every program-side setter here, this returns at once under the lock.
    if (lockSettings)
        return;
    // -1 means that no item stands for n.
    int target = -1;
    if (n == 0) {
        target = ComPortComboBox.items.empty() ? -1 : 0;
    } else {
        const std::string name = n == kNetworkPort ? kNetworkPortName : "COM" + std::to_string(n);
        auto found = std::find(ComPortComboBox.items.begin(), ComPortComboBox.items.end(), name);
        if (found != ComPortComboBox.items.end())
            target = static_cast<int>(found - ComPortComboBox.items.begin());
    }
    // Choosing the port already shown neither reopens it nor marks a change.
    if (target >= 0 && target == ComPortComboBox.index)
        return;
    Batch batch(*this);
    // A port that is not listed leaves the selection, which is opened again.
    if (target >= 0)
        ComPortComboBox.index = target;
    OpenSelectedPort();
}

// The program-side path for a line combo. The getter normalises the index, so an out-of-range i
// leaves the box as it is but still resends its current value.
void PortSetup::SelectLineIndex(ComboBox& box, int i, WorkerSetter setter, IndexGetter getter) {
    if (lockSettings || i == box.index)
        return;
    Batch batch(*this);
    if (i >= 0 && i < static_cast<int>(box.items.size()))
        box.index = i;
    (connection_->*setter)((this->*getter)());
    UpdateStatus();
}

void PortSetup::SelectSpeedIndex(int i) {
    SelectLineIndex(ComSpeedComboBox, i, &BusConnection::SetSpeed, &PortSetup::GetSpeedIndex);
}
void PortSetup::SelectDataBitsIndex(int i) {
    SelectLineIndex(ComDatabitsComboBox, i, &BusConnection::SetDataBits,
                    &PortSetup::GetDataBitsIndex);
}
void PortSetup::SelectParityIndex(int i) {
    SelectLineIndex(ComParityComboBox, i, &BusConnection::SetParity, &PortSetup::GetParityIndex);
}
void PortSetup::SelectStopBitsIndex(int i) {
    SelectLineIndex(ComStopbitsComboBox, i, &BusConnection::SetStopBits,
                    &PortSetup::GetStopBitsIndex);
}

void PortSetup::SelectProtocol(int p) {
    // Any non-zero framing value counts as RTU.
    const bool rtu = p != 0;
    if (lockSettings || rtu == protocolRtu)
        return;
    Batch batch(*this);
    protocolRtu = rtu;
    ApplyProtocol();
}

void PortSetup::ApplyProtocol() {
    // Only the framing changes here; the worker applies the matching inter-character
    // time-out the next time it sets up its time-outs.
    connection_->SetFraming(protocolRtu ? kFramingRtu : kFramingAscii);
}

void PortSetup::SetRetriesValue(int n) {
    // Out-of-range values are refused here, where SetPosition would clamp them.
    if (lockSettings || n == Retries.value || n < Retries.min || n > Retries.max)
        return;
    Batch batch(*this);
    SetPosition(Retries, n, &PortSetup::RetriesEditChange);
    connection_->SetTries(n);
}

void PortSetup::SetResponseTimeOutValue(int ms) {
    if (lockSettings || ms == Response.value || ms < Response.min || ms > Response.max)
        return;
    Batch batch(*this);
    SetPosition(Response, ms, &PortSetup::ResponseEditChange);
    connection_->SetTimeOut(ms);
}

void PortSetup::SetRtuTimeOutValue(int ms) {
    if (lockSettings || ms == Rtu.value || ms < Rtu.min || ms > Rtu.max)
        return;
    Batch batch(*this);
    SetPosition(Rtu, ms, &PortSetup::RTUEditChange);
    connection_->SetRtuTimeOut(ms);
}

// ---------------------------------------------------------------- getters

int PortSetup::GetRetries() {
    return Retries.value;
}

// The number is read from the item text after "COM": "COM12" gives 12 and the network line gives
// kNetworkPort. The first item, whose text holds no number, and any index out of range give -1.
int PortSetup::SelectedPortNumber() const {
    const ComboBox& box = ComPortComboBox;
    if (box.index < 0 || box.index >= static_cast<int>(box.items.size()))
        return -1;
    const std::string& text = box.items[box.index];
    if (text == kNetworkPortName)
        return kNetworkPort;
    // The size check keeps substr in range for items shorter than "COM".
    const auto number = Decimal(text.size() > 3 ? text.substr(3) : std::string());
    return number && *number >= 0 && *number <= kHighestPort ? *number : -1;
}

// Unlike SelectedPortNumber, this turns an unreadable selection into the first item and returns 0.
// The Batch is told whether the index actually moves.
int PortSetup::GetPortNumber() {
    const int number = SelectedPortNumber();
    if (number >= 0)
        return number;
    // Nothing readable is selected: the first item ("<< No port selected >>") stands for it.
    const int first = ComPortComboBox.items.empty() ? -1 : 0;
    Batch batch(*this, first != ComPortComboBox.index);
    ComPortComboBox.index = first;
    return 0;
}

int PortSetup::GetSpeedIndex() {
    const int i = ComSpeedComboBox.index;
    // Indexes outside 0 to 8 read as 3, the constructor's default.
    return i >= 0 && i <= 8 ? i : 3;
}
// For data bits, parity and stop bits, an index the form does not offer reads as 0.
int PortSetup::GetDataBitsIndex() {
    return ComDatabitsComboBox.index == 1 ? 1 : 0;
}
int PortSetup::GetParityIndex() {
    const int i = ComParityComboBox.index;
    return i == 1 || i == 2 ? i : 0;
}
int PortSetup::GetStopBitsIndex() {
    return ComStopbitsComboBox.index == 1 ? 1 : 0;
}
int PortSetup::GetProtocol() {
    return protocolRtu ? 1 : 0;
}

// ---------------------------------------------------------------- slave address

void PortSetup::ShowSlaveAddress(bool v) {
    Batch batch(*this);
    showSlaveAddress = v;
    BusAddress.visible = v;
}

void PortSetup::SetSlaveAddress(int a) {
    // Address 0 is ignored and leaves the shown address.
    if (a == 0)
        return;
    Batch batch(*this);
    SetPosition(BusAddress, a, &PortSetup::BusAddressEditChange);
}

int PortSetup::GetSlaveAddress() {
    return BusAddress.value;
}

// ---------------------------------------------------------------- settings file

BusSettings PortSetup::CurrentSettings() {
    BusSettings s;
    // -1 (nothing readable selected) is saved as port 0, unless keptPort_ holds a port that went
    // away.
    s.port = std::max(SelectedPortNumber(), 0);
    if (s.port == 0 && keptPort_ > 0)
        s.port = keptPort_;
    s.framing = GetProtocol() ? kFramingRtu : kFramingAscii;
    s.speed = GetSpeedIndex();
    s.dataBits = GetDataBitsIndex();
    s.parity = GetParityIndex();
    s.stopBits = GetStopBitsIndex();
    // An edit that holds no number stands for the form's value.
    s.retries = Decimal(Retries.text).value_or(3);
    // An empty retries edit gives 3, an empty time-out edit 500 and an empty RTU edit 0.
    s.timeOut = Decimal(Response.text).value_or(500);
    s.rtuTimeOut = Decimal(Rtu.text).value_or(0);
    s.lineTiming = lineTiming;
    s.network = GetNetworkAddress();
    s.networkTimeOut = NetworkResponse.value;
    return s;
}

NetworkAddress PortSetup::GetNetworkAddress() const {
    NetworkAddress address;
    address.host = networkHost;
    address.port = NetworkPort.value;
    address.protocol = modbusTcp ? NetworkProtocol::ModbusTcp : NetworkProtocol::Raw;
    return address;
}

void PortSetup::SetNetwork(const NetworkAddress& address) {
    if (lockSettings)
        return;
    const NetworkAddress now = GetNetworkAddress();
    // An unchanged address returns early, so a connection open on the network is not reopened for
    // nothing.
    if (address.host == now.host && address.port == now.port && address.protocol == now.protocol)
        return;
    Batch batch(*this);
    networkHost = address.host;
    // The port is clamped to the edit's range, so the address sent on may differ from the one
    // given.
    NetworkPort.value = std::clamp(address.port, NetworkPort.min, NetworkPort.max);
    NetworkPort.text = std::to_string(NetworkPort.value);
    modbusTcp = address.protocol == NetworkProtocol::ModbusTcp;
    connection_->SetNetwork(GetNetworkAddress());
    // Only an open network connection is reopened to take the new address.
    if (NetworkSelected() && connection_->IsOpen())
        OpenSelectedPort();
    UpdateStatus();
}

void PortSetup::SetNetworkTimeOutValue(int ms) {
    if (lockSettings || ms == NetworkResponse.value || ms < NetworkResponse.min ||
        ms > NetworkResponse.max)
        return;
    Batch batch(*this);
    NetworkResponse.value = ms;
    NetworkResponse.text = std::to_string(ms);
    connection_->SetNetworkTimeOut(ms);
}

void PortSetup::NetworkEditsDone(const std::string& host, int port, int protocolIndex) {
    // Spaces and tabs are trimmed from both ends: "  plc1  " becomes "plc1", and an all-blank host
    // becomes empty.
    const size_t first = host.find_first_not_of(" \t");
    const size_t last = host.find_last_not_of(" \t");
    NetworkAddress address;
    address.host =
        first == std::string::npos ? std::string() : host.substr(first, last - first + 1);
    address.port = port;
    // Index 1 means Raw; 0 and every other index mean Modbus TCP.
    address.protocol = protocolIndex == 1 ? NetworkProtocol::Raw : NetworkProtocol::ModbusTcp;
    SetNetwork(address);
}

void PortSetup::NetworkTimeOutChange(int ms) {
    SetNetworkTimeOutValue(ms);
}

void PortSetup::LoadSettings(const IniFile& ini) {
    Batch batch(*this);
    // s starts as the form shows it, so values read from the file that equal the shown ones make
    // the setters below return early.
    BusSettings s = CurrentSettings();
    const int selectedPort = s.port;
    ReadBusSettings(ini, s);
    // Where the network line leads before it may be the port opened below.
    SetNetwork(s.network);
    SetNetworkTimeOutValue(s.networkTimeOut);
    // A missing key leaves the value in force; so does the port already selected.
    if (s.port != selectedPort)
        SelectPort(s.port);
    SelectProtocol(s.framing);
    SelectSpeedIndex(s.speed);
    SelectDataBitsIndex(s.dataBits);
    SelectParityIndex(s.parity);
    SelectStopBitsIndex(s.stopBits);
    SetRetriesValue(s.retries);
    SetResponseTimeOutValue(s.timeOut);
    SetRtuTimeOutValue(s.rtuTimeOut);
    SelectLineTiming(s.lineTiming);
    // Leaving each edit rewrites its text from its value, so text left half-typed matches what was
    // loaded.
    if (!lockSettings) {
        RetriesEditExit();
        ResponseEditExit();
        RTUEditExit();
    }
    // Ends by showing the worker's state, which wins over any value a setter refused.
    RefreshFromWorker();
}

// lastFileError is cleared first, so it holds only what this Load reports.
bool PortSetup::LoadSettings(const std::string& path) {
    IniFile ini;
    lastFileError.clear();
    if (!ini.Load(path, &lastFileError))
        return false;
    LoadSettings(ini);
    return true;
}

void PortSetup::SaveSettings(IniFile& ini) {
    BusSettings s = CurrentSettings();
    // Saved as shown: a value the edit does not hold right now is the up-down's.
    s.retries = Retries.value;
    s.timeOut = Response.value;
    s.rtuTimeOut = Rtu.value;
    WriteBusSettings(ini, s);
}

bool PortSetup::SaveSettings(const std::string& path) {
    IniFile ini;
    lastFileError.clear();
    // An unreadable file is not overwritten: its other sections would be lost.
    if (!ini.Load(path, &lastFileError))
        return false;
    SaveSettings(ini);
    return ini.Save(path, &lastFileError);
}

void PortSetup::SetCaption(const std::string& text) {
    Batch batch(*this);
    caption = text;
}

void PortSetup::SetResponseLabel(const std::string& text) {
    Batch batch(*this);
    responseLabel = text;
}

void PortSetup::ShowMiscellaneous(bool v) {
    Batch batch(*this);
    miscellaneousVisible = v;
}

// ---------------------------------------------------------------- event handlers

void PortSetup::FormShow() {
    // Focus goes to the close button whenever the form shows or loses activation.
    Batch batch(*this);
    visible = true;
    focusedControl = kFocusTarget;
}

void PortSetup::FormDeactivate() {
    Batch batch(*this);
    focusedControl = kFocusTarget;
}

void PortSetup::CloseButtonClick() {
    Batch batch(*this);
    visible = false;
}

// Opening the drop-down rescans the ports, so the list is current when the user picks.
void PortSetup::ComPortComboBoxDropDown() {
    RefreshPortList();
}

void PortSetup::ComPortComboBoxSelect(int index) {
    Batch batch(*this);
    keptPort_ = 0; // the user's new choice
    if (index >= 0 && index < static_cast<int>(ComPortComboBox.items.size()))
        ComPortComboBox.index = index;
    OpenSelectedPort();
    // A failed open is reported through openFailed only for the user's own choice, and only when a
    // handler is set.
    if (!lastOpenError.empty() && openFailed)
        openFailed(lastOpenError);
}

void PortSetup::ConnectButtonClick() {
    Batch batch(*this);
    OpenSelectedPort();
}

void PortSetup::ReleaseButtonClick() {
    Batch batch(*this);
    connection_->Close();
    UpdateStatus();
}

// The event-side twin of SelectLineIndex: it ignores lockSettings and a same-index choice, and
// without a worker only the box changes.
void PortSetup::LineComboSelect(ComboBox& box, int i, WorkerSetter setter, IndexGetter getter) {
    Batch batch(*this);
    if (i >= 0 && i < static_cast<int>(box.items.size()))
        box.index = i;
    if (!worker_)
        return;
    (connection_->*setter)((this->*getter)());
    UpdateStatus();
}

void PortSetup::ComSpeedComboBoxSelect(int i) {
    LineComboSelect(ComSpeedComboBox, i, &BusConnection::SetSpeed, &PortSetup::GetSpeedIndex);
}
void PortSetup::ComDatabitsComboBoxSelect(int i) {
    LineComboSelect(ComDatabitsComboBox, i, &BusConnection::SetDataBits,
                    &PortSetup::GetDataBitsIndex);
}
void PortSetup::ComParityComboBoxSelect(int i) {
    LineComboSelect(ComParityComboBox, i, &BusConnection::SetParity, &PortSetup::GetParityIndex);
}
void PortSetup::ComStopbitsComboBoxSelect(int i) {
    LineComboSelect(ComStopbitsComboBox, i, &BusConnection::SetStopBits,
                    &PortSetup::GetStopBitsIndex);
}

// Radio clicks ignore lockSettings and always resend the framing.
void PortSetup::ProtocolASCIIRadioClick() {
    Batch batch(*this);
    protocolRtu = false;
    ApplyProtocol();
}

void PortSetup::ProtocolRTURadioClick() {
    Batch batch(*this);
    protocolRtu = true;
    ApplyProtocol();
}

void PortSetup::TakeEditText(UpDownEdit& edit, const std::string& text) {
    // Text is cut to maxLength, where 0 means no limit. Text that is no number keeps the old
    // value, and the result is clamped: with a min of 1, the text "0" gives value 1 while the text
    // stays "0".
    edit.text = edit.maxLength > 0 ? text.substr(0, edit.maxLength) : text;
    const int number = Decimal(edit.text).value_or(edit.value);
    edit.value = std::clamp(number, edit.min, edit.max);
}

void PortSetup::RetriesEditChange(const std::string& text) {
    Batch batch(*this);
    TakeEditText(Retries, text);
    connection_->SetTries(Retries.value);
}

void PortSetup::ResponseEditChange(const std::string& text) {
    Batch batch(*this);
    TakeEditText(Response, text);
    connection_->SetTimeOut(Response.value);
}

void PortSetup::RTUEditChange(const std::string& text) {
    Batch batch(*this);
    TakeEditText(Rtu, text);
    connection_->SetRtuTimeOut(Rtu.value);
}

void PortSetup::BusAddressEditChange(const std::string& text) {
    Batch batch(*this);
    TakeEditText(BusAddress, text);
    connection_->SetSlaveAddressFromView(BusAddress.value);
}

void PortSetup::SetPosition(UpDownEdit& edit, int value,
                            void (PortSetup::*change)(const std::string&)) {
    // The value is clamped first. The change handler, which sets the text and sends the value on,
    // runs only when the text differs, so equal text sends nothing.
    edit.value = std::clamp(value, edit.min, edit.max);
    const std::string text = std::to_string(edit.value);
    if (text != edit.text)
        (this->*change)(text);
}

// Leaving an edit rewrites its text from its value: the text "abc" over value 3 becomes "3".
void PortSetup::EditExit(UpDownEdit& edit, void (PortSetup::*change)(const std::string&)) {
    Batch batch(*this);
    SetPosition(edit, edit.value, change);
}

void PortSetup::RetriesEditExit() {
    EditExit(Retries, &PortSetup::RetriesEditChange);
}
void PortSetup::ResponseEditExit() {
    EditExit(Response, &PortSetup::ResponseEditChange);
}
void PortSetup::RTUEditExit() {
    EditExit(Rtu, &PortSetup::RTUEditChange);
}
void PortSetup::BusAddressEditExit() {
    EditExit(BusAddress, &PortSetup::BusAddressEditChange);
}

void PortSetup::RetriesUpDownClick(int value) {
    Batch batch(*this);
    SetPosition(Retries, value, &PortSetup::RetriesEditChange);
    // Sent again here because SetPosition sends nothing when the text already matches.
    connection_->SetTries(Retries.value);
}

void PortSetup::ResponseUpDownClick(int value) {
    Batch batch(*this);
    SetPosition(Response, value, &PortSetup::ResponseEditChange);
    connection_->SetTimeOut(Response.value);
}

void PortSetup::RTUUpDownClick(int value) {
    Batch batch(*this);
    SetPosition(Rtu, value, &PortSetup::RTUEditChange);
    connection_->SetRtuTimeOut(Rtu.value);
}

void PortSetup::BusAddressUpDownClick(int value) {
    Batch batch(*this);
    // The address reaches the connection only through BusAddressEditChange, so only when the text
    // changes.
    SetPosition(BusAddress, value, &PortSetup::BusAddressEditChange);
}

// Only digits and backspace pass, so no minus sign can be typed.
bool PortSetup::CheckKeyPress(char key) {
    return (key >= '0' && key <= '9') || key == '\b';
}

void PortSetup::AllPortsCheckBoxClick(bool on) {
    // Takes effect the next time the list is opened.
    Batch batch(*this);
    allPorts = on;
}

void PortSetup::OnTopCheckBoxClick(bool on) {
    Batch batch(*this);
    onTop = on;
}

void PortSetup::CV700ProtocolCheckBoxClick(bool on) {
    Batch batch(*this);
    cv700 = on;
    // Sent straight to the connection; lockSettings does not hold it off.
    connection_->SetCv700(on);
}

void PortSetup::SelectLineTiming(LineTiming t) {
    if (lockSettings)
        return;
    ApplyLineTiming(t);
}

void PortSetup::ApplyLineTiming(LineTiming t) {
    // An unchanged timing opens no Batch and sends nothing.
    if (t == lineTiming)
        return;
    Batch batch(*this);
    lineTiming = t;
    connection_->SetLineTiming(t);
}

void PortSetup::LineTimingComboBoxSelect(int index) {
    // The user's own choice: the lock holds programs off, not the user.
    if (index < 0 || index > 2)
        return;
    ApplyLineTiming(static_cast<LineTiming>(index));
}

void PortSetup::LockCheckBoxClick(bool on) {
    Batch batch(*this);
    // The lock gates only the program-side setters; the form's handlers keep working.
    lockSettings = on;
}

} // namespace vantrel::modbus
