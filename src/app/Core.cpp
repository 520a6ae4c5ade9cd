#include "app/Core.h"

#include "common/AppPaths.h"

#include <filesystem>

namespace vantrel::app {

Core::Core(host::Pump& pump, host::GuiDispatch& dispatch, host::Prompts& prompts,
           CoreOptions options)
    : settingsPath(std::move(options.settingsPath)) {
    // Without its folder the tool still runs; it just cannot keep its settings.
    if (options.makeFolder) {
        folderProblem_ = CreateFolder(std::filesystem::path(settingsPath).parent_path().string());
        if (!folderProblem_.empty() && options.reportProblem)
            options.reportProblem(folderProblem_);
    }
    settings.Load(settingsPath, &loadError_);
    if (options.ports) {
        ports_ = options.ports;
    } else {
        // New ports get their numbers kept in the settings file.
        systemPorts_ = std::make_unique<modbus::SystemPortList>(
            settings, [this, report = options.reportProblem] {
                std::string problem;
                if (!settings.SaveOwnKeys(settingsPath, &problem, modbus::MergePortChange) &&
                    report)
                    report(problem);
            });
        ports_ = systemPorts_.get();
        if (options.windowless)
            systemPorts_->ScanOnce();
    }
    bus_ = std::make_unique<modbus::TModbus>(pump, dispatch, *ports_);
    if (options.windowless) {
        // No status bar to paint: the worker's state changes need no hand-over to the
        // calling thread, and that thread carries out each attempt itself rather than hand it
        // to the worker and wait (two thread switches an attempt).
        bus_->ModThread()->SetStatusCallback(nullptr);
        bus_->ModThread()->SetCallerRunsAttempts(true);
    }
    form_ = std::make_unique<editor::Form>(device, settingsPath);
    rules_ = std::make_unique<editor::EditingRules>(*form_, prompts, options.decimalSeparator);
    // The files also fill the window's hook for a model's defaults.
    files_ = std::make_unique<config::ConfigFiles>(*form_, *rules_, prompts);
    // The runs follow the unit's Modbus settings in the bus's port setup and slave address.
    access_ = std::make_unique<device::TDeviceAccess>(*form_, *rules_, prompts, *bus_);
    // The Runtime Values page, read also at the end of Read device and Write device.
    values_ = std::make_unique<device::TOperatorValues>(*access_);
    access_->readOperatorValues = [this] { return values_->ReadOperatorValues(); };
    commands_ = std::make_unique<device::TDeviceCommands>(*access_, pump);
}

Core::~Core() {
    commands_.reset();
    values_.reset();
    access_.reset();
    files_.reset();
    rules_.reset();
    form_.reset();
    bus_.reset();
}

} // namespace vantrel::app
