// The Windows host layer: the port list from the registry, the serial line on a COM port,
// the per-user folders and a portable copy's, the file replacement, the lock and Winsock.
//
// The serial-line tests need a COM port with the simulated unit behind it: the Wine run maps
// one onto its pseudo-terminal and names it in VANTREL_TEST_PORT (COM12, a port that opens
// only by its device path); without it they are skipped.

#include "common/AppPaths.h"
#include "common/FileUtil.h"
#include "common/Host.h"
#include "common/IniFile.h"
#include "common/Win32Text.h"
#include "modbus/ModbusCodec.h"
#include "modbus/PortList.h"
#include "modbus/TcpLine.h"
#include "modbus/Win32SerialLine.h"

// Winsock's headers before the rest of the system's.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Checks the Windows host layer against real system services: COM port naming and the registry's
// serial-port map, a Win32SerialLine against the simulated unit, the per-user and portable folder
// layout, file replacement, appending and locking, and the TCP line over Winsock. Helpers build an
// RTU read request and throwaway folders, and a TempFolder removes its tree when it goes out of
// scope. The serial tests share Win32LineTest, which opens and configures the port named by
// VANTREL_TEST_PORT before each test. FoldersTest redirects APPDATA and LOCALAPPDATA into a
// TempFolder and restores the saved values afterwards. The Winsock tests pair a TcpLine with a
// one-connection LoopbackServer running on a background thread.
modbus::Frame ReadRequest(uint8_t slave, uint16_t reg, uint8_t bytes) {
    modbus::Frame frame;
    modbus::BuildReadRequest(slave, reg, bytes, modbus::kFramingRtu, frame);
    return frame;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    // The process id and a counter make each folder name distinct, both between test processes and
    // between folders in one process.
    TempFolder() {
        path_ = Utf8Path(fs::temp_directory_path()) + "\\vantrel-test-" +
                std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count_);
        fs::create_directories(FsPath(path_));
    }
    // Attributes are reset to normal first so that read-only or hidden files left by a test can be
    // deleted. Errors are ignored, so the destructor does not throw.
    ~TempFolder() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(FsPath(path_), ignored))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(FsPath(path_), ignored);
    }
    const std::string& Path() const { return path_; }
    // Joins with a backslash into a UTF-8 path string, not an fs::path.
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
    static inline int count_ = 0;
};

// The names are sorted, so an equality check with an expected list also catches a stray temporary
// file.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FsPath(folder)))
        names.push_back(Utf8Path(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------- port names and list

TEST(Win32PortNames, EveryComNumberOpensThroughTheDevicePath) {
    // Each case lists the given name, its device path, and the name recovered from that path. COM
    // names are upper-cased and prefixed, a device path stays as it is, and a name that is not COM
    // plus digits passes through unchanged.
    const struct {
        const char* given;
        const char* device;
        const char* name;
    } cases[] = {
        {"COM5", "\\\\.\\COM5", "COM5"},
        {"com12", "\\\\.\\COM12", "COM12"},
        {"\\\\.\\COM200", "\\\\.\\COM200", "COM200"},
        {"\\\\.\\CNCA0", "\\\\.\\CNCA0", "CNCA0"}, // a virtual pair's own name stays
        {"COMX", "COMX", "COMX"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.device, modbus::Win32DevicePath(c.given)) << c.given;
        EXPECT_EQ(c.name, modbus::Win32PortName(modbus::Win32DevicePath(c.given))) << c.given;
    }
}

TEST(Win32PortList, AValueInTheSerialPortMapAppearsAsItsComName) {
    HKEY key = nullptr;
    // Writing under HKEY_LOCAL_MACHINE needs administrator rights, hence the skip. A volatile key
    // is not saved if it has to be created.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                          REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        GTEST_SKIP() << "the serial-port map cannot be written (administrator rights needed)";
    // sizeof port includes the terminating null, as REG_SZ data should.
    const wchar_t port[] = L"COM97";
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key, L"\\Device\\VantrelTest97", 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(port), sizeof port));
    IniFile settings;
    modbus::SystemPortList list(settings, nullptr);
    const auto ports = list.Ports(false);
    const auto found = std::find_if(ports.begin(), ports.end(),
                                    [](const host::PortEntry& p) { return p.number == 97; });
    ::RegDeleteValueW(key, L"\\Device\\VantrelTest97");
    ::RegCloseKey(key);
    ASSERT_NE(found, ports.end());
    EXPECT_EQ("COM97", found->name);
    EXPECT_EQ("\\\\.\\COM97", found->path);
    EXPECT_TRUE(found->present);
    // Without a friendly name in the device manager, the map's own device name.
    EXPECT_EQ("\\Device\\VantrelTest97", found->description);
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(),
                               [](const auto& a, const auto& b) { return a.number < b.number; }));

    // Listing again after the removal shows that the list is read from the registry on each call.
    const auto after = list.Ports(false);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                             [](const host::PortEntry& p) { return p.number == 97; }));
    // A port given by its device path keeps its COM number.
    EXPECT_EQ(97, list.NumberForPath("\\\\.\\COM97"));
}

