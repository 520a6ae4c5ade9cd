// The tool's windows under a real window manager: openbox on an Xvfb screen of 1366x768, which
// with_openbox.sh starts. Which window the window manager stacks above which, and which one it
// makes active, is read from the X server (the window manager's _NET_CLIENT_LIST_STACKING and
// _NET_ACTIVE_WINDOW, and WM_TRANSIENT_FOR, the owner a window names); clicks that must reach
// a window go through the X server too (xdotool), so they land on whatever is on top there.
// The offscreen platform has no stacking at all: none of this can be seen there.

#include "modbus/Bus.h"
#include "sim/SimLink.h"
#include "sim/SimUnit.h"
#include "tests/model/ModelSupport.h"
#include "ui/BusMonitorWindow.h"
#include "ui/ConfigForm.h"
#include "ui/FindUnitDialog.h"
#include "ui/LogdataDialog.h"
#include "ui/ModConfigForm.h"
#include "ui/ModbusBar.h"
#include "ui/PanelBar.h"
#include "ui/Program.h"
#include "ui/SaveExportDialog.h"
#include "ui/StartUpForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vantrel;

namespace {

// How long the window manager may take to map, stack or focus a window on a busy machine; the
// waits end as soon as it has.
constexpr int kSettleMs = 10000;
// Once it holds, it must still hold after this: a window that comes up on top and is pushed
// down a moment later is the fault these tests are about.
constexpr int kStaysMs = 400;

// The X server as the window manager keeps it, on a connection of the test's own.
class XServer {
public:
    XServer() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) == 0)
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XServer() { xcb_disconnect(connection_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Connected() const { return root_ != 0; }

    // The managed windows, bottom first.
    std::vector<xcb_window_t> Stacking() { return Windows(root_, "_NET_CLIENT_LIST_STACKING"); }
    xcb_window_t Active() {
        const std::vector<xcb_window_t> active = Windows(root_, "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active.front();
    }
    xcb_window_t TransientFor(xcb_window_t window) {
        const std::vector<xcb_window_t> owner = Windows(window, "WM_TRANSIENT_FOR");
        return owner.empty() ? 0 : owner.front();
    }

private:
    std::vector<xcb_window_t> Windows(xcb_window_t window, const char* property) {
        std::vector<xcb_window_t> windows;
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 1, static_cast<uint16_t>(strlen(property)), property),
            nullptr);
        if (!atom)
            return windows;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom->atom, XCB_ATOM_WINDOW, 0, 4096),
            nullptr);
        free(atom);
        if (!reply)
            return windows;
        const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        windows.assign(values, values + xcb_get_property_value_length(reply) / 4);
        free(reply);
        return windows;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// The whole path typed in the dialog's name box, then its Save (or Open) button.
void TypeFileName(QFileDialog& dialog, const std::string& path) {
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr) << "Qt's own file dialog";
    name->setText(QString::fromStdString(path));
    static_cast<QDialog&>(dialog).accept();
}

xcb_window_t X(const QWidget* window) {
    return window && window->windowHandle() ? static_cast<xcb_window_t>(window->winId()) : 0;
}

