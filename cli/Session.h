#pragma once

// The tool's core without a window, put together as the window's is (app::Core), with
// console prompts and popups off. A verb runs what the GUI's buttons run and renders the
// reports the runs return.

#include "app/Core.h"
#include "cli/CliOptions.h"
#include "common/Device.h"
#include "common/IniFile.h"
#include "config/ConfigFiles.h"
#include "device/DeviceAccess.h"
#include "device/DeviceCommands.h"
#include "device/OperatorValues.h"
#include "editor/EditingRules.h"
#include "editor/Form.h"
#include "host/PlainHost.h"
#include "host/Prompts.h"
#include "modbus/Bus.h"
#include "modbus/PortList.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::cli {

// Prompts on the console: questions are answered as the GUI answers them with popups off
// (Yes, Ok, Retry), every message text goes to the error stream, the input box takes its
// answers from a queue (empty: cancelled) and the file dialogs answer with the path the verb
// was given.
class ConsolePrompts final : public host::Prompts {
public:
    explicit ConsolePrompts(std::ostream& out);

    host::PromptAnswer Ask(const std::string& text, const std::string& caption,
                           host::PromptIcon icon, host::PromptButtons buttons) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& initial) override;
    std::optional<std::string> OpenFileName(const host::FileDialogOptions& options) override;
    std::optional<std::string> SaveFileName(const host::FileDialogOptions& options) override;

    std::vector<std::string> inputs;
    std::optional<std::string> fileName;

private:
    std::ostream& out_;
};

// A message text as one block of console lines: CR LF and lone CR become line feeds.
std::string ConsoleText(const std::string& text);

class Session {
public:
    // Reads the settings file named by the options (or the GUI's). Check Ready() after.
    explicit Session(CliOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Settings loaded; the reason otherwise.
    bool Ready() const { return ready_; }
    const std::string& Error() const { return error_; }

    // The port number the options or the settings name; 0: none.
    int PortNumber();
    // Puts the effective bus settings on the port setup and opens the port. False, with the
    // reason in Error(), when it could not be opened.
    bool OpenPort(int portNumber);

    // Identification as "Connect device" does it, the read that follows with popups off
    // included in its report.
    device::RunReport Identify();

    CliOptions& options;
    host::PlainHost host;
    ConsolePrompts prompts;

private:
    std::unique_ptr<app::Core> core_;

public:
    // The core's parts, under the short names the verbs use.
    const std::string& settingsPath;
    Device& device;
    IniFile& settings;
    modbus::SystemPortList* const ports;
    modbus::TModbus* const bus;
    editor::Form* const form;
    editor::EditingRules* const rules;
    config::ConfigFiles* const configFiles;
    device::TDeviceAccess* const access;
    device::TOperatorValues* const values;
    device::TDeviceCommands* const commands;

    // Status texts and progress of the runs on the error stream (read-config, write-config).
    bool showProgress = false;

    modbus::TModThread& Worker() const { return *bus->ModThread(); }

private:
    void ShowProgress(const device::RunProgress& progress);

    bool ready_ = false;
    std::string error_;
    std::string lastStatus_;
    int lastProgress_ = -1;
};

} // namespace vantrel::cli
