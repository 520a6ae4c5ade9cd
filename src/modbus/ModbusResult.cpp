/*
 * Turns ModbusResult codes and Modbus exception codes into the wording the status bar, bus monitor
 * and transfer logs use. Exception codes are found in a fixed table, each caller falling back to
 * the bare number for a code it lacks. Result codes go through a switch that adds the exception
 * code only for the two refusal results.
 */
#include "modbus/ModbusResult.h"

namespace vantrel::modbus {

namespace {

// The exception codes: the protocol's name for each, and the transfer logs' own wording
// where they have one (empty: the logs write the number alone).
struct ExceptionRow {
    int code;
    const char* name;
    const char* logText;
};
// Codes 7 and 9 are absent, so their lookups fall back to the number.
constexpr ExceptionRow kExceptions[] = {
    {1, "Illegal function", "1, Illegal function"},
    {2, "Illegal data address", "2, Illegal data address"},
    {3, "Illegal data value", "3, Illegal data value "},
    {4, "Slave device failure", "4, Failure in associated device"},
    {5, "Acknowledge", ""},
    {6, "Slave device busy", "6, Slave device busy"},
    {8, "Memory parity error", ""},
    {10, "Gateway path unavailable", ""},
    {11, "Gateway target device failed to respond", ""},
};

// A linear search over the table returns null for a code not listed.
const ExceptionRow* FindException(int code) {
    for (const ExceptionRow& row : kExceptions)
        if (row.code == code)
            return &row;
    return nullptr;
}

} // namespace

std::string ExceptionText(int code) {
    const ExceptionRow* row = FindException(code);
    // An unlisted code 9 gives "code 9".
    return row ? row->name : "code " + std::to_string(code);
}

std::string ExceptionLogText(int code) {
    const ExceptionRow* row = FindException(code);
    // An empty log text falls back to the bare number too, so code 5 gives "5".
    return row && *row->logText ? row->logText : std::to_string(code);
}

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
        // With exception code 2 this gives "Writing not possible (ErrorCode: 2)".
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
    // Any value outside the listed results gives "Unknown".
    default: return "Unknown";
    }
}

std::string ResultName(const Reply& reply) {
    // A reply's exceptionCode only shows for WritingNotPossible and ReadingNotPossible.
    return ResultName(reply.result, reply.exceptionCode);
}

std::string ResultText(int result, int exceptionCode) {
    return "Last Result: " + ResultName(result, exceptionCode);
}

} // namespace vantrel::modbus