// A click as the user makes it: the pointer moved to that place on the screen and the button
// pressed there, on whichever window the X server has there. The motion and the click go to the
// X server in that order, on one connection.
void ClickAt(const QPoint& at) {
    QProcess::execute(
        "xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

void ClickOnScreen(QWidget* widget) {
    ClickAt(widget->mapToGlobal(widget->rect().center()));
}

class Stacking : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through with_openbox.sh";
        ASSERT_TRUE(x.Connected());
        // A box nothing answers (a message the test did not expect) fails the test instead of
        // waiting until the run is stopped.
        auto* watchdog = new QTimer;
        timers_.push_back(watchdog);
        watchdog->setInterval(1000);
        QObject::connect(watchdog, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            modalSeconds_ = modal && modal == lastModal_ ? modalSeconds_ + 1 : 0;
            lastModal_ = modal;
            if (modalSeconds_ < kUnansweredSeconds)
                return;
            ADD_FAILURE() << "nothing answered \"" << modal->windowTitle().toStdString()
                          << "\": " << Describe();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        watchdog->start();
    }

    void TearDown() override {
        for (QTimer* timer : timers_)
            delete timer;
        program.reset();
        if (link)
            link->Stop();
        std::filesystem::remove_all(dir);
    }

    // The program with its own message boxes and file dialogs, its main window shown and
    // active. With a unit, the simulated unit (a logger) answers on COM3.
    void Start(bool unit) {
        std::filesystem::create_directories(dir);
        const std::string settings = dir + "/vantrel.ini";
        std::ofstream(settings) << "[Popups]\r\nShow=1\r\n[Modbus]\r\nPort=COM3\r\nProtocol=RTU\r\n"
                                   "Speed=9600\r\nRetries=2\r\nTimeOut=200\r\n";
        if (unit) {
            sim::UnitOptions options;
            options.model = sim::Model::Q4200;
            options.logger = true;
            options.serial = 4321;
            options.logRecords = {5, 2, 0};
            simUnit = std::make_unique<sim::SimUnit>(options);
            sim::LinkOptions linkOptions;
            linkOptions.paced = false;
            linkOptions.turnaround = {};
            link = std::make_unique<sim::SimLink>(*simUnit, linkOptions);
            std::string error;
            ASSERT_TRUE(link->Start(error)) << error;
            ports.Plug(3, link->SlavePath(), "simulated unit");
        }
        ui::ProgramOptions options;
        options.settingsPath = settings;
        options.ports = &ports;
        options.splashMs = 20;
        options.defaultsFolder = dir;
        program = std::make_unique<ui::Program>(options);
        Main().show();
        Settled(&Main(), nullptr, "the main window at the start");
    }

    // Connect device, the configuration not read.
    void Connect() {
        WhenModal<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
        QTest::mouseClick(Button("ConnectButton"), Qt::LeftButton);
        ASSERT_EQ(program->device.SerialNumber, 4321);
        Settled(&Main(), nullptr, "the main window after Connect device");
    }

    ui::TConfigForm& Main() { return program->Window(); }
    QPushButton* Button(const char* name) {
        return Main().findChild<QPushButton*>(QString::fromUtf8(name));
    }
    template <typename T> static T* In(QWidget& window, const char* name) {
        return window.findChild<T*>(QString::fromUtf8(name));
    }

    // act runs once, on the first visible top-level window of type W that ready accepts,
    // once the window manager has it on top and active; the run that opened it waits for it
    // in a loop of its own meanwhile.
    template <typename W>
    void WhenShown(std::function<void(W&)> act, std::function<bool(W&)> ready = nullptr) {
        auto* poll = new QTimer;
        timers_.push_back(poll);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [this, poll, act, ready] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<W*>(top);
                if (!window || !window->isVisible() || (ready && !ready(*window)))
                    continue;
                poll->stop();
                if (!QTest::qWaitFor([&] { return OnTopAndActive(window); }, kSettleMs))
                    ADD_FAILURE() << window->windowTitle().toStdString()
                                  << " never came up on top and active: " << Describe();
                act(*window);
                return;
            }
        });
        poll->start();
    }
    // The same for a modal dialog (a message box, a file dialog): it names the window that
    // opened it as its owner.
    template <typename W> void WhenModal(std::function<void(W&)> act) {
        WhenShown<W>([act](W& dialog) { act(dialog); }, [](W& dialog) { return dialog.isModal(); });
    }
    // The next file dialog: records the window it is transient for, then cancels it or, with a
    // path, takes that path.
    void WhenFileDialog(xcb_window_t* owner, const std::string& path = std::string()) {
        WhenModal<QFileDialog>([this, owner, path](QFileDialog& dialog) {
            *owner = x.TransientFor(X(&dialog));
            if (path.empty()) {
                dialog.reject();
            } else {
                TypeFileName(dialog, path);
            }
        });
    }

    bool OnTopAndActive(const QWidget* window) {
        const std::vector<xcb_window_t> stack = x.Stacking();
        return window->isVisible() && !stack.empty() && stack.back() == X(window) &&
               x.Active() == X(window);
    }

    // What the user sees once the window manager is done: top active, above the window it
    // holds (below may be null), and top what the screen shows at its own centre; still so
    // a moment later.
    void Settled(QWidget* top, QWidget* below, const std::string& what) {
        const auto holds = [&] {
            const std::vector<xcb_window_t> stack = x.Stacking();
            const auto at = [&](const QWidget* w) {
                return std::find(stack.begin(), stack.end(), X(w)) - stack.begin();
            };
            const QPoint centre = top->mapToGlobal(top->rect().center());
            return top->isVisible() && x.Active() == X(top) &&
                   at(top) < static_cast<long>(stack.size()) && (!below || at(top) > at(below)) &&
                   QGuiApplication::topLevelAt(centre) == top->windowHandle() &&
                   QApplication::activeWindow() == top;
        };
        ASSERT_TRUE(QTest::qWaitFor(holds, kSettleMs)) << what << ": " << Describe();
        QTest::qWait(kStaysMs);
        ASSERT_TRUE(holds()) << what << ", a moment later: " << Describe();
    }

    // The stacking as the window manager has it, bottom first, and the active window.
    std::string Describe() {
        std::string text = "stacking (bottom first):";
        for (xcb_window_t id : x.Stacking()) {
            std::string name = "?";
            for (QWidget* w : QApplication::topLevelWidgets())
                if (X(w) == id)
                    name = w->objectName().toStdString() + " \"" + w->windowTitle().toStdString() +
                           "\"";
            text += " [" + name + "]";
        }
        const QWidget* active = QApplication::activeWindow();
        return text + "; active: " + (active ? active->objectName().toStdString() : "none");
    }

    const std::string dir = testing::TempDir() + "vantrel-wm-" + std::to_string(::getpid()) + "-" +
                            testing::UnitTest::GetInstance()->current_test_info()->name();
    XServer x;
    test::FakePorts ports;
    std::unique_ptr<sim::SimUnit> simUnit;
    std::unique_ptr<sim::SimLink> link;
    std::unique_ptr<ui::Program> program;

    // The next file dialog, opened by a click on the button where the screen shows it:
    // the window the dialog is transient for, 0 when none came.
    xcb_window_t FileDialogOwner(QWidget* button, const std::string& path = std::string()) {
        xcb_window_t owner = 0;
        bool answered = false;
        WhenModal<QFileDialog>([&](QFileDialog& dialog) {
            owner = x.TransientFor(X(&dialog));
            answered = true;
            if (path.empty()) {
                dialog.reject();
            } else {
                TypeFileName(dialog, path);
            }
        });
        ClickOnScreen(button);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, kSettleMs))
            << "no file dialog came from " << button->objectName().toStdString() << ": "
            << Describe();
        return owner;
    }

    // The window of the type and name, once it is shown.
    template <typename W> W* Shown(const char* name) {
        W* window = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                window = Main().findChild<W*>(QString::fromUtf8(name));
                return window && window->isVisible();
            },
            kSettleMs);
        return shown ? window : nullptr;
    }

