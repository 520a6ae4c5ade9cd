// "Find unit..." through the Qt face against the simulated unit: progress while it searches,
// the unit listed, "Use this unit" connecting with the unit's settings in the port setup,
// and Cancel and the close box stopping a search.

#include "editor/Form.h"
#include "modbus/Bus.h"
#include "modbus/PortSetup.h"
#include "tests/gui/SimProgram.h"
#include "ui/ConfigForm.h"
#include "ui/FindUnitDialog.h"
#include "ui/ModConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Fixture whose SetUp starts the program against a simulated unit, with helpers that open the find
// dialog and shrink its search so that a test finishes quickly.
class FindUnitGui : public test::SimProgramTest {
protected:
    // A Q4200 at address 5, talking ASCII, where the settings file says RTU at address 1.
    void SetUp() override {
        sim::UnitOptions options;
        options.model = sim::Model::Q4200;
        options.logger = true;
        options.serial = 4242424;
        // The unit's address and framing differ from the port setup's, so the tests can tell
        // whether "Use this unit" copies the unit's settings or keeps the old ones.
        options.comm.address = 5;
        options.comm.mode = sim::kModeAscii;
        StartProgram(options, false);
    }

    // Clicks the main window's FindUnitButton and looks the dialog up by object name. EXPECT is
    // used instead of ASSERT because gtest allows ASSERT only in functions returning void, so this
    // returns nullptr on failure and each caller asserts on the result.
    ui::FindUnitDialog* OpenFromHome() {
        auto* button = program->Window().findChild<QPushButton*>("FindUnitButton");
        EXPECT_NE(button, nullptr);
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        auto* dialog = program->Window().findChild<ui::FindUnitDialog*>("FindUnitDialog");
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }

    // One speed, both framings, the first eight addresses.
    static void Narrow(ui::FindUnitDialog& dialog, int lastAddress = 8) {
        // Every box named "Speed..." is unchecked except Speed9600, so one speed is left. With
        // both framings and the default last address of 8, a search has 1 × 2 × 8 = 16 steps.
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            if (box->objectName().startsWith("Speed"))
                box->setChecked(box->objectName() == "Speed9600");
        dialog.findChild<QComboBox*>("FramingCombo")->setCurrentIndex(0);
        dialog.findChild<QSpinBox*>("LastAddressEdit")->setValue(lastAddress);
    }

    // Returns nullptr when the dialog has no button of that name, and the callers dereference the
    // result directly.
    static QPushButton* Button(ui::FindUnitDialog& dialog, const char* name) {
        return dialog.findChild<QPushButton*>(name);
    }
};

