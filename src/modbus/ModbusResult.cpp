#include "modbus/ModbusResult.h"

namespace vantrel::modbus {

std::string ResultName(int result, int exceptionCode) {
    switch (result) {
    case None: return "None";
    case Success: return "Success";
    case ProtocolUnknown: return "Protocol Unknown";
    case NotAbleToSend: return "Not Able To Send";
    case ResponseTimedOut: return "Response Timed Out";
    case Aborted: return "Aborted";
    case CorruptedStructure: return "Corrupted Structure";
    case WrongAddressResponse: return "Wrong Address Response";
    case WritingNotPossible:
        return "Writing not possible (ErrorCode: " + std::to_string(exceptionCode) +
               ")";
    case ReadingNotPossible:
        return "Reading not possible (ErrorCode: " + std::to_string(exceptionCode) +
               ")";
    case WrongFunctionResponse: return "Wrong Function Response";
    case WrongVariableResponse: return "Wrong Variable Response";
    case WrongNumberOfBytesResponse: return "Wrong Number Of Bytes Response";
    case WrongResponseLength: return "Wrong Response Length";
    case InvalidRequest: return "Invalid Request";
    case AnswerInDoubt: return "Held back, the answer before it in doubt";
    default: return "Unknown";
    }
}

std::string ResultText(int result, int exceptionCode) {
    return "Last Result: " + ResultName(result, exceptionCode);
}

} // namespace vantrel::modbus
