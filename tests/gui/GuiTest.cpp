// The Qt face against its models, on the offscreen platform: every control has its widget,
// Form changes show, user input reaches the Form, pages hide as tabs, the about box and the
// splash, Port Setup against the simulated unit, and the Qt pump's waits.

#include "editor/Form.h"
#include "modbus/Bus.h"
#include "modbus/PortSetup.h"
#include "sim/SimLink.h"
#include "sim/SimUnit.h"
#include "tests/model/ModelSupport.h"
#include "ui/ConfigForm.h"
#include "ui/ModConfigForm.h"
#include "ui/ModbusBar.h"
#include "ui/PanelBar.h"
#include "ui/Program.h"
#include "ui/StartUpForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <atomic>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Builds a path in gtest's temp directory from the process id and a counter that grows with each
// call. Parallel test processes and repeated Start calls within one test therefore never share a
// file. Removing a file that does not exist is not an error, so every Program starts without a
// settings file.
std::string TempSettings() {
    static int count = 0;
    const std::string path = testing::TempDir() + "/vantrel-gui-" + std::to_string(::getpid()) +
                             "-" + std::to_string(++count) + ".ini";
    std::filesystem::remove(path);
    return path;
}

// Each test gets a fresh Program, shown on screen, with its own settings file and the fake port
// list.
class GuiTest : public testing::Test {
protected:
    void SetUp() override { Start(); }
    // The Program is reset before its settings file is removed.
    void TearDown() override {
        program.reset();
        std::filesystem::remove(settingsPath);
    }

    // May be called again within a test, for example after plugging a port, so that the new
    // Program sees the changed port list. The old Program is destroyed first.
    void Start() {
        program.reset();
        settingsPath = TempSettings();
        ui::ProgramOptions options;
        options.settingsPath = settingsPath;
        options.ports = &ports;
        // A 20 ms splash, so that start-up does not hold the tests up.
        options.splashMs = 20;
        program = std::make_unique<ui::Program>(options);
        program->Window().show();
        // Lets the window's show and layout events run before the test looks at the widgets.
        QCoreApplication::processEvents();
    }

    editor::Form& Form() { return program->Form(); }
    ui::TConfigForm& Window() { return program->Window(); }
    // Find searches the main window. FindInSetup searches the port setup dialog, which is reached
    // through ModConfigForm().
    template <typename T> T* Find(const char* name) {
        return Window().findChild<T*>(QString::fromUtf8(name));
    }
    template <typename T> T* FindInSetup(const char* name) {
        return Window().ModConfigForm()->findChild<T*>(QString::fromUtf8(name));
    }

    // The Program is given a pointer to ports. Members are destroyed in reverse order, so program
    // is destroyed before ports.
    test::FakePorts ports;
    std::string settingsPath;
    std::unique_ptr<ui::Program> program;
};

} // namespace

TEST_F(GuiTest, EveryControlAndPageHasItsWidget) {
    // Each control of the Form must have a widget with the same object name, and the window's own
    // lookup must return that same widget.
    for (const editor::Control& c : Form().Controls()) {
        QWidget* w = Window().findChild<QWidget*>(QString::fromStdString(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w, Window().Widget(c.name)) << c.name;
    }
    QTabWidget* pages = Window().PageControl1();
    ASSERT_EQ(pages->objectName(), "PageControl1");
    ASSERT_EQ(pages->count(), static_cast<int>(Form().Pages().size()));
    // Tabs follow the Form's pages one for one and in the same order, with the page name as object
    // name and the caption as tab text.
    for (int i = 0; i < pages->count(); ++i) {
        EXPECT_EQ(pages->widget(i)->objectName().toStdString(), Form().Pages()[i].name);
        EXPECT_EQ(pages->tabText(i).toStdString(), Form().Pages()[i].caption);
    }
    EXPECT_NE(Find<ui::PanelBar>("StatusBar1"), nullptr);
    EXPECT_NE(Find<ui::TModbus>("Modbus1"), nullptr);
    EXPECT_EQ(Window().windowTitle(), "Vantrel");
    EXPECT_EQ(Find<QLineEdit>("TotalKFactorEdit")->maxLength(), 7);
    EXPECT_EQ(Find<QTimeEdit>("DataLogDaily1")->displayFormat(), "HH:mm");
    EXPECT_EQ(Find<QTimeEdit>("pickTime")->displayFormat(), "HH:mm:ss");

    // The unit buttons carry their tags.
    auto* units = Find<QGroupBox>("TotalUnitGroupBox");
    ASSERT_NE(units, nullptr);
    // The test relies on the order findChildren returns: index 1 must be the "L" button with tag
    // 10101.
    const auto buttons = units->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 11);
    EXPECT_EQ(buttons[1]->text(), "L");
    EXPECT_EQ(buttons[1]->property("UnitTag").toInt(), 10101);
}

