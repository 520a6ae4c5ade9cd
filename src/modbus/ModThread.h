#pragma once

// The Modbus master: one transaction at a time on the line it owns. Transactions are called
// on the GUI thread and block there; with a window, the worker thread carries out each
// attempt (writes the request, switches the line to receive, reads the response) while the
// Pump keeps the user interface alive; without one (the command line) the calling thread
// carries it out itself. Results are codes, never exceptions.

#include "host/Pump.h"
#include "modbus/AnswerDoubts.h"
#include "modbus/BusMonitor.h"
#include "modbus/LineSettings.h"
#include "modbus/LineTimekeeping.h"
#include "modbus/ModbusCodec.h"
#include "modbus/ModbusResult.h"
#include "modbus/SerialLine.h"
#include "modbus/TcpLine.h"
#include "modbus/TrafficText.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::modbus {

enum WorkerState : int {
    PortClosed = 0,
    Idle = 1,
    Sending = 2,
    Receiving = 3,
    Received = 4,
    SendFailed = 5,
    NoResponse = 6,
};

// The bus component that owns the worker and shows its state.
class StatusListener {
public:
    virtual ~StatusListener() = default;
};

class TModThread {
public:
    // The worker starts at once, with no port open. pump and dispatch belong to the GUI thread.
    // line is the serial port (none: the system's), network the network line (none: TCP).
    TModThread(host::Pump& pump, host::GuiDispatch& dispatch,
               std::unique_ptr<SerialLine> line = nullptr,
               std::unique_ptr<SerialLine> network = nullptr);
    ~TModThread();
    TModThread(const TModThread&) = delete;
    TModThread& operator=(const TModThread&) = delete;

    // The master call: the request carried out with the tries set, the answer checked.
    Reply Transact(const Request& request);
    // The same, for a read (function 3): buffer (may be null) receives byteCount bytes, least
    // significant first; and for a write (function 16) of byteCount bytes. The reply's status.
    int ReadRegisters(uint8_t* buffer, uint8_t slaveAddress, uint16_t registerAddress,
                      uint8_t byteCount);
    int WriteRegisters(const uint8_t* data, uint8_t slaveAddress, uint16_t registerAddress,
                       uint8_t byteCount);
    // The last transaction's result, as the status bar shows it.
    int LastResult() const { return lastResult_; }
    int LastExceptionCode() const { return lastExceptionCode_; }

    // Port numbers map to device paths through the resolver (the port list).
    void SetPortResolver(std::function<std::string(int)> resolver);
    // The numbers of the ports present now, so that AutoOpen need not ask for each of 255.
    void SetPortLister(std::function<std::vector<int>()> lister);
    // kNetworkPort connects to the network address (the window is kept alive meanwhile).
    bool OpenPort(int portNumber, int speed, int dataBits, int parity, int stopBits);
    // A network connection the other side closed is made again (a gateway restarted, an idle
    // connection dropped): true when the port is open afterwards. A serial port that went
    // away waits for the user, as its device must come back first.
    bool ReopenAfterDrop();
    // Where kNetworkPort leads; takes effect with the next OpenPort.
    void SetNetworkAddress(const NetworkAddress& address) { network_ = address; }
    const NetworkAddress& NetworkAddressSet() const { return network_; }
    // Whether the open port is the network line, and whether it speaks Modbus TCP.
    bool OnNetwork() const { return onNetwork_; }
    bool ModbusTcp() const { return mbap_; }
    // What goes on the line: the framing set, or Modbus TCP's on a Modbus TCP connection.
    int LineFraming() const { return mbap_ ? kFramingTcp : framing_.load(); }
    void ClosePort();
    bool AutoOpen();
    // Why the last OpenPort failed, in words a user can act on; empty after a success.
    std::string LastOpenError() const { return lastOpenError_; }

    void SetSpeed(int index);
    void SetDataBits(int index);
    void SetParity(int index);
    void SetStopBits(int index);
    void SetResponseTimeOut(int ms);
    // The no-response time-out on the network line (the serial port keeps its own).
    void SetNetworkTimeOut(int ms) { networkTimeOut_ = ms; }
    int NetworkTimeOut() const { return networkTimeOut_; }
    void SetRtuTimeOut(int ms);
    void SetFraming(int framing) { framing_ = framing; }
    void SetCv700(bool on) { cv700_ = on; }
    void SetRetries(int tries) { retries_ = tries; }
    // After a time-out the next request waits as long again, for a late answer to come and
    // go. A search of the line turns this off: its probes go to a new address each, so a
    // late answer there carries an address no probe waits for and is told apart as such.
    void SetLateAnswerWait(bool on) { lateAnswerWait_ = on; }
    bool LateAnswerWait() const { return lateAnswerWait_; }

