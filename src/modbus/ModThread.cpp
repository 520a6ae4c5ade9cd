#include "modbus/ModThread.h"

#include <algorithm>
#include <thread>

namespace vantrel::modbus {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The guard of a transaction: a worker held up elsewhere must not hold the GUI thread
// forever, but a long no-response time-out must run out (and be tried again) first.
constexpr int kMinimumGuardMs = 5000;
constexpr int kGuardMarginMs = 1000;

bool IsBusy(int state) {
    return state == Sending || state == Receiving;
}

using SteadyClock = std::chrono::steady_clock;

long long NowMicros() {
    return std::chrono::duration_cast<microseconds>(SteadyClock::now().time_since_epoch()).count();
}

long long WallMicros() {
    return std::chrono::duration_cast<microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SteadyClock::time_point FromMicros(long long micros) {
    return SteadyClock::time_point(microseconds(micros));
}

// A line that never falls quiet (noise, another master) holds a request back at most this
// long beyond the wait it was due; then it goes out into whatever is there.
constexpr long long kSettleMarginMicros = 1000000;

// The gap that ends a reception on a network line.
constexpr long long kNetworkGapMicros = 100000;

// What the monitor says of an attempt that ended without an answer to look at.
constexpr const char* kNotSentText = "not sent: the port is not open";
constexpr const char* kPortGoneText = "not sent: the port has gone";
constexpr const char* kSendFailedText = "not sent: the port did not take the request";
constexpr const char* kGivenUpText = "given up: the attempt was stopped";

// The traffic log's words for how a checked answer came out ("\r\nSuccess"); each line of
// the log is its own, as the log has always read.
std::string OutcomeLogText(int result) {
    switch (result) {
    case Success:
        return "\r\nSuccess";
    case CorruptedStructure:
        return "\r\nStructure Corrupt";
    case WrongAddressResponse:
        return "\r\nAddress Error";
    case WrongFunctionResponse:
        return "\r\nFunction Error";
    case WrongVariableResponse:
        return "\rVariable Number Error";
    case WrongNumberOfBytesResponse:
        return "\r\nNumber of Bytes Error";
    case WrongResponseLength:
        return "\r\nWrong Length";
    default:
        return "";
    }
}

// Whether a frame (length bytes, an ASCII frame decoded in place) is a sound answer to the
// request: the frame's own check first, then the answer's against what was asked.
CheckOutcome CheckAnswer(uint8_t* bytes, size_t& length, const TrafficRequest& asked) {
    if (ValidateResponseFrame(bytes, length, asked.framing) != FrameValid) {
        CheckOutcome corrupt;
        corrupt.result = CorruptedStructure;
        return corrupt;
    }
    return asked.write ? CheckWriteResponse(bytes, length, asked.slave, asked.reg,
                                            2 * RegisterCount(asked.byteCount), asked.framing)
                       : CheckReadResponse(bytes, length, asked.slave, asked.byteCount,
                                           asked.framing, asked.cv700);
}

} // namespace

const char* StateText(int state) {
    switch (state) {
    case PortClosed:
        return "Quenlo: Port not opened";
    case Sending:
        return "Quenlo: Sending";
    case Receiving:
        return "Quenlo: Receiving";
    default:
        return "Quenlo: Idle";
    }
}

TModThread::TModThread(host::Pump& pump, host::GuiDispatch& dispatch,
                       std::unique_ptr<SerialLine> line, std::unique_ptr<SerialLine> network)
    : pump_(pump), dispatch_(dispatch),
      serialLine_(line ? std::move(line) : MakeSystemSerialLine()),
      networkLine_(network ? std::move(network) : std::make_unique<TcpLine>()),
      serial_(serialLine_.get()) {
    ParseModeString(BuildModeString(line_), mode_);
    timing_ = LookupCharacterTiming(mode_);
    thread_ = std::thread([this] { Run(); });
}

TModThread::~TModThread() {
    AttachBus(nullptr);
    ClosePort();
    {
        std::lock_guard lock(mutex_);
        terminate_ = true;
    }
    wake_.notify_all();
    // Hand-overs the worker is waiting for run while we wait for it to end.
    pump_.WaitUntil([this] { return finished_.load(); }, std::chrono::seconds(30));
    thread_.join();
}

// ---------------------------------------------------------------- worker thread

bool TModThread::HasWork() const {
    if (!lineOpen_)
        return false;
    const LineUse use = lineUse_;
    if (use == LineUse::LetGo)
        return true;
    if (use != LineUse::Attempts)
        return false;
    const int state = state_;
    if (state == PortClosed)
        return true;
    return (state == Receiving || state == Sending) && !callerRuns_;
}

void TModThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return terminate_ || HasWork(); });
        if (terminate_)
            break;
        if (lineUse_ == LineUse::LetGo) {
            lock.unlock();
            SetState(PortClosed);
            lineUse_ = LineUse::None;
            pump_.Wake();
            lock.lock();
            continue;
        }
        const int state = state_;
        const unsigned long long attempt = attemptId_;
        lock.unlock();
        if (state == PortClosed) {
            SetState(Idle);
        } else if (state == Sending) {
            SendAndReceive(attempt);
        } else if (state == Receiving) {
            ReceiveResponse(attempt);
        }
        lock.lock();
    }
    lock.unlock();
    finished_ = true;
    pump_.Wake();
}

bool TModThread::IsResponseComplete(const uint8_t* bytes, size_t count) const {
    if (mbap_) {
        // The header says how long the frame is; one that claims more than any answer can be
        // is complete at once, and refused.
        const size_t length = MbapFrameLength(bytes, count);
        return length > 0 && (count >= length || length > kMaxResponseLength);
    }
    if (framing_ == kFramingAscii)
        return count >= 2 && bytes[count - 2] == '\r' && bytes[count - 1] == '\n';
    if (count < 2)
        return false;
    const uint8_t function = bytes[1];
    if (function & 0x80)
        return count >= 5;
    if (function == kFunctionWrite)
        return count >= 8;
    if (function == kFunctionRead)
        return count >= 3 && count >= static_cast<size_t>(bytes[2]) + 5;
    return false; // a function we did not ask for: its length is unknown, the gap ends it
}