// ---------------------------------------------------------------- the serial line

class Win32LineTest : public ::testing::Test {
protected:
    // A skip in SetUp also skips the test body. Before every test the port is opened and set to
    // 9600 baud, no parity, 8 data bits and 1 stop bit.
    void SetUp() override {
        port_ = EnvironmentText("VANTREL_TEST_PORT");
        if (port_.empty())
            GTEST_SKIP() << "no COM port with the simulated unit (VANTREL_TEST_PORT)";
        std::string error;
        ASSERT_TRUE(line_.Open(port_, error)) << error;
        ASSERT_TRUE(line_.Configure({9600, 'N', 8, 1}, error)) << error;
    }
    std::string port_;
    modbus::Win32SerialLine line_;
};

TEST_F(Win32LineTest, ARequestIsAnsweredAndTheAnswerEndsAtItsLastByte) {
    // A 4-byte read at register 165 of slave 1. The answer is address, function, byte count 4,
    // four data bytes and the CRC: nine bytes.
    const modbus::Frame request = ReadRequest(1, 165, 4);
    std::string error;
    ASSERT_TRUE(line_.Write(request.data(), request.size(), error)) << error;
    uint8_t buffer[256];
    modbus::ReceiveLimits limits;
    limits.firstByte = 1000ms;
    limits.interCharacter = 50ms;
    limits.total = 2000ms;
    modbus::ReceiveEnd end{};
    // The completion callback ends reception once 9 bytes are in, so the result does not wait for
    // the inter-character gap.
    const size_t count = line_.Receive(
        buffer, sizeof buffer, limits, [](const uint8_t*, size_t n) { return n >= 9; }, nullptr,
        end, error);
    ASSERT_EQ(modbus::ReceiveEnd::Complete, end) << error;
    ASSERT_EQ(9u, count);
    EXPECT_EQ(0x01, buffer[0]);
    EXPECT_EQ(0x03, buffer[1]);
    EXPECT_EQ(0x04, buffer[2]);
    size_t length = count;
    EXPECT_EQ(modbus::FrameValid,
              modbus::ValidateResponseFrame(buffer, length, modbus::kFramingRtu));
}

TEST_F(Win32LineTest, SilenceEndsAtTheFirstByteTimeOutAndACancelAtOnce) {
    uint8_t buffer[64];
    modbus::ReceiveLimits limits;
    limits.firstByte = 200ms;
    limits.total = 5000ms;
    modbus::ReceiveEnd end{};
    std::string error;
    auto start = Clock::now();
    // With nothing sent, Receive returns 0 and reports NoData after firstByte, not total; checking
    // for 190 ms allows for timer granularity.
    EXPECT_EQ(0u, line_.Receive(buffer, sizeof buffer, limits, nullptr, nullptr, end, error));
    EXPECT_EQ(modbus::ReceiveEnd::NoData, end);
    EXPECT_GE(Clock::now() - start, 190ms);

    limits.firstByte = 5000ms;
    // CancelReceive comes from another thread while Receive waits. A return well under 2000 ms,
    // against a 5000 ms first-byte limit, shows the cancel ended the wait.
    std::thread canceller([this] {
        std::this_thread::sleep_for(100ms);
        line_.CancelReceive();
    });
    start = Clock::now();
    line_.Receive(
        buffer, sizeof buffer, limits, nullptr, [] { return true; }, end, error);
    const auto took = Clock::now() - start;
    canceller.join();
    EXPECT_EQ(modbus::ReceiveEnd::Cancelled, end);
    EXPECT_LT(took, 2000ms);
}