    // How the line's timing is taken; Auto until set. Takes effect with the next request.
    void SetLineTiming(LineTiming timing);
    LineTiming LineTimingSetting() const { return timekeeping_.Setting(); }
    // Whether the open line is taken to keep a real line's time now: bytes that begin before a
    // request can have crossed it are then not its answer. Otherwise an answer is taken as
    // soon as it is complete and checks out.
    bool LineKeepsTime() const;
    // The line's kind and why, in words for the bus monitor ("Line: virtual (a
    // pseudo-terminal)"); "Line: no port open" without one.
    std::string LineKindText() const;

    // Every answer taken gets a number, counting up from 1 with the port open (0: none yet).
    // A frame nobody asked for that comes after an answer and before the next request's own
    // answer (right after it, in the quiet wait before the next request, while that request
    // is on the line, or as a garbled answer to it) puts that answer in doubt: the answers
    // may have shifted by one, and the value is to be read again before it is relied on.
    unsigned long long AnswerNumber() const { return answers_.Last(); }
    bool AnswersDoubted(unsigned long long first, unsigned long long last) const {
        return answers_.Doubted(first, last);
    }
    // Listens to the line for ms after the last answer (a run's last answer has no next
    // request to show a frame behind it); true when no doubt came up on it.
    bool ConfirmLastAnswer(int ms);
    // For requests that must not reach the unit twice (they move it on): while on, a request
    // is not sent when the answer before it has been put in doubt meanwhile; the transaction
    // fails with AnswerInDoubt at once, so that the caller can settle the doubt first.
    void SetHoldOnDoubt(bool on) { holdOnDoubt_ = on; }
    // How long a run's last answer is listened after: 100 ms, the longest a converter or
    // gateway seen passes a copy of an answer behind it, plus that answer's own time on the
    // line.
    int ConfirmationMs() const;

    int Speed() const { return line_.speed; }
    int DataBits() const { return line_.dataBits; }
    int Parity() const { return line_.parity; }
    int StopBits() const { return line_.stopBits; }
    int Framing() const { return framing_; }
    bool Cv700() const { return cv700_; }
    int Retries() const { return retries_; }
    int TimeOut() const { return timeOut_; }
    int RtuTimeOut() const { return rtuTimeOut_; }
    bool IsPortOpen() const;
    int PortNumber() const { return portNumber_; }
    std::string ModeString() const { return BuildModeString(line_); }
    CharacterTiming Timing() const { return timing_; }
    bool ManualRts() const { return manualRts_; }
    // Inter-character time-out a reception uses now, in milliseconds.
    int InterCharacterTimeoutMs() const;

    WorkerState State() const { return static_cast<WorkerState>(state_.load()); }
    void SetState(WorkerState state);
    void AbortTransaction();

    void AttachBus(StatusListener* bus);
    StatusListener* Bus() const { return bus_; }
    // Runs on the GUI thread after every state change; the changing thread waits for it.
    void SetStatusCallback(std::function<void()> callback);
    void SetMemo(TrafficMemo* memo);
    void SetMemoRemember(bool on) { trafficText_.SetRemember(on); }
    // Every frame of every transaction, as a monitor row, handed to sink (null: none, and no
    // row is made) on the thread that runs the transaction, as each attempt ends. The sink
    // must outlive its attachment.
    void SetTrafficSink(TrafficSink* sink) { sink_ = sink; }
    TrafficSink* TrafficSinkAttached() const { return sink_; }
    // Platform errors (a line setting the port refuses, a write the port did not take):
    // caption and text, shown on the GUI thread without holding up the line.
    void SetPlatformErrorHandler(std::function<void(std::string, std::string)> handler);
    // With no window to keep alive (the command line), the thread that asks for a
    // transaction carries out its attempts itself: the same steps, without handing each one
    // to the worker and waiting for it (two thread switches and their wake-ups an attempt).
    // Set while no transaction runs.
    void SetCallerRunsAttempts(bool on) { callerRuns_ = on; }
    bool CallerRunsAttempts() const { return callerRuns_; }

    // The port's device went away during a transaction (converter unplugged): the port has
    // been closed, and GoneText says so in words a user can act on. Cleared by OpenPort.
    bool PortGone() const { return portGone_; }
    std::string GoneText() const;
    // Transactions in a row, up to the last one, in which nothing at all came back from the
    // line on any try: a unit that stopped answering, or a cable pulled at the unit.
    int SilentTransactionsInRow() const { return silentInRow_; }
    // The silence the line must have had before a request goes out, and after an answer
    // before it is taken: 3.5 characters (1.75 ms above 19200 baud), in microseconds.
    long long InterFrameMicros() const;

