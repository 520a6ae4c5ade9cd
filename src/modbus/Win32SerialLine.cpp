#include "modbus/Win32SerialLine.h"

#include "common/Win32Text.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#ifndef ERROR_NO_SUCH_DEVICE
#define ERROR_NO_SUCH_DEVICE 433L // not in every SDK's headers
#endif

namespace vantrel::modbus {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kGoneText = "The port has gone away.";

DWORD WaitMs(std::chrono::nanoseconds wait) {
    const long long ms = (wait.count() + 999999) / 1000000;
    return static_cast<DWORD>(std::clamp<long long>(ms, 0, 0x7fffffff));
}

} // namespace

struct Win32SerialLine::Overlapped {
    OVERLAPPED ov{};
};

std::string Win32DevicePath(const std::string& port) {
    std::string name = port;
    if (name.rfind("\\\\.\\", 0) == 0)
        name = name.substr(4);
    if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') &&
        (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm') &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::string upper = "COM" + name.substr(3);
        return "\\\\.\\" + upper;
    }
    return port;
}

std::string Win32PortName(const std::string& path) {
    return path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
}

bool Win32ErrorMeansGone(unsigned long error) {
    switch (error) {
    case ERROR_ACCESS_DENIED: // a USB serial driver's answer once its device is gone
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_NO_SUCH_DEVICE:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

std::string DescribeWin32OpenError(const std::string& name, unsigned long error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return name + " is in use by another program.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NO_SUCH_DEVICE:
        return name + " is not present (is the converter plugged in?).";
    default:
        return "Cannot open " + name + ": " + SystemErrorText(error) + ".";
    }
}

Win32SerialLine::Win32SerialLine() {
    cancelEvent_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    readEvent_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    waitEvent_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    readOv_ = new Overlapped;
    writeOv_ = new Overlapped;
    waitOv_ = new Overlapped;
}

Win32SerialLine::~Win32SerialLine() {
    Close();
    for (void* event : {cancelEvent_, readEvent_, writeEvent_, waitEvent_})
        if (event)
            ::CloseHandle(event);
    delete readOv_;
    delete writeOv_;
    delete waitOv_;
}

bool Win32SerialLine::Open(const std::string& path, std::string& error) {
    Close();
    const std::string device = Win32DevicePath(path);
    name_ = Win32PortName(device);
    HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = DescribeWin32OpenError(name_, ::GetLastError());
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(h);
        error = name_ + " is not a serial port (" + SystemErrorText(code) + ").";
        return false;
    }
    savedState_.assign(reinterpret_cast<uint8_t*>(&dcb), reinterpret_cast<uint8_t*>(&dcb + 1));
    COMMTIMEOUTS own{};
    savedValid_ = ::GetCommTimeouts(h, &own) != 0;
    savedTimeouts_.assign(reinterpret_cast<uint8_t*>(&own), reinterpret_cast<uint8_t*>(&own + 1));
    ::SetupComm(h, 4096, 4096);
    // A read takes what is there and returns at once; the waiting is done on the port's
    // "character received" event beside the cancel event. Writes have no time-out of the
    // driver's (Write keeps its own).
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(h, &timeouts)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(h);
        error = "The time-outs of " + name_ + " are refused: " + SystemErrorText(code) + ".";
        return false;
    }
    // Line errors do not stop reading and writing: the frame checks catch what they spoil.
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    ::SetCommState(h, &dcb);
    // Whatever arrived while nobody listened belongs to no request of ours.
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    DWORD errors = 0;
    ::ClearCommError(h, &errors, nullptr);
    ::SetCommMask(h, EV_RXCHAR);
    handle_ = h;
    kindText_ = name_;
    gone_ = false;
    reading_ = waiting_ = false;
    carry_.clear();
    ::ResetEvent(cancelEvent_);
    return true;
}

