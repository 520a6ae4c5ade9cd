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

void BusConnection::SetSpeed(int index) {
    settings_.speed = index;
    if (worker_)
        worker_->SetSpeed(index);
}

void BusConnection::SetDataBits(int index) {
    settings_.dataBits = index;
    if (worker_)
        worker_->SetDataBits(index);
}

void BusConnection::SetParity(int index) {
    settings_.parity = index;
    if (worker_)
        worker_->SetParity(index);
}

void BusConnection::SetStopBits(int index) {
    settings_.stopBits = index;
    if (worker_)
        worker_->SetStopBits(index);
}

void BusConnection::SetFraming(int framing) {
    // Only the framing changes here; the worker applies the matching inter-character
    // time-out the next time it sets up its time-outs.
    settings_.framing = framing;
    if (worker_)
        worker_->SetFraming(framing);
}

void BusConnection::SetTries(int tries) {
    settings_.retries = tries;
    if (worker_)
        worker_->SetRetries(tries);
}

void BusConnection::SetTimeOut(int ms) {
    settings_.timeOut = ms;
    if (worker_)
        worker_->SetResponseTimeOut(ms);
}

void BusConnection::SetRtuTimeOut(int ms) {
    settings_.rtuTimeOut = ms;
    if (worker_)
        worker_->SetRtuTimeOut(ms);
}

void BusConnection::SetLineTiming(LineTiming timing) {
    settings_.lineTiming = timing;
    if (worker_)
        worker_->SetLineTiming(timing);
}

void BusConnection::SetNetwork(const NetworkAddress& address) {
    settings_.network = address;
    if (worker_)
        worker_->SetNetworkAddress(address);
}

void BusConnection::SetNetworkTimeOut(int ms) {
    settings_.networkTimeOut = ms;
    if (worker_)
        worker_->SetNetworkTimeOut(ms);
}

void BusConnection::SetCv700(bool on) {
    cv700_ = on;
    if (worker_)
        worker_->SetCv700(on);
}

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
    settings_.port = port;
    openError_.clear();
    if (!worker_)
        return false;
    const bool opened = worker_->OpenPort(port, settings_.speed, settings_.dataBits,
                                          settings_.parity, settings_.stopBits);
    if (!opened)
        openError_ = worker_->LastOpenError();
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

void BusConnection::SetSlaveAddressFromView(int address) {
    if (address >= 1 && address <= 255)
        slaveAddress_ = static_cast<uint8_t>(address);
}

void BusConnection::SetSlaveAddress(uint8_t address) {
    if (address == 0 || address == slaveAddress_)
        return;
    slaveAddress_ = address;
    Told();
}

void BusConnection::Follow(const LineChange& change) {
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
    Told();
}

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

SetupConnection::SetupConnection(PortSetup& setup) : bus_(setup.Connection()) {}

} // namespace vantrel::modbus