bool TModThread::Abandoned(unsigned long long attempt) const {
    const int state = state_;
    return attemptId_ != attempt || lineUse_ != LineUse::Attempts ||
           (state != Sending && state != Receiving);
}

void TModThread::Doubt() {
    // Modbus TCP matches every reply to its request by the transaction identifier: a frame
    // nobody asked for cannot shift the answers.
    if (mbap_)
        return;
    answers_.DoubtOpen();
}

void TModThread::NoteDiscarded(const uint8_t* bytes, size_t count, bool echo) {
    if (count == 0)
        return;
    heardAnything_ = true;
    if (!echo)
        Doubt();
    std::lock_guard lock(discardMutex_);
    discarded_.emplace_back(bytes, bytes + count);
}

// Reads and throws away what the line carries until `until`, and on past it for as long as
// a frame that began before it goes on. false: the attempt was given up meanwhile.
bool TModThread::DiscardUntil(unsigned long long attempt, SteadyClock::time_point until,
                              const Frame* echo, Frame* heard, bool onTime,
                              SteadyClock::time_point answerBy) {
    std::array<uint8_t, kMaxResponseLength + 16> junk{};
    const long long gap = QuietGapMicros();
    const auto giveUp = until + microseconds(limits_.settleCap.load());
    std::function<bool(const uint8_t*, size_t)> isEcho;
    if (echo)
        isEcho = [echo](const uint8_t* bytes, size_t n) {
            return n >= echo->size() && std::equal(echo->begin(), echo->end(), bytes);
        };
    bool heardSome = false;
    for (;;) {
        const auto now = SteadyClock::now();
        if (now >= until)
            return true;
        ReceiveLimits limits;
        limits.firstByte = std::chrono::duration_cast<microseconds>(until - now);
        limits.interCharacter = microseconds(gap);
        limits.total = std::chrono::duration_cast<microseconds>(giveUp - now);
        limits.lateBytesAreNext = true;
        limits.endsOnTime = onTime;
        // Once something was heard the wait ends at until: what was heard may be an answer
        // that came before the request could have crossed (a virtual pair's).
        if (answerBy > until && !heardSome)
            limits.waitOnFor =
                std::chrono::duration_cast<microseconds>(std::min(answerBy, giveUp) - until);
        ReceiveEnd end = ReceiveEnd::NoData;
        std::string error;
        const size_t count = serial_->Receive(
            junk.data(), junk.size(), limits, isEcho,
            [this, attempt] { return Abandoned(attempt); }, end, error);
        if (end == ReceiveEnd::Cancelled)
            return false;
        if (count > 0) {
            clock_.lastActivity = NowMicros();
            heardSome = true;
        }
        if (end == ReceiveEnd::Complete && isEcho && isEcho(junk.data(), count)) {
            // Our own request heard back: what came with it is the start of the answer.
            NoteDiscarded(junk.data(), echo->size(), true);
            rxPrefill_ = std::min(count - echo->size(), kMaxResponseLength);
            std::copy_n(junk.begin() + static_cast<long>(echo->size()), rxPrefill_, rx_.begin());
            return true;
        }
        NoteDiscarded(junk.data(), count);
        if (heard)
            heard->insert(heard->end(), junk.begin(), junk.begin() + static_cast<long>(count));
        if (end == ReceiveEnd::Error)
            return true; // the write that follows fails and tells why
        if (SteadyClock::now() >= giveUp)
            return true;
        if (count > 0) {
            // Something was on the line: it must be quiet for the gap again from now on.
            until = std::max(until, SteadyClock::now() + microseconds(gap));
        }
    }
}

// Before a request goes out the line must have been silent for the inter-frame gap (longer
// after a failed attempt), and after a time-out for as long as a late answer may still take.
bool TModThread::Settle(unsigned long long attempt) {
    const long long gap = QuietGapMicros();
    const long long until = std::max<long long>(clock_.quietUntil, clock_.lastActivity + gap);
    if (NowMicros() >= until)
        return true;
    return DiscardUntil(attempt, FromMicros(until), nullptr, nullptr, true);
}

void TModThread::TakeWaiting() {
    std::array<uint8_t, kMaxResponseLength + 16> junk{};
    for (int chunk = 0; chunk < 64; ++chunk) {
        ReceiveLimits limits;
        limits.firstByte = microseconds(0);
        limits.interCharacter = microseconds(0);
        limits.total = microseconds(1000);
        ReceiveEnd end = ReceiveEnd::NoData;
        std::string error;
        // A wake-up meant for an earlier reception must not leave these bytes unread.
        const size_t count = serial_->Receive(junk.data(), junk.size(), limits, nullptr,
                                              [] { return false; }, end, error);
        if (count == 0)
            return;
        clock_.lastActivity = NowMicros();
        NoteDiscarded(junk.data(), count);
        if (end == ReceiveEnd::Error)
            return;
    }
}