    std::string AttemptsText() const;
    std::string StateText() const;
    std::string ResultText() const;
    const std::string& TrafficLog() const { return trafficText_.Text(); }

private:
    // The tries of one request; a read's value goes to buffer.
    int Carry(const Request& request, Frame frame, uint8_t* buffer);
    // How an attempt ended: the transaction is over (with an answer, or failed), or the
    // request is tried again if tries are left.
    enum class AttemptEnd { Done, Failed, TryAgain };
    // The record of one attempt: the request, the frame sent and what was heard and thrown
    // away. The traffic log's text and the monitor's rows are both drawn from it, at the
    // attempt's end (the request's line goes into the log as it is sent).
    struct AttemptRecord {
        TrafficRequest described;
        Frame& frame;
        TrafficSink* sink; // taken as the transaction starts: its rows go to one sink
        std::vector<Frame> discarded;
    };
    // One try: the request sent, the attempt awaited and its end judged. timedOut: a try of
    // this request has timed out (a later answer may be that try's).
    AttemptEnd Attempt(const Request& request, AttemptRecord& attempt, int guardMs, bool& timedOut,
                       uint8_t* buffer);
    // The answer received, checked, recorded and, when sound, taken.
    AttemptEnd TakeAnswer(const Request& request, AttemptRecord& attempt, bool timedOut,
                          uint8_t* buffer);
    // endText: the log's words for the attempt's end; last: the monitor's row for it (no row
    // is made without a sink).
    void Record(const AttemptRecord& attempt, const std::string& endText, TrafficRow last,
                bool attemptFailed);
    // What was heard and thrown away since it was last taken.
    std::vector<Frame> TakeDiscarded();
    // Sets each reception's limits for a request of that many bytes; the guard of an
    // attempt, in milliseconds.
    int SetReceptionLimits(size_t requestLength);
    // The time the unit is given to answer, on the line in use.
    int ResponseTimeOutMs() const { return onNetwork_ ? networkTimeOut_ : timeOut_; }
    // Waits for the attempt just handed over to end, or carries it out on this thread.
    bool AwaitAttempt(int guardMs);
    int SendFrame(const Frame& frame);
    void ConfigureLine();
    void ChangeLineSetting(int LineSettings::*field, int index);

    // Worker thread.
    void Run();
    bool HasWork() const;
    // One attempt: the line made quiet, the request written, whatever began before it can
    // have been answered discarded, then the answer.
    void SendAndReceive(unsigned long long attempt);
    bool Settle(unsigned long long attempt);
    // echo: our own request, as a two-wire converter hears it; bytes read after it belong to
    // the answer (they wait in rx_, rxPrefill_ of them).
    // heard, when given, gets every byte read but an echo. onTime: until is the moment the
    // request may go, and the wait ends then rather than when the system gets round to it.
    // answerBy, when later than until: the wait goes on until then for the first byte that
    // comes after until, and leaves it unread (the answer's reception reads it at once).
    bool DiscardUntil(unsigned long long attempt, std::chrono::steady_clock::time_point until,
                      const Frame* echo = nullptr, Frame* heard = nullptr, bool onTime = false,
                      std::chrono::steady_clock::time_point answerBy = {});
    void ReceiveResponse(unsigned long long attempt);
    // Modbus TCP: a complete frame whose transaction identifier is not the request's is a
    // stale reply; it is noted and the reception goes on with what came after it. true when
    // rx_ holds the request's own reply (count bytes) or nothing complete.
    bool DropStaleReplies(size_t& count, ReceiveEnd& end, const ReceiveLimits& limits,
                          unsigned long long attempt);
    bool Abandoned(unsigned long long attempt) const;
    // Reads what is already waiting in the input, without waiting for more: bytes that came
    // after the last answer, before the request goes out.
    void TakeWaiting();
    // A frame nobody asked for was seen: the last answer taken is in doubt.
    void Doubt();
    // The silence the line must keep before the next request: the inter-frame gap, a whole
    // inter-character time-out after a failed try.
    long long QuietGapMicros() const;
    void NoteDiscarded(const uint8_t* bytes, size_t count, bool echo = false);
    void HandleGone();
    // Moves from one state to another only when the attempt is still the current one.
    bool Transition(unsigned long long attempt, WorkerState from, WorkerState to);
    void Publish(WorkerState old, WorkerState now);

    void PlatformError(const std::string& caption, const std::string& text);
    void SetTrafficLog(const std::string& text) { trafficText_.Set(text); }
    void AppendTrafficLog(const std::string& text) { trafficText_.Append(text); }
    bool IsResponseComplete(const uint8_t* bytes, size_t count) const;

