#pragma once

// The tool's core put together in one place, for the window and for the command line alike:
// the unit record, the settings file and the port list, the bus with its worker and port
// setup, the main window as data with its rules, the configuration files, and the runs that
// talk to the unit, wired to one another. A face adds what it shows and how it asks the user;
// nothing here knows a widget.

#include "common/Device.h"
#include "common/IniFile.h"
#include "config/ConfigFiles.h"
#include "device/DeviceAccess.h"
#include "device/DeviceCommands.h"
#include "device/OperatorValues.h"
#include "editor/EditingRules.h"
#include "editor/Form.h"
#include "host/PortList.h"
#include "host/Prompts.h"
#include "host/Pump.h"
#include "modbus/Bus.h"
#include "modbus/PortList.h"

#include <functional>
#include <memory>
#include <string>

namespace vantrel::app {

struct CoreOptions {
    std::string settingsPath;        // the settings file the face chose
    // The path is the tool's own, in the user's folder: that folder is made when missing.
    bool makeFolder = false;
    host::PortList* ports = nullptr; // null: the system's ports, numbered in the settings file
    // The separator the window's labels show decimals with.
    std::string decimalSeparator = ".";
    // A program without a window (the command line): nothing to keep alive while the line
    // works, so each attempt runs on the calling thread; and the port is taken once, as the
    // run starts, so the system's ports are looked at once.
    bool windowless = false;
    // Told why something the core keeps by itself could not be written (the settings
    // file's folder, a new port's number in the settings file).
    std::function<void(const std::string& problem)> reportProblem;
};

class Core {
public:
    // Reads the settings file (LoadError() says why it could not) and builds the parts; the
    // window's creation event is left to the face, once it has added its own wiring.
    Core(host::Pump& pump, host::GuiDispatch& dispatch, host::Prompts& prompts,
         CoreOptions options);
    // The runs go before the window's model they work on, the bus last.
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    const std::string& LoadError() const { return loadError_; }
    // Why the settings file's folder could not be made; empty when it could (or was there).
    const std::string& FolderProblem() const { return folderProblem_; }

    Device device;
    const std::string settingsPath;
    IniFile settings; // shared with the port list, which keeps its [Ports] numbering here

    host::PortList& Ports() const { return *ports_; }
    // The system's port list; null when the face handed in its own.
    modbus::SystemPortList* SystemPorts() const { return systemPorts_.get(); }
    modbus::TModbus& Bus() const { return *bus_; }
    editor::Form& Form() const { return *form_; }
    editor::EditingRules& Rules() const { return *rules_; }
    config::ConfigFiles& Files() const { return *files_; }
    device::TDeviceAccess& Access() const { return *access_; }
    device::TOperatorValues& Values() const { return *values_; }
    device::TDeviceCommands& Commands() const { return *commands_; }

private:
    std::string folderProblem_;
    std::string loadError_;
    std::unique_ptr<modbus::SystemPortList> systemPorts_;
    host::PortList* ports_ = nullptr;
    std::unique_ptr<modbus::TModbus> bus_;
    std::unique_ptr<editor::Form> form_;
    std::unique_ptr<editor::EditingRules> rules_;
    std::unique_ptr<config::ConfigFiles> files_;
    std::unique_ptr<device::TDeviceAccess> access_;
    std::unique_ptr<device::TOperatorValues> values_;
    std::unique_ptr<device::TDeviceCommands> commands_;
};

} // namespace vantrel::app