TEST_F(Win32LineTest, APortOpenHereIsInUseForAnotherOpen) {
    // Windows keeps a COM port to one handle; Wine's serial layer does not.
    if (::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "Wine shares serial devices between handles";
    modbus::Win32SerialLine second;
    std::string error;
    EXPECT_FALSE(second.Open(port_, error));
    // The error names the port by its COM name, whatever form port_ was given in.
    EXPECT_EQ(modbus::Win32PortName(modbus::Win32DevicePath(port_)) +
                  " is in use by another program.",
              error);
}

TEST(Win32Line, AMissingPortSaysSoByItsName) {
    modbus::Win32SerialLine line;
    std::string error;
    EXPECT_FALSE(line.Open("COM231", error));
    EXPECT_EQ("COM231 is not present (is the converter plugged in?).", error);
}

// ---------------------------------------------------------------- folders

class FoldersTest : public ::testing::Test {
protected:
    // Points both profile variables into root_, so the folder functions create their folders there
    // and not in the real profile.
    void SetUp() override {
        ::SetEnvironmentVariableW(L"APPDATA", WideText(root_ / "Roaming").c_str());
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", WideText(root_ / "Local").c_str());
    }
    // A variable that was empty or unset is removed again by passing nullptr.
    void TearDown() override {
        ::SetEnvironmentVariableW(L"APPDATA", saved_[0].empty() ? nullptr : saved_[0].c_str());
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", saved_[1].empty() ? nullptr : saved_[1].c_str());
    }
    TempFolder root_;
    // Read when the fixture is constructed, before SetUp overrides them; root_ is declared first,
    // so it is built first.
    std::wstring saved_[2] = {WideText(EnvironmentText("APPDATA")),
                              WideText(EnvironmentText("LOCALAPPDATA"))};
};

TEST_F(FoldersTest, SettingsRoamLogsStayOnTheMachine) {
    EXPECT_EQ(root_ / "Roaming\\Vantrel", UserConfigDir());
    // UserConfigDir also creates the folder, as this check shows.
    EXPECT_TRUE(fs::is_directory(FsPath(root_ / "Roaming\\Vantrel")));
    EXPECT_EQ(root_ / "Local\\Vantrel", UserStateDir());
    // The per-model defaults beside the settings.
    EXPECT_EQ(UserConfigDir(), UserDataDir());
}

TEST_F(FoldersTest, APortableCopyKeepsItsFilesBesideItAnInstalledOneInTheProfile) {
    const std::string portable = root_ / "Tools";
    fs::create_directories(FsPath(portable));
    // With no uninstaller beside it, the program counts as portable, and its settings file is
    // named after the executable in its own folder.
    EXPECT_FALSE(IsInstalledProgram(portable + "\\vantrel.exe"));
    EXPECT_EQ(portable + "\\vantrel.ini", SettingsFilePathFor(portable + "\\vantrel.exe"));
    EXPECT_EQ(portable + "\\flowcfg.ini", SettingsFilePathFor(portable + "\\flowcfg.exe"));

    // The installer leaves its uninstaller beside the programs.
    const std::string installed = root_ / "Program Files\\Vantrel";
    fs::create_directories(FsPath(installed));
    // Writing Uninstall.exe beside the program is enough to make the folder count as installed,
    // and the settings then go under APPDATA.
    ASSERT_TRUE(WriteFileAtomically(installed + "\\Uninstall.exe", "MZ", nullptr));
    EXPECT_TRUE(IsInstalledProgram(installed + "\\vantrel.exe"));
    EXPECT_EQ(root_ / "Roaming\\Vantrel\\vantrel.ini",
              SettingsFilePathFor(installed + "\\vantrel.exe"));
}

TEST_F(FoldersTest, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    // A file named taken blocks creating a folder below it. The message starts with the folder's
    // path, and the system's reason follows the colon.
    ASSERT_TRUE(WriteFileAtomically(root_ / "taken", "x", nullptr));
    const std::string problem = CreateFolder(root_ / "taken\\below");
    EXPECT_EQ(0u, problem.find("Unable to create the folder " + (root_ / "taken\\below") + ": "))
        << problem;
}

// ---------------------------------------------------------------- files

TEST(Win32Files, AReplacementIsWholeLeavesNoTemporaryFileAndKeepsAttributes) {
    TempFolder folder;
    const std::string path = folder / "vantrel.ini";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "[Modbus]\r\nPort=5\r\n", &error)) << error;
    ASSERT_TRUE(::SetFileAttributesW(WideText(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
    // 200000 bytes is far larger than the first content, so a partial write would show as a
    // shorter file.
    const std::string big(200000, 'x');
    ASSERT_TRUE(WriteFileAtomically(path, big, &error)) << error;
    std::string text;
    ASSERT_TRUE(ReadFileText(path, text, &error)) << error;
    EXPECT_EQ(big, text);
    EXPECT_EQ(std::vector<std::string>{"vantrel.ini"}, FilesIn(folder.Path()));
    // The hidden attribute set on the old file survives its replacement.
    EXPECT_TRUE(::GetFileAttributesW(WideText(path).c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(Win32Files, RefusalsLeaveTheOldFileAsItWas) {
    TempFolder folder;
    const std::string path = folder / "locked.cvc";
    ASSERT_TRUE(WriteFileAtomically(path, "old", nullptr));
    ASSERT_TRUE(::SetFileAttributesW(WideText(path).c_str(), FILE_ATTRIBUTE_READONLY));
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "new", &error));
    EXPECT_EQ(path + ": the file is read-only", error);
    std::string text;
    ASSERT_TRUE(ReadFileText(path, text, nullptr));
    EXPECT_EQ("old", text);

    // Writing to a folder's path and reading a missing file each fail with the path and a short
    // reason.
    EXPECT_FALSE(WriteFileAtomically(folder.Path(), "new", &error));
    EXPECT_EQ(folder.Path() + ": is a folder", error);
    EXPECT_FALSE(ReadFileText(folder / "absent.cvc", text, &error));
    EXPECT_EQ(folder / "absent.cvc" + ": no such file", error);
    // The refused writes left no temporary files behind.
    EXPECT_EQ(std::vector<std::string>{"locked.cvc"}, FilesIn(folder.Path()));
}

TEST(Win32Files, NamesOutsideTheCodePageRoundTrip) {
    TempFolder folder;
    const std::string path = folder / "Z\xC3\xA4hler \xE2\x84\x96 7.ini"; // Zähler № 7
    IniFile ini;
    ini.WriteString("Modbus", "Port", "12");
    std::string error;
    // The UTF-8 name is written and then read back under the same name.
    ASSERT_TRUE(ini.Save(path, &error)) << error;
    IniFile back;
    ASSERT_TRUE(back.Load(path, &error)) << error;
    EXPECT_EQ("12", back.ReadString("Modbus", "Port", ""));
    EXPECT_TRUE(ini.SaveOwnKeys(path, &error)) << error; // under its lock file
}

TEST(Win32Files, RecordLinesAreAppendedWhole) {
    TempFolder folder;
    const std::string path = folder / "trend.csv";
    int fd = OpenForAppend(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, RegularFileSize(fd));
    EXPECT_TRUE(AppendWholeLine(fd, "time;flow\r\n"));
    EXPECT_TRUE(AppendWholeLine(fd, "12:00:00;1.5\r\n"));
    CloseFile(fd);
    fd = OpenForAppend(path); // a file recorded to before goes on
    ASSERT_GE(fd, 0);
    // 25 bytes are the two lines written, 11 plus 14, so reopening appends and does not truncate.
    EXPECT_EQ(25, RegularFileSize(fd));
    EXPECT_TRUE(AppendWholeLine(fd, "12:00:01;1.6\r\n"));
    CloseFile(fd);
    std::string text;
    ASSERT_TRUE(ReadFileText(path, text, nullptr));
    EXPECT_EQ("time;flow\r\n12:00:00;1.5\r\n12:00:01;1.6\r\n", text);
    EXPECT_LT(OpenForAppend(folder.Path()), 0); // a folder is no record file
}

TEST(Win32Files, ALockIsWaitedFor) {
    TempFolder folder;
    auto held = std::make_unique<FileLock>();
    ASSERT_TRUE(held->Acquire(folder / "s.ini.lock", nullptr));
    std::atomic<bool> got{false};
    std::thread other([&] {
        FileLock lock;
        got = lock.Acquire(folder / "s.ini.lock", nullptr);
    });
    // The other thread still has no lock after 150 ms. Once the holder is destroyed, its waiting
    // Acquire succeeds, so releasing happens in FileLock's destructor.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(got);
    held.reset();
    other.join();
    EXPECT_TRUE(got);
}

// ---------------------------------------------------------------- Winsock

// A listening socket on the loopback: accepts one connection and hands it to `serve`.
class LoopbackServer {
public:
    // Binding to port 0 on the loopback lets the system pick a free port, which getsockname then
    // reports. Accept runs on a thread so the test can connect. The destructor closes the
    // listener, which ends an accept that never got a connection, and then joins after serve
    // returns.
    explicit LoopbackServer(std::function<void(SOCKET)> serve) {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 1);
        // serve is copied into the thread, and this stays valid because the destructor joins the
        // thread.
        thread_ = std::thread([this, serve] {
            const SOCKET client = ::accept(listener_, nullptr, nullptr);
            if (client != INVALID_SOCKET)
                serve(client);
        });
    }
    ~LoopbackServer() {
        ::closesocket(listener_);
        thread_.join();
    }
    int Port() const { return port_; }

private:
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
};

// NetworkPath turns a raw-protocol address on the loopback into the path string that TcpLine::Open
// takes.
std::string RawPath(int port) {
    modbus::NetworkAddress address{modbus::NetworkProtocol::Raw, "127.0.0.1", port};
    return modbus::NetworkPath(address);
}

TEST(Win32Network, AFrameCrossesAndACloseIsSeenAsGone) {
    // Seven bytes: address 1, function 3, byte count 2, one register and two CRC bytes.
    const std::vector<uint8_t> answer = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86};
    // The server answers the first request and answers the second one by closing the connection.
    LoopbackServer server([&](SOCKET client) {
        char request[64];
        ::recv(client, request, sizeof request, 0);
        ::send(client, reinterpret_cast<const char*>(answer.data()),
               static_cast<int>(answer.size()), 0);
        char more[64];
        ::recv(client, more, sizeof more, 0); // the second request: answered by a close
        ::closesocket(client);
    });
    modbus::TcpLine line;
    std::string error;
    ASSERT_TRUE(line.Open(RawPath(server.Port()), error)) << error;
    const modbus::Frame request = ReadRequest(1, 14, 2);
    ASSERT_TRUE(line.Write(request.data(), request.size(), error)) << error;
    uint8_t buffer[64];
    modbus::ReceiveLimits limits;
    limits.firstByte = 2000ms;
    limits.total = 3000ms;
    modbus::ReceiveEnd end{};
    const size_t count = line.Receive(
        buffer, sizeof buffer, limits, [](const uint8_t*, size_t n) { return n >= 7; }, nullptr,
        end, error);
    ASSERT_EQ(modbus::ReceiveEnd::Complete, end) << error;
    EXPECT_EQ(answer, std::vector<uint8_t>(buffer, buffer + count));

    ASSERT_TRUE(line.Write(request.data(), request.size(), error)) << error;
    line.Receive(buffer, sizeof buffer, limits, nullptr, nullptr, end, error);
    // The peer's close ends Receive with Error, marks the line Gone and names the address in the
    // error text.
    EXPECT_EQ(modbus::ReceiveEnd::Error, end);
    EXPECT_TRUE(line.Gone());
    EXPECT_EQ("The connection to 127.0.0.1:" + std::to_string(server.Port()) + " has been closed.",
              error);
}

TEST(Win32Network, AReceptionIsCancelledAtOnce) {
    // The server blocks in recv until the client closes, so no data ever arrives and only the
    // cancel can end Receive early.
    LoopbackServer server([](SOCKET client) {
        char buffer[64];
        ::recv(client, buffer, sizeof buffer, 0); // until the line closes
        ::closesocket(client);
    });
    modbus::TcpLine line;
    std::string error;
    ASSERT_TRUE(line.Open(RawPath(server.Port()), error)) << error;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        line.CancelReceive();
    });
    uint8_t buffer[16];
    modbus::ReceiveLimits limits;
    limits.firstByte = 5000ms;
    limits.total = 5000ms;
    modbus::ReceiveEnd end{};
    const auto start = Clock::now();
    // Both limits are 5000 ms, so a return well under 2000 ms shows that CancelReceive from the
    // other thread ended the wait.
    line.Receive(
        buffer, sizeof buffer, limits, nullptr, [] { return true; }, end, error);
    const auto took = Clock::now() - start;
    canceller.join();
    EXPECT_EQ(modbus::ReceiveEnd::Cancelled, end);
    EXPECT_LT(took, 2000ms);
    line.Close();
}

TEST(Win32Network, ARefusedConnectionSaysSo) {
    // A port just let go of: nothing listens there.
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    // Binding to port 0 and then closing the socket gives a port that was free a moment ago, with
    // nothing listening on it.
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::closesocket(probe);

    modbus::TcpLine line(std::chrono::milliseconds(2000));
    std::string error;
    EXPECT_FALSE(line.Open(RawPath(port), error));
    // Only the start of the message is checked; more text may follow the refusal.
    EXPECT_EQ(0u,
              error.find("The connection to 127.0.0.1:" + std::to_string(port) + " was refused"))
        << error;
}

} // namespace
} // namespace vantrel
