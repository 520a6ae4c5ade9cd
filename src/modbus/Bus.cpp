/*
 * Builds and tears down the bus component's worker, connection and port setup dialog, passes
 * property changes on to whichever of them exist, and derives the status panels and the lamp from
 * the worker. AfterConstruction creates the three parts in order of dependence and hooks the
 * worker's status callback to UpdateStatusBar. The constructor then overwrites the panels with the
 * form's texts, which stay until the next state change. The lamp helpers are static, so the face
 * can work out colour, image index and placement from plain values.
 */
#include "modbus/Bus.h"

#include "modbus/ModbusResult.h"

namespace vantrel::modbus {

namespace {

// The bar as the main window's form describes it.
const std::array<std::string, 4> kFormPanels = {"StatusLed", "1", "Quenlo Idle",
                                                "Last Result: none"};
constexpr std::array<int, 4> kFormWidths = {19, 40, 200, 50};
// PanelTexts returns these when there is no worker.
const std::array<std::string, 4> kNoWorkerPanels = {"0", "0", "Quenlo Not Avaliable",
                                                    "Last Result: None"};

} // namespace

TModbus::TModbus(host::Pump& pump, host::GuiDispatch& dispatch, host::PortList& ports,
                 std::unique_ptr<SerialLine> line)
    : pump_(pump), dispatch_(dispatch) {
    AfterConstruction(ports, std::move(line));
    // The main window's form description is applied after construction: its panels replace
    // the ones shown so far, until the worker's next state change rewrites them.
    panels = kFormPanels;
    panelWidths = kFormWidths;
}

void TModbus::AfterConstruction(host::PortList& ports, std::unique_ptr<SerialLine> line) {
    worker_ = std::make_unique<TModThread>(pump_, dispatch_, std::move(line));
    // Both lambdas hold the port list by reference, so it has to outlive the worker.
    worker_->SetPortResolver([&ports](int number) { return ports.PathOf(number); });
    worker_->SetPortLister([&ports] {
        std::vector<int> numbers;
        for (const host::PortEntry& entry : ports.Ports(false))
            numbers.push_back(entry.number);
        return numbers;
    });
    if (autoPort_)
        worker_->AutoOpen();
    // The connection wraps the worker, and the dialog takes the connection by reference, which is
    // why they are created in this order.
    connection_ = std::make_unique<modbus::BusConnection>(worker_.get());
    setup_ = std::make_unique<PortSetup>(ports, *connection_);
    setup_->ShowSlaveAddress(showAddress_);
    worker_->AttachBus(this);
    // The worker hands this over to the GUI thread and waits for it there.
    worker_->SetStatusCallback([this] { UpdateStatusBar(); });
    worker_->SetMemo(memo_);
    worker_->SetMemoRemember(memoRemember_);
    // Fills the panels at once; the constructor's form texts then replace them.
    UpdateStatusBar();
}

TModbus::~TModbus() {
    // Set first, so a status callback that comes during teardown leaves the panels alone.
    destroying_ = true;
    if (setup_) {
        // Cleared before closing, so closing the dialog calls nothing back into this object.
        setup_->changed = nullptr;
        if (setup_->visible)
            setup_->CloseButtonClick();
        // The dialog goes before the connection it refers to.
        setup_.reset();
        connection_.reset();
    }
    if (worker_) {
        // Detached before the port closes, so the worker no longer refers to this object while it
        // shuts down.
        worker_->AttachBus(nullptr);
        worker_->ClosePort();
        worker_.reset();
    }
}

void TModbus::SetAutoPort(bool v) {
    autoPort_ = v;
    // Turning auto port off closes nothing; turning it on with a worker opens at once and
    // refreshes the dialog.
    if (v && worker_) {
        worker_->AutoOpen();
        if (setup_)
            setup_->RefreshFromWorker();
    }
}

void TModbus::SetMemoRemember(bool v) {
    memoRemember_ = v;
    if (worker_)
        worker_->SetMemoRemember(v);
}

void TModbus::SetShowAddress(bool v) {
    showAddress_ = v;
    if (setup_)
        setup_->ShowSlaveAddress(v);
}

void TModbus::SetMemo(TrafficMemo* memo) {
    memo_ = memo;
    if (worker_)
        worker_->SetMemo(memo);
}

uint8_t TModbus::GetBusAddress() const {
    // Without a connection the address is 1.
    return connection_ ? connection_->SlaveAddress() : 1;
}

void TModbus::SetBusAddress(uint8_t address) {
    if (connection_)
        connection_->SetSlaveAddress(address);
}

void TModbus::ModbusSetupClick() {
    if (!setup_)
        return;
    // A hidden dialog is shown; a visible one is only asked to come to the front.
    if (!setup_->visible) {
        setup_->FormShow();
        return;
    }
    raiseRequested = true;
    if (raiseSetup)
        raiseSetup();
}

std::array<std::string, 4> TModbus::PanelTexts(const TModThread* worker) {
    if (!worker)
        return kNoWorkerPanels;
    // Panel 0 holds the state number, which the face replaces with the lamp.
    return {std::to_string(worker->State()), worker->AttemptsText(), worker->StateText(),
            worker->ResultText()};
}

void TModbus::UpdateStatusBar() {
    if (destroying_)
        return;
    panels = PanelTexts(worker_.get());
    const bool open = worker_ && worker_->IsPortOpen();
    // The dialog's status is refreshed only when the port's open state differs from the one shown
    // last.
    if (open != portShownOpen_) {
        portShownOpen_ = open;
        if (setup_)
            setup_->UpdateStatus();
    }
    if (changed)
        changed();
}

TModbus::Lamp TModbus::LampColourFor(bool hasWorker, int state, int lastResult) {
    // A closed port is black whatever the last result was; state is checked before the result.
    if (!hasWorker || state == PortClosed)
        return Lamp::Black;
    if (state == Sending || state == Receiving)
        return Lamp::Yellow;
    return lastResult == None || lastResult == Success ? Lamp::Green : Lamp::Red;
}

TModbus::Lamp TModbus::LampColour() const {
    if (!worker_)
        return LampColourFor(false, PortClosed, None);
    return LampColourFor(true, worker_->State(), worker_->LastResult());
}

int TModbus::LampImageIndex(Lamp lamp, int imageCount) {
    const int index = static_cast<int>(lamp);
    // The index is the lamp's place in the enum, so Red (3) needs at least four images; with three
    // the result is -1.
    return imageCount >= index + 1 ? index : -1;
}

int TModbus::LampImageIndex(int imageCount) const {
    return LampImageIndex(LampColour(), imageCount);
}

LampCircle TModbus::LampCircleIn(const PanelRect& panel) {
    const int cx = (panel.left + panel.right) / 2;
    const int cy = (panel.top + panel.bottom) / 2;
    // The box is 12 by 12 around the centre: a panel 0..19 wide and 0..20 high gives cx 9, cy 10
    // and the box {5, 4, 17, 16}.
    return {cx - 4, cy - 6, cx + 8, cy + 6};
}

LampImagePos TModbus::LampImageIn(const PanelRect& panel, int imageWidth, int imageHeight) {
    // Centres the image; a 16-wide image in a panel 0..19 starts at x 0 + (19 - 16) / 2 = 1.
    return {panel.left + (panel.right - panel.left - imageWidth) / 2,
            panel.top + (panel.bottom - panel.top - imageHeight) / 2};
}

} // namespace vantrel::modbus
