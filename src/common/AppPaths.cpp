#include "common/AppPaths.h"

#include "common/Host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
constexpr char kSeparator = '\\';
#else
constexpr const char* kSeparators = "/";
constexpr char kSeparator = '/';
#endif

// The running executable's full path; empty when the system does not say.
std::string ExecutablePath() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return n == 0 ? std::string() : Utf8Path(std::filesystem::path(buffer));
#else
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
#endif
}

// The folder part of a path: "." when there is none, "/" for a file at the root.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The file name part of a path.
std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& dir, const std::string& name) {
    return dir + kSeparator + name;
}

// Whether this process may create files in `dir`. On Windows the access rights are only
// known by trying: a file is made there and removed again.
bool MayWriteIn(const std::string& dir) {
#ifdef _WIN32
    const std::string probe =
        Joined(dir, ".vantrel-write-test-" + std::to_string(::GetCurrentProcessId()));
    HANDLE h = ::CreateFileW(FsPath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(h);
    return true;
#else
    return ::access(dir.c_str(), W_OK) == 0;
#endif
}

// `dir` when this process may write there, the user's configuration folder otherwise.
std::string WritableFolder(const std::string& dir) {
    return MayWriteIn(dir) ? dir : UserConfigDir();
}

#ifndef _WIN32
// $VARIABLE/vantrel when the variable is set to an absolute path (the XDG rules ignore a
// relative one), else ~/FALLBACK/vantrel.
std::string XdgFolder(const char* variable, const char* fallback) {
    if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/')
        return std::string(xdg) + "/vantrel";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/" + fallback + "/vantrel";
}
#endif

bool IsFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(FsPath(path), error);
}

#ifdef _WIN32
// %VARIABLE%\Vantrel, the folder Windows programs keep a user's files in.
std::string WindowsUserFolder(const char* variable) {
    std::string base = EnvironmentText(variable);
    if (base.empty())
        base = EnvironmentText("USERPROFILE");
    if (base.empty())
        base = ".";
    return Joined(base, "Vantrel");
}
#endif

} // namespace

std::string ExecutableDir() {
    const std::string path = ExecutablePath();
    return path.empty() ? "." : FolderOf(path);
}

std::string UserConfigDir() {
#ifdef _WIN32
    const std::string dir = WindowsUserFolder("APPDATA");
    CreateFolder(dir);
    return dir;
#else
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    std::string dir = base + "/vantrel";
    // A folder that cannot be made shows when the settings are loaded or saved there.
    CreateFolder(dir);
    return dir;
#endif
}

std::string UserStateDir() {
#ifdef _WIN32
    // Logs are this machine's, not to roam with the user's profile.
    return WindowsUserFolder("LOCALAPPDATA");
#else
    return XdgFolder("XDG_STATE_HOME", ".local/state");
#endif
}

std::string UserDataDir() {
#ifdef _WIN32
    // The per-model defaults beside the settings.
    return WindowsUserFolder("APPDATA");
#else
    return XdgFolder("XDG_DATA_HOME", ".local/share");
#endif
}

std::string CreateFolder(const std::string& dir) {
#ifdef _WIN32
    std::error_code error;
    std::filesystem::create_directories(FsPath(dir), error);
    if (error && !IsFolder(dir))
        return "Unable to create the folder " + dir + ": " + error.message() + ".";
    if (!IsFolder(dir))
        return "Unable to create the folder " + dir + ": a file of that name is in the way.";
    return {};
#else
    // Each level in turn, so that the reason given is the one of the level that failed.
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string level = dir.substr(0, end);
        if (!level.empty() && ::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
            return "Unable to create the folder " + dir + ": " + std::strerror(errno) + ".";
        if (end == std::string::npos)
            break;
    }
    if (!IsFolder(dir))
        return "Unable to create the folder " + dir + ": a file of that name is in the way.";
    return {};
#endif
}

bool IsInstalledProgram(const std::string& executablePath) {
    const std::string dir = FolderOf(executablePath);
#ifdef _WIN32
    // The installer leaves its uninstaller beside the programs; a copy anywhere else is a
    // portable one while it may write in its folder.
    std::error_code error;
    return std::filesystem::exists(FsPath(Joined(dir, "Uninstall.exe")), error) || !MayWriteIn(dir);
#else
    if (NameOf(dir) != "bin")
        return false;
    const std::string prefix = FolderOf(dir);
    struct stat info {};
    return ::stat((prefix + "/share/applications/vantrel.desktop").c_str(), &info) == 0;
#endif
}

bool RunningInstalled() {
    static const bool installed = IsInstalledProgram(ExecutablePath());
    return installed;
}

std::string LogFilePath(const std::string& fileName, std::string* error) {
    if (!RunningInstalled())
        return AppFilePath(fileName);
    const std::string dir = UserStateDir();
    const std::string problem = CreateFolder(dir);
    if (error)
        *error = problem;
    return Joined(dir, fileName);
}

std::string DefaultsFilePath(const std::string& fileName) {
    if (!RunningInstalled())
        return AppFilePath(fileName);
    const std::string dir = UserDataDir();
    CreateFolder(dir);
    return Joined(dir, fileName);
}

std::string AppFilePath(const std::string& fileName) {
    return Joined(WritableFolder(ExecutableDir()), fileName);
}

std::string SettingsFilePath() {
    return RunningInstalled() ? Joined(UserConfigDir(), "vantrel.ini") : AppFilePath("vantrel.ini");
}

std::string ExecutableName() {
    const std::string path = ExecutablePath();
    return path.empty() ? "vantrel" : NameOf(path);
}

std::string SettingsFileName(const std::string& programName) {
    std::string name = programName.empty() ? std::string("vantrel") : programName;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size() &&
        name.find_first_not_of("0123456789", dot + 1) != std::string::npos)
        name.erase(dot);
    return name + ".ini";
}

std::string SettingsFilePathFor(const std::string& executablePath) {
    // An installed program keeps no settings in its folder even when it may write there (as
    // root may), so that every user has their own.
    const std::string dir = IsInstalledProgram(executablePath)
                                ? UserConfigDir()
                                : WritableFolder(FolderOf(executablePath));
    return (dir == "/" ? "" : dir) + kSeparator + SettingsFileName(NameOf(executablePath));
}

std::string ProgramSettingsFilePath() {
    const std::string path = ExecutablePath();
    return SettingsFilePathFor(path.empty() ? "./vantrel" : path);
}

} // namespace vantrel
