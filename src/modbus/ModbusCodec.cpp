/*
 * Builds Modbus read (function 3) and write (function 16) requests and checks and decodes their
 * responses in RTU, ASCII and TCP framing. BuildReadRequest or BuildWriteRequest assembles the
 * message, and Finish wraps it in the framing's checksum or header. A received frame first goes
 * through ValidateResponseFrame, which checks and strips the framing. It then goes through
 * CheckReadResponse or CheckWriteResponse, and for a read ExtractReadValue copies the value out.
 * Nothing is kept between calls, and LogForm renders a frame as text for the traffic log.
 */
#include "modbus/ModbusCodec.h"

#include "modbus/ModbusResult.h"

#include <algorithm>

namespace vantrel::modbus {

namespace {

// Upper-case digits indexed by nibble value, shared by AsciiEncodeFrame and LogForm.
const char kHex[] = "0123456789ABCDEF";

// Byte i of a frame, 0 past its end: the checks look at fixed offsets that a short frame
// may not have, and a missing byte must fail the check that needs it, not read beyond.
uint8_t At(const uint8_t* frame, size_t length, size_t i) {
    return i < length ? frame[i] : 0;
}

// Header and checksum bytes around the data field of a read response.
size_t ReadOverhead(int framing) {
    // RTU is slave, function, byte count and two CRC bytes; TCP, its header already stripped, is
    // unit, function and byte count; any other framing is taken as decoded ASCII: slave, function,
    // byte count and LRC.
    return framing == kFramingRtu ? 5 : framing == kFramingTcp ? 3 : 4;
}

// Wraps a bare message (slave or unit, function, data) for the framing into out; message itself is
// extended or moved from, so the caller must not reuse it.
bool Finish(Frame& message, int framing, Frame& out) {
    if (framing == kFramingRtu) {
        uint16_t crc = ModbusCrc16(message.data(), message.size());
        // The CRC goes low byte first, which makes a CRC over the whole frame come out 0, the
        // property ValidateResponseFrame checks.
        message.push_back(static_cast<uint8_t>(crc & 0xFF));
        message.push_back(static_cast<uint8_t>(crc >> 8));
        out = std::move(message);
        return true;
    }
    if (framing == kFramingAscii) {
        // The LRC is appended before hex encoding so it is encoded like every other message byte.
        message.push_back(ModbusLrc(message.data(), message.size()));
        out = AsciiEncodeFrame(message.data(), message.size());
        return true;
    }
    if (framing == kFramingTcp) {
        const size_t length = message.size();
        // Transaction and protocol identifiers are 0, and the length field counts the unit
        // identifier and everything after it, so a 6-byte read message gets the header 00 00 00 00
        // 00 06.
        out = {0, 0, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
        out.insert(out.end(), message.begin(), message.end());
        return true;
    }
    // An unknown framing leaves out empty rather than holding a previous frame.
    out.clear();
    return false;
}

} // namespace

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Start at 0xFFFF, fold in each byte, and shift right eight times, XORing 0xA001 whenever a 1 bit
// falls out.
uint16_t ModbusCrc16(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            bool carry = crc & 1;
            crc >>= 1;
            if (carry)
                crc ^= 0xA001;
        }
    }
    return crc;
}

uint8_t ModbusLrc(const uint8_t* bytes, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    // Two's complement of the byte sum, so the message plus its LRC sums to 0 modulo 256; bytes
    // summing to 0x0A give 0xF6.
    return static_cast<uint8_t>(-sum);
}

int TransactionIdOf(const uint8_t* frame, size_t length) {
    // Big-endian, so first bytes 0x12 0x34 give 0x1234.
    return length >= 2 ? frame[0] << 8 | frame[1] : -1;
}

void SetTransactionId(Frame& frame, uint16_t id) {
    // A frame shorter than two bytes is left unchanged.
    if (frame.size() >= 2) {
        frame[0] = static_cast<uint8_t>(id >> 8);
        frame[1] = static_cast<uint8_t>(id & 0xFF);
    }
}

size_t MbapFrameLength(const uint8_t* bytes, size_t count) {
    if (count < 6)
        return 0;
    // Bytes 4 and 5 are the big-endian length field; 00 06 means 12 bytes in all.
    return 6 + (static_cast<size_t>(bytes[4]) << 8 | bytes[5]);
}

Frame AsciiEncodeFrame(const uint8_t* bytes, size_t count) {
    Frame out;
    // One colon, two digits per byte, then CR and LF.
    out.reserve(2 * count + 3);
    out.push_back(':');
    for (size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<uint8_t>(kHex[bytes[i] >> 4]));
        out.push_back(static_cast<uint8_t>(kHex[bytes[i] & 0x0F]));
    }
    out.push_back('\r');
    out.push_back('\n');
    return out;
}