void TModThread::SendAndReceive(unsigned long long attempt) {
    if (listening_) {
        // Listening only: whatever comes is a frame nobody asked for.
        const long long until = NowMicros() + listenMicros_.load();
        if (!DiscardUntil(attempt, FromMicros(until)))
            return;
        Transition(attempt, Sending, NoResponse);
        return;
    }
    if (!Settle(attempt))
        return;
    Frame frame;
    std::function<bool(const uint8_t*, size_t)> answers;
    {
        std::lock_guard lock(mutex_);
        if (attemptId_ != attempt || state_ != Sending)
            return;
        frame = txFrame_;
        answers = txAnswers_;
    }
    // Whatever is still in the input came after the last answer and belongs to no request of
    // ours: it is read (and puts the last answer in doubt) rather than thrown away unseen.
    TakeWaiting();
    rxPrefill_ = 0;
    if (holdOnDoubt_) {
        const unsigned long long open = answers_.Open();
        if (open != 0 && answers_.Doubted(open, open)) {
            heldBack_ = true;
            Transition(attempt, Sending, SendFailed);
            return;
        }
    }
    const bool keepsTime = LineKeepsTime();
    if (manualRts_)
        serial_->SetRts(true);
    const long long writeStart = NowMicros();
    clock_.writeStart = writeStart;
    clock_.writeWall = WallMicros();
    std::string error;
    if (!serial_->Write(frame.data(), frame.size(), error)) {
        if (manualRts_)
            serial_->SetRts(false);
        {
            std::lock_guard lock(mutex_);
            sendError_ = error;
        }
        Transition(attempt, Sending, SendFailed);
        return;
    }
    // The request cannot have been answered before its last character has left the line.
    clock_.requestEnd = writeStart + (onNetwork_ ? 0 : LineTimeMicros(mode_, frame.size()));
    clock_.lastActivity = clock_.requestEnd;
    if (manualRts_) {
        // Where the worker drives RTS, the request must have left the line before RTS
        // drops; on a real line what came in meanwhile began before it could be answered.
        serial_->Drain();
        serial_->SetRts(false);
        if (keepsTime)
            TakeWaiting();
    } else if (keepsTime) {
        // Bytes that begin while the request is on the line are not its answer, even when
        // they look like one (a late answer, a duplicate, the converter's echo): they are
        // read and thrown away, with the frame they begin.
        Frame heard;
        // Where nothing shows the master's state (the command line), the wait goes on as
        // the wait for the answer: it ends when the answer's first byte comes, which the
        // answer's reception then reads, rather than by a timer as the request crosses. A
        // window shows "Receiving" from that moment, so there the wait ends then.
        const auto answerBy = callerRuns_ ? FromMicros(clock_.requestEnd + limits_.firstByte.load())
                                          : SteadyClock::time_point{};
        if (!DiscardUntil(attempt, FromMicros(clock_.requestEnd), &frame, &heard, false, answerBy))
            return;
        // An answer that shows there is no line is taken, and so is every answer from then
        // on (LineTimekeeping).
        const bool heardAnswer = rxPrefill_ == 0 && !heard.empty() && answers &&
                                 timekeeping_.WatchesEarlyAnswers() &&
                                 answers(heard.data(), heard.size());
        if (timekeeping_.EarlyAnswer(heardAnswer, !answers_.TakenSinceOpening())) {
            rxPrefill_ = std::min(heard.size(), kMaxResponseLength);
            std::copy_n(heard.begin(), rxPrefill_, rx_.begin());
            std::lock_guard lock(discardMutex_);
            if (!discarded_.empty())
                discarded_.pop_back(); // taken after all
        }
    }
    rxCount_ = 0;
    if (Transition(attempt, Sending, Receiving))
        ReceiveResponse(attempt);
}

void TModThread::ReceiveResponse(unsigned long long attempt) {
    ReceiveLimits limits;
    const long long now = NowMicros();
    // The no-response time-out counts from the moment the request has left the line.
    const long long firstByte =
        std::max<long long>(0, clock_.requestEnd + limits_.firstByte.load() - now);
    limits.firstByte = microseconds(firstByte);
    limits.interCharacter = microseconds(limits_.interChar.load());
    limits.total = microseconds(firstByte + limits_.cap.load());
    ReceiveEnd end = ReceiveEnd::NoData;
    std::string error;
    const auto abandoned = [this, attempt] { return Abandoned(attempt); };
    // An echo may have brought the answer's first bytes along.
    const size_t prefill = rxPrefill_;
    rxPrefill_ = 0;
    size_t count = prefill;
    if (prefill > 0 && IsResponseComplete(rx_.data(), prefill)) {
        end = ReceiveEnd::Complete;
    } else {
        if (prefill > 0)
            limits.firstByte = limits.interCharacter;
        // Without the line's time our own request may still come back first (a two-wire
        // converter's echo): the answer is what follows it.
        Frame echo;
        if (prefill == 0 && !LineKeepsTime() && !mbap_) {
            std::lock_guard lock(mutex_);
            echo = txFrame_;
        }
        count += serial_->Receive(
            rx_.data() + prefill, kMaxResponseLength - prefill, limits,
            [this, prefill, &echo](const uint8_t*, size_t n) {
                const size_t have = prefill + n;
                size_t from = 0;
                if (!echo.empty()) {
                    const size_t same = std::min(have, echo.size());
                    if (std::equal(echo.begin(), echo.begin() + static_cast<long>(same),
                                   rx_.begin())) {
                        if (have <= echo.size())
                            return false;
                        from = echo.size();
                    }
                }
                return IsResponseComplete(rx_.data() + from, have - from);
            },
            abandoned, end, error);
        if (!echo.empty() && count > echo.size() &&
            std::equal(echo.begin(), echo.end(), rx_.begin())) {
            NoteDiscarded(rx_.data(), echo.size(), true);
            std::copy(rx_.begin() + static_cast<long>(echo.size()),
                      rx_.begin() + static_cast<long>(count), rx_.begin());
            count -= echo.size();
        }
        if (end == ReceiveEnd::NoData && prefill > 0)
            end = ReceiveEnd::Gap;
    }
    if (end == ReceiveEnd::Cancelled)
        return;
    if (mbap_ && end == ReceiveEnd::Complete && !DropStaleReplies(count, end, limits, attempt))
        return;

    if (count > 0)
        clock_.lastActivity = NowMicros(); // the answer's last byte, as near as we can tell
    if (end == ReceiveEnd::Complete && count < kMaxResponseLength && LineKeepsTime()) {
        // On a real line an answer is taken only once the line has stayed quiet after it:
        // bytes that follow a complete frame at once mean it was not the answer it looked
        // like (a converter's copy glued to it). A virtual port has no character time to wait
        // for: the answer is taken as soon as it is complete, and what follows it is read
        // before the next request goes out and puts it in doubt.
        ReceiveLimits after;
        after.firstByte = microseconds(InterFrameMicros());
        after.interCharacter = limits.interCharacter;
        after.total = microseconds(InterFrameMicros()) + limits.total;
        after.endsOnTime = true; // the next request may go when it ends
        ReceiveEnd trailing = ReceiveEnd::NoData;
        const size_t extra = serial_->Receive(rx_.data() + count, kMaxResponseLength - count, after,
                                              nullptr, abandoned, trailing, error);
        if (trailing == ReceiveEnd::Cancelled)
            return;
        if (extra > 0)
            clock_.lastActivity = NowMicros();
        count += extra;
        if (trailing == ReceiveEnd::Error)
            end = ReceiveEnd::Error;
    }
    if (LineFraming() == kFramingAscii && count > 0) {
        // A colon always starts a frame: what came before the last one is noise.
        size_t colon = count;
        while (colon > 0 && rx_[colon - 1] != ':')
            --colon;
        if (colon > 1) {
            NoteDiscarded(rx_.data(), colon - 1);
            std::copy(rx_.begin() + static_cast<long>(colon - 1),
                      rx_.begin() + static_cast<long>(count), rx_.begin());
            count -= colon - 1;
        }
    }
    if (count > 0)
        heardAnything_ = true;
    rxCount_ = count;
    if (end == ReceiveEnd::Error && serial_->Gone()) {
        Transition(attempt, Receiving, SendFailed);
        return;
    }
    Transition(attempt, Receiving, count > 0 ? Received : NoResponse);
}

