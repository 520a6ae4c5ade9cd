#pragma once

#include "modbus/LineSettings.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantrel::modbus {

// How a reception ended.
enum class ReceiveEnd {
    Complete,  // the frame announced its end
    Gap,       // no byte within the inter-character time-out
    NoData,    // nothing came within the no-response time-out
    Cancelled, // CancelReceive from another thread
    Error,     // the port failed (see the error text)
};

struct ReceiveLimits {
    std::chrono::microseconds firstByte{500000}; // until the first byte
    std::chrono::microseconds interCharacter{5000};
    std::chrono::microseconds total{1000000}; // cap on the whole reception
    // Bytes first noticed once the wait for the first one is over belong to whatever comes
    // next (a wait that only discards what precedes an answer). Otherwise the input is looked
    // at once more when a deadline has passed, so that a late start or a late wake-up does not
    // take bytes already waiting for silence.
    bool lateBytesAreNext = false;
    // With lateBytesAreNext: how much longer the wait goes on once the wait for the first
    // byte is over, for bytes that it then leaves unread to the next reception. A wait that
    // only discards what precedes an answer thus ends when the answer comes (it is read by
    // the reception after) rather than by a timer and a second wait for the answer.
    std::chrono::microseconds waitOnFor{0};
    // The end of this wait is the moment the next request may go (the quiet gap after an
    // answer): it ends when due, not as much later as the system may defer a timer to
    // gather wake-ups (on Linux up to 50 microseconds a wait).
    bool endsOnTime = false;
};

// The deadlines of one reception, which every line keeps alike: until the first byte, from
// each byte to the next, and for the whole. A deadline that has passed gets one more look at
// the input (a wait of nothing) unless late bytes are the next reception's, so that a late
// start or a late wake-up does not take bytes already waiting for silence.
class ReceptionClock {
public:
    using Clock = std::chrono::steady_clock;
    explicit ReceptionClock(const ReceiveLimits& limits)
        : limits_(limits), start_(Clock::now()), lastByte_(start_) {}

    // How long to wait for input now, with count bytes so far; false when the reception is
    // over, end saying how.
    bool WaitFor(size_t count, std::chrono::nanoseconds& wait, ReceiveEnd& end) {
        const auto now = Clock::now();
        const auto cap = start_ + limits_.total;
        const auto deadline =
            count == 0 ? start_ + limits_.firstByte +
                             (limits_.lateBytesAreNext ? limits_.waitOnFor : Clock::duration{})
                       : std::min(lastByte_ + limits_.interCharacter, cap);
        if (now >= deadline) {
            if (limits_.lateBytesAreNext || lookedAgain_ || now >= cap) {
                end = count == 0 ? ReceiveEnd::NoData : ReceiveEnd::Gap;
                return false;
            }
            lookedAgain_ = true;
            wait = std::chrono::nanoseconds(0);
            return true;
        }
        lookedAgain_ = false;
        wait = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        return true;
    }
    // The wait ended with nothing: true when that ends the reception (its last look).
    bool NothingCame(size_t count, ReceiveEnd& end) const {
        if (!lookedAgain_)
            return false;
        end = count == 0 ? ReceiveEnd::NoData : ReceiveEnd::Gap;
        return true;
    }
    void ByteCame() { lastByte_ = Clock::now(); }
    // A first byte noticed only once the wait for it is over may have come after its end
    // (the timer wakes a little late): it is left for the next reception.
    bool FirstByteLate(size_t count) const {
        return limits_.lateBytesAreNext && count == 0 && Clock::now() >= start_ + limits_.firstByte;
    }

private:
    const ReceiveLimits limits_;
    const Clock::time_point start_;
    Clock::time_point lastByte_;
    bool lookedAgain_ = false;
};

// What the device behind a port is, as far as the system tells.
enum class LineKind {
    Physical, // a UART or a USB converter: its line keeps time
    Virtual,  // a pseudo-terminal: bytes pass at once
    Unknown,  // a driver that does not say (a virtual port pair's module, say)
    Network,  // a TCP connection: bytes pass in segments, no line time to go by
};

// The serial port of the master. Open, configure and write run on the GUI thread, Receive on
// the worker; CancelReceive may come from any thread.
class SerialLine {
public:
    virtual ~SerialLine() = default;

    virtual bool Open(const std::string& path, std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Speed, parity, data bits, stop bits; no flow control; DTR on.
    virtual bool Configure(const LineMode& mode, std::string& error) = 0;

    // Whether the driver switches the RS-485 direction itself (or there is no RTS to drive).
    virtual bool DriverSwitchesDirection() const = 0;
    virtual void SetRts(bool on) = 0;
    // Blocks until the output has left the line.
    virtual void Drain() = 0;

    virtual void PurgeInput() = 0;
    virtual void ClearErrors() = 0;

    // Writes the whole frame; false when not every byte could be written.
    virtual bool Write(const uint8_t* bytes, size_t length, std::string& error) = 0;

    // Reads up to max bytes. complete(buffer, count) tells when a frame has announced its end;
    // abandoned() is asked whenever CancelReceive woke the reception (a wake-up meant for an
    // earlier reception is ignored when the current one is still wanted).
    virtual size_t Receive(uint8_t* buffer, size_t max, const ReceiveLimits& limits,
                           const std::function<bool(const uint8_t*, size_t)>& complete,
                           const std::function<bool()>& abandoned, ReceiveEnd& end,
                           std::string& error) = 0;
    virtual void CancelReceive() = 0;

    // What the open port's device is.
    virtual LineKind Kind() const { return LineKind::Unknown; }
    // The port opened by path as the user knows it: the path itself, a Windows port by its
    // COM name.
    virtual std::string PortName(const std::string& path) const { return path; }
    // The device's own words for it, for the user ("pseudo-terminal", "ttyUSB0 (ftdi_sio)").
    virtual std::string KindText() const { return {}; }

    // Whether the device behind the open port has gone away (unplugged converter, closed
    // pseudo-terminal): the last write or reception failed with a hang-up or an I/O error.
    virtual bool Gone() const { return false; }
};

// The serial line of the system the tool runs on: termios on Linux, the Win32
// communications API on Windows.
std::unique_ptr<SerialLine> MakeSystemSerialLine();

} // namespace vantrel::modbus