TEST_F(GuiTest, PortSetupHasEveryControl) {
    // Every named control of the port setup dialog must exist, whatever its type.
    for (const char* name : {"Label8",
                             "AllPortsCheckBox",
                             "ComPortComboBox",
                             "Label9",
                             "ComSpeedComboBox",
                             "Label10",
                             "ComDatabitsComboBox",
                             "Label11",
                             "ComParityComboBox",
                             "Label12",
                             "ComStopbitsComboBox",
                             "ReleaseButton",
                             "ConnectButton",
                             "PortsChangedLabel",
                             "ComportChanged",
                             "ComportStatusBar",
                             "Label6",
                             "ProtocolASCIIRadio",
                             "ProtocolRTURadio",
                             "BusAddressLabel",
                             "BusAddressEdit",
                             "BusAddressUpDown",
                             "Label5",
                             "RetriesEdit",
                             "RetriesUpDown",
                             "Label4",
                             "ResponseEdit",
                             "ResponseUpDown",
                             "Label7",
                             "RTUEdit",
                             "RTUUpDown",
                             "MiscellaneousBox",
                             "LockCheckBox",
                             "OnTopCheckBox",
                             "CV700ProtocolCheckBox",
                             "CloseButton"})
        EXPECT_NE(FindInSetup<QWidget>(name), nullptr) << name;

    // The main window's start-up settings of the dialog.
    ui::TModConfigForm* dialog = Window().ModConfigForm();
    EXPECT_EQ(dialog->windowTitle(), "Port Setup");
    EXPECT_EQ(FindInSetup<QLabel>("Label4")->text(), "No response time-out");
    // isVisibleTo(dialog) judges visibility relative to the dialog, so the checks hold while the
    // dialog itself is still hidden.
    EXPECT_FALSE(FindInSetup<QWidget>("MiscellaneousBox")->isVisibleTo(dialog));
    EXPECT_EQ(FindInSetup<QLineEdit>("RTUEdit")->text(), "20");
    EXPECT_EQ(FindInSetup<QLineEdit>("ResponseEdit")->maxLength(), 4);
    EXPECT_TRUE(FindInSetup<QWidget>("BusAddressEdit")->isVisibleTo(dialog));
    EXPECT_EQ(FindInSetup<QComboBox>("ComSpeedComboBox")->currentText(), "9600");
    EXPECT_TRUE(FindInSetup<QRadioButton>("ProtocolRTURadio")->isChecked());
}

