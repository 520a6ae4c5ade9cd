#pragma once

// The connection to the unit as the runs see it: the port, the slave address the
// transactions go to, the tries of each, and the changes a run makes to follow the unit (its
// new Modbus settings after a write, its factory settings after a reset). The bus component
// holds one; the port setup dialog shows and edits the same settings. A run asks this, never
// the dialog.

#include <cstdint>
#include <optional>

namespace vantrel::modbus {

class PortSetup;

// Line settings the unit now talks with; what is empty stays as it is.
struct LineChange {
    std::optional<int> speed;    // index into the speed list
    std::optional<int> dataBits; // index: 8 bits, 7 bits
    std::optional<int> parity;   // index: none, even, odd
    std::optional<int> stopBits; // index: 1 bit, 2 bits
    std::optional<int> framing;  // kFramingRtu or kFramingAscii
};

class Connection {
public:
    virtual ~Connection() = default;

    // The port in use (its COM number); 0: none.
    virtual int PortNumber() const = 0;
    // The unit's address the transactions go to (1 to 255).
    virtual uint8_t SlaveAddress() const = 0;
    // 0 is no address and changes nothing.
    virtual void SetSlaveAddress(uint8_t address) = 0;
    // The line follows the unit, setting by setting; a setting the user locked stays.
    virtual void Follow(const LineChange& change) = 0;
    // The tries of each transaction, and those of a run that needs its own count (the log
    // readout), set even while the user locked the settings.
    virtual int Tries() const = 0;
    virtual void ForceTries(int tries) = 0;
};

// The connection whose settings a port setup holds and applies to its worker.
class SetupConnection final : public Connection {
public:
    explicit SetupConnection(PortSetup& setup) : setup_(setup) {}

    int PortNumber() const override;
    uint8_t SlaveAddress() const override;
    void SetSlaveAddress(uint8_t address) override;
    void Follow(const LineChange& change) override;
    int Tries() const override;
    void ForceTries(int tries) override;

private:
    PortSetup& setup_;
};

} // namespace vantrel::modbus
