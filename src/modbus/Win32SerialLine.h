#pragma once

#include "modbus/SerialLine.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::modbus {

// The serial line on the Win32 communications API: the port opened as \\.\COMn (so that
// COM10 and above open too) for overlapped I/O, exclusively; the line format, DTR on and RTS
// toggled by the driver (or by the worker where the driver refuses); a reception waits on its
// read (or the port's received-character event) and on a cancel event together, so that
// CancelReceive ends it at once.
class Win32SerialLine final : public SerialLine {
public:
    Win32SerialLine();
    ~Win32SerialLine() override;

    bool Open(const std::string& path, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return handle_ != nullptr; }
    bool Configure(const LineMode& mode, std::string& error) override;
    bool DriverSwitchesDirection() const override { return driverRts_; }
    void SetRts(bool on) override;
    void Drain() override;
    void PurgeInput() override;
    void ClearErrors() override;
    bool Write(const uint8_t* bytes, size_t length, std::string& error) override;
    size_t Receive(uint8_t* buffer, size_t max, const ReceiveLimits& limits,
                   const std::function<bool(const uint8_t*, size_t)>& complete,
                   const std::function<bool()>& abandoned, ReceiveEnd& end,
                   std::string& error) override;
    void CancelReceive() override;
    bool Gone() const override { return gone_; }
    LineKind Kind() const override { return LineKind::Unknown; }
    std::string KindText() const override { return kindText_; }
    std::string PortName(const std::string& path) const override;

private:
    enum class ReadStart { Done, Pending, Failed };
    // Starts a read of what is there: done at once (got bytes, perhaps none), or pending
    // until a byte comes.
    ReadStart StartRead(size_t want, unsigned long& got, unsigned long& error);
    // Ends a read still under way, keeping what it got for the next reception.
    void StopRead();
    // Starts the wait for the next received character.
    bool StartWaiting(unsigned long& error);
    // Ends that wait.
    void StopWaiting();
    void StopAll();
    // Bytes in the driver's input queue (line errors cleared on the way).
    size_t InputWaiting();
    void NoteError(unsigned long error);

    void* handle_ = nullptr;      // the port
    void* cancelEvent_ = nullptr; // set by CancelReceive
    void* readEvent_ = nullptr;
    void* writeEvent_ = nullptr;
    void* waitEvent_ = nullptr; // the received-character wait's
    struct Overlapped;
    Overlapped* readOv_ = nullptr;
    Overlapped* writeOv_ = nullptr;
    Overlapped* waitOv_ = nullptr;
    unsigned long eventMask_ = 0; // written by the pending wait
    bool reading_ = false;
    bool waiting_ = false;
    uint8_t readBuffer_[1024] = {};
    std::vector<uint8_t> carry_; // read but not yet handed over
    bool driverRts_ = true;
    bool savedValid_ = false;
    std::vector<uint8_t> savedState_;    // the port's own line description, put back on close
    std::vector<uint8_t> savedTimeouts_; // and its own time-outs
    std::string name_;                   // "COM5"
    std::string kindText_;
    std::atomic<bool> gone_{false};
};

// "COM5", "com12", "\\.\COM12" -> "\\.\COM12"; anything else as it is.
std::string Win32DevicePath(const std::string& port);
// "\\.\COM12" -> "COM12": the name a user knows.
std::string Win32PortName(const std::string& path);
// The message for an error of CreateFile on a port.
std::string DescribeWin32OpenError(const std::string& name, unsigned long error);
// Error codes after which the device behind the handle is not coming back (a USB converter
// pulled out: Windows reports it in any of these ways depending on the driver).
bool Win32ErrorMeansGone(unsigned long error);

} // namespace vantrel::modbus