TEST_F(GuiTest, FormChangesShowInTheWidgets) {
    // Each Form setter shows in its widget at once, without processing events first.
    Form().SetText("TotalKFactorEdit", "1234");
    EXPECT_EQ(Find<QLineEdit>("TotalKFactorEdit")->text(), "1234");

    Form().SetItemIndex("TotalDecimalsGroup", 2);
    auto* decimals = Find<QGroupBox>("TotalDecimalsGroup");
    EXPECT_TRUE(decimals->findChildren<QRadioButton*>()[2]->isChecked());
    // An index of -1 leaves every radio button of the group unchecked.
    Form().SetItemIndex("TotalDecimalsGroup", -1);
    for (QRadioButton* b : decimals->findChildren<QRadioButton*>())
        EXPECT_FALSE(b->isChecked());

    Form().SetEnabled("TotalKFactorEdit", false);
    EXPECT_FALSE(Find<QLineEdit>("TotalKFactorEdit")->isEnabled());
    Form().SetCaption("ConnectButton", "Release device");
    // The button keeps its key (Alt+C), marked in the caption it shows.
    EXPECT_EQ(Find<QPushButton>("ConnectButton")->text(), "Release devi&ce");
    Form().SetVisible("Button13", true);
    // Visibility is judged relative to page 13, which holds Button13 and need not be the current
    // tab.
    EXPECT_TRUE(Find<QPushButton>("Button13")->isVisibleTo(Window().PageControl1()->widget(13)));
    Form().SetTime("DataLogDaily1", {7, 45, 0});
    EXPECT_EQ(Find<QTimeEdit>("DataLogDaily1")->time(), QTime(7, 45));
    Form().SetStatus(1, " Status: testing");
    EXPECT_EQ(Find<ui::PanelBar>("StatusBar1")->Text(1), " Status: testing");
    // The status text takes the bar's spare width: the longest of the tool's own reads whole.
    auto* bar = Find<ui::PanelBar>("StatusBar1");
    const QString modified = " Status: values need to be read from or written to the device";
    // Panel 1 must be wider than the longest status text, plus 8 pixels of margin.
    EXPECT_GT(bar->PanelRect(1).width(), bar->fontMetrics().horizontalAdvance(modified) + 8);
    EXPECT_EQ(bar->PanelRect(2).right(), bar->width() - 1) << "\"About...\" at the right end";
    EXPECT_EQ(bar->PanelRect(2).width(), 74);
    // A text too long for its panel shows whole as the panel's tool tip.
    const std::string longText = " Status: " + std::string(200, 'x');
    Form().SetStatus(1, longText);
    // (400, 5) is a point inside the status text panel. The tool tip holds the text without its
    // leading space, which is why it is compared with substr(1).
    const QPoint inPanel(400, 5);
    QHelpEvent help(QEvent::ToolTip, inPanel, bar->mapToGlobal(inPanel));
    QApplication::sendEvent(bar, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), longText.substr(1));
    QToolTip::hideText();
    Form().SetHighlighted("TotalDecimalsGroup", true);
    EXPECT_TRUE(decimals->font().bold());

    // The whole window follows the Form's enabled flag.
    Form().enabled = false;
    // Setting the flag alone changes nothing; windowChanged() makes the window pick it up.
    Form().windowChanged();
    EXPECT_FALSE(Find<QPushButton>("ModbusButton")->isEnabled());
    Form().enabled = true;
    Form().windowChanged();
    EXPECT_TRUE(Find<QPushButton>("ModbusButton")->isEnabled());
}

TEST_F(GuiTest, UserInputReachesTheForm) {
    Form().SetupModel("Q4200", 'P');
    // "Hand" conversion: the Total page carries its own K-factor (set as a file load would).
    Form().BulkLoading = true;
    Form().SetItemIndex("FlowmeterConversionGroup", 0);
    Form().BulkLoading = false;
    Form().SelectPage(Form().PageIndex("TotalSheet"));
    auto* edit = Find<QLineEdit>("TotalKFactorEdit");
    ASSERT_TRUE(edit->isVisible());
    edit->setFocus();
    // "12a3" reaches the Form as "123" because the edit filters out the letter. After a Backspace,
    // "12" plus "456789" would make 8 characters, and the limit of 7 cuts it to "1245678".
    QTest::keyClicks(edit, "12a3");
    EXPECT_EQ(Form()["TotalKFactorEdit"].text, "123"); // the letter never arrives
    EXPECT_EQ(edit->text(), "123");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(Form()["TotalKFactorEdit"].text, "12");
    QTest::keyClicks(edit, "456789");
    EXPECT_EQ(Form()["TotalKFactorEdit"].text, "1245678"); // at most 7 characters

    // Any character goes into the password.
    Form().SelectPage(Form().PageIndex("OthersSheet"));
    auto* password = Find<QLineEdit>("OthersPasswordEdit");
    QTest::keyClicks(password, "ab1");
    EXPECT_EQ(Form()["OthersPasswordEdit"].text, "ab1");

    // A radio click selects; a click on "Next page" moves through the Form's navigation.
    Form().SelectPage(Form().PageIndex("TotalSheet"));
    auto* decimals = Find<QGroupBox>("TotalDecimalsGroup");
    QRadioButton* third = decimals->findChildren<QRadioButton*>()[3];
    // The click lands 8 pixels in from the left at half the height, on the button's indicator.
    QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(8, third->height() / 2));
    EXPECT_EQ(Form()["TotalDecimalsGroup"].itemIndex, 3);
    QTest::mouseClick(Find<QPushButton>("TotalSheetNext"), Qt::LeftButton);
    EXPECT_EQ(Form().ActivePageName(), "FlowrateSheet");
    EXPECT_EQ(Window().PageControl1()->currentIndex(), Form().ActivePage());

    // A tab click is a page change of the Form, with its highlight.
    Window().PageControl1()->setCurrentIndex(Form().PageIndex("DisplaySheet"));
    EXPECT_EQ(Form().ActivePageName(), "DisplaySheet");
    EXPECT_TRUE(Form().Pages()[Form().ActivePage()].highlighted);
}

