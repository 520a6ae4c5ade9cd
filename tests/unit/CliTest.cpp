/*
 * Checks the command-line layer in two parts. The first part converts between little-endian byte
 * arrays and decimal or hex text. The second parses options into CliOptions, and EffectiveSettings
 * merges those with an IniFile settings text into BusSettings. Given options win over the file,
 * and a network option takes the serial port's place. Every refused command line must fail and
 * must also leave an error message.
 */
#include "cli/CliOptions.h"
#include "cli/ValueText.h"

#include <gtest/gtest.h>

using namespace vantrel;

// DecimalOfBytes reads the bytes least significant first, so {0x87, 0xD6, 0x12} is 0x12D687 =
// 1234567. An empty array gives "0". Nine bytes with only the top one set give 2^64, which shows
// the conversion is not limited to 64 bits.
TEST(CliValues, DecimalAndHexOfBytes) {
    EXPECT_EQ(cli::DecimalOfBytes({}), "0");
    EXPECT_EQ(cli::DecimalOfBytes({0x87, 0xD6, 0x12}), "1234567");
    // HexOfBytes prints the most significant byte first, the reverse of the storage order.
    EXPECT_EQ(cli::HexOfBytes({0x87, 0xD6, 0x12}), "12 D6 87");
    EXPECT_EQ(cli::DecimalOfBytes(std::vector<uint8_t>(8, 0xFF)), "18446744073709551615");
    EXPECT_EQ(cli::DecimalOfBytes({0, 0, 0, 0, 0, 0, 0, 0, 1}), "18446744073709551616");
}

TEST(CliValues, BytesOfNumbers) {
    using B = std::vector<uint8_t>;
    // The result is least significant first and exactly as many bytes as asked: 123456 = 0x01E240
    // gives 40 E2 01.
    EXPECT_EQ(cli::BytesOfNumber("123456", 3), (B{0x40, 0xE2, 0x01}));
    EXPECT_EQ(cli::BytesOfNumber("0xA50F", 2), (B{0x0F, 0xA5}));
    // Negative numbers come out in two's complement: -5 is 0xFFFB, stored as FB FF. Two bytes
    // accept -32768 through 65535, so both the signed and the unsigned range fit.
    EXPECT_EQ(cli::BytesOfNumber("-5", 2), (B{0xFB, 0xFF}));
    EXPECT_EQ(cli::BytesOfNumber("-32768", 2), (B{0x00, 0x80}));
    EXPECT_EQ(cli::BytesOfNumber("65535", 2), (B{0xFF, 0xFF}));
    // Refused inputs cover one past either end of the range, empty text, a bare sign, trailing
    // letters, a bare hex prefix and a fraction.
    for (const char* bad : {"65536", "-32769", "", "-", "12a", "0x", "1.5"})
        EXPECT_FALSE(cli::BytesOfNumber(bad, 2)) << bad;
}

TEST(CliOptions, ParsesOptionsVerbAndArguments) {
    cli::CliOptions o;
    std::string error;
    // Options may come in any order before the verb. Everything after the verb is kept as argument
    // text, so "-5" there is not read as an option.
    ASSERT_TRUE(cli::ParseCommandLine({"--port", "/dev/pts/3", "--ascii", "--baud", "19200",
                                       "--parity", "even", "--data-bits", "7", "--slave", "5",
                                       "raw-write", "25", "2", "-5"},
                                      o, error))
        << error;
    EXPECT_EQ(o.port, "/dev/pts/3");
    EXPECT_EQ(o.framing, modbus::kFramingAscii);
    // Speed, parity and data bits are expected as indices rather than as the given numbers: 19200
    // gives 5, even gives 1 and 7 bits gives 1.
    EXPECT_EQ(o.speed, 5);
    EXPECT_EQ(o.parity, 1);
    EXPECT_EQ(o.dataBits, 1);
    EXPECT_EQ(o.slave, 5);
    EXPECT_EQ(o.verb, "raw-write");
    EXPECT_EQ(o.args, (std::vector<std::string>{"25", "2", "-5"}));

    IniFile settings = IniFile::FromText("[Modbus]\nSpeed=2400\nRetries=5\n");
    modbus::BusSettings s = cli::EffectiveSettings(o, settings);
    // The file's Speed=2400 loses to --baud, Retries=5 comes from the file because no option gives
    // it, and rtuTimeOut is 20 when neither sets it.
    EXPECT_EQ(s.speed, 5); // the option wins over the file
    EXPECT_EQ(s.retries, 5);
    EXPECT_EQ(s.rtuTimeOut, 20);

    // The line timing: the file's unless given.
    settings = IniFile::FromText("[Modbus]\nLineTiming=real\n");
    // LineTiming=real from the file holds for o, which gave no --line-timing, while v's
    // --line-timing virtual wins over the same file.
    EXPECT_EQ(cli::EffectiveSettings(o, settings).lineTiming, modbus::LineTiming::Real);
    cli::CliOptions v;
    ASSERT_TRUE(cli::ParseCommandLine({"--line-timing", "virtual", "ports"}, v, error)) << error;
    EXPECT_EQ(cli::EffectiveSettings(v, settings).lineTiming, modbus::LineTiming::Virtual);
}