bool TModThread::DropStaleReplies(size_t& count, ReceiveEnd& end, const ReceiveLimits& limits,
                                  unsigned long long attempt) {
    int expected = -1;
    {
        std::lock_guard lock(mutex_);
        expected = TransactionIdOf(txFrame_.data(), txFrame_.size());
    }
    // However many stale replies a gateway holds, the request's own time-out bounds the wait.
    for (;;) {
        const size_t length = std::min(count, MbapFrameLength(rx_.data(), count));
        if (length == 0 || TransactionIdOf(rx_.data(), length) == expected ||
            MbapFrameLength(rx_.data(), count) > kMaxResponseLength)
            return true;
        clock_.lastActivity = NowMicros();
        heardAnything_ = true;
        NoteDiscarded(rx_.data(), length);
        ReceiveLimits again = limits;
        const long long left =
            std::max<long long>(0, clock_.requestEnd + limits_.firstByte.load() - NowMicros());
        again.firstByte = microseconds(left);
        again.total = microseconds(left + limits_.cap.load());
        std::string error;
        count = serial_->Receive(
            rx_.data(), kMaxResponseLength, again,
            [this](const uint8_t* bytes, size_t n) { return IsResponseComplete(bytes, n); },
            [this, attempt] { return Abandoned(attempt); }, end, error);
        if (end == ReceiveEnd::Cancelled)
            return false;
        if (end != ReceiveEnd::Complete)
            return true;
    }
}

bool TModThread::Transition(unsigned long long attempt, WorkerState from, WorkerState to) {
    {
        std::lock_guard lock(mutex_);
        if (attemptId_ != attempt || state_ != from)
            return false;
        state_ = to;
    }
    Publish(from, to);
    return true;
}

// ---------------------------------------------------------------- state and texts

void TModThread::SetState(WorkerState state) {
    int old;
    {
        std::lock_guard lock(mutex_);
        old = state_.exchange(state);
    }
    Publish(static_cast<WorkerState>(old), state);
}

void TModThread::Publish(WorkerState old, WorkerState now) {
    // The worker only acts on these; waking it for the others would cost a context switch.
    if (now == PortClosed || ((now == Receiving || now == Sending) && !callerRuns_))
        wake_.notify_all();
    // A reception that is no longer wanted stops now instead of at its time-out.
    if (IsBusy(old) && !IsBusy(now) && now != Received && now != NoResponse)
        serial_->CancelReceive();
    std::function<void()> callback;
    {
        std::lock_guard lock(callbackMutex_);
        callback = statusCallback_;
    }
    // The hand-over reaches the GUI thread before the wake below, so that a wait which ends
    // on this state has shown it first.
    if (callback)
        dispatch_.RunAndWait([this] {
            std::function<void()> current;
            {
                std::lock_guard lock(callbackMutex_);
                current = statusCallback_;
            }
            if (current)
                current();
        });
    // Every wait of the GUI thread ends on a state that is not Sending or Receiving; waking
    // it for those would only cost a round trip through the scheduler.
    if (!IsBusy(now))
        pump_.Wake();
}

std::string TModThread::AttemptsText() const {
    return std::to_string(attempts_.load());
}
std::string TModThread::StateText() const {
    // Listening after a run's last answer is receiving, whatever the state says.
    if (listening_ && state_ == Sending)
        return modbus::StateText(Receiving);
    return modbus::StateText(state_);
}
std::string TModThread::ResultText() const {
    return modbus::ResultText(lastResult_, lastExceptionCode_);
}

void TModThread::AttachBus(StatusListener* bus) {
    bus_ = bus;
    {
        std::lock_guard lock(callbackMutex_);
        statusCallback_ = nullptr;
    }
    trafficText_.ShowIn(nullptr);
}

void TModThread::SetStatusCallback(std::function<void()> callback) {
    std::lock_guard lock(callbackMutex_);
    statusCallback_ = std::move(callback);
}

void TModThread::SetPlatformErrorHandler(std::function<void(std::string, std::string)> handler) {
    std::lock_guard lock(callbackMutex_);
    errorHandler_ = std::move(handler);
}

void TModThread::PlatformError(const std::string& caption, const std::string& text) {
    std::function<void(std::string, std::string)> handler;
    {
        std::lock_guard lock(callbackMutex_);
        handler = errorHandler_;
    }
    if (handler)
        dispatch_.Post([handler, caption, text] { handler(caption, text); });
}

void TModThread::SetMemo(TrafficMemo* memo) {
    trafficText_.ShowIn(memo);
}

// ---------------------------------------------------------------- port and line

void TModThread::SetPortResolver(std::function<std::string(int)> resolver) {
    resolver_ = std::move(resolver);
}

void TModThread::SetPortLister(std::function<std::vector<int>()> lister) {
    lister_ = std::move(lister);
}

bool TModThread::IsPortOpen() const {
    return lineOpen_;
}