void Win32SerialLine::Close() {
    if (!handle_)
        return;
    StopAll();
    ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    if (savedValid_ && savedTimeouts_.size() == sizeof(COMMTIMEOUTS))
        ::SetCommTimeouts(handle_, reinterpret_cast<COMMTIMEOUTS*>(savedTimeouts_.data()));
    if (savedState_.size() == sizeof(DCB))
        ::SetCommState(handle_, reinterpret_cast<DCB*>(savedState_.data()));
    ::CloseHandle(handle_);
    handle_ = nullptr;
    carry_.clear();
    savedValid_ = false;
}

bool Win32SerialLine::Configure(const LineMode& mode, std::string& error) {
    if (!handle_) {
        error = "No port open.";
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle_, &dcb)) {
        error = "GetCommState: " + SystemErrorText(::GetLastError());
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(mode.baud);
    dcb.ByteSize = static_cast<BYTE>(mode.dataBits == 7 ? 7 : 8);
    dcb.Parity = mode.parity == 'O' ? ODDPARITY : mode.parity == 'E' ? EVENPARITY : NOPARITY;
    dcb.StopBits = mode.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = mode.parity == 'O' || mode.parity == 'E';
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    // The driver raises RTS while it sends, where it can; a driver that refuses the toggle
    // leaves RTS to the worker.
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    driverRts_ = true;
    if (!::SetCommState(handle_, &dcb)) {
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        driverRts_ = false;
        if (!::SetCommState(handle_, &dcb)) {
            const DWORD code = ::GetLastError();
            NoteError(code);
            error = "The port does not take " + std::to_string(mode.baud) + " baud " +
                    std::to_string(dcb.ByteSize) + mode.parity + std::to_string(mode.stopBits) +
                    ": " + SystemErrorText(code);
            return false;
        }
    }
    return true;
}

void Win32SerialLine::SetRts(bool on) {
    if (handle_ && !driverRts_)
        ::EscapeCommFunction(handle_, on ? SETRTS : CLRRTS);
}

void Win32SerialLine::Drain() {
    if (handle_)
        ::FlushFileBuffers(handle_);
}

void Win32SerialLine::PurgeInput() {
    if (!handle_)
        return;
    carry_.clear();
    ::PurgeComm(handle_, PURGE_RXCLEAR);
}

void Win32SerialLine::ClearErrors() {
    // Framing, parity and overrun errors: cleared so that the port goes on; the bytes they
    // spoiled fail the frame checks.
    if (handle_) {
        DWORD errors = 0;
        ::ClearCommError(handle_, &errors, nullptr);
    }
}

void Win32SerialLine::NoteError(unsigned long error) {
    if (Win32ErrorMeansGone(error))
        gone_ = true;
}

bool Win32SerialLine::Write(const uint8_t* bytes, size_t length, std::string& error) {
    if (!handle_) {
        error = "No port open.";
        return false;
    }
    OVERLAPPED& ov = writeOv_->ov;
    ov = OVERLAPPED{};
    ov.hEvent = writeEvent_;
    ::ResetEvent(writeEvent_);
    DWORD written = 0;
    if (!::WriteFile(handle_, bytes, static_cast<DWORD>(length), &written, &ov)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_IO_PENDING) {
            NoteError(code);
            error = gone_ ? kGoneText : SystemErrorText(code);
            return false;
        }
        // Within reason: a frame of a few hundred bytes leaves a working port in well under a
        // second at the lowest speed offered.
        if (::WaitForSingleObject(writeEvent_, 2000) != WAIT_OBJECT_0) {
            ::CancelIoEx(handle_, &ov);
            ::GetOverlappedResult(handle_, &ov, &written, TRUE);
            error = "The port did not take the request.";
            return false;
        }
        if (!::GetOverlappedResult(handle_, &ov, &written, FALSE)) {
            const DWORD failed = ::GetLastError();
            NoteError(failed);
            error = gone_ ? kGoneText : SystemErrorText(failed);
            return false;
        }
    }
    if (written != length) {
        error = "The port did not take the request.";
        return false;
    }
    return true;
}

