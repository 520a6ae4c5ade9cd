#pragma once

// The connection to the unit as the runs see it: the port, the slave address the
// transactions go to, the tries of each, and the changes a run makes to follow the unit (its
// new Modbus settings after a write, its factory settings after a reset). The bus component
// holds one (a BusConnection, which keeps the settings); the port setup dialog is a view of
// it. A run asks this, never the dialog.

#include "modbus/BusSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::modbus {

class PortSetup;
class TModThread;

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

// The bus settings (port, line, framing, tries, time-outs, line timing, where the network
// line leads), the slave address, and the user's lock against changes by a program, kept
// here and applied to the worker the moment they change; the port is opened with them.
// Whoever shows them (Port Setup) changes them through this and is told of changes made
// elsewhere (a run following the unit, the command line's options).
class BusConnection final : public Connection {
public:
    // worker may be null: the settings are kept, and nothing is applied.
    explicit BusConnection(TModThread* worker);
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    TModThread* Worker() const { return worker_; }
    // What is in force: the port chosen (0: none; it may not have opened), the line, framing
    // and time-outs.
    const BusSettings& Settings() const { return settings_; }

    // Each takes effect on the worker at once, whatever the lock (the lock holds programs
    // off, and Follow asks it).
    void SetSpeed(int index);
    void SetDataBits(int index);
    void SetParity(int index);
    void SetStopBits(int index);
    void SetFraming(int framing);
    void SetTries(int tries);
    void SetTimeOut(int ms);
    void SetRtuTimeOut(int ms);
    void SetLineTiming(LineTiming timing);
    void SetNetwork(const NetworkAddress& address);
    void SetNetworkTimeOut(int ms);
    void SetCv700(bool on);
    // Every setting at once, the port last (opened with the others): false, with
    // OpenError(), when the port did not open.
    bool Apply(const BusSettings& settings);
    // Opens port n with the settings (kNetworkPort: the network line; 0: closes). false,
    // with OpenError() in words a user can act on, when it did not open.
    bool Open(int port);
    void Close();
    bool IsOpen() const;
    const std::string& OpenError() const { return openError_; }

    bool Locked() const { return locked; }
    // Set by the lock box of the settings' view.
    bool locked = false;

    // Told after a change made other than through the view that shows the settings.
    std::function<void()> changedElsewhere;

    int PortNumber() const override;
    uint8_t SlaveAddress() const override { return slaveAddress_; }
    void SetSlaveAddress(uint8_t address) override;
    void Follow(const LineChange& change) override;
    int Tries() const override { return settings_.retries; }
    void ForceTries(int tries) override;

    // The view's own changes: applied without telling the view back.
    void SetSlaveAddressFromView(int address);

    bool Cv700() const { return cv700_; }

private:
    void Told();
    // A setting kept here and handed to the worker's own setter for it.
    template <typename Value, typename Setter>
    void Keep(Value& field, const Value& value, Setter setter);

    TModThread* worker_;
    BusSettings settings_;
    uint8_t slaveAddress_ = 1;
    std::string openError_;
    bool cv700_ = false;
};

// The connection a port setup shows (tests and callers that hold only the dialog).
class SetupConnection final : public Connection {
public:
    explicit SetupConnection(PortSetup& setup);

    int PortNumber() const override { return bus_.PortNumber(); }
    uint8_t SlaveAddress() const override { return bus_.SlaveAddress(); }
    void SetSlaveAddress(uint8_t address) override { bus_.SetSlaveAddress(address); }
    void Follow(const LineChange& change) override { bus_.Follow(change); }
    int Tries() const override { return bus_.Tries(); }
    void ForceTries(int tries) override { bus_.ForceTries(tries); }

private:
    BusConnection& bus_;
};

} // namespace vantrel::modbus
