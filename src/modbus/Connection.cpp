/*
 * Keeps the bus settings, slave address and lock in one place and mirrors each change onto the
 * worker thread. The constructor copies what the worker already holds, each setter stores its
 * value and hands it to the worker's own setter through Keep, and Apply runs every setter before
 * opening the port. Changes that come from runs (Follow, ForceTries, SetSlaveAddress) end in Told,
 * which calls changedElsewhere so the settings view can refresh; the view's own
 * SetSlaveAddressFromView does not. With a null worker the calls only update the stored values.
 */
#include "modbus/Connection.h"

#include "modbus/ModThread.h"
#include "modbus/PortSetup.h"

namespace vantrel::modbus {

BusConnection::BusConnection(TModThread* worker) : worker_(worker) {
    if (!worker_)
        return;
    // What the worker starts with is in force until changed.
    settings_.port = worker_->PortNumber();
    settings_.framing = worker_->Framing();
    settings_.speed = worker_->Speed();
    settings_.dataBits = worker_->DataBits();
    settings_.parity = worker_->Parity();
    settings_.stopBits = worker_->StopBits();
    settings_.retries = worker_->Retries();
    settings_.timeOut = worker_->TimeOut();
    settings_.rtuTimeOut = worker_->RtuTimeOut();
    settings_.lineTiming = worker_->LineTimingSetting();
    settings_.network = worker_->NetworkAddressSet();
    settings_.networkTimeOut = worker_->NetworkTimeOut();
    cv700_ = worker_->Cv700();
}

// The field is stored before the worker check, so Settings() reflects every choice even when no
// worker exists.
template <typename Value, typename Setter>
void BusConnection::Keep(Value& field, const Value& value, Setter setter) {
    field = value;
    if (worker_)
        (worker_->*setter)(value);
}

void BusConnection::SetSpeed(int index) {
    Keep(settings_.speed, index, &TModThread::SetSpeed);
}
void BusConnection::SetDataBits(int index) {
    Keep(settings_.dataBits, index, &TModThread::SetDataBits);
}
void BusConnection::SetParity(int index) {
    Keep(settings_.parity, index, &TModThread::SetParity);
}
void BusConnection::SetStopBits(int index) {
    Keep(settings_.stopBits, index, &TModThread::SetStopBits);
}
void BusConnection::SetFraming(int framing) {
    // Only the framing changes here; the worker applies the matching inter-character
    // time-out the next time it sets up its time-outs.
    Keep(settings_.framing, framing, &TModThread::SetFraming);
}
void BusConnection::SetTries(int tries) {
    Keep(settings_.retries, tries, &TModThread::SetRetries);
}
void BusConnection::SetTimeOut(int ms) {
    Keep(settings_.timeOut, ms, &TModThread::SetResponseTimeOut);
}
void BusConnection::SetRtuTimeOut(int ms) {
    Keep(settings_.rtuTimeOut, ms, &TModThread::SetRtuTimeOut);
}
void BusConnection::SetLineTiming(LineTiming timing) {
    Keep(settings_.lineTiming, timing, &TModThread::SetLineTiming);
}
void BusConnection::SetNetwork(const NetworkAddress& address) {
    Keep(settings_.network, address, &TModThread::SetNetworkAddress);
}
void BusConnection::SetNetworkTimeOut(int ms) {
    Keep(settings_.networkTimeOut, ms, &TModThread::SetNetworkTimeOut);
}
void BusConnection::SetCv700(bool on) {
    Keep(cv700_, on, &TModThread::SetCv700);
}

// The line settings are stored before Open because Open reads speed, data bits, parity and stop
// bits from settings_. Told runs whether or not the port opened.
bool BusConnection::Apply(const BusSettings& settings) {
    SetFraming(settings.framing);
    SetTries(settings.retries);
    SetTimeOut(settings.timeOut);
    SetRtuTimeOut(settings.rtuTimeOut);
    SetLineTiming(settings.lineTiming);
    SetNetwork(settings.network);
    SetNetworkTimeOut(settings.networkTimeOut);
    SetSpeed(settings.speed);
    SetDataBits(settings.dataBits);
    SetParity(settings.parity);
    SetStopBits(settings.stopBits);
    const bool opened = Open(settings.port);
    Told();
    return opened;
}

bool BusConnection::Open(int port) {
    // The port is recorded before the attempt, so PortNumber reports the chosen port even when it
    // failed to open. Clearing openError_ keeps an earlier failure's message from showing after a
    // success.
    settings_.port = port;
    openError_.clear();
    if (!worker_)
        return false;
    const bool opened = worker_->OpenPort(port, settings_.speed, settings_.dataBits,
                                          settings_.parity, settings_.stopBits);
    if (!opened)
        openError_ = worker_->LastOpenError();
    // Port 0 counts as success without an open port, because 0 means no port; any other port must
    // also be reported open by the worker.
    return opened && (port == 0 || worker_->IsPortOpen());
}

void BusConnection::Close() {
    if (worker_)
        worker_->ClosePort();
}

bool BusConnection::IsOpen() const {
    return worker_ && worker_->IsPortOpen();
}

int BusConnection::PortNumber() const {
    return settings_.port;
}

// Values outside 1-255 are ignored, and the view is not told back of its own change.
void BusConnection::SetSlaveAddressFromView(int address) {
    if (address >= 1 && address <= 255)
        slaveAddress_ = static_cast<uint8_t>(address);
}

void BusConnection::SetSlaveAddress(uint8_t address) {
    // Address 0 and an unchanged address return before Told, so repeating an address raises no
    // notification.
    if (address == 0 || address == slaveAddress_)
        return;
    slaveAddress_ = address;
    Told();
}

void BusConnection::Follow(const LineChange& change) {
    // With the lock set, nothing changes and Told is not called.
    if (locked)
        return;
    // A setting already in force is left alone (changing it again would set the port up
    // anew under a running transaction).
    if (change.speed && *change.speed != settings_.speed)
        SetSpeed(*change.speed);
    if (change.dataBits && *change.dataBits != settings_.dataBits)
        SetDataBits(*change.dataBits);
    if (change.parity && *change.parity != settings_.parity)
        SetParity(*change.parity);
    if (change.stopBits && *change.stopBits != settings_.stopBits)
        SetStopBits(*change.stopBits);
    if (change.framing && *change.framing != settings_.framing)
        SetFraming(*change.framing == kFramingAscii ? kFramingAscii : kFramingRtu);
    // Told runs even when every setting already matched.
    Told();
}

// The lock is not consulted here. When the count already matches, the worker still receives it,
// but the view is not told because nothing it shows changed.
void BusConnection::ForceTries(int tries) {
    if (tries != settings_.retries) {
        SetTries(tries);
        Told();
    } else if (worker_) {
        worker_->SetRetries(tries);
    }
}

void BusConnection::Told() {
    if (changedElsewhere)
        changedElsewhere();
}

// Every call goes to the BusConnection the setup returns, so the lock and the notifications are
// the same as for the bus component's callers.
SetupConnection::SetupConnection(PortSetup& setup) : bus_(setup.Connection()) {}

} // namespace vantrel::modbus