bool TModThread::OpenPort(int portNumber, int speed, int dataBits, int parity, int stopBits) {
    if (IsPortOpen())
        ClosePort();
    else
        portNumber_ = 0;
    lastOpenError_.clear();
    if (portNumber <= 0)
        return true;
    portNumber_ = portNumber;
    line_ = {speed, dataBits, parity, stopBits};
    const bool network = portNumber == kNetworkPort;
    const std::string path = network
                                 ? (network_.host.empty() ? std::string() : NetworkPath(network_))
                             : resolver_ ? resolver_(portNumber)
                                         : std::string();
    if (path.empty()) {
        lastOpenError_ = network ? "No network address is set: give the host and its port."
                                 : "COM" + std::to_string(portNumber) + " is not present.";
        return false;
    }
    serial_ = network ? networkLine_.get() : serialLine_.get();
    onNetwork_ = network;
    mbap_ = network && network_.protocol == NetworkProtocol::ModbusTcp;
    if (network) {
        // A connection may take seconds: it is made beside the window, which stays alive.
        std::atomic<bool> done{false};
        bool opened = false;
        std::string error;
        std::thread connecting([&] {
            opened = serial_->Open(path, error);
            done = true;
            pump_.Wake();
        });
        while (!done)
            pump_.WaitUntil([&done] { return done.load(); }, milliseconds(kMinimumGuardMs));
        connecting.join();
        if (!opened) {
            lastOpenError_ = error;
            return false;
        }
    } else if (!serial_->Open(path, lastOpenError_)) {
        return false;
    }
    openPath_ = path;
    portGone_ = false;
    silentInRow_ = 0;
    clock_.lastActivity = 0;
    clock_.quietUntil = 0;
    clock_.settleGap = 0;
    manualRts_ = !serial_->DriverSwitchesDirection();
    timekeeping_.Opened(serial_->Kind(), serial_->KindText());
    answers_.Opened();
    ConfigureLine();
    {
        std::lock_guard lock(mutex_);
        lineOpen_ = true;
        lineUse_ = LineUse::Attempts;
    }
    wake_.notify_all();
    pump_.WaitUntil([this] { return state_ == Idle; }, milliseconds(kMinimumGuardMs));
    return true;
}

bool TModThread::ReopenAfterDrop() {
    if (IsPortOpen())
        return true;
    if (!portGone_ || !IsNetworkPath(gonePath_))
        return false;
    const LineSettings line = line_;
    return OpenPort(kNetworkPort, line.speed, line.dataBits, line.parity, line.stopBits);
}

void TModThread::ClosePort() {
    portNumber_ = 0;
    if (!lineOpen_)
        return;
    {
        std::lock_guard lock(mutex_);
        lineUse_ = LineUse::LetGo;
    }
    wake_.notify_all();
    serial_->CancelReceive();
    // The descriptor is closed only once the worker has let go of it: every step of the
    // worker's is bounded (a write by its own deadline, a reception by its cancel), so this
    // wait ends; the long cap only keeps a broken driver from holding the window forever.
    for (int waited = 0; lineUse_ != LineUse::None && waited < 12; ++waited) {
        serial_->CancelReceive();
        pump_.WaitUntil([this] { return lineUse_ == LineUse::None; },
                        milliseconds(kMinimumGuardMs));
    }
    {
        std::lock_guard lock(mutex_);
        lineOpen_ = false;
        lineUse_ = LineUse::None;
    }
    serial_->PurgeInput();
    serial_->Close();
    // Told again now that the port is closed indeed (the worker's own PortClosed came while
    // it was still open), so that whoever shows the port sees it closed.
    SetState(PortClosed);
}

bool TModThread::AutoOpen() {
    if (portNumber_ != 0)
        return true;
    std::vector<int> candidates;
    if (lister_)
        candidates = lister_();
    else
        for (int n = 1; n <= 255; ++n)
            candidates.push_back(n);
    for (int n : candidates) {
        if (n < 1 || n > 255 || (!lister_ && resolver_ && resolver_(n).empty()))
            continue;
        if (OpenPort(n, line_.speed, line_.dataBits, line_.parity, line_.stopBits) &&
            IsPortOpen()) {
            SetState(Idle);
            return true;
        }
    }
    portNumber_ = 0;
    return false;
}

void TModThread::ConfigureLine() {
    LineMode mode;
    if (!ParseModeString(ModeString(), mode)) {
        PlatformError("Line settings", "The line settings " + ModeString() + " cannot be set.");
        return;
    }
    std::string error;
    if (!serial_->Configure(mode, error))
        PlatformError("Line settings", error);
    // The timing follows the settings asked for, and the time-outs follow the timing at once
    // (a port opened at 1200 baud must not keep the 9600 baud character gap).
    mode_ = mode;
    timing_ = LookupCharacterTiming(mode_);
}

void TModThread::SetLineTiming(LineTiming timing) {
    timekeeping_.Set(timing);
}

bool TModThread::LineKeepsTime() const {
    // A network line has no line time to go by, whatever the setting says.
    return !onNetwork_ && timekeeping_.KeepsTime();
}

std::string TModThread::LineKindText() const {
    if (!IsPortOpen())
        return "Line: no port open";
    if (onNetwork_)
        return "Line: network (" + ProtocolText(network_.protocol, framing_) + " to " +
               timekeeping_.KindText() +
               (mbap_ ? ": each reply matched to its request by the transaction identifier)"
                      : ": answers are taken as soon as they are complete)");
    return timekeeping_.Text();
}

int TModThread::ConfirmationMs() const {
    if (mbap_)
        return 0; // replies are matched by transaction identifier: nothing to listen for
    const size_t answer = answers_.LastLength() ? answers_.LastLength() : kMaxResponseLength / 8;
    return 100 + static_cast<int>((LineTimeMicros(mode_, answer) + 999) / 1000);
}