TEST_F(GuiTest, LeavingAnEditRunsItsExitHandler) {
    Form().SetupModel("Q4200", 'P');
    Form().SelectPage(Form().PageIndex("FlowrateSheet"));
    // setFocus sends focus events only in an active window, so the test waits for activation
    // before moving the focus.
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    int exits = 0;
    Form().OnExit("FlowratePulsesEdit", [&] { ++exits; });
    auto* edit = Find<QLineEdit>("FlowratePulsesEdit");
    QRadioButton* choice =
        Find<QGroupBox>("FlowrateIntervalGroup")->findChildren<QRadioButton*>()[0];
    edit->setFocus();
    EXPECT_EQ(Form().Focused(), "FlowratePulsesEdit");
    choice->setFocus();
    // Leaving the edit without a key press runs no exit handler. After the key 5 it runs once.
    EXPECT_EQ(exits, 0) << "left without a key";
    EXPECT_EQ(Form().Focused(), "FlowrateIntervalGroup");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_5);
    choice->setFocus();
    EXPECT_EQ(exits, 1) << "left after a key";

    // The Form moves the focus: the widget follows.
    Form().SetFocus("FlowratePulsesEdit");
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(GuiTest, ReturnPressesAFocusedButtonAndTheMainButtonsHaveKeys) {
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    int portSetups = 0;
    Form().hooks.showPortSetup = [&] { ++portSetups; };
    auto* button = Find<QPushButton>("ModbusButton");
    button->setFocus();
    // Return and Enter both press a focused button, and each press reaches the port setup hook
    // once.
    QTest::keyClick(button, Qt::Key_Return);
    QTest::qWait(300); // the click's animation
    EXPECT_EQ(portSetups, 1);
    QTest::keyClick(button, Qt::Key_Enter);
    QTest::qWait(300);
    EXPECT_EQ(portSetups, 2);
    // Shortcuts work across the whole window, so Alt+P sent to ConnectButton still reaches "&Port
    // Setup".
    QTest::keyClick(Find<QPushButton>("ConnectButton"), Qt::Key_P, Qt::AltModifier);
    QTest::qWait(300);
    EXPECT_EQ(portSetups, 3) << "Alt+P";

    const struct {
        const char* button;
        const char* shown;
    } keys[] = {
        {"ConnectButton", "&Connect device"},     {"DownloadButton", "&Read device"},
        {"UploadButton", "&Write to device"},     {"ModbusButton", "&Port Setup"},
        {"LoadConfigButton", "&Load Config."},    {"SaveConfigButtonNew", "&Save Config."},
        {"LoadDefaultButton", "Default Config."},
    };
    for (const auto& k : keys)
        EXPECT_EQ(Find<QPushButton>(k.button)->text().toStdString(), k.shown);
}

TEST_F(GuiTest, TabGoesThroughAPageAsItReads) {
    Form().SetupModel("R212-A", 0);
    Form().SelectPage(Form().PageIndex("AnalogSheet"));
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    QWidget* page = Window().PageControl1()->currentWidget();
    page->setFocus();
    // Tab from the page on: the fields come in reading order, row by row.
    std::vector<QWidget*> fields;
    // Presses Tab up to 80 times and gathers up to 8 distinct line edits. It stops early once the
    // focus leaves the page.
    for (int i = 0; i < 80 && fields.size() < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        if (!page->isAncestorOf(w))
            break;
        if (qobject_cast<QLineEdit*>(w) &&
            std::find(fields.begin(), fields.end(), w) == fields.end())
            fields.push_back(w);
    }
    ASSERT_GE(fields.size(), 5u);
    for (size_t i = 1; i < fields.size(); ++i) {
        const QPoint a = fields[i - 1]->mapTo(page, QPoint(0, 0));
        const QPoint b = fields[i]->mapTo(page, QPoint(0, 0));
        // Two fields are in the same row when their tops differ by less than a field's height.
        // Within a row x must grow; from one row to the next y must grow.
        const bool sameRow = std::abs(a.y() - b.y()) < fields[i]->height();
        EXPECT_TRUE(sameRow ? b.x() > a.x() : b.y() > a.y())
            << fields[i - 1]->objectName().toStdString() << " then "
            << fields[i]->objectName().toStdString();
    }
}

