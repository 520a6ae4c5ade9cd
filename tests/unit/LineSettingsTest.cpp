#include "modbus/LineSettings.h"
#include "modbus/ModbusCodec.h"
#include "modbus/PosixSerialLine.h"
#include "modbus/SerialSpeed.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <thread>
#include <unistd.h>

using namespace vantrel::modbus;

namespace {

// A new pseudo-terminal: line opened on its slave end, master its master end's descriptor.
void OpenPty(PosixSerialLine& line, int& master) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string error;
    ASSERT_TRUE(line.Open(::ptsname(master), error)) << error;
}

} // namespace

TEST(LineSettings, ModeStrings) {
    EXPECT_EQ(BuildModeString({}), "9600,N,8,1");
    EXPECT_EQ(BuildModeString({8, 1, 2, 1}), "115200,O,7,2");
    EXPECT_EQ(BuildModeString({0, 0, 1, 0}), "1200,E,8,1");
    LineMode mode;
    ASSERT_TRUE(ParseModeString("14400,E,7,2", mode));
    EXPECT_EQ(mode.baud, 14400);
    EXPECT_EQ(mode.parity, 'E');
    EXPECT_EQ(mode.dataBits, 7);
    EXPECT_EQ(mode.stopBits, 2);
    for (const char* bad : {"", "9600", "9600,X,8,1", "9600,N,9,1", "9600,N,8,3", "9600,N,8,1,"})
        EXPECT_FALSE(ParseModeString(bad, mode)) << bad;
}

TEST(LineSettings, SpeedIndexOfActualRates) {
    const std::pair<int, int> cases[] = {{300, 0},   {1200, 0},  {2399, 0},   {2400, 1},
                                         {9600, 3},  {14399, 3}, {14400, 4},  {19200, 5},
                                         {38400, 6}, {57600, 7}, {115200, 8}, {230400, 8}};
    for (auto [baud, index] : cases)
        EXPECT_EQ(SpeedIndexOfBaud(baud), index) << baud;
}

TEST(LineSettings, CharacterTimingTables) {
    struct Case {
        const char* mode;
        int postSend, gap;
    } cases[] = {
        {"9600,N,8,1", 2, 5},   {"9600,N,7,1", 2, 4},   {"1200,N,7,1", 9, 29},
        {"1200,E,8,2", 11, 37}, {"2400,E,8,1", 6, 18},  {"4800,O,8,2", 4, 10},
        {"19200,N,8,1", 2, 3},  {"115200,N,8,1", 2, 2}, {"14400,N,8,1", 2, 4},
    };
    for (const Case& c : cases) {
        LineMode mode;
        ASSERT_TRUE(ParseModeString(c.mode, mode));
        CharacterTiming timing = LookupCharacterTiming(mode);
        EXPECT_EQ(timing.postSendDelay, c.postSend) << c.mode;
        EXPECT_EQ(timing.characterGap, c.gap) << c.mode;
    }
}

TEST(LineSettings, InterCharacterTimeouts) {
    LineMode mode;
    ParseModeString("9600,N,8,1", mode);
    const CharacterTiming t9600 = LookupCharacterTiming(mode);
    ParseModeString("9600,N,7,1", mode);
    const CharacterTiming t9600x7 = LookupCharacterTiming(mode);
    ParseModeString("19200,N,8,1", mode);
    const CharacterTiming t19200 = LookupCharacterTiming(mode);

    EXPECT_EQ(InterCharacterTimeout(0, kFramingRtu, t9600, false), 5);
    EXPECT_EQ(InterCharacterTimeout(0, kFramingRtu, t9600x7, false), 4);
    EXPECT_EQ(InterCharacterTimeout(0, kFramingAscii, t9600, false), 50);
    EXPECT_EQ(InterCharacterTimeout(20, kFramingRtu, t9600, false), 20);
    EXPECT_EQ(InterCharacterTimeout(20, kFramingAscii, t9600, false), 20);
    EXPECT_EQ(InterCharacterTimeout(0, kFramingRtu, t19200, true), 16);
    EXPECT_EQ(InterCharacterTimeout(0, kFramingRtu, t19200, false), 3);
}

TEST(LineSettings, LineTime) {
    LineMode mode; // 9600 8N1: ten bits a character
    EXPECT_EQ(LineTimeMicros(mode, 96), 100000);
    ParseModeString("19200,E,7,1", mode);
    EXPECT_EQ(BitsPerCharacter(mode), 10);
}