TEST(CliOptions, NetworkLinesTakeThePortsPlace) {
    cli::CliOptions o;
    std::string error;
    ASSERT_TRUE(
        cli::ParseCommandLine({"--modbus-tcp", "10.0.0.20", "--slave", "7", "identify"}, o, error))
        << error;
    const IniFile none;
    modbus::BusSettings s = cli::EffectiveSettings(o, none);
    // --modbus-tcp replaces the serial port with kNetworkPort. An address without a port gets 502,
    // and the network timeout keeps its default.
    EXPECT_EQ(s.port, modbus::kNetworkPort);
    EXPECT_EQ(s.network.protocol, modbus::NetworkProtocol::ModbusTcp);
    EXPECT_EQ(s.network.host, "10.0.0.20");
    EXPECT_EQ(s.network.port, 502);
    EXPECT_EQ(s.networkTimeOut, modbus::kNetworkTimeOutMs);

    cli::CliOptions raw;
    ASSERT_TRUE(cli::ParseCommandLine(
        {"--tcp", "[fd00::5]:4001", "--ascii", "--timeout", "900", "values"}, raw, error))
        << error;
    s = cli::EffectiveSettings(raw, none);
    EXPECT_EQ(s.network.protocol, modbus::NetworkProtocol::Raw);
    EXPECT_EQ(s.network.host, "fd00::5");
    EXPECT_EQ(s.framing, modbus::kFramingAscii);
    EXPECT_EQ(s.networkTimeOut, 900);

    // Without options the settings file's network is the line.
    cli::CliOptions plain;
    ASSERT_TRUE(cli::ParseCommandLine({"identify"}, plain, error)) << error;
    // With no line option, Port=Network in [Modbus] makes the [Network] section's Host and Port
    // the line.
    s = cli::EffectiveSettings(
        plain, IniFile::FromText("[Modbus]\nPort=Network\n[Network]\nHost=gw\nPort=1502\n"));
    EXPECT_EQ(s.port, modbus::kNetworkPort);
    EXPECT_EQ(s.network.host, "gw");
    EXPECT_EQ(s.network.port, 1502);
}

TEST(CliOptions, RefusesWrongCommandLines) {
    // Refused lines include a slave outside 1..255, an unknown option or parity, an option missing
    // its value, a --tcp address without a port or with one above 65535, an empty host, two
    // network options, and serial options mixed with a network one.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--baud", "300", "raw-read", "1", "1"},
        {"--parity", "mark", "ports"},
        {"--slave", "0", "ports"},
        {"--slave", "256", "ports"},
        {"--tries", "11", "ports"},
        {"--timeout", "0", "ports"},
        {"--rtu-timeout", "10000", "ports"},
        {"--line-timing", "physical", "ports"},
        {"--line-timing"},
        {"--frobnicate", "ports"},
        {"--port"},
        // Network lines: one line only, an address that is one, no serial settings.
        {"--tcp", "gateway", "identify"},
        {"--tcp", "gateway:99999", "identify"},
        {"--modbus-tcp", ":502", "identify"},
        {"--modbus-tcp", "gw", "--tcp", "gw:4001", "identify"},
        {"--port", "COM3", "--modbus-tcp", "gw", "identify"},
        {"--modbus-tcp", "gw", "--rtu", "identify"},
        {"--tcp", "gw:4001", "--baud", "19200", "identify"},
        {"--modbus-tcp", "gw", "--line-timing", "real", "identify"},
    };
    for (const auto& args : bad) {
        cli::CliOptions o;
        std::string error;
        // args[0] only labels the failing case in the report; an empty list gets an empty label.
        EXPECT_FALSE(cli::ParseCommandLine(args, o, error)) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(error.empty());
    }
}