bool TModThread::ConfirmLastAnswer(int ms) {
    if (mbap_)
        return true;
    const unsigned long long answer = answers_.Last();
    if (answer == 0 || answers_.Confirmed(answer) || answers_.Open() != answer || !IsPortOpen() ||
        State() != Idle)
        return !AnswersDoubted(answer, answer);
    listenMicros_ = 1000LL * std::max(ms, 0);
    listening_ = true;
    if (SendFrame(Frame{}) == 0) {
        AwaitAttempt(ms + kMinimumGuardMs);
        const std::vector<Frame> heard = TakeDiscarded();
        if (TrafficSink* sink = sink_)
            for (const Frame& frame : heard) {
                TrafficRow row = DiscardedRow(lastDescribed_, frame.data(), frame.size(), false);
                row.wallMicros = WallMicros();
                sink->Row(std::move(row));
            }
    }
    listening_ = false;
    if (IsPortOpen())
        SetState(Idle);
    else if (state_ != PortClosed)
        SetState(PortClosed);
    const bool quiet = !AnswersDoubted(answer, answer);
    if (quiet)
        answers_.Confirm(answer);
    return quiet;
}

int TModThread::InterCharacterTimeoutMs() const {
    return InterCharacterTimeout(rtuTimeOut_, framing_, timing_, manualRts_);
}

void TModThread::ChangeLineSetting(int LineSettings::*field, int index) {
    SetState(State());
    line_.*field = index;
    if (!IsPortOpen())
        return;
    if (State() != Idle)
        AbortTransaction();
    ConfigureLine();
}

void TModThread::SetSpeed(int index) {
    ChangeLineSetting(&LineSettings::speed, index);
}
void TModThread::SetDataBits(int index) {
    ChangeLineSetting(&LineSettings::dataBits, index);
}
void TModThread::SetParity(int index) {
    ChangeLineSetting(&LineSettings::parity, index);
}
void TModThread::SetStopBits(int index) {
    ChangeLineSetting(&LineSettings::stopBits, index);
}
void TModThread::SetResponseTimeOut(int ms) {
    timeOut_ = ms;
}
void TModThread::SetRtuTimeOut(int ms) {
    rtuTimeOut_ = ms;
}

void TModThread::AbortTransaction() {
    SetState(State());
    if (IsPortOpen()) {
        SetState(Idle);
        lastResult_ = Aborted;
    }
}

// ---------------------------------------------------------------- transactions

int TModThread::SendFrame(const Frame& frame) {
    const int state = state_;
    if (!IsPortOpen() || state == Sending || state == Receiving || state == Received) {
        SetState(SendFailed);
        return 1;
    }
    {
        std::lock_guard lock(mutex_);
        ++attemptId_;
        txFrame_ = frame;
        sendError_.clear();
    }
    {
        std::lock_guard lock(discardMutex_);
        discarded_.clear();
    }
    // The worker settles the line, writes the request and receives the answer.
    SetState(Sending);
    return 0;
}

bool TModThread::AwaitAttempt(int guardMs) {
    if (!callerRuns_)
        return pump_.WaitUntil([this] { return !IsBusy(state_); }, milliseconds(guardMs));
    // Every step of an attempt is bounded by its own deadlines, as on the worker.
    SendAndReceive(attemptId_);
    return !IsBusy(state_);
}

long long TModThread::QuietGapMicros() const {
    // A virtual port carries no characters in time: no gap to keep between frames.
    if (!LineKeepsTime())
        return clock_.settleGap;
    return std::max<long long>(clock_.settleGap, InterFrameMicros());
}

long long TModThread::InterFrameMicros() const {
    if (mode_.baud > 19200)
        return 1750;
    return LineTimeMicros(mode_, 7) / 2;
}

std::string TModThread::GoneText() const {
    if (!portGone_)
        return {};
    NetworkAddress address;
    if (ParseNetworkPath(gonePath_, address))
        return "The connection to " + HostPortText(address) +
               " has been closed. Check the gateway and the network, then Port Setup.";
    return "The port " + goneName_ +
           " has gone away. Check the converter's cable, then Port Setup.";
}

// A port whose device has gone is closed at once, so that the port list can lead the user
// back to a working one; the one message about it is the caller's to show.
void TModThread::HandleGone() {
    // Gone before the port is closed: whoever shows the closing says why.
    gonePath_ = openPath_;
    goneName_ = serial_->PortName(openPath_);
    portGone_ = true;
    ClosePort();
}

Reply TModThread::Transact(const Request& request) {
    Frame frame;
    // A write's frame carries its data; the caller's bytes are not looked at again.
    const int framing = LineFraming();
    if (request.write && request.data && RequestFits(true, request.byteCount, framing))
        BuildWriteRequest(request.slave, request.reg, request.data, request.byteCount, framing,
                          cv700_, frame);
    Reply reply;
    if (!request.write)
        reply.values.assign(request.byteCount, 0);
    reply.status = Carry(request, std::move(frame), request.write ? nullptr : reply.values.data());
    reply.result = lastResult_;
    reply.exceptionCode = lastExceptionCode_;
    if (!reply.Done())
        reply.values.clear();
    return reply;
}

int TModThread::ReadRegisters(uint8_t* buffer, uint8_t slaveAddress, uint16_t registerAddress,
                              uint8_t byteCount) {
    Request request;
    request.slave = slaveAddress;
    request.reg = registerAddress;
    request.byteCount = byteCount;
    Frame frame;
    return Carry(request, std::move(frame), buffer);
}

int TModThread::WriteRegisters(const uint8_t* data, uint8_t slaveAddress, uint16_t registerAddress,
                               uint8_t byteCount) {
    Request request;
    request.write = true;
    request.slave = slaveAddress;
    request.reg = registerAddress;
    request.byteCount = byteCount;
    request.data = data;
    return Transact(request).status;
}

