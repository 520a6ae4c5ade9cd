/*
 * Shows a non-modal dialog over a config::TSaveExportForm: three radio buttons choose the kind of
 * save, two edits hold the company and location for a report header, and one button runs the save.
 * Each radio click goes to the model's Select, and ShowModel then redraws every widget from the
 * model, so the model alone holds the choice. The header edits write into the model's fields as
 * the user types. The dialog deletes itself when it closes.
 */
#include "ui/SaveExportDialog.h"

#include "config/SaveExportForm.h"
#include "ui/QtPrompts.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vantrel::ui {

namespace {

// Makes a label with the given object name and underlines its own font, for the two section
// headings in the grid.
QLabel* Underlined(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    return label;
}

} // namespace

SaveExportDialog::SaveExportDialog(config::TSaveExportForm& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName("TSaveExportForm");
    setWindowTitle(config::kSaveExportCaption);
    // The dialog frees itself when closed, so nothing may use it after the save button's close().
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto* group = new QGroupBox(" Save configuration ", this);
    auto* grid = new QGridLayout(group);
    auto radio = [group](const char* name, const char* text) {
        auto* button = new QRadioButton(text, group);
        button->setObjectName(name);
        return button;
    };
    saveCvc_ = radio("rbSaveCVC", "Save to .cvc");
    exportCsv_ = radio("rbExportCSV", "Export to .csv");
    exportTxt_ = radio("rbExportTXT", "Export to .txt");
    QRadioButton* print = radio("rbExportPrint", "Print");
    // Print is shown, but only the model's constant enables it, and it has no click handler, so
    // picking it never changes the model.
    print->setEnabled(config::TSaveExportForm::kPrintEnabled);
    company_ = new QLineEdit(group);
    company_->setObjectName("tfCompany");
    location_ = new QLineEdit(group);
    location_->setObjectName("tfLocation");
    grid->addWidget(Underlined("Label1", "Save configuration:", group), 0, 0, 1, 2);
    grid->addWidget(saveCvc_, 1, 0, 1, 2);
    grid->addWidget(Underlined("lblExport", "Export configuration:", group), 2, 0, 1, 2);
    grid->addWidget(exportCsv_, 3, 0, 1, 2);
    grid->addWidget(exportTxt_, 4, 0, 1, 2);
    grid->addWidget(print, 5, 0, 1, 2);
    grid->addWidget(new QLabel("Company name", group), 6, 0);
    grid->addWidget(company_, 6, 1);
    grid->addWidget(new QLabel("Device location", group), 7, 0);
    grid->addWidget(location_, 7, 1);

    auto* save = new QPushButton("Save configuration", this);
    save->setObjectName("Button1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(save);

    // Print is left out: only these three kinds reach model_.Select.
    const std::pair<QRadioButton*, config::SaveKind> choices[] = {
        {saveCvc_, config::SaveKind::ConfigurationFile},
        {exportCsv_, config::SaveKind::CsvReport},
        {exportTxt_, config::SaveKind::TextReport}};
    for (const auto& [button, kind] : choices)
        connect(button, &QRadioButton::clicked, this, [this, kind = kind] {
            model_.Select(kind);
            ShowModel();
        });
    // textEdited fires only when the user types, not on setText, so ShowModel filling the edits
    // never writes back into the model.
    connect(company_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.tfCompany = text.toStdString(); });
    connect(location_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.tfLocation = text.toStdString(); });
    connect(save, &QPushButton::clicked, this, [this] {
        const OpenedFrom from(this); // the file dialog over this dialog
        model_.Button1Click();
        // close() comes only after Button1Click returns, so the dialog stays open while the model
        // asks for a file.
        close();
    });
    ShowModel();
}

// Every radio button is set from model_.Choice() instead of relying on Qt's exclusivity, and the
// edits' enabled state and text are rewritten, so whatever Select changed shows here.
void SaveExportDialog::ShowModel() {
    saveCvc_->setChecked(model_.Choice() == config::SaveKind::ConfigurationFile);
    exportCsv_->setChecked(model_.Choice() == config::SaveKind::CsvReport);
    exportTxt_->setChecked(model_.Choice() == config::SaveKind::TextReport);
    company_->setEnabled(model_.HeaderEditsEnabled());
    location_->setEnabled(model_.HeaderEditsEnabled());
    company_->setText(QString::fromStdString(model_.tfCompany));
    location_->setText(QString::fromStdString(model_.tfLocation));
}

} // namespace vantrel::ui