private:
    static constexpr int kUnansweredSeconds = 30;
    std::vector<QTimer*> timers_;
    QWidget* lastModal_ = nullptr;
    int modalSeconds_ = 0;
};

// The user's case: Read log data, a list read, Save log data, the file dialog closed. The log
// window is back on top of the main window it keeps disabled, active, and takes the next click.
TEST_F(Stacking, LogWindowStaysAboveItsDisabledOwnerAfterSaving) {
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const std::string saved = dir + "/runtime.csv";
    bool ran = false;
    WhenShown<ui::LogdataDialog>(
        [&](ui::LogdataDialog& window) {
            ran = true;
            EXPECT_EQ(x.TransientFor(X(&window)), X(&Main())) << "owned by the main window";
            EXPECT_FALSE(Main().centralWidget()->isEnabled());
            auto* lists = In<QComboBox>(window, "cbLogLists");
            lists->setCurrentIndex(0);
            emit lists->activated(0);
            QTest::mouseClick(In<QPushButton>(window, "btnReadData"), Qt::LeftButton);

            xcb_window_t dialogOwner = 0;
            WhenFileDialog(&dialogOwner, saved);
            QTest::mouseClick(In<QPushButton>(window, "SaveButton"), Qt::LeftButton);
            EXPECT_EQ(dialogOwner, X(&window)) << "the save dialog is owned by the log window";
            EXPECT_TRUE(std::filesystem::exists(saved));
            Settled(&window, &Main(), "the log window after its save dialog");
            EXPECT_FALSE(Main().centralWidget()->isEnabled()) << "still held by the log window";
            if (const char* shots = std::getenv("VANTREL_WM_SCREENSHOTS"))
                window.screen()->grabWindow(0).save(QString::fromUtf8(shots) +
                                                    "/log-window-after-save.png");

            // The user clicks Save log data again where it shows: the dialog comes.
            dialogOwner = 0;
            WhenFileDialog(&dialogOwner);
            ClickOnScreen(In<QPushButton>(window, "SaveButton"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialogOwner != 0; }, kSettleMs))
                << "the click reached the log window: " << Describe();
            Settled(&window, &Main(), "the log window after its save dialog was cancelled");
            window.close();
        },
        [](ui::LogdataDialog& window) { return In<QComboBox>(window, "cbLogLists")->count() > 0; });
    QTest::mouseClick(Button("LogdataButton"), Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(Main().centralWidget()->isEnabled());
    Settled(&Main(), nullptr, "the main window once the log window is closed");
}