// Every speed sets both directions, also a standard one after 14400 (which has no code of its
// own and is set by number): a line left receiving at another rate reads only garbage.
TEST(LineSettings, EverySpeedSetsInputAndOutput) {
    int master = -1;
    PosixSerialLine line;
    ASSERT_NO_FATAL_FAILURE(OpenPty(line, master));
    // The master reports the terminal's settings.
    for (int baud : {14400, 9600, 14400, 115200, 1200, 14400, 19200}) {
        SCOPED_TRACE(baud);
        LineMode mode;
        mode.baud = baud;
        std::string error;
        ASSERT_TRUE(line.Configure(mode, error)) << error;
        EXPECT_EQ(GetLineSpeed(master), baud);
        EXPECT_EQ(GetLineInputSpeed(master), baud);
    }
    line.Close();
    ::close(master);
}

// "No permission" suggests joining the device's group only when the user is not in it.
TEST(LineSettings, PermissionAdviceNamesTheGroupTheUserLacks) {
    const std::string dir = testing::TempDir() + "/perm-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string own = dir + "/own", other = dir + "/other";
    std::ofstream(own) << "";
    std::ofstream(other) << "";
    ASSERT_EQ(::chown(own.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
    const gid_t lacking = 65534; // nogroup, which no test user is in
    if (::chown(other.c_str(), static_cast<uid_t>(-1), lacking) != 0)
        GTEST_SKIP() << "cannot give a file a group this user lacks";
    const struct group* entry = ::getgrgid(lacking);
    const std::string name = entry ? entry->gr_name : std::to_string(lacking);
    EXPECT_EQ(DescribeOpenError(other, EACCES),
              "No permission to open " + other + ". Add your user to the '" + name +
                  "' group (sudo usermod -aG " + name + " $USER), then log out and in again.");
    EXPECT_EQ(DescribeOpenError(own, EACCES), "No permission to open " + own + ".");
    std::filesystem::remove_all(dir);
}

TEST(LineSettings, LineTimingNames) {
    for (LineTiming timing : {LineTiming::Auto, LineTiming::Real, LineTiming::Virtual}) {
        LineTiming parsed = LineTiming::Auto;
        ASSERT_TRUE(ParseLineTiming(LineTimingName(timing), parsed));
        EXPECT_EQ(parsed, timing);
    }
    LineTiming parsed = LineTiming::Real;
    for (const char* bad : {"", "Auto", "physical", "virtual "})
        EXPECT_FALSE(ParseLineTiming(bad, parsed)) << bad;
    EXPECT_EQ(parsed, LineTiming::Real);
}

// The kind of a character device, from its numbers and what sysfs says of its driver.
TEST(LineSettings, KindOfDevice) {
    namespace fs = std::filesystem;
    const fs::path sys = fs::path(testing::TempDir()) / "kind-sys";
    fs::remove_all(sys);
    fs::create_directories(sys / "dev/char");
    fs::create_directories(sys / "devices/ttyS0/device");
    fs::create_directories(sys / "devices/ttyUSB0/device");
    fs::create_directories(sys / "devices/tnt0");
    fs::create_directories(sys / "bus/serial/drivers/port");
    fs::create_directories(sys / "bus/usb-serial/drivers/ftdi_sio");
    fs::create_directory_symlink(sys / "bus/serial/drivers/port", sys / "devices/ttyS0/device/driver");
    fs::create_directory_symlink(sys / "bus/usb-serial/drivers/ftdi_sio",
                                 sys / "devices/ttyUSB0/device/driver");
    fs::create_directory_symlink(sys / "devices/ttyS0", sys / "dev/char/4:64");
    fs::create_directory_symlink(sys / "devices/ttyUSB0", sys / "dev/char/188:0");
    fs::create_directory_symlink(sys / "devices/tnt0", sys / "dev/char/240:0");

    struct Case {
        unsigned major, minor;
        LineKind kind;
        const char* text;
    } cases[] = {
        {136, 3, LineKind::Virtual, "pseudo-terminal"},   // /dev/pts/3
        {143, 9, LineKind::Virtual, "pseudo-terminal"},   // the last of the Unix98 range
        {3, 1, LineKind::Virtual, "pseudo-terminal"},     // an old BSD pty
        {4, 64, LineKind::Physical, "ttyS0 (port)"},      // a UART
        {188, 0, LineKind::Physical, "ttyUSB0 (ftdi_sio)"}, // a USB converter
        {240, 0, LineKind::Unknown, "tnt0"},              // a virtual pair's module: no driver
        {250, 7, LineKind::Unknown, "device 250:7"},      // nothing known
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(KindOfDevice(c.major, c.minor, sys.string(), text), c.kind)
            << c.major << ":" << c.minor;
        EXPECT_EQ(text, c.text) << c.major << ":" << c.minor;
    }
    fs::remove_all(sys);

    // A pseudo-terminal opened for real says so.
    int master = -1;
    PosixSerialLine line;
    ASSERT_NO_FATAL_FAILURE(OpenPty(line, master));
    EXPECT_EQ(line.Kind(), LineKind::Virtual);
    line.Close();
    ::close(master);
}

// A wait that only discards what comes before a moment reads what begins before it, and
// may go on past it for the answer: what begins after is left unread for the reception that
// follows, and the wait ends as it comes rather than at the end of the time it may go on.
TEST(LineSettings, AWaitThatOnlyDiscardsLeavesWhatComesAfterItsMomentToTheNext) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        milliseconds writeAfter; // from the start of the wait; negative: never
        size_t readByTheWait;    // bytes the discarding wait takes
        size_t leftForTheNext;   // bytes the next reception finds
        milliseconds atMost;     // the discarding wait's length
    };
    const Case cases[] = {
        {"bytes before the moment are discarded", milliseconds(5), 3, 0, milliseconds(200)},
        {"bytes after it are the next reception's", milliseconds(80), 0, 3, milliseconds(200)},
        {"nothing: the wait goes on as long as told", milliseconds(-1), 0, 0, milliseconds(600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int master = -1;
        PosixSerialLine line;
        ASSERT_NO_FATAL_FAILURE(OpenPty(line, master));
        std::thread writer([&] {
            if (c.writeAfter.count() < 0)
                return;
            std::this_thread::sleep_for(c.writeAfter);
            const uint8_t bytes[] = {1, 2, 3};
            ASSERT_EQ(::write(master, bytes, sizeof bytes), 3);
        });
        ReceiveLimits limits;
        limits.firstByte = milliseconds(40);
        limits.interCharacter = milliseconds(20);
        limits.total = seconds(2);
        limits.lateBytesAreNext = true;
        limits.waitOnFor = milliseconds(400);
        uint8_t buffer[16];
        ReceiveEnd end = ReceiveEnd::Error;
        std::string error;
        const auto start = steady_clock::now();
        const size_t taken =
            line.Receive(buffer, sizeof buffer, limits, nullptr, nullptr, end, error);
        const auto took = steady_clock::now() - start;
        writer.join();
        EXPECT_EQ(taken, c.readByTheWait);
        EXPECT_EQ(end, c.readByTheWait ? ReceiveEnd::Gap : ReceiveEnd::NoData);
        EXPECT_LT(took, c.atMost);
        if (c.writeAfter.count() < 0) {
            EXPECT_GE(took, milliseconds(440)); // firstByte + waitOnFor
        }
        ReceiveLimits next;
        next.firstByte = milliseconds(20);
        next.interCharacter = milliseconds(20);
        EXPECT_EQ(line.Receive(buffer, sizeof buffer, next, nullptr, nullptr, end, error),
                  c.leftForTheNext);
        line.Close();
        ::close(master);
    }
}

// A pseudo-terminal takes every character format without an error: it passes bytes as they
// are, and the kernel keeps it at eight bits without parity whatever is asked.
TEST(LineSettings, APseudoTerminalTakesEveryCharacterFormat) {
    int master = -1;
    PosixSerialLine line;
    ASSERT_NO_FATAL_FAILURE(OpenPty(line, master));
    for (const char* format : {"14400,E,7,1", "9600,O,8,1", "9600,N,7,2", "9600,N,8,1"}) {
        SCOPED_TRACE(format);
        LineMode mode;
        ASSERT_TRUE(ParseModeString(format, mode));
        std::string error;
        EXPECT_TRUE(line.Configure(mode, error)) << error;
        EXPECT_EQ(GetLineSpeed(master), mode.baud);
        // What the tool writes still comes through whole.
        const uint8_t byte = 0xA5;
        std::string writeError;
        ASSERT_TRUE(line.Write(&byte, 1, writeError)) << writeError;
        uint8_t got = 0;
        ASSERT_EQ(::read(master, &got, 1), 1);
        EXPECT_EQ(got, 0xA5);
    }
    line.Close();
    ::close(master);
}
