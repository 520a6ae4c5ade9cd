#pragma once

#include <string>

namespace vantrel::modbus {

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

// A result code worded ("Response Timed Out"); the exception code is shown for 7 and 8.
std::string ResultName(int result, int exceptionCode);
// "Last Result: " and the result's name, as the status bar shows it.
std::string ResultText(int result, int exceptionCode);

} // namespace vantrel::modbus
