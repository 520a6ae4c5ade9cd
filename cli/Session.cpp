#include "cli/Session.h"

#include "common/AppPaths.h"
#include "common/Host.h"
#include "device/ConnectionForm.h"

#include <clocale>
#include <filesystem>
#include <iostream>

namespace vantrel::cli {

using host::PromptAnswer;
using host::PromptButtons;

std::string ConsoleText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\r' ? '\n' : text[i];
    }
    return out;
}

ConsolePrompts::ConsolePrompts(std::ostream& out) : out_(out) {
    // Questions are answered as the window answers them with popups off: go ahead.
    asksUser = false;
}

PromptAnswer ConsolePrompts::Ask(const std::string& text, const std::string& /*caption*/,
                                 host::PromptIcon /*icon*/, PromptButtons buttons) {
    out_ << ConsoleText(text) << "\n";
    switch (buttons) {
    case PromptButtons::Ok:
    case PromptButtons::OkCancel:
        return PromptAnswer::Ok;
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel:
        return PromptAnswer::Yes;
    case PromptButtons::AbortRetryIgnore:
        return PromptAnswer::Ignore;
    case PromptButtons::RetryCancel:
        // Nobody is there to fix what failed: retrying would only repeat it.
        return PromptAnswer::Cancel;
    }
    return PromptAnswer::Ok;
}

std::string ConsolePrompts::InputBox(const std::string& /*caption*/, const std::string& /*prompt*/,
                                     const std::string& initial) {
    if (inputs.empty())
        return initial;
    std::string text = inputs.front();
    inputs.erase(inputs.begin());
    return text;
}

std::optional<std::string> ConsolePrompts::OpenFileName(const host::FileDialogOptions&) {
    return fileName;
}

std::optional<std::string> ConsolePrompts::SaveFileName(const host::FileDialogOptions&) {
    return fileName;
}

namespace {

// The settings file the options name, or the GUI's; the user's own folder for it is made when
// first needed (without it the tool still runs, it just cannot keep its port numbers).
// The settings file the options name, or the window's own (its folder made when missing).
app::CoreOptions CoreOptionsFor(const CliOptions& options) {
    app::CoreOptions core;
    core.makeFolder = options.settingsFile.empty();
    core.settingsPath = core.makeFolder ? SettingsFilePath() : options.settingsFile;
    core.decimalSeparator = UserDecimalSeparator();
    core.windowless = true;
    core.reportProblem = [](const std::string& problem) {
        std::cerr << "vantrel-cli: " << problem << "\n";
    };
    return core;
}

} // namespace

Session::Session(CliOptions& opts)
    : options(opts), prompts(std::cerr),
      core_(std::make_unique<app::Core>(host, host, prompts, CoreOptionsFor(opts))),
      settingsPath(core_->settingsPath), device(core_->device), settings(core_->settings),
      ports(core_->SystemPorts()), bus(&core_->Bus()), form(&core_->Form()), rules(&core_->Rules()),
      configFiles(&core_->Files()), access(&core_->Access()), values(&core_->Values()),
      commands(&core_->Commands()) {
    if (!core_->LoadError().empty()) {
        error_ = core_->LoadError();
        return;
    }
    Worker().SetPlatformErrorHandler([](const std::string& caption, const std::string& text) {
        std::cerr << caption << ": " << ConsoleText(text) << "\n";
    });
    // A run's logs go where the user pointed the settings, not beside the program.
    if (!opts.settingsFile.empty())
        access->logFolder = std::filesystem::absolute(settingsPath).parent_path().string();

    // The "Configure as" answer comes from the command line.
    access->runConnectionForm = [this](device::TConnectionForm& dialog) {
        std::cerr << ConsoleText(dialog.lblMessage) << "\n";
        const auto& items = dialog.cbUnitSelectItems;
        int chosen = -1;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == options.configureAs)
                chosen = static_cast<int>(i);
        if (options.configureAs.empty()) {
            std::cerr << "Use --configure-as MODEL to configure the unit as one of:";
            for (const std::string& item : items)
                std::cerr << " " << item;
            std::cerr << "\n";
        } else if (chosen < 0) {
            std::cerr << options.configureAs << " is not a model the unit can be configured as.\n";
        }
        if (chosen >= 0) {
            dialog.SelectUnit(chosen);
            dialog.btnConnectUnitAsClick();
        }
        if (dialog.visible)
            dialog.btnCancelClick();
    };

    access->observer = [this](const device::RunProgress& progress) { ShowProgress(progress); };
    form->FormCreate();
    ready_ = true;
}

Session::~Session() {
    access->observer = nullptr;
}

void Session::ShowProgress(const device::RunProgress& progress) {
    const std::string& status = progress.status;
    if (status != lastStatus_) {
        lastStatus_ = status;
        if (!status.empty() && showProgress)
            std::cerr << status.substr(status.find_first_not_of(' ')) << "\n";
    }
    const int total = progress.total;
    const int percent = total > 0 ? progress.done * 100 / total : -1;
    // Every tenth: enough to see a long run move without a line per parameter.
    const int step = percent < 0 ? -1 : percent / 10;
    if (step != lastProgress_) {
        lastProgress_ = step;
        if (step >= 0 && showProgress)
            std::cerr << "Progress: " << progress.done << "/" << total << "\n";
    }
}

int Session::PortNumber() {
    if (options.network)
        return modbus::kNetworkPort;
    if (options.port.empty())
        return EffectiveSettings(options, settings).port;
    const int number = modbus::PortNumberOfName(options.port);
    return number != 0 ? number : ports->NumberForPath(options.port);
}

bool Session::OpenPort(int portNumber) {
    // Errors name the port as the user gave it: a device path given on the command line has
    // a COM number of this run only, one the user never typed.
    const modbus::BusSettings line = EffectiveSettings(options, settings);
    const bool network = portNumber == modbus::kNetworkPort;
    const std::string portName = network                ? modbus::HostPortText(line.network)
                                 : options.port.empty() ? "COM" + std::to_string(portNumber)
                                                        : options.port;
    const auto named = [&](std::string reason) {
        if (network)
            return reason; // the network's texts name host and port themselves
        const std::string number = "COM" + std::to_string(portNumber);
        for (size_t at = reason.find(number); at != std::string::npos;
             at = reason.find(number, at + portName.size())) {
            const size_t end = at + number.size();
            if (end < reason.size() && reason[end] >= '0' && reason[end] <= '9')
                continue; // COM12 in a text about COM1
            reason.replace(at, number.size(), portName);
        }
        return reason;
    };
    if (network && line.network.host.empty()) {
        error_ = "no network address: use --tcp HOST:PORT or --modbus-tcp HOST[:PORT]";
        return false;
    }
    // The connection takes the settings and opens the port with them; Port Setup (which has
    // no window here) only shows what it holds.
    modbus::BusConnection& connection = bus->BusConnection();
    modbus::BusSettings wanted = line;
    wanted.port = portNumber;
    connection.SetSlaveAddress(options.slave);
    if (!connection.Apply(wanted)) {
        const std::string error = connection.OpenError();
        const std::string reason =
            named(error.empty() ? std::string("the port is not present") : error);
        // The network's texts say it all in one sentence.
        error_ = network ? reason : "unable to open " + portName + ": " + reason;
        connection.Close();
        return false;
    }
    return true;
}

device::RunReport Session::Identify() {
    access->SetWindowEnabled(false);
    device::RunReport report = access->Identify();
    access->SetWindowEnabled(true);
    return report;
}

} // namespace vantrel::cli
