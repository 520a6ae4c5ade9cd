#pragma once

// The program put together: the tool's core (app::Core, as the command line has it) and the
// main window's Qt face, with the window's hooks wired. The program entry and the GUI tests
// build it the same way.

#include "app/Core.h"
#include "common/Device.h"
#include "common/IniFile.h"
#include "ui/QtHost.h"
#include "ui/QtPrompts.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>

namespace vantrel::host {
class PortList;
}
namespace vantrel::editor {
class Form;
class EditingRules;
} // namespace vantrel::editor
namespace vantrel::host {
class Prompts;
}
namespace vantrel::modbus {
class SystemPortList;
class TModbus;
class PortSetup;
} // namespace vantrel::modbus
namespace vantrel::config {
class ConfigFiles;
} // namespace vantrel::config
namespace vantrel::device {
class TDeviceAccess;
class TOperatorValues;
class TOperatorWatch;
class TDeviceCommands;
} // namespace vantrel::device

namespace vantrel::ui {

class TConfigForm;

struct ProgramOptions {
    std::string settingsPath;        // empty: SettingsFilePath()
    host::PortList* ports = nullptr; // null: the system's ports, numbered in the settings file
    int splashMs = 1000;
    host::Prompts* prompts = nullptr; // null: the Qt message boxes and dialogs
    std::string defaultsFolder;       // empty: the per-model default files beside the program
};

class Program {
public:
    // Needs the application object. Creates the main window (its creation event runs, with the
    // splash) but does not show it.
    explicit Program(ProgramOptions options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    QtHost host;
    QtPrompts prompts;

private:
    host::Prompts* prompts_ = nullptr;
    std::unique_ptr<app::Core> core_;

public:
    Device& device;
    const std::string& settingsPath;
    IniFile& settings; // shared with the port list, which keeps its [Ports] numbering here

    host::PortList& Ports() const { return core_->Ports(); }
    // Why the settings file's folder could not be made; shown once.
    const std::string& FolderProblem() const { return core_->FolderProblem(); }
    modbus::TModbus& Bus() const { return core_->Bus(); }
    modbus::PortSetup& Setup() const;
    editor::Form& Form() const { return core_->Form(); }
    editor::EditingRules& Rules() const { return core_->Rules(); }
    host::Prompts& Prompts() const { return *prompts_; }
    TConfigForm& Window() const { return *window_; }

private:
    void WireHooks();

    std::unique_ptr<TConfigForm> window_;
    std::unique_ptr<device::TOperatorWatch> watch_; // the Runtime Values page's trend
    QPointer<QDialog> saveExport_;
};

} // namespace vantrel::ui