TEST_F(FindUnitGui, ShowsProgressListsTheUnitAndUseThisUnitConnectsWithItsSettings) {
    ui::FindUnitDialog* dialog = OpenFromHome();
    ASSERT_NE(dialog, nullptr);
    Narrow(*dialog);
    auto* bar = dialog->findChild<QProgressBar*>("SearchProgress");
    auto* status = dialog->findChild<QLabel*>("SearchStatusLabel");
    // The dialog says where it searches.
    EXPECT_TRUE(
        dialog->findChild<QLabel*>("SearchPortLabel")->text().startsWith("Searching on COM3: "))
        << dialog->findChild<QLabel*>("SearchPortLabel")->text().toStdString();
    // Recorded before the search starts, so that long status messages can be checked for wrapping
    // instead of widening the dialog.
    const int width = dialog->width();
    // What the window showed while the search ran.
    int barSeen = 0;
    bool cancelEnabled = false, useDisabled = false, mainDisabled = false;
    QString statusSeen;
    // The click on SearchButton returns only after the search has ended, so the state during the
    // search is sampled by this 2 ms timer, which fires while the search processes events.
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Samples are taken only while a search runs, so the state before the start and after the
        // end does not overwrite them.
        if (!dialog->Searching())
            return;
        barSeen = std::max(barSeen, bar->value());
        cancelEnabled = Button(*dialog, "CancelButton")->isEnabled();
        useDisabled = !Button(*dialog, "UseUnitButton")->isEnabled();
        // No other run may take the port meanwhile.
        mainDisabled = !program->Window().centralWidget()->isEnabled() &&
                       !program->Window().ModConfigForm()->isEnabled();
        // The status text is kept only once the bar has moved, so it belongs to a step in progress
        // and not to the start.
        if (bar->value() > 0)
            statusSeen = status->text();
    });
    watch.start();
    QTest::mouseClick(Button(*dialog, "SearchButton"), Qt::LeftButton);
    watch.stop();

    EXPECT_GT(barSeen, 0);
    EXPECT_EQ(dialog->width(), width) << "the messages wrap; the dialog keeps its width";
    EXPECT_TRUE(cancelEnabled);
    EXPECT_TRUE(useDisabled);
    EXPECT_TRUE(mainDisabled);
    // When the search is over, the main window is enabled again.
    EXPECT_TRUE(program->Window().centralWidget()->isEnabled());
    // Worked from Narrow: 1 speed × 2 framings × 8 addresses gives the " of 16" in the step text.
    EXPECT_TRUE(statusSeen.contains(" of 16: 9600 8N1 ")) << statusSeen.toStdString();
    EXPECT_TRUE(statusSeen.contains(" left")) << statusSeen.toStdString();
    auto* list = dialog->findChild<QListWidget*>("FoundUnitsList");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text().toStdString(),
              "9600 8N1 ASCII address 5: Q4200 serial 4242424 version 03:01:05");
    // The port setup stayed as it was through the search.
    modbus::PortSetup& setup = program->Setup();
    // The search probed other settings but left the saved RTU framing and address 1 in place, both
    // in the setup and on the bus thread.
    EXPECT_TRUE(setup.protocolRtu);
    EXPECT_EQ(setup.GetSlaveAddress(), 1);
    EXPECT_EQ(program->Bus().ModThread()->Framing(), modbus::kFramingRtu);

    // The QPointer becomes null once the dialog is destroyed, which shows whether "Use this unit"
    // closed it.
    QPointer<ui::FindUnitDialog> alive(dialog);
    ASSERT_TRUE(Button(*dialog, "UseUnitButton")->isEnabled());
    // Locked settings: the dialog says why it cannot use the unit and connects nothing.
    setup.lockSettings = true;
    QTest::mouseClick(Button(*dialog, "UseUnitButton"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_NE(dialog->findChild<QLabel*>("SearchStatusLabel"), nullptr);
    EXPECT_TRUE(dialog->findChild<QLabel*>("SearchStatusLabel")->text().contains("locked"));
    EXPECT_TRUE(setup.protocolRtu);
    EXPECT_EQ(setup.GetSlaveAddress(), 1);
    setup.lockSettings = false;
    QTest::mouseClick(Button(*dialog, "UseUnitButton"), Qt::LeftButton);
    // With the lock off, the unit's ASCII framing and address 5 replace the setup's values, and
    // its serial and model reach the device record.
    EXPECT_FALSE(setup.protocolRtu);
    EXPECT_EQ(setup.GetSlaveAddress(), 5);
    EXPECT_EQ(program->device.SerialNumber, 4242424);
    EXPECT_EQ(program->device.Model, "Q4200");
    // Runs the pending deleteLater requests now, so a dialog that has closed and asked for its
    // deletion is destroyed before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "the dialog closed";
}

TEST_F(FindUnitGui, CancelAndTheCloseBoxStopASearchAndThePortSetupOpensItToo) {
    // This time the find dialog is opened from the port setup's own FindUnitButton instead of the
    // home page.
    program->Bus().ModbusSetupClick();
    ui::TModConfigForm* setupDialog = program->Window().ModConfigForm();
    auto* fromSetup = setupDialog->findChild<QPushButton*>("FindUnitButton");
    ASSERT_NE(fromSetup, nullptr);
    QTest::mouseClick(fromSetup, Qt::LeftButton);
    auto* dialog = program->Window().findChild<ui::FindUnitDialog*>("FindUnitDialog");
    ASSERT_TRUE(dialog && dialog->isVisible());
    program->Setup().CloseButtonClick();

    // 247 addresses give 1 × 2 × 247 = 494 steps. A search that reaches its end would go far past
    // the point where Cancel is clicked.
    Narrow(*dialog, 247);
    auto* bar = dialog->findChild<QProgressBar*>("SearchProgress");
    QTimer cancel;
    cancel.setInterval(2);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        // Cancel is clicked as soon as the bar reaches 3. After that, Searching() is false and
        // later ticks do nothing.
        if (dialog->Searching() && bar->value() >= 3)
            QTest::mouseClick(Button(*dialog, "CancelButton"), Qt::LeftButton);
    });
    cancel.start();
    QTest::mouseClick(Button(*dialog, "SearchButton"), Qt::LeftButton);
    cancel.stop();
    EXPECT_FALSE(dialog->Searching());
    EXPECT_LT(bar->value(), 20);
    EXPECT_EQ(dialog->findChild<QLabel*>("SearchStatusLabel")->text(), "The search was stopped.");
    // After the cancel, the bus thread runs again with RTU framing, 2 retries and a time-out of
    // 200.
    EXPECT_EQ(program->Bus().ModThread()->Framing(), modbus::kFramingRtu);
    EXPECT_EQ(program->Bus().ModThread()->Retries(), 2);
    EXPECT_EQ(program->Bus().ModThread()->TimeOut(), 200);

    // The close box during a search: the search ends, then the window.
    QPointer<ui::FindUnitDialog> alive(dialog);
    QTimer closer;
    closer.setInterval(2);
    // alive is tested first because the dialog may be gone by the time a later tick fires.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (alive && alive->Searching() && bar->value() >= 3)
            alive->close();
    });
    closer.start();
    QTest::mouseClick(Button(*dialog, "SearchButton"), Qt::LeftButton);
    closer.stop();
    // Processes the dialog's deferred deletion, so alive must then be null. The port stays open
    // with RTU framing after the search and the window have ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(program->Bus().ModThread()->Framing(), modbus::kFramingRtu);
    EXPECT_TRUE(program->Bus().ModThread()->IsPortOpen());
}

} // namespace
