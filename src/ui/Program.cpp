#include "ui/Program.h"

#include "app/Core.h"
#include "common/AppPaths.h"
#include "config/ConfigFiles.h"
#include "device/DeviceAccess.h"
#include "device/DeviceCommands.h"
#include "device/OperatorValues.h"
#include "device/OperatorWatch.h"
#include "editor/BusWiring.h"
#include "editor/EditingRules.h"
#include "editor/Form.h"
#include "modbus/Bus.h"
#include "modbus/PortList.h"
#include "modbus/PortSetup.h"
#include "ui/CompareButtons.h"
#include "ui/ConfigForm.h"
#include "ui/ConnectionDialog.h"
#include "ui/FindUnitDialog.h"
#include "ui/LogdataDialog.h"
#include "ui/ModConfigForm.h"
#include "ui/ModbusBar.h"
#include "ui/RuntimeTrend.h"
#include "ui/SaveExportDialog.h"
#include "ui/StartUpForm.h"

#include <QBoxLayout>
#include <QLocale>
#include <QMessageBox>
#include <QTabWidget>

#include <iostream>

namespace vantrel::ui {

namespace {

// The splash waits for its one timer period; this only bounds a wait that cannot end.
constexpr std::chrono::seconds kSplashWaitLimit{10};

} // namespace

namespace {

// The settings file the options name, or the program's own (its folder made when missing).
app::CoreOptions CoreOptionsFor(const ProgramOptions& options) {
    app::CoreOptions core;
    core.makeFolder = options.settingsPath.empty();
    core.settingsPath = core.makeFolder ? ProgramSettingsFilePath() : options.settingsPath;
    core.ports = options.ports;
    // Labels show numbers with the user's own decimal separator.
    core.decimalSeparator = QLocale().decimalPoint().toStdString();
    core.reportProblem = [](const std::string& problem) {
        std::cerr << "vantrel: " << problem << "\n";
    };
    return core;
}

} // namespace

Program::Program(ProgramOptions options)
    : prompts_(options.prompts ? options.prompts : &prompts),
      core_(std::make_unique<app::Core>(host, host, *prompts_, CoreOptionsFor(options))),
      device(core_->device), settingsPath(core_->settingsPath), settings(core_->settings) {
    if (!core_->LoadError().empty())
        std::cerr << "vantrel: " << core_->LoadError() << "\n";
    // Whether the window asks the user: the settings file's [Popups] Show.
    prompts_->asksUser = editor::PopupsShown(settingsPath);
    core_->Bus().ModThread()->SetPlatformErrorHandler([](std::string caption, std::string text) {
        // Without an owner window, as the system's own error boxes are.
        QMessageBox::information(nullptr, QString::fromStdString(caption),
                                 QString::fromStdString(PlainLines(text)));
    });

    window_ = std::make_unique<TConfigForm>(core_->Form(), core_->Bus(), options.splashMs);
    prompts.SetOwner(window_.get());
    window_->Modbus1()->SetPrompts(prompts_);
    if (!options.defaultsFolder.empty())
        core_->Files().defaultsPath = [folder = options.defaultsFolder](const std::string& name) {
            return folder + "/" + name;
        };
    core_->Files().showSaveExport = [this](config::TSaveExportForm& model) {
        // The model of an open dialog has just been replaced: that dialog goes first.
        delete saveExport_.data();
        saveExport_ = new SaveExportDialog(model, window_.get());
        saveExport_->show();
    };
    core_->Form().OnClick("ConnectButton", [this] { core_->Access().ConnectButtonClick(); });
    core_->Form().OnClick("DownloadButton", [this] { core_->Access().DownloadButtonClick(); });
    core_->Form().OnClick("UploadButton", [this] { core_->Access().UploadButtonClick(); });
    // The search of the line, from the HOME page and from the port setup dialog; its
    // "Use this unit" connects with the unit's settings in the port setup.
    const auto findUnit = [this] {
        FindUnitDialog* dialog = FindUnitDialog::Open(
            *core_->Bus().ModThread(), *core_->Bus().ModConfigForm(),
            [this] {
                if (device.SerialNumber > 0)
                    core_->Access().ConnectButtonClick(); // releases the unit connected now
                core_->Access().ConnectButtonClick();
            },
            window_.get());
        // Nothing else may use the port or change its settings while the search runs.
        dialog->setWindowsEnabled = [this](bool on) {
            core_->Access().SetWindowEnabled(on);
            if (TModConfigForm* setupDialog = window_->ModConfigForm())
                setupDialog->setEnabled(on);
        };
    };
    core_->Form().OnClick("FindUnitButton", findUnit);
    if (TModConfigForm* setupDialog = window_->ModConfigForm())
        setupDialog->findUnit = findUnit;
    // "Check the unit after writing", section [Write] of the settings file; on unless 0.
    core_->Access().checkAfterWriting =
        settings.ReadString("Write", "CheckAfterWriting", "1") != "0";
    WireCompareButtons(core_->Access(), *prompts_, QLocale().decimalPoint().toStdString());
    core_->Form().OnClick("LogdataButton", [this] {
        LogdataDialog::Open(core_->Access(), core_->Bus(), window_.get(), host);
    });
    core_->Form().OnClick(
        "LogFileButton", [this] { LogdataDialog::OpenFile(core_->Access(), window_.get(), host); });
    // The Runtime Values page, refreshed also at the end of Read device and Write device.
    core_->Form().OnClick("RefeshButton", [this] { core_->Values().RefeshButtonClick(); });
    core_->Form().OnClick("ClearTotalButton", [this] { core_->Values().ClearTotalButtonClick(); });
    // The live trend under the page's values.
    watch_ = std::make_unique<device::TOperatorWatch>(core_->Access(), core_->Values());
    if (QWidget* page = window_->PageControl1()->findChild<QWidget*>("RuntimeSheet"))
        if (auto* layout = qobject_cast<QBoxLayout*>(page->layout())) {
            auto* trend = new RuntimeTrend(*watch_, &host, page);
            // Its curve is of the unit identified, on the line it answers on.
            trend->unitShown = [this] {
                return UnitOnLine(device, core_->Bus().BusConnection(), *core_->Bus().ModThread());
            };
            layout->insertWidget(1, trend, 2);
        }
    // The unit's commands and the clock buttons.
    const std::pair<const char*, void (device::TDeviceCommands::*)()> commandButtons[] = {
        {"RestartButton", &device::TDeviceCommands::RestartButtonClick},
        {"FactoryResetButton", &device::TDeviceCommands::FactoryResetButtonClick},
        {"CalTuneMin", &device::TDeviceCommands::CalTuneMinClick},
        {"CalTuneMax", &device::TDeviceCommands::CalTuneMaxClick},
        {"btnUpdateTime", &device::TDeviceCommands::btnUpdateTimeClick},
        {"btnUpdateDate", &device::TDeviceCommands::btnUpdateDateClick},
    };
    for (const auto& [button, handler] : commandButtons)
        core_->Form().OnClick(button,
                              [this, handler = handler] { (core_->Commands().*handler)(); });
    // The "Configure as" dialog, shown over the main window until the user has answered.
    core_->Access().runConnectionForm = [this](device::TConnectionForm& model) {
        // The identification after a restart runs with the window enabled; while it waits
        // for the answer no other run may start from the window.
        const bool wasEnabled = core_->Form().enabled;
        core_->Access().SetWindowEnabled(false);
        ConnectionDialog::Run(model, window_.get(), host);
        core_->Access().SetWindowEnabled(wasEnabled);
    };

    // The bus component as the main window sets it up, the port setup's start-up values and
    // the bus settings loaded on show and saved on close.
    editor::WireBus(core_->Form(), core_->Bus(), settings);
    WireHooks();
    core_->Form().FormCreate();
}

Program::~Program() {
    // The widgets go before the models they show; the bus ends its worker while the host
    // can still run the worker's last hand-overs.
    window_.reset();
    watch_.reset();
    core_.reset();
}

modbus::PortSetup& Program::Setup() const {
    return *core_->Bus().ModConfigForm();
}

void Program::WireHooks() {
    editor::FormHooks& hooks = core_->Form().hooks;
    hooks.showSplash = [this] { window_->StartUpForm()->ShowSplash(); };
    hooks.waitSplash = [this] {
        TStartUpForm* splash = window_->StartUpForm();
        host.WaitUntil([splash] { return splash->TimerDone(); }, kSplashWaitLimit);
        splash->hide();
    };
    hooks.showAbout = [this] { window_->StartUpForm()->ShowAbout(); };
}

} // namespace vantrel::ui