TEST_F(GuiTest, HiddenPagesAreHiddenTabs) {
    QTabWidget* tabs = Window().PageControl1();
    // Before any model is set up, only the first tab is shown.
    EXPECT_TRUE(tabs->isTabVisible(0));
    for (int i = 1; i < tabs->count(); ++i)
        EXPECT_FALSE(tabs->isTabVisible(i)) << i;

    // After SetupModel each tab shows exactly when its Form page is visible. The R210-P shows
    // TotalSheet but not TotalASheet or LogParamSheet.
    Form().SetupModel("R210-P", 0);
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->isTabVisible(i), Form().Pages()[i].visible) << i;
    EXPECT_TRUE(tabs->isTabVisible(Form().PageIndex("TotalSheet")));
    EXPECT_FALSE(tabs->isTabVisible(Form().PageIndex("TotalASheet")));
    EXPECT_FALSE(tabs->isTabVisible(Form().PageIndex("LogParamSheet")));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // HOME is highlighted after SetupModel.
    EXPECT_NE(tabs->tabBar()->tabTextColor(0), tabs->tabBar()->tabTextColor(2));
}

TEST_F(GuiTest, AboutBoxOpensFromItsPanelAndClosesOnAKey) {
    ui::TStartUpForm* about = Window().StartUpForm();
    auto* bar = Find<ui::PanelBar>("StatusBar1");
    // The bar must be at least 700 wide so that x = 600 falls inside it.
    ASSERT_GE(bar->width(), 700);

    // Left of the "About..." panel, over the status text, nothing opens.
    const QRect panel = bar->PanelRect(2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(600, 5));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(panel.left() - 2, 5));
    EXPECT_FALSE(about->isVisible());
    const QPoint inAbout = panel.center();

    bool sawIt = false, stillOpenAfterClick = false;
    // The click opens the box and returns only when it closes, so this timer inspects and closes
    // it from inside. StartUp() false means the box opened as the about box and not as the splash.
    QTimer::singleShot(50, about, [&] {
        sawIt = about->isVisible() && !about->StartUp();
        QTest::keyClick(about, Qt::Key_Space);
    });
    QTest::mouseMove(bar, inAbout);
    QTest::mouseClick(bar, Qt::LeftButton, {}, inAbout); // returns when the box closed
    EXPECT_TRUE(sawIt);
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(about->findChild<QLabel*>("Label1")->text(), "Vantrel");

    // A click closes it as well.
    QTimer::singleShot(50, about, [&] {
        stillOpenAfterClick = about->isVisible();
        QTest::mouseClick(about->findChild<QLabel*>("Image1"), Qt::LeftButton);
    });
    // ShowAbout also returns only once the box has closed, which is why the timer is set before
    // it.
    about->ShowAbout();
    EXPECT_TRUE(stillOpenAfterClick);
    EXPECT_FALSE(about->isVisible());
}

TEST(StartUpForm, SplashIgnoresClicksAndKeysUntilItsTimerFired) {
    ui::TStartUpForm splash(nullptr, "Version: 1.0 (build: 0.1)", 200);
    splash.ShowSplash();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_FALSE(splash.TimerDone());
    // A click and Escape before the splash's timer has fired leave it open.
    QTest::mouseClick(&splash, Qt::LeftButton);
    QTest::keyClick(&splash, Qt::Key_Escape);
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.findChild<QLabel*>("Label2")->text(), "Version: 1.0 (build: 0.1)");
    EXPECT_EQ(splash.size(), QSize(319, 200));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    // Waits up to 2000 ms for the splash's 200 ms timer to fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.TimerDone(); }, 2000));
}