bool RequestFits(bool write, int byteCount, int framing) {
    // A count of 255 would round up to 128 registers whose 256 bytes overflow the one-byte count
    // field of a write.
    if (byteCount < 1 || byteCount > 254)
        return false;
    // Only ASCII writes carry this extra limit; ASCII reads may ask for up to 254 bytes.
    return !(write && framing == kFramingAscii && byteCount > kMaxAsciiWriteBytes);
}

bool BuildReadRequest(uint8_t slave, uint16_t reg, uint8_t byteCount, int framing, Frame& out) {
    // RegisterCount of a uint8_t count is at most 128, so the quantity's high byte is 0; byteCount
    // 5 asks for 3 registers.
    Frame message{slave,
                  kFunctionRead,
                  static_cast<uint8_t>(reg >> 8),
                  static_cast<uint8_t>(reg & 0xFF),
                  0,
                  static_cast<uint8_t>(RegisterCount(byteCount))};
    return Finish(message, framing, out);
}

bool BuildWriteRequest(uint8_t slave, uint16_t reg, const uint8_t* data, uint8_t byteCount,
                       int framing, bool cv700, Frame& out) {
    const int registers = RegisterCount(byteCount);
    const int padded = 2 * registers;
    Frame message{slave,
                  kFunctionWrite,
                  static_cast<uint8_t>(reg >> 8),
                  static_cast<uint8_t>(reg & 0xFF),
                  0,
                  static_cast<uint8_t>(registers),
                  static_cast<uint8_t>(padded)};
    // An odd byteCount leaves one byte of the last register unfilled.
    const bool pad = padded != byteCount;
    // Without cv700 the zero pad leads, right-aligning the value, so data 11 22 33 goes out as 00
    // 33 22 11; with cv700 the pad trails, giving 33 22 11 00.
    if (pad && !cv700)
        message.push_back(0);
    // The value is reversed to go most significant first, and null data sends zeros.
    for (int i = byteCount - 1; i >= 0; --i)
        message.push_back(data ? data[i] : 0);
    if (pad && cv700)
        message.push_back(0);
    return Finish(message, framing, out);
}

int ValidateResponseFrame(uint8_t* buffer, size_t& length, int framing) {
    if (framing == kFramingRtu) {
        if (length < 5)
            return FrameBadLength;
        // Running the CRC over the data and its own low-first CRC yields 0 for an intact frame.
        return ModbusCrc16(buffer, length) == 0 ? FrameValid : FrameBadChecksum;
    }
    if (framing == kFramingTcp) {
        // Unit identifier and function at least; an exception answer is the shortest.
        if (length < kMbapHeaderLength + 2 || length > kMaxResponseLength)
            return FrameBadLength;
        // Bytes 2 and 3 are the protocol identifier.
        if (buffer[2] != 0 || buffer[3] != 0)
            return FrameBadChecksum; // not Modbus: the protocol identifier is not 0
        // The length field must account for exactly the bytes received, so a frame with extra or
        // missing bytes is refused.
        if (MbapFrameLength(buffer, length) != length)
            return FrameBadLength;
        // Moving the unit identifier and the function's bytes to the front gives the later checks
        // the RTU layout without a CRC.
        std::copy(buffer + 6, buffer + length, buffer);
        length -= 6;
        return FrameValid;
    }
    if (framing != kFramingAscii)
        return FrameUnknownFraming;
    if (length < 1 || buffer[0] != ':')
        return FrameBadAscii;
    if (length < 3 || buffer[length - 2] != '\r' || buffer[length - 1] != '\n')
        return FrameBadAscii;
    // A colon, an even number of digits and CR LF always total an odd count; 11 characters, the
    // least accepted, decode to four bytes: slave, function, one data byte and LRC.
    if (length % 2 == 0 || length < 11)
        return FrameBadLength;
    for (size_t i = 1; i < length - 2; ++i)
        if (HexValue(buffer[i]) < 0)
            return FrameBadAscii;
    // Drops the colon and CR LF and halves the rest, so 11 characters give 4 bytes.
    const size_t decoded = (length - 3) / 2;
    uint8_t sum = 0;
    for (size_t i = 0; i < decoded; ++i) {
        // Writing position i only after reading positions 2i+1 and 2i+2, which lie ahead.
        uint8_t value =
            static_cast<uint8_t>(HexValue(buffer[2 * i + 1]) << 4 | HexValue(buffer[2 * i + 2]));
        buffer[i] = value;
        sum = static_cast<uint8_t>(sum + value);
    }
    length = decoded;
    // The sum includes the LRC, so an intact frame sums to 0, and the LRC stays as the last of the
    // length bytes.
    return sum == 0 ? FrameValid : FrameBadChecksum;
}

