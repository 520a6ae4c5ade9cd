/*
 * Loads a configuration file into a separate form set up like the given one and returns a snapshot
 * of only the controls that a configuration file holds, ready for comparison. Loading runs with
 * QuietPrompts, which never asks the user anything, and with the per-model defaults hook removed.
 */
#include "config/FileCompare.h"

#include "config/ConfigFiles.h"
#include "config/ConfigurationFile.h"
#include "editor/EditingRules.h"

namespace vantrel::config {

namespace {

// Nobody is asked anything while a file is loaded for a comparison; what loading would
// tell (choices beyond their lists) is not the comparison's news.
class QuietPrompts final : public host::Prompts {
public:
    // Yes-or-no questions get Yes, so loading goes on past them. Any other button set gets Ok.
    host::PromptAnswer Ask(const std::string&, const std::string&, host::PromptIcon,
                           host::PromptButtons buttons) override {
        switch (buttons) {
        case host::PromptButtons::YesNo:
        case host::PromptButtons::YesNoCancel:
            return host::PromptAnswer::Yes;
        default:
            return host::PromptAnswer::Ok;
        }
    }
    // Input boxes keep their initial text, and file dialogs below never pick a file.
    std::string InputBox(const std::string&, const std::string&,
                         const std::string& initial) override {
        return initial;
    }
    std::optional<std::string> OpenFileName(const host::FileDialogOptions&) override {
        return std::nullopt;
    }
    std::optional<std::string> SaveFileName(const host::FileDialogOptions&) override {
        return std::nullopt;
    }
};

} // namespace

std::vector<std::string> FileControls() {
    std::vector<std::string> controls;
    for (const KeyRow& row : ConfigurationKeys())
        controls.push_back(row.control);
    return controls;
}

std::optional<editor::Snapshot> FileSnapshot(const editor::Form& like, const std::string& path,
                                             std::string& error,
                                             const std::string& decimalSeparator) {
    // A copy, so setting up the comparison form leaves the window's device untouched.
    Device device = like.device;
    editor::Form form(device, like.SettingsFileName);
    QuietPrompts prompts;
    prompts.asksUser = false;
    editor::EditingRules rules(form, prompts, decimalSeparator);
    ConfigFiles files(form, rules, prompts);
    // The file alone decides the values, not the per-model defaults beside the program.
    form.hooks.loadModelDefaults = nullptr;
    form.SetupModel(device.Model, device.Variant);
    // Visibility is copied index by index, up to the shorter list, so the file is read with the
    // same pages shown as in the window.
    for (size_t i = 0; i < form.Pages().size() && i < like.Pages().size(); ++i)
        form.Pages()[i].visible = like.Pages()[i].visible;
    // On failure, error gets the loader's text and nothing is returned.
    if (!files.ReadConfigurationFile(path, device.Model, false)) {
        error = files.LoadFailureText();
        return std::nullopt;
    }
    rules.UpdateValues();
    editor::Snapshot snapshot = editor::TakeSnapshot(form);
    editor::KeepOnly(snapshot, FileControls());
    return snapshot;
}

} // namespace vantrel::config
