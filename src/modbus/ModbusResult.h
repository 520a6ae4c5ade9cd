#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::modbus {

// Whether a transaction was carried out: done (answered and checked), not started (no port,
// the master busy), or failed (every try, or the unit refused).
constexpr int kTransactionDone = 0;
constexpr int kTransactionNotStarted = 1;
constexpr int kTransactionFailed = 2;

// Outcome of the last transaction, as the status bar and the logs show it.
enum ModbusResult : int {
    None = -1,
    Success = 0,
    ProtocolUnknown = 1,
    NotAbleToSend = 2,
    ResponseTimedOut = 3,
    Aborted = 4,
    CorruptedStructure = 5,
    WrongAddressResponse = 6,
    WritingNotPossible = 7,
    ReadingNotPossible = 8,
    WrongFunctionResponse = 9,
    WrongVariableResponse = 10,
    WrongNumberOfBytesResponse = 11,
    WrongResponseLength = 12,
    // A request the frame format cannot carry (byte count 0 or 255, an ASCII write of more
    // than 118 bytes); refused before anything is sent.
    InvalidRequest = 13,
    // Held back: the request may not be sent twice, and the answer before it is in doubt
    // (TModThread::SetHoldOnDoubt); nothing was sent.
    AnswerInDoubt = 14,
};

// A request to the unit: read (function 3) or write (function 16) byteCount bytes at a
// register of a slave.
struct Request {
    bool write = false;
    uint8_t slave = 0;
    uint16_t reg = 0;
    uint8_t byteCount = 0;
    const uint8_t* data = nullptr; // a write's bytes, least significant first
};

// What a transaction came to: whether it was carried out, how it ended (the result as the
// status bar shows it, with the unit's exception code when it refused), and a read's bytes,
// least significant first.
struct Reply {
    int status = kTransactionNotStarted;
    int result = -1; // a ModbusResult
    int exceptionCode = 0;
    std::vector<uint8_t> values;
    bool Done() const { return status == kTransactionDone; }
};

// A Modbus exception code in words, as the bus monitor shows it ("Illegal data address"); a
// code the protocol does not name gets its number ("code 9").
std::string ExceptionText(int code);
// The same as the transfer logs have always written it ("2, Illegal data address"); a code
// the logs never named is its number alone.
std::string ExceptionLogText(int code);

// A result code worded ("Response Timed Out"); the exception code is shown for 7 and 8.
std::string ResultName(int result, int exceptionCode);
std::string ResultName(const Reply& reply);
// "Last Result: " and the result's name, as the status bar shows it.
std::string ResultText(int result, int exceptionCode);

} // namespace vantrel::modbus