Win32SerialLine::ReadStart Win32SerialLine::StartRead(size_t want, unsigned long& got,
                                                      unsigned long& error) {
    OVERLAPPED& ov = readOv_->ov;
    ov = OVERLAPPED{};
    ov.hEvent = readEvent_;
    ::ResetEvent(readEvent_);
    got = 0;
    const DWORD size = static_cast<DWORD>(std::min(want, sizeof readBuffer_));
    DWORD n = 0;
    if (::ReadFile(handle_, readBuffer_, size, &n, &ov)) {
        got = n;
        return ReadStart::Done;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_IO_PENDING) {
        reading_ = true;
        return ReadStart::Pending;
    }
    error = code;
    return ReadStart::Failed;
}

void Win32SerialLine::StopRead() {
    if (!reading_)
        return;
    OVERLAPPED& ov = readOv_->ov;
    ::CancelIoEx(handle_, &ov);
    DWORD got = 0;
    // A read that was done before the cancel keeps its bytes: they are the next reception's.
    if (::GetOverlappedResult(handle_, &ov, &got, TRUE) && got > 0)
        carry_.insert(carry_.end(), readBuffer_, readBuffer_ + got);
    reading_ = false;
}

bool Win32SerialLine::StartWaiting(unsigned long& error) {
    if (waiting_)
        return true;
    OVERLAPPED& ov = waitOv_->ov;
    ov = OVERLAPPED{};
    ov.hEvent = waitEvent_;
    ::ResetEvent(waitEvent_);
    eventMask_ = 0;
    if (!::WaitCommEvent(handle_, &eventMask_, &ov)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_IO_PENDING) {
            error = code;
            return false;
        }
    } else {
        ::SetEvent(waitEvent_); // an event already there
    }
    waiting_ = true;
    return true;
}

void Win32SerialLine::StopWaiting() {
    if (!waiting_)
        return;
    // Setting the mask again ends a pending wait at once.
    ::SetCommMask(handle_, EV_RXCHAR);
    DWORD ignored = 0;
    ::GetOverlappedResult(handle_, &waitOv_->ov, &ignored, TRUE);
    waiting_ = false;
}

void Win32SerialLine::StopAll() {
    StopRead();
    StopWaiting();
}

size_t Win32SerialLine::InputWaiting() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status))
        return 0;
    return status.cbInQue;
}