CheckOutcome CheckReadResponse(const uint8_t* frame, size_t length, uint8_t slave,
                               uint8_t byteCount, int framing, bool cv700) {
    if (At(frame, length, 0) != slave)
        return {WrongAddressResponse};
    const uint8_t function = At(frame, length, 1);
    // An exception answer sets the function's top bit (0x83), and its exception code is the next
    // byte.
    if (function == (kFunctionRead | 0x80))
        return {ReadingNotPossible, At(frame, length, 2)};
    if (function != kFunctionRead)
        return {WrongFunctionResponse};
    // With cv700 neither the byte count nor the length is checked.
    if (!cv700) {
        const int t = At(frame, length, 2);
        // An odd request may come back padded to whole registers, so a byteCount of 3 accepts 3 or
        // 4.
        if (t != byteCount && t != byteCount + 1)
            return {WrongNumberOfBytesResponse};
        // With RTU and a byte count of 4 the frame must be 9 bytes.
        if (length != t + ReadOverhead(framing))
            return {WrongResponseLength};
    }
    return {Success};
}

CheckOutcome CheckWriteResponse(const uint8_t* frame, size_t length, uint8_t slave, uint16_t reg,
                                int paddedLength, int framing) {
    if (At(frame, length, 0) != slave)
        return {WrongAddressResponse};
    const uint8_t function = At(frame, length, 1);
    if (function == (kFunctionWrite | 0x80))
        return {WritingNotPossible, At(frame, length, 2)};
    if (function != kFunctionWrite)
        return {WrongFunctionResponse};
    if (At(frame, length, 2) != (reg >> 8) || At(frame, length, 3) != (reg & 0xFF))
        return {WrongVariableResponse};
    // The echoed quantity must equal the registers written, so a paddedLength of 4 expects 00 02.
    if (At(frame, length, 4) != 0 || At(frame, length, 5) != paddedLength / 2)
        return {WrongNumberOfBytesResponse};
    // RTU is six echoed bytes plus the CRC, TCP the same six once the header is taken off, and
    // ASCII six plus the decoded LRC.
    if (length != (framing == kFramingRtu ? 8u : framing == kFramingTcp ? 6u : 7u))
        return {WrongResponseLength};
    return {Success};
}

void ExtractReadValue(const uint8_t* frame, size_t length, int framing, uint8_t byteCount,
                      bool cv700, uint8_t* out) {
    if (!out)
        return;
    // Zeroing first leaves a short or empty answer reading as zeros in the bytes it lacks.
    for (int i = 0; i < byteCount; ++i)
        out[i] = 0;
    const size_t overhead = ReadOverhead(framing);
    if (length < overhead)
        return;
    // Data starts after slave or unit, function and byte count.
    const uint8_t* data = frame + 3;
    // Data bytes that actually arrived: the byte count, never more than the frame holds.
    const size_t available = std::min<size_t>(frame[2], length - overhead);
    if (cv700) {
        // cv700 takes the last byteCount of the bytes that arrived, reversed to least significant
        // first.
        for (size_t k = 0; k < available && k < byteCount; ++k)
            out[k] = data[available - 1 - k];
        return;
    }
    // The value ends where the requested registers end; a unit that sends exactly the odd
    // byte count it was asked for (no pad) ends its data one byte earlier.
    const size_t registerBytes = 2 * static_cast<size_t>(RegisterCount(byteCount));
    const size_t end = std::min(registerBytes, available);
    // For byteCount 3, padded data 00 33 22 11 gives end 4 and unpadded 33 22 11 gives end 3, and
    // both yield out 11 22 33.
    for (size_t i = 0; i < byteCount && i < end; ++i)
        out[i] = data[end - 1 - i];
}

std::string LogForm(const uint8_t* frame, size_t length, int framing) {
    std::string text;
    // Binary framings show each byte as two hex digits followed by a space.
    if (framing == kFramingRtu || framing == kFramingTcp) {
        text.reserve(3 * length);
        for (size_t i = 0; i < length; ++i) {
            text += kHex[frame[i] >> 4];
            text += kHex[frame[i] & 0x0F];
            text += ' ';
        }
        return text;
    }
    // ASCII: shown in pairs of hex digits, ":" and the line end set apart.
    bool paired = false;
    // Digits are grouped in twos, so ":0103" shows as ": 01 03 ".
    for (size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(frame[i]);
        if (c == ':') {
            text += ": ";
            paired = false;
        } else if (c == '\r') {
            text += " \\r";
            paired = true;
        } else if (c == '\n') {
            text += " \\n";
            paired = true;
        } else {
            text += c;
            if (paired) {
                text += ' ';
                paired = false;
            } else {
                paired = true;
            }
        }
    }
    return text;
}

} // namespace vantrel::modbus
