// The list a question shows (what a write changes), and the comparison's marks on the pages.

#include "tests/gui/SimProgram.h"

#include "device/DeviceAccess.h"
#include "editor/Form.h"
#include "ui/QtPrompts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace vantrel;
using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;

namespace {

// Returns the first visible top-level widget named "ListPrompt", or nullptr if none shows yet; the
// static_cast takes on trust that such a widget is a QDialog.
QDialog* ListPrompt() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ListPrompt" && w->isVisible())
            return static_cast<QDialog*>(w);
    return nullptr;
}

// Runs act on the list prompt once it shows.
void WhenListShown(std::function<void(QDialog&)> act) {
    // AskWithList waits in its own event loop until the dialog closes, so the test can reach the
    // dialog only from a timer firing inside that loop; it checks every 5 ms and keeps polling
    // until the prompt appears.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (QDialog* dialog = ListPrompt()) {
            poll->stop();
            // Stopping first and deleting later makes act run once, and the timer is not destroyed
            // inside its own timeout slot.
            poll->deleteLater();
            act(*dialog);
        }
    });
    poll->start();
}

// A failed ASSERT_NE here returns only from Press, not from the calling test.
void Press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

} // namespace

TEST(QtListPrompt, ShowsTheTextAndEveryLineScrollingAndAnswersWithItsButton) {
    ui::QtPrompts prompts;
    std::vector<std::string> lines;
    for (int i = 1; i <= 40; ++i)
        lines.push_back("Linearization - Row " + std::to_string(i) + ": unit 1, form 2");
    std::vector<std::string> seen;
    bool scrolls = false;
    // Armed before AskWithList, because that call returns only after the callback has pressed a
    // button.
    WhenListShown([&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("DifferencesList");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            seen.push_back(list->item(i)->text().toStdString());
        // A maximum above zero means the forty rows are taller than the list's viewport.
        scrolls = list->verticalScrollBar()->maximum() > 0;
        EXPECT_EQ(dialog.windowTitle(), "Write to device");
        Press(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(prompts.AskWithList("This will change the configuration in the device.", lines,
                                  "Write to device", PromptIcon::Question, PromptButtons::OkCancel),
              PromptAnswer::Cancel);
    EXPECT_EQ(seen, lines);
    EXPECT_TRUE(scrolls) << "forty lines scroll";

    // The second call passes a single line and presses Ok, so the answer must follow the button
    // pressed.
    WhenListShown([](QDialog& dialog) { Press(dialog, QDialogButtonBox::Ok); });
    EXPECT_EQ(prompts.AskWithList("x", {"No values differ from the unit"}, "Write to device",
                                  PromptIcon::Question, PromptButtons::OkCancel),
              PromptAnswer::Ok);
}

namespace {

// Adds nothing to SimProgramTest; it gives these tests their own suite name.
class CompareGui : public test::SimProgramTest {};

} // namespace

TEST_F(CompareGui, CompareWithUnitListsAndMarksUntilTheNextRead) {
    sim::UnitOptions options;
    options.model = sim::Model::Q4200;
    options.logger = true;
    StartProgram(options, true);
    ASSERT_FALSE(HasFatalFailure());
    editor::Form& form = program->Form();
    // Waits at most 400 × 5 ms = 2 s for the connect button to become enabled.
    for (int i = 0; i < 400 && !form["ConnectButton"].enabled; ++i)
        QTest::qWait(5);         // the window's start-up
    form.Click("ConnectButton"); // Yes to the read
    ASSERT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.")
        << testing::PrintToString(prompts.Texts());

    // Kept so that the unit's value can be put back later and the mark checked to disappear.
    const int before = form["DisplayBrightnessGroup"].itemIndex;
    form.UserSelect("DisplayBrightnessGroup", 2);
    // Cleared so that only prompts raised by the comparison are counted.
    prompts.shown.clear();
    form.Click("CompareUnitButton");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].list.size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test: the unit's own value after "unit " is left
    // open.
    EXPECT_EQ(prompts.shown[0].list[0].rfind("Display - Backlight Brightness: unit ", 0), 0u);
    // Lets the window apply the form's marks before the widgets are inspected.
    QCoreApplication::processEvents();
    QWidget* brightness = program->Window().Widget("DisplayBrightnessGroup");
    ASSERT_NE(brightness, nullptr);
    // Walks from the widget up through its parents, since the "marked" property may sit on any
    // enclosing widget.
    const auto marked = [&] {
        for (QWidget* w = brightness; w; w = w->parentWidget())
            if (w->property("marked").toBool())
                return true;
        return false;
    };
    EXPECT_TRUE(marked());

    // Put back, the value no longer differs and loses its mark; changed again, it has it again.
    form.UserSelect("DisplayBrightnessGroup", before);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form["DisplayBrightnessGroup"].marked);
    EXPECT_FALSE(marked()) << "a value put back is not marked";
    form.UserSelect("DisplayBrightnessGroup", 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(marked());

    // A read from the device; the test requires it to drop every mark.
    form.Click("DownloadButton");
    QCoreApplication::processEvents();
    EXPECT_FALSE(marked()) << "a read clears the marks";
}

TEST_F(CompareGui, CompareWithFileListsWhatTheFileChangesAndRefusesWhatLoadingRefuses) {
    sim::UnitOptions options;
    options.model = sim::Model::Q4200;
    options.logger = true;
    StartProgram(options, true);
    ASSERT_FALSE(HasFatalFailure());
    editor::Form& form = program->Form();
    for (int i = 0; i < 400 && !form["ConnectButton"].enabled; ++i)
        QTest::qWait(5);
    form.Click("ConnectButton");
    ASSERT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
    const std::string tag = form["OthersTagEdit"].text;

    // What the file does not hold, loading takes from the built-in defaults, as Load Config.
    const std::string file = dir + "/tag.cvc";
    // The file holds only the model ID and the tag; in the list the tag 4711 is expected as
    // "0004711".
    std::ofstream(file) << "[MODEL]\r\nID=Q4200_030105\r\n[OTHERS]\r\nTAG=4711\r\n";
    const std::string garbage = dir + "/garbage.cvc";
    std::ofstream(garbage) << "\x01\x02 not a configuration";
    prompts.shown.clear();
    // Consumed in order: the first compare opens the file, the second the garbage.
    prompts.fileNames = {file, garbage};
    form.Click("CompareFileButton");
    // Prompt 0 is the file dialog and prompt 1 is the differences list.
    ASSERT_EQ(prompts.shown.size(), 2u) << "the file dialog, then the list";
    const auto& list = prompts.shown[1].list;
    EXPECT_NE(std::find(list.begin(), list.end(), "Others - Tagnumber: form " +
                                                      form["OthersTagLabel"].text +
                                                      ", file 0004711"),
              list.end())
        << testing::PrintToString(list);
    EXPECT_TRUE(form["OthersTagEdit"].marked);
    // Comparing marks the differences but leaves the form's own values unchanged.
    EXPECT_EQ(form["OthersTagEdit"].text, tag) << "the form keeps its own values";

    // This compare takes the garbage file: an error prompt with an empty list, and the marks from
    // the previous compare remain.
    prompts.shown.clear();
    form.Click("CompareFileButton");
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, "Selected file is not valid for this model.");
    EXPECT_EQ(prompts.shown[1].icon, PromptIcon::Error);
    EXPECT_TRUE(prompts.shown[1].list.empty());
    EXPECT_TRUE(form["OthersTagEdit"].marked) << "nothing compared, the marks stay";
}