    host::Pump& pump_;
    host::GuiDispatch& dispatch_;
    // The serial port and the network line; serial_ is the one in use.
    std::unique_ptr<SerialLine> serialLine_;
    std::unique_ptr<SerialLine> networkLine_;
    SerialLine* serial_ = nullptr;
    NetworkAddress network_;
    std::atomic<bool> onNetwork_{false};
    std::atomic<bool> mbap_{false};
    uint16_t transactionId_ = 0; // Modbus TCP: the last one given

    // Shared with the worker thread.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<int> state_{PortClosed};
    // What the worker is to do with the line: nothing (no port open), let go of it (the port
    // is being closed: the worker says PortClosed and stops), or carry out attempts.
    enum class LineUse { None, LetGo, Attempts };
    std::atomic<LineUse> lineUse_{LineUse::None};
    // The frame of the running attempt, handed to the worker with the state Sending.
    Frame txFrame_;
    std::string sendError_;
    std::atomic<unsigned long long> attemptId_{0};
    std::atomic<bool> lineOpen_{false};
    bool terminate_ = false;
    std::atomic<bool> finished_{false};
    std::atomic<bool> callerRuns_{false};
    std::array<uint8_t, kMaxResponseLength + 16> rx_{};
    size_t rxCount_ = 0;
    size_t rxPrefill_ = 0;                      // worker only
    // The limits of each reception of the running transaction, in microseconds: the wait for
    // the first byte (the time-out), the gap that ends a frame, the longest a response may take
    // whole, and how long a busy line may hold a request back.
    struct Limits {
        std::atomic<long long> firstByte{0};
        std::atomic<long long> interChar{0};
        std::atomic<long long> cap{0};
        std::atomic<long long> settleCap{0};
    } limits_;
    // The line's time, in steady-clock microseconds: the last byte seen on the line or the end
    // of our last request; the earliest moment the next request may go out (after a time-out:
    // room for a late answer); the silence wanted before it; the end of the running request;
    // when the running attempt's request began to go out (also by the system clock, for the
    // monitor's times; 0: not written).
    struct Clock {
        std::atomic<long long> lastActivity{0};
        std::atomic<long long> quietUntil{0};
        std::atomic<long long> settleGap{0};
        long long requestEnd = 0; // worker only
        std::atomic<long long> writeStart{0};
        std::atomic<long long> writeWall{0};
    } clock_;
    std::atomic<bool> heardAnything_{false};
    std::mutex discardMutex_;
    std::vector<Frame> discarded_;
    // Whether bytes are a complete answer that checks out for the running request; handed to
    // the worker with the frame.
    std::function<bool(const uint8_t*, size_t)> txAnswers_;
    // Listening only (ConfirmLastAnswer): the frame is empty and the worker listens this long.
    std::atomic<long long> listenMicros_{0};
    std::atomic<bool> listening_{false};
    std::atomic<bool> holdOnDoubt_{false};
    std::atomic<bool> heldBack_{false};

    // Line timing: the setting, what the device is, and what its answers showed.
    LineTimekeeping timekeeping_;

    // Answers and doubts.
    AnswerDoubts answers_;
    TrafficRequest lastDescribed_{};

    // Settings (GUI thread writes; the worker reads framing and RTS mode).
    LineSettings line_;
    LineMode mode_;
    CharacterTiming timing_;
    std::atomic<int> framing_{kFramingAscii};
    std::atomic<bool> cv700_{false};
    std::atomic<bool> manualRts_{false};
    int retries_ = 3;
    bool lateAnswerWait_ = true;
    int timeOut_ = 500;
    int networkTimeOut_ = kNetworkTimeOutMs;
    int rtuTimeOut_ = 0;
    int portNumber_ = 0;
    std::function<std::string(int)> resolver_;
    std::function<std::vector<int>()> lister_;
    std::string lastOpenError_;
    std::string openPath_;
    std::atomic<bool> portGone_{false};
    std::string gonePath_;
    std::string goneName_; // as the user knows the port
    int silentInRow_ = 0;

    // Transaction (GUI thread).
    std::atomic<int> lastResult_{None};
    std::atomic<int> lastExceptionCode_{0};
    std::atomic<int> attempts_{0};
    TrafficText trafficText_;
    std::atomic<TrafficSink*> sink_{nullptr};
    StatusListener* bus_ = nullptr;

    mutable std::mutex callbackMutex_;
    std::function<void()> statusCallback_;
    std::function<void(std::string, std::string)> errorHandler_;

    std::thread thread_;
};

// The state text of the status bar.
const char* StateText(int state);

} // namespace vantrel::modbus