// A read under these time-outs ends at once with what the driver holds on most drivers, and
// the wait is then on the port's received-character event; other drivers (Wine's serial
// layer among them) keep the read pending until a byte is there, and the wait is on the read.
// Either way the cancel event is waited on beside it, and the reception's own deadlines bound
// the wait.
size_t Win32SerialLine::Receive(uint8_t* buffer, size_t max, const ReceiveLimits& limits,
                                const std::function<bool(const uint8_t*, size_t)>& complete,
                                const std::function<bool()>& abandoned, ReceiveEnd& end,
                                std::string& error) {
    size_t count = 0;
    end = ReceiveEnd::NoData;
    if (!handle_) {
        end = ReceiveEnd::Error;
        error = "No port open.";
        return 0;
    }
    ReceptionClock clock(limits);
    // Takes bytes that came in; true when that ends the reception.
    const auto take = [&](const uint8_t* bytes, size_t n) {
        const size_t room = std::min(n, max - count);
        std::memcpy(buffer + count, bytes, room);
        count += room;
        if (room < n)
            carry_.insert(carry_.begin(), bytes + room, bytes + n);
        clock.ByteCame();
        const bool done = complete && complete(buffer, count);
        if (count >= max || done) {
            end = done ? ReceiveEnd::Complete : ReceiveEnd::Gap;
            return true;
        }
        return false;
    };
    const auto failed = [&](unsigned long code) {
        StopAll();
        end = ReceiveEnd::Error;
        NoteError(code);
        error = gone_ ? kGoneText : SystemErrorText(code);
        return count;
    };
    // Bytes that came in: false when they end the reception (end says how).
    const auto arrived = [&](unsigned long got) {
        if (abandoned && abandoned()) {
            carry_.insert(carry_.end(), readBuffer_, readBuffer_ + got);
            end = ReceiveEnd::Cancelled;
            return false;
        }
        if (clock.FirstByteLate(count)) {
            carry_.insert(carry_.end(), readBuffer_, readBuffer_ + got);
            end = ReceiveEnd::NoData;
            return false;
        }
        return !take(readBuffer_, got);
    };
    // Bytes a reception read beyond its frame come first, as bytes waiting in the driver.
    if (!carry_.empty()) {
        std::vector<uint8_t> waiting;
        waiting.swap(carry_);
        if (take(waiting.data(), waiting.size()))
            return count;
    }
    for (;;) {
        std::chrono::nanoseconds left{0};
        if (!clock.WaitFor(count, left, end)) {
            StopAll();
            return count;
        }
        unsigned long code = 0;
        if (!reading_ && !waiting_) {
            unsigned long got = 0;
            const ReadStart started = StartRead(max - count, got, code);
            if (started == ReadStart::Failed)
                return failed(code);
            if (started == ReadStart::Done) {
                if (got > 0) {
                    if (!arrived(got)) {
                        StopAll();
                        return end == ReceiveEnd::NoData ? 0 : count;
                    }
                    continue; // more may be there already
                }
                if (!StartWaiting(code))
                    return failed(code);
                // A byte that came between the read and the start of the wait raised no
                // event of its own.
                if (InputWaiting() > 0) {
                    StopWaiting();
                    continue;
                }
            }
        }
        HANDLE events[2] = {reading_ ? readEvent_ : waitEvent_, cancelEvent_};
        const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, WaitMs(left));
        if (woke == WAIT_TIMEOUT) {
            if (clock.NothingCame(count, end)) {
                StopAll();
                return count;
            }
            continue;
        }
        if (woke == WAIT_OBJECT_0 + 1) {
            if (!abandoned || abandoned()) {
                StopAll();
                end = ReceiveEnd::Cancelled;
                return count;
            }
            continue;
        }
        if (woke != WAIT_OBJECT_0)
            return failed(::GetLastError());
        if (waiting_) {
            DWORD ignored = 0;
            const BOOL ok = ::GetOverlappedResult(handle_, &waitOv_->ov, &ignored, FALSE);
            waiting_ = false;
            if (!ok && Win32ErrorMeansGone(::GetLastError()))
                return failed(::GetLastError());
            // A wait ended without a character (the mask set again): not a spin.
            if (eventMask_ == 0 && InputWaiting() == 0)
                ::Sleep(1);
            continue;
        }
        DWORD got = 0;
        const BOOL ok = ::GetOverlappedResult(handle_, &readOv_->ov, &got, FALSE);
        reading_ = false;
        if (!ok) {
            const DWORD why = ::GetLastError();
            if (why == ERROR_OPERATION_ABORTED && !Win32ErrorMeansGone(why))
                continue; // a purge ended it: read again
            return failed(why);
        }
        if (got > 0 && !arrived(got)) {
            StopAll();
            return end == ReceiveEnd::NoData ? 0 : count;
        }
    }
}

std::string Win32SerialLine::PortName(const std::string& path) const {
    return Win32PortName(Win32DevicePath(path));
}

std::unique_ptr<SerialLine> MakeSystemSerialLine() {
    return std::make_unique<Win32SerialLine>();
}

void Win32SerialLine::CancelReceive() {
    if (cancelEvent_)
        ::SetEvent(cancelEvent_);
}

} // namespace vantrel::modbus