// "View log file...": the log window asks for the file at once, then every file dialog and
// message of its own leaves it on top of the main window it holds disabled, and active.
TEST_F(Stacking, EveryDialogOfTheLogWindowLeavesItOnTop) {
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    xcb_window_t firstOwner = 0;
    WhenFileDialog(&firstOwner); // the file asked for at once: cancelled
    bool ran = false;
    WhenShown<ui::LogdataDialog>(
        [&](ui::LogdataDialog& window) {
            ran = true;
            EXPECT_EQ(firstOwner, X(&window)) << "the open dialog it asks for at once";
            EXPECT_EQ(x.TransientFor(X(&window)), X(&Main()));
            Settled(&window, &Main(), "the log window after the open dialog it asked for");

            EXPECT_EQ(FileDialogOwner(In<QPushButton>(window, "OpenLogFileButton")), X(&window));
            Settled(&window, &Main(), "the log window after Open log file...");

            const std::string saved = dir + "/empty.csv";
            EXPECT_EQ(FileDialogOwner(In<QPushButton>(window, "SaveButton"), saved), X(&window));
            EXPECT_TRUE(std::filesystem::exists(saved));
            Settled(&window, &Main(), "the log window after Save log data");

            // Read data with no list chosen: a message of the log window's.
            xcb_window_t boxOwner = 0;
            WhenModal<QMessageBox>([&](QMessageBox& box) {
                boxOwner = x.TransientFor(X(&box));
                box.button(QMessageBox::Ok)->click();
            });
            ClickOnScreen(In<QPushButton>(window, "btnReadData"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return boxOwner != 0; }, kSettleMs)) << Describe();
            EXPECT_EQ(boxOwner, X(&window)) << "the message is owned by the log window";
            Settled(&window, &Main(), "the log window after its message");
            window.close();
        },
        [](ui::LogdataDialog&) { return QApplication::activeModalWidget() == nullptr; });
    QTest::mouseClick(Button("LogFileButton"), Qt::LeftButton);
    EXPECT_TRUE(ran);
    Settled(&Main(), nullptr, "the main window once the log window is closed");
}

// The bus monitor is not modal, but kept above the main window; its Save... dialog is its own
// and leaves it on top and active.
TEST_F(Stacking, BusMonitorStaysOnTopAfterItsSaveDialog) {
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    for (QAction* action : Main().Modbus1()->ContextMenu()->actions())
        if (action->objectName() == "BusMonitorItem")
            action->trigger();
    ui::TBusMonitor* monitor = Main().Modbus1()->BusMonitor();
    Settled(monitor, &Main(), "the bus monitor as it opens");
    EXPECT_EQ(x.TransientFor(X(monitor)), X(&Main()));
    EXPECT_FALSE(monitor->isModal());

    const std::string saved = dir + "/bus.txt";
    EXPECT_EQ(FileDialogOwner(In<QPushButton>(*monitor, "SaveButton"), saved), X(monitor));
    EXPECT_TRUE(std::filesystem::exists(saved));
    Settled(monitor, &Main(), "the bus monitor after its save dialog");
    EXPECT_EQ(FileDialogOwner(In<QPushButton>(*monitor, "SaveButton")), X(monitor));
    Settled(monitor, &Main(), "the bus monitor after its save dialog was cancelled");
}

