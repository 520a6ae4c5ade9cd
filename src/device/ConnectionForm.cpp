/*
 * A dialog that lets the user pick a known model for a unit that could not be set up as it
 * identified itself. Connect applies the chosen model to both the owner form and the device.
 * Either button hides the dialog.
 */
#include "device/ConnectionForm.h"

#include <algorithm>

namespace vantrel::device {

const std::vector<std::string>& ConnectionChoices() {
    static const std::vector<std::string> models = {"R210-A", "R210-P", "R210-P-HX",
                                                    "R212-A", "R212-P", "R212-P-HX"};
    return models;
}

TConnectionForm::TConnectionForm(editor::Form& owner, Device& device, host::Prompts& prompts,
                                 std::string message)
    : lblMessage(std::move(message)), owner_(owner), device_(device), prompts_(prompts) {}

void TConnectionForm::SelectUnit(int index) {
    // Indices outside the list are ignored; -1 clears the choice.
    if (index >= -1 && index < static_cast<int>(cbUnitSelectItems.size()))
        cbUnitSelectIndex = index;
}

void TConnectionForm::btnConnectUnitAsClick() {
    if (cbUnitSelectIndex < 0) {
        prompts_.Ask("You have not selected a device for configuration.", "Please select device",
                     host::PromptIcon::None, host::PromptButtons::Ok);
        return;
    }
    const std::string model = cbUnitSelectItems[static_cast<size_t>(cbUnitSelectIndex)];
    owner_.SelectModelInBox(model);
    device_.Model = model;
    // Every item is "R21x-" and a letter: the sixth character is the variant.
    device_.Variant = model.size() > 5 ? model[5] : 0;
    // accepted is set only when the owner form could be set up for the model; the dialog hides
    // either way.
    if (owner_.SetupModel(device_.Model, device_.Variant))
        accepted = true;
    visible = false;
}

void TConnectionForm::btnCancelClick() {
    visible = false;
}

} // namespace vantrel::device