TEST_F(GuiTest, PortSetupConnectsToTheSimulatedUnit) {
    sim::UnitOptions unitOptions;
    sim::SimUnit unit(unitOptions);
    sim::LinkOptions linkOptions;
    // An unpaced link with no turnaround lets the simulated unit answer at once.
    linkOptions.paced = false;
    linkOptions.turnaround = {};
    sim::SimLink link(unit, linkOptions);
    std::string error;
    ASSERT_TRUE(link.Start(error)) << error;
    // The unit's end of the link is plugged in as COM3 before Start, because the port list is read
    // when the Program starts.
    ports.Plug(3, link.SlavePath(), "simulated unit");
    Start(); // the port list now has the unit's port

    ui::TModConfigForm* dialog = Window().ModConfigForm();
    auto* status = FindInSetup<ui::PanelBar>("ComportStatusBar");
    QTest::mouseClick(Find<QPushButton>("ModbusButton"), Qt::LeftButton);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->focusWidget(), FindInSetup<QPushButton>("CloseButton"));

    // The port is released first, so the status shows the connection made by choosing COM3.
    QTest::mouseClick(FindInSetup<QPushButton>("ReleaseButton"), Qt::LeftButton);
    EXPECT_EQ(status->Text(0), "Status: Not connected.");

    auto* combo = FindInSetup<QComboBox>("ComPortComboBox");
    const int com3 = combo->findText("COM3");
    ASSERT_GT(com3, 0);
    combo->setCurrentIndex(com3);
    // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice, so
    // the test emits it itself.
    emit combo->activated(com3);
    EXPECT_EQ(status->Text(0), "Status: Connected.");
    EXPECT_EQ(status->Text(1), "Settings: 9600,N,8,1");
    EXPECT_EQ(combo->itemData(com3, Qt::ToolTipRole).toString().toStdString(),
              link.SlavePath() + " (simulated unit)");

    // A transaction waits in the event loop; the lamp and the panels follow the worker.
    modbus::TModbus& bus = program->Bus();
    uint8_t serial[3] = {};
    ASSERT_EQ(bus.ModThread()->ReadRegisters(serial, bus.GetBusAddress(), 165, 3), 0)
        << bus.ModThread()->ResultText();
    // The three values read from register 165 are combined low byte first into the unit's serial
    // number.
    EXPECT_EQ(serial[0] | serial[1] << 8 | serial[2] << 16, 1234567);
    EXPECT_EQ(bus.LampColour(), modbus::TModbus::Lamp::Green);
    auto* bar = Find<ui::TModbus>("Modbus1");
    EXPECT_EQ(bar->Text(2), "Quenlo: Idle");
    EXPECT_EQ(bar->Text(3), "Last Result: Success");

    // A unit that does not answer turns the lamp red.
    link.InjectFault({sim::FaultKind::Silence, sim::kAlways});
    // One retry and a 50 time-out keep the failed read against the silent unit short. Its result
    // code and text then show in the lamp and the bar.
    program->Setup().SetRetriesValue(1);
    program->Setup().SetResponseTimeOutValue(50);
    EXPECT_EQ(bus.ModThread()->ReadRegisters(serial, 1, 165, 3), 2);
    EXPECT_EQ(bus.LampColour(), modbus::TModbus::Lamp::Red);
    EXPECT_EQ(bar->Text(3).toStdString(), bus.ModThread()->ResultText());

    // The wait sleeps: a time-out of a second costs next to no processor time.
    program->Setup().SetResponseTimeOutValue(1000);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(bus.ModThread()->ReadRegisters(serial, 1, 165, 3), 2);
    const auto waited = std::chrono::steady_clock::now() - t0;
    ::getrusage(RUSAGE_SELF, &after);
    // Adds user and system time, each as seconds × 1000000 plus microseconds. The limit of 150000
    // µs of CPU over a wait of at least 900 ms means the thread slept through the wait.
    const auto cpuUs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec +
               r.ru_stime.tv_usec;
    };
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(cpuUs(after) - cpuUs(before), 150000);

    QTest::mouseClick(FindInSetup<QPushButton>("CloseButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // The Program is destroyed while the link still exists; the link is stopped afterwards.
    program.reset();
    link.Stop();
}

TEST_F(GuiTest, OpeningThePortListLooksForNewPorts) {
    ports.Plug(2, "/dev/ttyUSB0", "FTDI FT232R USB UART");
    Start();
    ui::TModConfigForm* dialog = Window().ModConfigForm();
    dialog->show();
    auto* combo = FindInSetup<QComboBox>("ComPortComboBox");
    // Index 0 is the "no port" entry, so COM2, the only port plugged in, is item 1.
    EXPECT_EQ(combo->itemText(0), "<< No port selected >>");
    ASSERT_EQ(combo->findText("COM2"), 1);

    test::Pty converter;
    ports.Plug(5, converter.Path(), "CH340");
    // Opening the popup rescans the ports, which finds COM5, plugged in after the Program started.
    combo->showPopup();
    combo->hidePopup();
    const int com5 = combo->findText("COM5");
    ASSERT_GT(com5, 0);
    // The list shows each port's device in a second column.
    EXPECT_EQ(combo->model()->columnCount(), 2);
    EXPECT_EQ(combo->model()->index(com5, 1).data().toString().toStdString(),
              converter.Path() + " (CH340)");
    auto* changed = FindInSetup<QLineEdit>("ComportChanged");
    EXPECT_EQ(changed->text(), " New port found: COM5");
    EXPECT_EQ(changed->palette().color(QPalette::Base), QColor(192, 220, 192));

    // "show all" lists every number at the next opening.
    QTest::mouseClick(FindInSetup<QCheckBox>("AllPortsCheckBox"), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(program->Setup().allPorts);
    combo->showPopup();
    combo->hidePopup();
    // 257 = 1 "no port" entry + COM1 to COM255 + "Network".
    EXPECT_EQ(combo->count(), 257); // "<< No port selected >>", COM1 to COM255, "Network"
}

TEST_F(GuiTest, PortSetupIsPlacedBesideTheMainWindow) {
    Window().move(600, 120);
    QCoreApplication::processEvents();
    QTest::mouseClick(Find<QPushButton>("ModbusButton"), Qt::LeftButton);
    ui::TModConfigForm* dialog = Window().ModConfigForm();
    ASSERT_TRUE(dialog->isVisible());
    const QRect main = Window().frameGeometry();
    const QRect own = dialog->frameGeometry();
    // The dialog sits flush against the main window's left edge and is centred vertically on it.
    // For example, main height 600 and own height 300 put its top 150 below the main window's top.
    EXPECT_EQ(own.right() + 1, main.left());
    EXPECT_EQ(own.top(), main.top() + (main.height() - own.height()) / 2);

    // "&Always on top" keeps the dialog above other windows.
    program->Setup().OnTopCheckBoxClick(true);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dialog->isVisible());
    program->Setup().OnTopCheckBoxClick(false);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(GuiTest, PortSetupEditsTakeDigitsOnly) {
    Window().ModConfigForm()->show();
    auto* response = FindInSetup<QLineEdit>("ResponseEdit");
    // With all the text selected, typing replaces it. "7x5" gives "75", and then "999" makes
    // "75999", which the limit of four cuts to "7599".
    response->selectAll();
    QTest::keyClicks(response, "7x5");
    EXPECT_EQ(program->Setup().Response.text, "75");
    EXPECT_EQ(program->Setup().Response.value, 75);
    QTest::keyClicks(response, "999");
    EXPECT_EQ(response->text(), "7599"); // four characters at most

    // A line setting chosen in its list reaches the model.
    auto* speed = FindInSetup<QComboBox>("ComSpeedComboBox");
    speed->setCurrentIndex(5);
    // Emitted by hand, since setCurrentIndex does not emit activated.
    emit speed->activated(5);
    EXPECT_EQ(program->Setup().ComSpeedComboBox.index, 5);
    QTest::mouseClick(FindInSetup<QRadioButton>("ProtocolASCIIRadio"), Qt::LeftButton, {},
                      QPoint(4, 4));
    EXPECT_FALSE(program->Setup().protocolRtu);

    // The up-down steps within its range.
    auto* upDown = Window().ModConfigForm()->findChild<ui::UpDownButtons*>("RetriesUpDown");
    const int before = program->Setup().Retries.value;
    // One click on Up raises Retries by exactly 1, both in the model and in the edit.
    QTest::mouseClick(upDown->Up(), Qt::LeftButton);
    EXPECT_EQ(program->Setup().Retries.value, before + 1);
    EXPECT_EQ(FindInSetup<QLineEdit>("RetriesEdit")->text().toInt(), before + 1);
}

TEST_F(GuiTest, ClosingTheWindowSavesTheBusSettings) {
    // Speed index 5 is written to the file as "19200" when the window closes. The RTU time-out
    // keeps its start-up value of 20.
    program->Setup().ComSpeedComboBoxSelect(5);
    Window().close();
    IniFile saved;
    ASSERT_TRUE(saved.Load(settingsPath));
    EXPECT_EQ(saved.ReadString("Modbus", "Speed", ""), "19200");
    EXPECT_EQ(saved.ReadString("Modbus", "RTUTimeOut", ""), "20");
}

TEST_F(GuiTest, TheModbusBarOffersPortSetupAndTheBusMonitor) {
    ui::TModbus* bar = Find<ui::TModbus>("Modbus1");
    QList<QAction*> items = bar->ContextMenu()->actions();
    // The context menu has exactly two items. The first opens the port setup, and the second
    // carries Ctrl+M.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "&Modbus Setup");
    EXPECT_EQ(items[1]->text(), "&Bus monitor");
    EXPECT_EQ(items[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    items[0]->trigger();
    EXPECT_TRUE(Window().ModConfigForm()->isVisible());
    EXPECT_EQ(bar->Images().size(), 4u);
}

TEST_F(GuiTest, TheLampIsACircleWhereAnImageIsMissing) {
    ui::TModbus* bar = Find<ui::TModbus>("Modbus1");
    ASSERT_EQ(program->Bus().LampColour(), modbus::TModbus::Lamp::Black); // no port open
    // Without lamp images the bar draws a circle. QRect's right() and bottom() are inclusive, so 1
    // is added to give the rectangle LampCircleIn is handed.
    bar->SetImages({});
    const QRect panel = bar->PanelRect(0);
    const modbus::LampCircle circle = modbus::TModbus::LampCircleIn(
        {panel.left(), panel.top(), panel.right() + 1, panel.bottom() + 1});
    const QImage drawn = bar->grab().toImage();
    const QPoint centre((circle.left + circle.right) / 2, (circle.top + circle.bottom) / 2);
    // Logical points are scaled by the device pixel ratio to find the matching pixel in the
    // grabbed image. The centre is the black lamp and a point near the corner is not.
    EXPECT_EQ(drawn.pixelColor(centre * drawn.devicePixelRatio()), QColor(0, 0, 0));
    const QPoint outside(panel.left() + 1, panel.top() + 3);
    EXPECT_NE(drawn.pixelColor(outside * drawn.devicePixelRatio()), QColor(0, 0, 0));
    // The lamp images are put back.
    bar->SetImages(ui::LampImages());
}

TEST(QtHost, WaitsSleepUntilWokenOrTimedOut) {
    ui::QtHost host;
    std::atomic<bool> flag{false};
    // The flag is set after 50 ms and followed by Wake, so WaitUntil returns true long before its
    // 5 s limit.
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        flag = true;
        host.Wake();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(host.WaitUntil([&] { return flag.load(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    setter.join();

    // A wait that times out sleeps through it: a handful of rounds, not thousands.
    const auto roundsBefore = host.Rounds();
    const auto t0 = std::chrono::steady_clock::now();
    // A predicate that stays false makes WaitUntil return false after about 200 ms, with at least
    // 195 ms allowed for timer granularity and fewer than 20 pump rounds.
    EXPECT_FALSE(host.WaitUntil([] { return false; }, 200ms));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 195ms);
    EXPECT_LT(waited, 1s);
    EXPECT_LT(host.Rounds() - roundsBefore, 20u);
}

TEST(QtHost, RunAndWaitRunsOnTheGuiThread) {
    ui::QtHost host;
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    // RunAndWait is called from a worker thread while the GUI thread sits in WaitUntil, and the
    // function must run on the GUI thread.
    std::thread worker([&] {
        host.RunAndWait([&] { ranOn = std::this_thread::get_id(); });
        done = true;
        host.Wake();
    });
    EXPECT_TRUE(host.WaitUntil([&] { return done.load(); }, 5s));
    worker.join();
    EXPECT_EQ(ranOn, gui);

    bool posted = false;
    // Post only queues the function. It runs once the GUI thread pumps, here inside WaitUntil.
    host.Post([&] { posted = true; });
    EXPECT_FALSE(posted);
    EXPECT_TRUE(host.WaitUntil([&] { return posted; }, 5s));
}

int main(int argc, char** argv) {
    // The offscreen platform unless told otherwise, so that listing the tests needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen when QApplication is built, so the variable is set before it.
    // QApplication must exist before any widget is created.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantrel");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