int TModThread::SetReceptionLimits(size_t requestLength) {
    // Limits of each reception, counted from the moment the request has left the line; the
    // cap lets the longest response arrive whole.
    const long long longestMicros = LineTimeMicros(mode_, kMaxResponseLength);
    // A network carries a frame in segments that may come apart by more than a character's
    // time; the frames' own lengths end them, the gap only ends what is no frame.
    const long long interChar =
        std::max<long long>(1000LL * InterCharacterTimeoutMs(), onNetwork_ ? kNetworkGapMicros : 0);
    const long long timeOutMicros = 1000LL * ResponseTimeOutMs();
    limits_.firstByte = timeOutMicros;
    limits_.interChar = interChar;
    limits_.cap = longestMicros + interChar;
    limits_.settleCap = timeOutMicros + kSettleMarginMicros;
    // The guard also covers the wait for a quiet line before the request goes out.
    const long long requestMicros = LineTimeMicros(mode_, requestLength);
    const long long attemptMicros =
        2 * timeOutMicros + kSettleMarginMicros + requestMicros + longestMicros + 2 * interChar;
    return static_cast<int>(
        std::max<long long>(kMinimumGuardMs, attemptMicros / 1000 + kGuardMarginMs));
}

std::vector<Frame> TModThread::TakeDiscarded() {
    std::vector<Frame> taken;
    std::lock_guard lock(discardMutex_);
    taken.swap(discarded_);
    return taken;
}

void TModThread::Record(const AttemptRecord& attempt, const std::string& endText, TrafficRow last,
                        bool attemptFailed) {
    const int framing = attempt.described.framing;
    std::string text;
    for (const Frame& junk : attempt.discarded)
        text += "\r\nDiscarded= " + LogForm(junk.data(), junk.size(), framing);
    AppendTrafficLog(text + endText);
    TrafficSink* const sink = attempt.sink;
    if (!sink)
        return;
    const long long start = clock_.writeStart;
    const long long startWall = clock_.writeWall;
    const long long nowSteady = NowMicros();
    const long long nowWall = WallMicros();
    const auto wallAt = [&](long long steady) {
        return startWall ? startWall + (steady - start) : nowWall - (nowSteady - steady);
    };
    const Frame& frame = attempt.frame;
    std::vector<TrafficRow> rows;
    rows.push_back(RequestRow(attempt.described, frame.data(), frame.size()));
    rows.back().wallMicros = startWall ? startWall : nowWall;
    for (const Frame& junk : attempt.discarded) {
        rows.push_back(DiscardedRow(attempt.described, junk.data(), junk.size(), junk == frame));
        rows.back().wallMicros = rows.front().wallMicros;
    }
    const long long end = last.direction == TrafficDirection::Answer
                              ? std::max(clock_.lastActivity.load(), start)
                              : nowSteady;
    last.wallMicros = wallAt(end);
    if (start && last.direction == TrafficDirection::Answer)
        last.roundTripMicros = end - start;
    else if (start)
        last.roundTripMicros = nowSteady - start;
    rows.push_back(std::move(last));
    for (TrafficRow& row : rows) {
        row.failedAttempt = attemptFailed;
        sink->Row(std::move(row));
    }
}

int TModThread::Carry(const Request& request, Frame frame, uint8_t* buffer) {
    SetTrafficLog("");
    if (!IsPortOpen()) {
        // Nothing can be sent, and the bar says so rather than keep the last success.
        lastResult_ = NotAbleToSend;
        SetTrafficLog("Port not open");
        SetState(PortClosed);
        return kTransactionNotStarted;
    }
    if (State() != Idle) {
        SetTrafficLog("Modbus Busy");
        return kTransactionNotStarted;
    }
    attempts_ = 0;

    const int framing = LineFraming();
    if (framing != kFramingAscii && framing != kFramingRtu && framing != kFramingTcp) {
        lastResult_ = ProtocolUnknown;
        SetTrafficLog("Unknown Protocol");
        return kTransactionFailed;
    }
    if (!RequestFits(request.write, request.byteCount, framing)) {
        lastResult_ = InvalidRequest;
        SetTrafficLog("Invalid Request");
        return kTransactionFailed;
    }
    if (!request.write)
        BuildReadRequest(request.slave, request.reg, request.byteCount, framing, frame);

    const int guardMs = SetReceptionLimits(frame.size());
    heardAnything_ = false;
    AttemptRecord attempt{
        {request.write, request.slave, request.reg, request.byteCount, framing, cv700_},
        frame,
        sink_,
        {}};
    lastDescribed_ = attempt.described;
    {
        // For the line's timing: whether bytes heard early are a right answer to this
        // request. (The description is small enough to travel without an allocation.)
        const TrafficRequest asked = attempt.described;
        std::lock_guard lock(mutex_);
        txAnswers_ = [asked](const uint8_t* bytes, size_t count) {
            if (count == 0 || count > kMaxResponseLength)
                return false;
            std::array<uint8_t, kMaxResponseLength> copy{};
            std::copy_n(bytes, count, copy.begin());
            size_t length = count;
            const int result = CheckAnswer(copy.data(), length, asked).result;
            // The unit's refusal is an answer too.
            return result == Success || result == ReadingNotPossible ||
                   result == WritingNotPossible;
        };
    }

    // The tries, as many as are set: a try that timed out or brought a wrong answer is made
    // again; anything else ends the transaction.
    bool timedOut = false;
    AttemptEnd end = AttemptEnd::TryAgain;
    for (;;) {
        ++attempts_;
        if (attempts_ > retries_)
            break;
        end = Attempt(request, attempt, guardMs, timedOut, buffer);
        if (end != AttemptEnd::TryAgain)
            break;
        AppendTrafficLog("\r\n\r\n");
    }
    if (end == AttemptEnd::TryAgain) {
        attempts_ = retries_;
        SetState(IsPortOpen() ? Idle : PortClosed);
    }
    silentInRow_ = heardAnything_ || end == AttemptEnd::Done ? 0 : silentInRow_ + 1;
    if (!IsPortOpen() && state_ != PortClosed)
        SetState(PortClosed);
    return end == AttemptEnd::Done ? kTransactionDone : kTransactionFailed;
}

