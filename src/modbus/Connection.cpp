#include "modbus/Connection.h"

#include "modbus/ModThread.h"
#include "modbus/PortSetup.h"

namespace vantrel::modbus {

int SetupConnection::PortNumber() const {
    return setup_.GetPortNumber();
}

uint8_t SetupConnection::SlaveAddress() const {
    return static_cast<uint8_t>(setup_.GetSlaveAddress());
}

void SetupConnection::SetSlaveAddress(uint8_t address) {
    if (address != 0)
        setup_.SetSlaveAddress(address);
}

void SetupConnection::Follow(const LineChange& change) {
    if (change.speed)
        setup_.SelectSpeedIndex(*change.speed);
    if (change.dataBits)
        setup_.SelectDataBitsIndex(*change.dataBits);
    if (change.parity)
        setup_.SelectParityIndex(*change.parity);
    if (change.stopBits)
        setup_.SelectStopBitsIndex(*change.stopBits);
    if (change.framing)
        setup_.SelectProtocol(*change.framing);
}

int SetupConnection::Tries() const {
    return setup_.GetRetries();
}

void SetupConnection::ForceTries(int tries) {
    if (setup_.GetRetries() != tries) {
        const bool locked = setup_.lockSettings;
        if (locked)
            setup_.LockCheckBoxClick(false);
        setup_.SetRetriesValue(tries);
        if (locked)
            setup_.LockCheckBoxClick(true);
    }
    if (TModThread* worker = setup_.Worker())
        worker->SetRetries(tries);
}

} // namespace vantrel::modbus
