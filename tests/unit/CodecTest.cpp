/*
 * Exercises the Modbus codec in three framings: RTU with a CRC, ASCII as hex text with an LRC, and
 * Modbus TCP behind an MBAP header. Small helpers wrap a bare message (unit, function, data) in
 * each framing, so the same response cases run through all three. ValidateResponseFrame must run
 * first: it decodes ASCII in place and drops the TCP header, and it updates the length that
 * CheckReadResponse, CheckWriteResponse and ExtractReadValue then use. Values are held least
 * significant byte first and go on the wire most significant first.
 */
#include "modbus/ModbusCodec.h"
#include "modbus/ModbusResult.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantrel::modbus;

namespace {

// Appends the CRC low byte first; the CRC 0x28D4 of the read request becomes D4 28 at the frame's
// end.
Frame Rtu(Frame message) {
    const uint16_t crc = ModbusCrc16(message.data(), message.size());
    message.push_back(static_cast<uint8_t>(crc & 0xFF));
    message.push_back(static_cast<uint8_t>(crc >> 8));
    return message;
}

// The LRC is computed over the binary message and appended, and only then is the whole encoded as
// ':' hex text with a line end.
Frame Ascii(const Frame& message) {
    Frame withLrc = message;
    withLrc.push_back(ModbusLrc(message.data(), message.size()));
    return AsciiEncodeFrame(withLrc.data(), withLrc.size());
}

Frame Text(const std::string& text) { return Frame(text.begin(), text.end()); }

// Modbus TCP: the header with transaction identifier 0x1234 before the message.
Frame Mbap(const Frame& message) {
    // The protocol identifier and the length's high byte are zero, so this only serves messages
    // under 256 bytes. The length counts the unit identifier and everything after it.
    Frame frame{0x12, 0x34, 0, 0, 0, static_cast<uint8_t>(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

// Any framing other than RTU or TCP falls to ASCII.
Frame Framed(int framing, const Frame& message) {
    return framing == kFramingRtu   ? Rtu(message)
           : framing == kFramingTcp ? Mbap(message)
                                    : Ascii(message);
}

// The RTU log form gives every byte as two hex digits and a space, including a trailing space,
// which the expected strings keep.
std::string Hex(const Frame& frame) { return LogForm(frame.data(), frame.size(), kFramingRtu); }

} // namespace

TEST(Codec, BuildsTheRequestsOfBothFunctions) {
    Frame frame;
    // Three bytes need two registers, so the request asks for register 0x00A5 with a count of
    // 0x0002.
    ASSERT_TRUE(BuildReadRequest(1, 165, 3, kFramingRtu, frame));
    EXPECT_EQ(Hex(frame), "01 03 00 A5 00 02 D4 28 ");

    ASSERT_TRUE(BuildReadRequest(1, 165, 3, kFramingAscii, frame));
    EXPECT_EQ(frame, Text(":010300A5000255\r\n"));

    // Modbus TCP: no checksum; the sender stamps the transaction identifier.
    ASSERT_TRUE(BuildReadRequest(1, 165, 3, kFramingTcp, frame));
    // The TCP form has no checksum: its header has transaction identifier 0 and length 6, the unit
    // byte plus the five-byte PDU.
    EXPECT_EQ(Hex(frame), "00 00 00 00 00 06 01 03 00 A5 00 02 ");
    SetTransactionId(frame, 0xBEEF);
    EXPECT_EQ(Hex(frame), "BE EF 00 00 00 06 01 03 00 A5 00 02 ");

    const uint8_t value[] = {0x40, 0xE2, 0x01}; // 123456, least significant first
    // Three bytes round up to two registers and four data bytes. The value is reversed to
    // big-endian with its pad in front, giving 00 01 E2 40. The 13 bytes are the 4 data bytes plus
    // 7 header bytes plus the 2-byte CRC.
    ASSERT_TRUE(BuildWriteRequest(1, 34, value, 3, kFramingRtu, false, frame));
    EXPECT_EQ(Hex(frame), "01 10 00 22 00 02 04 00 01 E2 40 68 FE ");
    EXPECT_EQ(frame.size(), 4u + 9u);

    ASSERT_TRUE(BuildWriteRequest(1, 34, value, 3, kFramingAscii, false, frame));
    // Seven header bytes, four data bytes and the LRC make 12 binary bytes. That is 24 hex
    // characters plus ':' and CR LF, or 2 × 4 + 19.
    EXPECT_EQ(frame.size(), 2u * 4u + 19u);
    EXPECT_EQ(frame.front(), ':');

    // Framing numbers 5 and 7 are unknown, so no frame is built for them.
    EXPECT_FALSE(BuildReadRequest(1, 165, 3, 5, frame));
    EXPECT_FALSE(BuildWriteRequest(1, 34, value, 3, 7, false, frame));
}

// An odd byte count is padded to a whole register. With the last argument false the zero pad goes
// before the value, with it true after.
TEST(Codec, PadsOddWritesByMode) {
    const uint8_t one[] = {0x5A};
    Frame frame;
    ASSERT_TRUE(BuildWriteRequest(2, 13, one, 1, kFramingRtu, false, frame));
    EXPECT_EQ(Hex(frame).substr(0, 27), "02 10 00 0D 00 01 02 00 5A ");
    ASSERT_TRUE(BuildWriteRequest(2, 13, one, 1, kFramingRtu, true, frame));
    EXPECT_EQ(Hex(frame).substr(0, 27), "02 10 00 0D 00 01 02 5A 00 ");

    // Even counts need no pad in either mode: six bytes go out reversed.
    const uint8_t six[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(BuildWriteRequest(1, 1024, six, 6, kFramingRtu, true, frame));
    // Register 1024 is sent as 04 00, and six bytes make three registers.
    EXPECT_EQ(Hex(frame).substr(0, 39), "01 10 04 00 00 03 06 06 05 04 03 02 01 ");
}

TEST(Codec, RefusesRequestsTheFormatCannotCarry) {
    // With the first argument false, 254 bytes fit and 255 or 0 do not. With it true, RTU stops at
    // 254 and ASCII at 118.
    EXPECT_TRUE(RequestFits(false, 254, kFramingAscii));
    EXPECT_TRUE(RequestFits(true, 254, kFramingRtu));
    EXPECT_TRUE(RequestFits(true, 118, kFramingAscii));
    EXPECT_FALSE(RequestFits(true, 119, kFramingAscii));
    EXPECT_FALSE(RequestFits(true, 255, kFramingRtu));
    EXPECT_FALSE(RequestFits(false, 255, kFramingRtu));
    EXPECT_FALSE(RequestFits(false, 0, kFramingRtu));
}

TEST(Codec, ChecksumsOfKnownFrames) {
    const uint8_t request[] = {0x01, 0x03, 0x00, 0xA5, 0x00, 0x02};
    // The CRC and LRC match the checksum bytes at the ends of the RTU and ASCII requests built
    // above. A CRC run over a message together with its own CRC gives 0.
    EXPECT_EQ(ModbusCrc16(request, 6), 0x28D4);
    EXPECT_EQ(ModbusLrc(request, 6), 0x55);
    Frame whole = Rtu(Frame(request, request + 6));
    EXPECT_EQ(ModbusCrc16(whole.data(), whole.size()), 0);
}

struct FrameCase {
    const char* name;
    int framing;
    Frame frame;
    int check;
};

TEST(Codec, ValidatesReceivedFrames) {
    Frame good = Rtu({1, 3, 2, 0x12, 0x34});
    Frame badCrc = good;
    badCrc.back() ^= 1;
    Frame ascii = Ascii({1, 3, 2, 0x12, 0x34});
    std::string lower(ascii.begin(), ascii.end());
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The LRC of 01 03 02 12 34 00 is B4, not the 00 that ends this frame.
    Frame badLrc = Text(":01030212340000\r\n");
    // ASCII takes lower-case hex but needs the leading ':' and the CR LF. A three-byte frame is
    // too short. An empty buffer counts as bad ASCII but as a bad length for RTU.
    const FrameCase cases[] = {
        {"rtu good", kFramingRtu, good, FrameValid},
        {"rtu bad crc", kFramingRtu, badCrc, FrameBadChecksum},
        {"rtu four bytes", kFramingRtu, {1, 3, 0, 0}, FrameBadLength},
        {"rtu empty", kFramingRtu, {}, FrameBadLength},
        {"ascii good", kFramingAscii, ascii, FrameValid},
        {"ascii lower case", kFramingAscii, Text(lower), FrameValid},
        {"ascii no colon", kFramingAscii, Text("0103021234B4\r\n"), FrameBadAscii},
        {"ascii no line end", kFramingAscii, Text(":0103021234B4\r"), FrameBadAscii},
        {"ascii even length", kFramingAscii, Text(":01030212340\r\n"), FrameBadLength},
        {"ascii too short", kFramingAscii, Text(":0183FC\r\n"), FrameBadLength},
        {"ascii not hex", kFramingAscii, Text(":01030212G4B4\r\n"), FrameBadAscii},
        {"ascii bad lrc", kFramingAscii, badLrc, FrameBadChecksum},
        {"ascii empty", kFramingAscii, {}, FrameBadAscii},
        {"unknown framing", 5, good, FrameUnknownFraming},
    };
    for (const FrameCase& c : cases) {
        Frame buffer = c.frame;
        size_t length = buffer.size();
        EXPECT_EQ(ValidateResponseFrame(buffer.data(), length, c.framing), c.check) << c.name;
    }
    Frame tcp = Mbap({1, 3, 2, 0x12, 0x34});
    Frame otherProtocol = tcp;
    // A nonzero protocol identifier is reported as FrameBadChecksum, while a length field one more
    // or one less than the bytes present is FrameBadLength.
    otherProtocol[3] = 1;
    Frame longer = tcp;
    longer[5] += 1;
    Frame shorter = tcp;
    shorter[5] -= 1;
    const FrameCase tcpCases[] = {
        {"tcp good", kFramingTcp, tcp, FrameValid},
        {"tcp protocol 1", kFramingTcp, otherProtocol, FrameBadChecksum},
        {"tcp length beyond the frame", kFramingTcp, longer, FrameBadLength},
        {"tcp length short of the frame", kFramingTcp, shorter, FrameBadLength},
        {"tcp header only", kFramingTcp, {0, 1, 0, 0, 0, 1, 1}, FrameBadLength},
        {"tcp empty", kFramingTcp, {}, FrameBadLength},
    };
    for (const FrameCase& c : tcpCases) {
        Frame buffer = c.frame;
        size_t length = buffer.size();
        EXPECT_EQ(ValidateResponseFrame(buffer.data(), length, c.framing), c.check) << c.name;
    }
    // A valid Modbus TCP frame loses its header: unit identifier and function remain.
    EXPECT_EQ(TransactionIdOf(tcp.data(), tcp.size()), 0x1234);
    // MbapFrameLength gives 0 until the six header bytes are there, and after that the header's 6
    // plus the length field: 6 + 5 = 11.
    EXPECT_EQ(MbapFrameLength(tcp.data(), 5), 0u);
    EXPECT_EQ(MbapFrameLength(tcp.data(), tcp.size()), tcp.size());
    size_t tcpLength = tcp.size();
    ASSERT_EQ(ValidateResponseFrame(tcp.data(), tcpLength, kFramingTcp), FrameValid);
    EXPECT_EQ(Frame(tcp.begin(), tcp.begin() + static_cast<long>(tcpLength)),
              (Frame{1, 3, 2, 0x12, 0x34}));

    // A valid ASCII frame is decoded in place.
    Frame buffer = ascii;
    size_t length = buffer.size();
    ASSERT_EQ(ValidateResponseFrame(buffer.data(), length, kFramingAscii), FrameValid);
    // The length becomes 6, the five message bytes plus the LRC, all decoded from hex into the
    // front of the buffer.
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(Frame(buffer.begin(), buffer.begin() + 5), (Frame{1, 3, 2, 0x12, 0x34}));
}

struct ReadCase {
    const char* name;
    Frame message; // without checksum
    uint8_t byteCount;
    // cv700 relaxes the byte-count and length checks and changes how ExtractReadValue aligns the
    // data.
    bool cv700;
    int result;
    int exceptionCode;
};

TEST(Codec, ChecksReadResponsesInOrder) {
    // The checks run in order: unit, then exception, then function, then byte count, then length.
    // 0x83 is the read's own exception and yields ReadingNotPossible with its code, while 0x90 is
    // another function's and yields WrongFunctionResponse. A count one above the byte count asked
    // for is still accepted.
    const ReadCase cases[] = {
        {"success", {1, 3, 4, 0, 1, 2, 3}, 4, false, Success, -1},
        {"other slave", {2, 3, 4, 0, 1, 2, 3}, 4, false, WrongAddressResponse, -1},
        {"exception", {1, 0x83, 2}, 4, false, ReadingNotPossible, 2},
        {"write exception to a read", {1, 0x90, 2}, 4, false, WrongFunctionResponse, -1},
        {"function", {1, 4, 4, 0, 1, 2, 3}, 4, false, WrongFunctionResponse, -1},
        {"byte count", {1, 3, 2, 0, 1}, 4, false, WrongNumberOfBytesResponse, -1},
        {"one more byte", {1, 3, 3, 7, 8, 9}, 2, false, Success, -1},
        {"exact odd count", {1, 3, 3, 7, 8, 9}, 3, false, Success, -1},
        {"length", {1, 3, 4, 0, 1, 2}, 4, false, WrongResponseLength, -1},
        {"cv700 skips count", {1, 3, 2, 0, 1}, 4, true, Success, -1},
        {"cv700 skips length", {1, 3, 4, 0, 1}, 4, true, Success, -1},
    };
    for (const ReadCase& c : cases) {
        for (int framing : {kFramingRtu, kFramingAscii, kFramingTcp}) {
            Frame frame = Framed(framing, c.message);
            size_t length = frame.size();
            ASSERT_EQ(ValidateResponseFrame(frame.data(), length, framing), FrameValid) << c.name;
            // Unit 1 is expected, and c.byteCount is the number of bytes asked for.
            CheckOutcome outcome =
                CheckReadResponse(frame.data(), length, 1, c.byteCount, framing, c.cv700);
            EXPECT_EQ(outcome.result, c.result) << c.name << " framing " << framing;
            EXPECT_EQ(outcome.exceptionCode, c.exceptionCode) << c.name;
        }
    }
}

struct WriteCase {
    const char* name;
    Frame message;
    int result;
};

TEST(Codec, ChecksWriteResponsesInOrder) {
    // A write answer must echo register 34 and the two registers that four bytes make, with both
    // bytes of the count compared. One extra byte yields WrongResponseLength.
    const WriteCase cases[] = {
        {"success", {1, 16, 0, 34, 0, 2}, Success},
        {"other slave", {3, 16, 0, 34, 0, 2}, WrongAddressResponse},
        {"exception", {1, 0x90, 4}, WritingNotPossible},
        {"function", {1, 3, 0, 34, 0, 2}, WrongFunctionResponse},
        {"register", {1, 16, 0, 35, 0, 2}, WrongVariableResponse},
        {"register count", {1, 16, 0, 34, 0, 1}, WrongNumberOfBytesResponse},
        {"register count high byte", {1, 16, 0, 34, 1, 2}, WrongNumberOfBytesResponse},
        {"length", {1, 16, 0, 34, 0, 2, 0}, WrongResponseLength},
        {"short frame", {1, 16, 0}, WrongVariableResponse},
    };
    for (const WriteCase& c : cases) {
        for (int framing : {kFramingRtu, kFramingAscii, kFramingTcp}) {
            Frame frame = Framed(framing, c.message);
            size_t length = frame.size();
            if (ValidateResponseFrame(frame.data(), length, framing) != FrameValid)
                continue; // too short for the framing: the frame check catches it
            // The arguments are unit 1, register 34 and four bytes written.
            CheckOutcome outcome = CheckWriteResponse(frame.data(), length, 1, 34, 4, framing);
            EXPECT_EQ(outcome.result, c.result) << c.name << " framing " << framing;
            if (c.result == WritingNotPossible) {
                EXPECT_EQ(outcome.exceptionCode, 4);
            }
        }
    }
}

struct ExtractCase {
    const char* name;
    Frame message;
    uint8_t byteCount;
    bool cv700;
    Frame expected; // least significant first
};

// The value is right-aligned in the registers that byteCount covers: for one byte, AA 07 gives 07.
// For two bytes of a three-byte answer, the first register 11 22 gives 22 11. In cv700 mode the
// last bytes present are taken, and missing high bytes become zero, as 9 with two bytes asked
// gives 09 00.
TEST(Codec, ExtractsValuesLeastSignificantFirst) {
    const ExtractCase cases[] = {
        {"one byte is the low byte", {1, 3, 2, 0xAA, 0x07}, 1, false, {0x07}},
        {"three bytes drop the pad", {1, 3, 4, 0x00, 0x12, 0xD6, 0x87}, 3, false,
         {0x87, 0xD6, 0x12}},
        {"two bytes of three", {1, 3, 3, 0x11, 0x22, 0x33}, 2, false, {0x22, 0x11}},
        {"exact odd count is right-aligned", {1, 3, 3, 0x12, 0xD6, 0x87}, 3, false,
         {0x87, 0xD6, 0x12}},
        {"cv700 odd answer", {1, 3, 3, 0x12, 0xD6, 0x87}, 3, true, {0x87, 0xD6, 0x12}},
        {"cv700 more data than asked", {1, 3, 4, 1, 2, 3, 4}, 2, true, {4, 3}},
        {"cv700 less data than asked", {1, 3, 1, 9}, 2, true, {9, 0}},
        {"cv700 count beyond the frame", {1, 3, 200, 5, 6}, 4, true, {6, 5, 0, 0}},
    };
    for (const ExtractCase& c : cases) {
        for (int framing : {kFramingRtu, kFramingAscii, kFramingTcp}) {
            Frame frame = Framed(framing, c.message);
            size_t length = frame.size();
            ASSERT_EQ(ValidateResponseFrame(frame.data(), length, framing), FrameValid) << c.name;
            // Two 0xEE bytes past the value detect any write beyond byteCount.
            Frame out(c.byteCount + 2, 0xEE);
            ExtractReadValue(frame.data(), length, framing, c.byteCount, c.cv700, out.data());
            EXPECT_EQ(Frame(out.begin(), out.begin() + c.byteCount), c.expected) << c.name;
            EXPECT_EQ(out[c.byteCount], 0xEE) << c.name << ": wrote past the value";
        }
    }
    Frame frame = Rtu({1, 3, 2, 0, 1});
    // A null output buffer must be accepted without a crash.
    ExtractReadValue(frame.data(), frame.size(), kFramingRtu, 2, false, nullptr);
}

TEST(Codec, LogFormsOfBothFramings) {
    Frame rtu{0x01, 0x03, 0xA5};
    EXPECT_EQ(LogForm(rtu.data(), rtu.size(), kFramingRtu), "01 03 A5 ");
    Frame ascii = Text(":010300A5000255\r\n");
    // In the ASCII log form the colon and the hex pairs are spaced apart, and CR and LF are shown
    // as escapes.
    EXPECT_EQ(LogForm(ascii.data(), ascii.size(), kFramingAscii), ": 01 03 00 A5 00 02 55  \\r \\n");
}

TEST(Codec, ResultTexts) {
    EXPECT_EQ(ResultText(ReadingNotPossible, 2), "Last Result: Reading not possible (ErrorCode: 2)");
    EXPECT_EQ(ResultText(WritingNotPossible, 6), "Last Result: Writing not possible (ErrorCode: 6)");
    EXPECT_EQ(ResultText(None, 0), "Last Result: None");
    EXPECT_EQ(ResultText(ResponseTimedOut, 0), "Last Result: Response Timed Out");
    EXPECT_EQ(ResultText(WrongResponseLength, 0), "Last Result: Wrong Response Length");
    // A result number outside the known set prints as Unknown.
    EXPECT_EQ(ResultText(99, 0), "Last Result: Unknown");
}
