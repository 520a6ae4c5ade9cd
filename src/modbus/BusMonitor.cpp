/*
 * Turns the master's traffic into rows for a monitor: one row for each request, answer, time-out,
 * unsent request or discarded frame, each with the frame as text and its meaning. Base fills the
 * direction, the frame text and the address and function that can be read; the row builders then
 * add the meaning and mark failures. Answers are judged first by the frame checks, then by the
 * request checks, and a failed check becomes a readable reason. TrafficQueue collects rows from
 * the worker under a mutex, and TrafficRing keeps the newest rows shown, dropping the oldest.
 */
#include "modbus/BusMonitor.h"

#include "common/Host.h"
#include "modbus/ModbusResult.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace vantrel::modbus {

namespace {

constexpr const char* kHex = "0123456789ABCDEF";

// The captions of the columns, in the window's order.
constexpr const char* kHeader = "Time\tDirection\tAddress\tFunction\tFrame\tMeaning\tRound trip";

std::string Hex2(uint8_t value) {
    // High nibble first: 0x3A gives "3A".
    return {kHex[value >> 4], kHex[value & 0x0F]};
}

// The message bytes of a frame as far as they can be read: RTU as it is, ASCII the hex
// pairs after the colon up to the first character that is not one.
std::vector<uint8_t> LooseMessage(const uint8_t* frame, size_t length, int framing) {
    // RTU keeps the whole frame, CRC included.
    if (framing == kFramingRtu)
        return {frame, frame + length};
    if (framing == kFramingTcp) // the unit identifier on, after the header's first six bytes
        return length > 6 ? std::vector<uint8_t>(frame + 6, frame + length)
                          : std::vector<uint8_t>();
    // ASCII: find the colon; without one, i runs past the end and the pair loop reads nothing.
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (i < length && frame[i] != ':')
        ++i;
    // The LRC pair is decoded too, which is why ChecksumLength counts one byte for ASCII; the CR
    // ends the loop because it is not a hex digit.
    for (++i; i + 1 < length; i += 2) {
        const int high = HexValue(frame[i]), low = HexValue(frame[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string Registers(int count) {
    return std::to_string(count) + (count == 1 ? " register" : " registers");
}

// Register values as four hex digits each, most significant byte first as on the wire.
std::string Words(const uint8_t* data, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // A space every two bytes groups each register as four digits: bytes 00 0A 01 F4 give
        // "000A 01F4"; an odd count leaves a lone last byte.
        if (i % 2 == 0 && i > 0)
            text += ' ';
        text += Hex2(data[i]);
    }
    return text;
}

// Bytes that follow the header of a read answer: address, function, byte count.
constexpr size_t kReadHeader = 3;

size_t ChecksumLength(int framing) {
    // RTU has a two-byte CRC, TCP none, and ASCII one decoded LRC byte.
    return framing == kFramingRtu ? 2 : framing == kFramingTcp ? 0 : 1;
}

void Fail(TrafficRow& row, std::string meaning) {
    row.meaning = std::move(meaning);
    row.failed = true;
}

// An RTU frame that fails its CRC may only be cut short: the length its header promises
// tells one from the other.
size_t RtuLengthFromHeader(const uint8_t* frame, size_t length) {
    // 5 is the length of an exception answer: address, function, code and two CRC bytes.
    if (length < 2)
        return 5;
    const uint8_t function = frame[1];
    if (function & 0x80)
        return 5;
    // A write answer is address, function, register (2), count (2) and CRC (2): 8 bytes.
    if (function == kFunctionWrite)
        return 8;
    // A read answer is 3 header bytes, the byte count and the CRC: a byte count of 4 promises 9
    // bytes.
    if (function == kFunctionRead)
        return length >= 3 ? frame[2] + 5u : 5u;
    return 0; // unknown: nothing to compare with
}

TrafficRow Base(const TrafficRequest& request, TrafficDirection direction, const uint8_t* frame,
                size_t length) {
    TrafficRow row;
    row.direction = direction;
    row.bytes = FrameText(frame, length, request.framing);
    const std::vector<uint8_t> message = LooseMessage(frame, length, request.framing);
    // Address and function keep TrafficRow's defaults when the message is too short to hold them.
    if (!message.empty())
        row.slave = message[0];
    if (message.size() > 1)
        row.function = message[1];
    return row;
}

} // namespace

std::string FrameText(const uint8_t* frame, size_t length, int framing) {
    std::string text;
    // A TCP frame shorter than its six-byte header falls through to plain hex.
    if (framing == kFramingTcp && length >= 6) {
        // The header's fields by name, then the unit identifier and the function's bytes.
        text = "[tid " + std::to_string(frame[0] << 8 | frame[1]) + ", pid " +
               std::to_string(frame[2] << 8 | frame[3]) + ", len " +
               std::to_string(frame[4] << 8 | frame[5]) + "]";
        for (size_t i = 6; i < length; ++i)
            text += ' ' + Hex2(frame[i]);
        return text;
    }
    if (framing == kFramingRtu || framing == kFramingTcp) {
        for (size_t i = 0; i < length; ++i) {
            if (i > 0)
                text += ' ';
            text += Hex2(frame[i]);
        }
        return text;
    }
    // ASCII is shown as characters, with CR and LF named and any other unprintable byte in hex
    // between angle brackets.
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = frame[i];
        if (c == '\r')
            text += "<CR>";
        else if (c == '\n')
            text += "<LF>";
        else if (c >= 0x20 && c < 0x7F)
            text += static_cast<char>(c);
        else
            text += "<" + Hex2(c) + ">";
    }
    return text;
}

TrafficRow RequestRow(const TrafficRequest& request, const uint8_t* frame, size_t length) {
    TrafficRow row = Base(request, TrafficDirection::Request, frame, length);
    // The count comes from the request's byte count, not from the frame.
    const std::string what =
        Registers(RegisterCount(request.byteCount)) + " from " + std::to_string(request.reg);
    if (!request.write) {
        row.meaning = "read " + what;
        return row;
    }
    // address, function, register (2), count (2), byte count, then the values.
    constexpr size_t kWriteHeader = 7;
    const std::vector<uint8_t> message = LooseMessage(frame, length, request.framing);
    const size_t checksum = ChecksumLength(request.framing);
    row.meaning = "write " + what;
    // Values are listed only when bytes remain after the header and the checksum: an RTU write of
    // 2 registers is 7 + 4 + 2 = 13 bytes, and 4 of them are shown.
    if (message.size() > kWriteHeader + checksum)
        row.meaning +=
            ": " + Words(message.data() + kWriteHeader, message.size() - kWriteHeader - checksum);
    return row;
}

TrafficRow AnswerRow(const TrafficRequest& request, const uint8_t* frame, size_t length) {
    TrafficRow row = Base(request, TrafficDirection::Answer, frame, length);
    const bool rtu = request.framing == kFramingRtu;
    // The checks work on a copy and on n, which they take by pointer and reference, so the frame
    // shown is left as it came.
    std::vector<uint8_t> buffer(frame, frame + length);
    size_t n = length;
    const int check = ValidateResponseFrame(buffer.data(), n, request.framing);
    if (check != FrameValid && request.framing == kFramingTcp) {
        // A nonzero protocol identifier is reported before any length mismatch.
        if (length >= 4 && (frame[2] != 0 || frame[3] != 0))
            Fail(row,
                 "not Modbus TCP: protocol identifier " + std::to_string(frame[2] << 8 | frame[3]));
        else if (length >= 6)
            Fail(row, "wrong length: the header says " + std::to_string(frame[4] << 8 | frame[5]) +
                          " bytes after it, " + std::to_string(length - 6) + " came");
        else
            Fail(row, "short answer: " + std::to_string(length) + " bytes");
        return row;
    }
    if (check != FrameValid) {
        const size_t promised = rtu ? RtuLengthFromHeader(frame, length) : 0;
        // A truncated RTU frame also fails its CRC, so a length below the promised one is reported
        // as short first: 7 bytes where 9 were promised give "short answer: 7 bytes, 9 expected".
        if (rtu && (check == FrameBadLength || (promised != 0 && length < promised)))
            Fail(row, "short answer: " + std::to_string(length) + " bytes" +
                          (promised ? ", " + std::to_string(promised) + " expected" : ""));
        else if (check == FrameBadChecksum)
            Fail(row, rtu ? "CRC error" : "LRC error");
        else if (!rtu && length >= 1 && frame[0] == ':' &&
                 (length < 2 || frame[length - 2] != '\r' || frame[length - 1] != '\n'))
            Fail(row, "short answer: no line end");
        else if (check == FrameBadLength)
            Fail(row, "short answer: " + std::to_string(length) + " characters");
        else
            Fail(row, "not a frame: no ASCII frame");
        return row;
    }
    const CheckOutcome outcome =
        request.write ? CheckWriteResponse(buffer.data(), n, request.slave, request.reg,
                                           2 * RegisterCount(request.byteCount), request.framing)
                      : CheckReadResponse(buffer.data(), n, request.slave, request.byteCount,
                                          request.framing, request.cv700);
    // A negative exception code means there was none.
    if (outcome.exceptionCode >= 0) {
        Fail(row, "exception " + std::to_string(outcome.exceptionCode) + ": " +
                      ExceptionText(outcome.exceptionCode));
        return row;
    }
    // The function numbers of the request, for the wrong-function text.
    const std::string asked = request.write ? "16" : "3";
    // A valid frame may still be shorter than the fields a check looked at.
    const auto at = [&buffer, n](size_t i) { return i < n ? int{buffer[i]} : 0; };
    // Non-data bytes of a read answer: 5 for RTU, 4 for ASCII, 3 for TCP.
    const size_t overhead = kReadHeader + ChecksumLength(request.framing);
    switch (outcome.result) {
    case Success:
        break;
    case WrongAddressResponse:
        Fail(row, "wrong address: answer from " + std::to_string(at(0)) + ", asked " +
                      std::to_string(request.slave));
        return row;
    case WrongFunctionResponse:
        Fail(row, "wrong function: " + std::to_string(at(1)) + ", asked " + asked);
        return row;
    case WrongVariableResponse:
        Fail(row, "wrong register: " + std::to_string(at(2) << 8 | at(3)) + ", asked " +
                      std::to_string(request.reg));
        return row;
    case WrongNumberOfBytesResponse:
        if (request.write)
            Fail(row, "wrong register count: " + std::to_string(at(4) << 8 | at(5)) + ", asked " +
                          std::to_string(RegisterCount(request.byteCount)));
        else
            Fail(row, "wrong byte count: " + std::to_string(at(2)) + ", asked " +
                          std::to_string(2 * RegisterCount(request.byteCount)));
        return row;
    case WrongResponseLength: {
        if (request.write) {
            Fail(row, "wrong length: " + std::to_string(n) + " bytes");
            return row;
        }
        const size_t promised = static_cast<size_t>(at(2));
        // RTU example: n = 9 leaves 4 data bytes; a byte count of 6 then reads "short answer: 4
        // data bytes, the byte count says 6".
        const size_t came = n >= overhead ? n - overhead : 0;
        Fail(row, (came < promised ? "short answer: " : "long answer: ") + std::to_string(came) +
                      " data bytes, the byte count says " + std::to_string(promised));
        return row;
    }
    default:
        Fail(row, "not an answer");
        return row;
    }
    if (request.write) {
        row.meaning = "written: " + Registers(RegisterCount(request.byteCount)) + " from " +
                      std::to_string(request.reg);
        return row;
    }
    // Clamped to both the byte count and the bytes present, so Words never reads past the buffer.
    const size_t data = n >= overhead ? std::min<size_t>(at(2), n - overhead) : 0;
    row.meaning = "values: " + Words(buffer.data() + kReadHeader, data);
    return row;
}

TrafficRow TimeOutRow(const TrafficRequest& request, int timeOutMs) {
    TrafficRow row;
    row.direction = TrafficDirection::NoAnswer;
    row.slave = request.slave;
    // With no frame, the address and function come from the request.
    row.function = request.write ? kFunctionWrite : kFunctionRead;
    Fail(row, "time-out: no answer within " + std::to_string(timeOutMs) + " ms");
    return row;
}

TrafficRow NotSentRow(const TrafficRequest& request, const std::string& reason) {
    // The row stays failed; only the meaning is replaced by the reason.
    TrafficRow row = TimeOutRow(request, 0);
    row.meaning = reason;
    return row;
}

TrafficRow DiscardedRow(const TrafficRequest& request, const uint8_t* frame, size_t length,
                        bool echo) {
    TrafficRow row = Base(request, TrafficDirection::Discarded, frame, length);
    // An echo is not a failure; any other discarded frame is.
    if (echo)
        row.meaning = "echo of the request";
    else if (request.framing == kFramingTcp && length >= 2)
        Fail(row, "not the answer: a reply to transaction " +
                      std::to_string(frame[0] << 8 | frame[1]) + ", a stale one");
    else
        Fail(row, "not the answer: noise, or a late or second answer");
    return row;
}

std::string TimeOfDayText(long long wallMicros) {
    const std::time_t seconds = static_cast<std::time_t>(wallMicros / 1000000);
    const std::tm local = LocalTime(seconds);
    char text[16];
    // Milliseconds come from the microseconds: 1 234 567 gives .234.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(wallMicros / 1000 % 1000));
    return text;
}

const char* DirectionText(TrafficDirection direction) {
    switch (direction) {
    case TrafficDirection::Request:
        return "request";
    case TrafficDirection::Answer:
        return "answer";
    case TrafficDirection::NoAnswer:
        return "no answer";
    case TrafficDirection::Discarded:
        return "discarded";
    }
    // Reached only for a value outside the enum.
    return "";
}

std::string RoundTripText(long long micros) {
    // A negative round trip leaves the column empty.
    if (micros < 0)
        return {};
    char text[32];
    // 1234 microseconds give "1.2 ms".
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(micros) / 1000.0);
    return text;
}

std::string RowLine(const TrafficRow& row) {
    std::string line = TimeOfDayText(row.wallMicros);
    line += '\t';
    line += DirectionText(row.direction);
    line += '\t';
    // A negative address or function leaves its column empty, so the tabs still line up.
    if (row.slave >= 0)
        line += std::to_string(row.slave);
    line += '\t';
    if (row.function >= 0)
        line += std::to_string(row.function);
    line += '\t' + row.bytes + '\t' + row.meaning + '\t' + RoundTripText(row.roundTripMicros);
    return line;
}

std::string HeaderLine() {
    return kHeader;
}

void TrafficQueue::Row(TrafficRow row) {
    std::lock_guard lock(mutex_);
    // When full, new rows are dropped and counted rather than pushing out older ones.
    if (rows_.size() >= capacity_) {
        ++dropped_;
        return;
    }
    rows_.push_back(std::move(row));
}

std::vector<TrafficRow> TrafficQueue::Take(size_t* dropped) {
    std::vector<TrafficRow> rows;
    std::lock_guard lock(mutex_);
    // Swapping under the lock hands over every row at once, and the drop count starts again from
    // zero.
    rows.swap(rows_);
    if (dropped)
        *dropped = dropped_;
    dropped_ = 0;
    return rows;
}

size_t TrafficRing::Append(std::vector<TrafficRow> rows) {
    size_t dropped = 0;
    for (TrafficRow& row : rows) {
        // The ring keeps the newest rows: each row over capacity pushes out the oldest, and the
        // count of those is returned.
        if (rows_.size() >= capacity_) {
            rows_.pop_front();
            ++dropped;
        }
        rows_.push_back(std::move(row));
    }
    return dropped;
}

} // namespace vantrel::modbus