TModThread::AttemptEnd TModThread::Attempt(const Request& request, AttemptRecord& attempt,
                                           int guardMs, bool& timedOut, uint8_t* buffer) {
    Frame& frame = attempt.frame;
    const TrafficRequest& described = attempt.described;
    const int framing = described.framing;
    if (framing == kFramingTcp)
        SetTransactionId(frame, ++transactionId_);
    AppendTrafficLog("S= " + LogForm(frame.data(), frame.size(), framing));
    clock_.writeStart = 0;
    clock_.writeWall = 0;
    heldBack_ = false;
    attempt.discarded.clear();
    if (SendFrame(frame) != 0) {
        Record(attempt, "\r\nSending Error", NotSentRow(described, kNotSentText), true);
        lastResult_ = NotAbleToSend;
        // A port that went away (or was closed meanwhile) leaves the worker closed.
        SetState(IsPortOpen() ? Idle : PortClosed);
        return AttemptEnd::Failed;
    }
    const bool ended = AwaitAttempt(guardMs);
    attempt.discarded = TakeDiscarded();
    lastResult_ = Success;
    if (!ended) {
        lastResult_ = Aborted;
        Record(attempt, "\r\nError on communications bus", NotSentRow(described, kGivenUpText),
               true);
        SetState(Idle);
        return AttemptEnd::Failed;
    }
    const int state = state_;
    if (state == SendFailed && heldBack_) {
        lastResult_ = AnswerInDoubt;
        Record(attempt, "\r\nHeld back",
               NotSentRow(described, "not sent: the answer before it is in doubt"), true);
        SetState(Idle);
        return AttemptEnd::Failed;
    }
    if (state == SendFailed && serial_->Gone()) {
        lastResult_ = NotAbleToSend;
        Record(attempt, "\r\nPort gone", NotSentRow(described, kPortGoneText), true);
        HandleGone();
        return AttemptEnd::Failed;
    }
    if (state == NoResponse) {
        const int timeOutMs = static_cast<int>(limits_.firstByte / 1000);
        Record(attempt, "\r\nTimed Out", TimeOutRow(described, timeOutMs), true);
        lastResult_ = ResponseTimedOut;
        timedOut = true;
        // A late answer must have come and gone before the next request goes out: as
        // much time again as the unit was given.
        // Modbus TCP tells a late reply by its transaction identifier: no wait.
        clock_.quietUntil =
            NowMicros() + (lateAnswerWait_ && framing != kFramingTcp ? 1000LL * timeOutMs : 0);
        clock_.settleGap = limits_.interChar.load();
        return AttemptEnd::TryAgain;
    }
    if (state == SendFailed) {
        // The worker fails an attempt only when the port did not take the request (a
        // port that has gone is the case above).
        std::string error;
        {
            std::lock_guard lock(mutex_);
            error = sendError_;
        }
        Record(attempt, "\r\nSending Error",
               NotSentRow(described, error.empty() ? kSendFailedText : "not sent: " + error), true);
        if (!error.empty())
            PlatformError("Sending failed", error);
        lastResult_ = NotAbleToSend;
        SetState(IsPortOpen() ? Idle : PortClosed);
        return AttemptEnd::Failed;
    }
    if (state == Received)
        return TakeAnswer(request, attempt, timedOut, buffer);
    // The attempt was abandoned (AbortTransaction, the port given up): nothing is
    // recorded for it, but it is no success either.
    lastResult_ = Aborted;
    const bool open = IsPortOpen();
    Record(attempt, open ? "" : "\r\nError", NotSentRow(described, kGivenUpText), true);
    return open ? AttemptEnd::TryAgain : AttemptEnd::Failed;
}

TModThread::AttemptEnd TModThread::TakeAnswer(const Request& request, AttemptRecord& attempt,
                                              bool timedOut, uint8_t* buffer) {
    const int framing = attempt.described.framing;
    size_t length = std::min(rxCount_, kMaxResponseLength);
    std::string text = "\r\nR= " + LogForm(rx_.data(), length, framing);
    // Made before the check below, which decodes an ASCII answer in place.
    TrafficRow answer;
    if (attempt.sink)
        answer = AnswerRow(attempt.described, rx_.data(), length);
    const CheckOutcome outcome = CheckAnswer(rx_.data(), length, attempt.described);
    const bool gatewaySilent =
        framing == kFramingTcp && (outcome.exceptionCode == 10 || outcome.exceptionCode == 11);
    if (gatewaySilent)
        text += "\r\nGateway: no answer from the unit";
    else if (outcome.exceptionCode >= 0)
        text += "\r\nError";
    else
        text += OutcomeLogText(outcome.result);
    Record(attempt, text, std::move(answer), outcome.result != Success);
    if (gatewaySilent) {
        // The gateway's own word that the unit behind it did not answer (or cannot be
        // reached): the unit was silent, and the request is tried again.
        lastResult_ = ResponseTimedOut;
        heardAnything_ = false;
        SetState(Idle);
        return AttemptEnd::TryAgain;
    }
    if (outcome.exceptionCode >= 0) {
        lastExceptionCode_ = outcome.exceptionCode;
        lastResult_ = outcome.result;
        SetState(Idle);
        clock_.settleGap = 0;
        return AttemptEnd::Failed;
    }
    lastResult_ = outcome.result;
    SetState(Idle);
    if (lastResult_ == Success) {
        // This answer is the one a frame after it now puts in doubt.
        answers_.Take(rxCount_);
        // After a try that timed out, the answer taken may be that try's, late, with this
        // try's own answer behind it. A real line shows that by the time: a frame that
        // begins before the next request has crossed is no answer to it. A virtual line has
        // no such time, so the answer is doubted at once, and the value read again once the
        // line has been listened to.
        if (timedOut && !LineKeepsTime())
            Doubt();
        if (!request.write)
            ExtractReadValue(rx_.data(), length, framing, request.byteCount, cv700_, buffer);
        SetState(Idle);
        clock_.settleGap = 0;
        return AttemptEnd::Done;
    }
    // A wrong answer may be a frame nobody asked for (a copy of the last answer with this one
    // behind it): the last answer taken is in doubt.
    Doubt();
    // The rest of a garbled answer may still be on its way: the next request waits until the
    // line has been quiet for a whole character gap.
    clock_.settleGap = limits_.interChar.load();
    return AttemptEnd::TryAgain;
}

} // namespace vantrel::modbus