// Port Setup opened from the log window's button is kept above the log window, and Find unit
// opened from Port Setup above Port Setup; when the log window closes, Port Setup stays above
// the main window.
TEST_F(Stacking, PortSetupAndFindUnitAreKeptAboveTheWindowTheyAreOpenedFrom) {
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    ui::TModConfigForm* setup = nullptr;
    WhenShown<ui::LogdataDialog>(
        [&](ui::LogdataDialog& window) {
            ClickOnScreen(In<QToolButton>(window, "SpeedButton1"));
            setup = Shown<ui::TModConfigForm>("ModConfigForm");
            ASSERT_NE(setup, nullptr) << Describe();
            EXPECT_EQ(x.TransientFor(X(setup)), X(&window));
            Settled(setup, &window, "Port Setup opened from the log window");

            ClickOnScreen(In<QPushButton>(*setup, "FindUnitButton"));
            auto* find = Shown<ui::FindUnitDialog>("FindUnitDialog");
            ASSERT_NE(find, nullptr) << Describe();
            EXPECT_EQ(x.TransientFor(X(find)), X(setup));
            Settled(find, setup, "Find unit opened from Port Setup");
            find->close();
            Settled(setup, &window, "Port Setup once Find unit is closed");
            window.close();
        },
        [](ui::LogdataDialog& window) { return In<QComboBox>(window, "cbLogLists")->count() > 0; });
    QTest::mouseClick(Button("LogdataButton"), Qt::LeftButton);
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(setup->isVisible()) << "Port Setup stays open";
    EXPECT_TRUE(QTest::qWaitFor([&] { return x.TransientFor(X(setup)) == X(&Main()); }, kSettleMs))
        << "Port Setup handed back to the main window";
    setup->activateWindow();
    Settled(setup, &Main(), "Port Setup over the main window");
}

// Save or export: the file dialog is the Save/Export dialog's; once it has closed (and the
// Save/Export dialog with it) the main window is active again.
TEST_F(Stacking, SaveExportFileDialogIsItsOwn) {
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    QTest::mouseClick(Button("SaveConfigButtonNew"), Qt::LeftButton);
    auto* saveExport = Shown<ui::SaveExportDialog>("TSaveExportForm");
    ASSERT_NE(saveExport, nullptr) << Describe();
    EXPECT_EQ(x.TransientFor(X(saveExport)), X(&Main()));
    Settled(saveExport, &Main(), "Save or export as it opens");
    EXPECT_EQ(FileDialogOwner(In<QPushButton>(*saveExport, "Button1")), X(saveExport));
    Settled(&Main(), nullptr, "the main window after Save or export");
}

// The about box, from the status bar's "About..." where the screen shows it: over the main
// window, and the main window active again once it is clicked away.
TEST_F(Stacking, AboutBoxIsAboveTheMainWindow) {
    Start(true);
    ASSERT_FALSE(HasFatalFailure());
    bool shown = false;
    WhenShown<ui::TStartUpForm>([&](ui::TStartUpForm& about) {
        shown = true;
        EXPECT_EQ(x.TransientFor(X(&about)), X(&Main()));
        Settled(&about, &Main(), "the about box");
        ClickOnScreen(&about);
    });
    ui::PanelBar* bar = Main().StatusBar1();
    ClickAt(bar->mapToGlobal(bar->PanelRect(2).center()));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shown && !Main().StartUpForm()->isVisible(); }, kSettleMs))
        << Describe();
    Settled(&Main(), nullptr, "the main window after the about box");
}

} // namespace

// A read ended by a pulled converter: its one message answered, the main window is back on
// top and active, the focus on Read device or the page (never a button Return would regret,
// such as "Default Config."), and Port Setup says the port is gone.
TEST_F(Stacking, AfterAReadEndedByAPulledConverterTheFocusAndPortSetupTellTheTruth) {
    Start(true);
    Connect();
    ASSERT_TRUE(link->Disconnect());
    int boxes = 0;
    const auto answer = [&boxes](QMessageBox& box) {
        ++boxes;
        box.accept();
    };
    WhenModal<QMessageBox>(answer);
    QTest::mouseClick(Button("DownloadButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes >= 1; }, kSettleMs)) << Describe();
    Settled(&Main(), nullptr, "the main window after the failed read");
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << Describe();
    EXPECT_NE(focus->objectName().toStdString(), "LoadDefaultButton");
    EXPECT_TRUE(focus == Button("DownloadButton") ||
                focus == Main().PageControl1()->currentWidget())
        << focus->objectName().toStdString();
    EXPECT_EQ(program->Setup().statusPanel.rfind("Status: Not connected. The port ", 0), 0u)
        << program->Setup().statusPanel;
    EXPECT_EQ(boxes, 1) << "one message for a pulled converter";
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantrel");
    // Qt's own file dialog, which the tests can drive, whatever the desktop would offer.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
