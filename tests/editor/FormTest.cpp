/*
 * Exercises the editor Form against a Device it is built on: which numbered pages a model name and
 * variant letter make visible, which buttons the connection state enables, page-by-page
 * navigation, startup without a settings file, the Popups setting, the status bar's About zone and
 * the widget-like behaviour of named controls. Connection state comes from Device::SerialNumber as
 * used below: -1 for no unit, 0 for an offline configuration and a positive number for a connected
 * unit. Callbacks the Form makes outward are caught through the lambdas placed in form.hooks, so
 * the tests can count calls and check their order.
 */
#include "editor/Form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vantrel;
using editor::Form;

namespace {

// Joins the 1-based numbers of the visible pages with single spaces, e.g. pages 0, 1 and 3 visible
// give "1 2 4". With no visible page the result is empty.
std::string VisiblePages(const Form& form) {
    std::string list;
    for (size_t i = 0; i < form.Pages().size(); ++i)
        if (form.Pages()[i].visible)
            list += (list.empty() ? "" : " ") + std::to_string(i + 1);
    return list;
}

std::string SettingsFile(const std::string& text) {
    // The name depends only on the process id, so every call in one test run writes over the same
    // file; the cases that use it run one after another and each reads its own text.
    const std::string path = testing::TempDir() + "/form-settings-" + std::to_string(::getpid()) + ".ini";
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed to a reader.
    std::ofstream(path) << text;
    return path;
}

// One row of the model table: the name and variant letter passed to SetupModel, the Device's
// data-log flag, the expected return value, the expected page list and the letter the form should
// settle on.
struct ModelCase {
    const char* name;
    // Zero means no explicit letter, so the letter comes from the name, as with "R210-P" giving
    // "P"; "Q4200" with 'P' shows the explicit letter being used.
    char variant;
    bool hasDataLog;
    bool known;
    const char* pages; // numbers of the visible pages, 1 = HOME
    // An unknown name still yields the letter after its dash, as "r210-p" gives "p", and the empty
    // name gives an empty letter.
    const char* activeVariant;
};

} // namespace

TEST(Form, SetupModelShowsTheModelsPages) {
    // Page 15 shows only in the rows for R210-P-HX and Q4200 with the data-log flag set; R210-U
    // and R212-P keep it hidden even with the flag. Every name SetupModel rejects, including lower
    // case and "R212-P-HX", leaves only HOME visible.
    const ModelCase cases[] = {
        {"R210-P", 0, false, true, "1 2 3 5 7 8 12 13 14 16", "P"},
        {"R210-P-HX", 0, false, true, "1 2 3 5 7 8 12 13 14 16", "P"},
        {"R210-P-HX", 0, true, true, "1 2 3 5 7 8 12 13 14 15 16", "P"},
        {"R210-A", 0, false, true, "1 2 4 6 7 9 12 13 14 16", "A"},
        {"R210-U", 0, true, true, "1 2 4 6 7 9 12 13 14 16", "U"},
        {"R212-A", 0, false, true, "1 2 4 6 7 9 11 12 13 14 16", "A"},
        {"R212-P", 0, true, true, "1 2 3 5 7 8 10 12 13 14 16", "P"},
        {"Q4200P", 0, false, true, "1 2 3 5 7 8 10 12 13 14 16", "P"},
        {"Q4200P", 0, true, true, "1 2 3 5 7 8 10 12 13 14 15 16", "P"},
        {"Q4200", 'P', true, true, "1 2 3 5 7 8 10 12 13 14 15 16", "P"},
        {"N0456", 'P', false, true, "1 2 3 5 7 8 10 12 13 14 16", "P"},
        {"R212-P-HX", 0, true, false, "1", "P"},
        {"", 0, false, false, "1", ""},
        {"r210-p", 0, false, false, "1", "p"},
    };
    for (const ModelCase& c : cases) {
        Device device;
        device.HasDataLog = c.hasDataLog;
        // The settings path does not exist, so the form is built without reading any settings.
        Form form(device, "/nonexistent/settings.ini");
        EXPECT_EQ(form.SetupModel(c.name, c.variant), c.known) << c.name;
        EXPECT_EQ(VisiblePages(form), c.pages) << c.name << " data log " << c.hasDataLog;
        EXPECT_EQ(form.ActiveVariant, c.activeVariant) << c.name;
        // Whatever the model, and even when it is rejected, SetupModel ends with HOME active and
        // its tab highlighted.
        EXPECT_EQ(form.ActivePage(), 0) << c.name;
        EXPECT_TRUE(form.Pages()[0].highlighted) << c.name;
    }
}

TEST(Form, AnUnknownVariantLetterKeepsTheVariantPagesAsTheyWere) {
    Device device;
    Form form(device, "");
    form.SetupModel("R212-A", 0);
    // The name alone is known, so the call succeeds while the unknown letter 'X' selects no
    // variant page set.
    EXPECT_TRUE(form.SetupModel("R212-P", 'X'));
    EXPECT_EQ(VisiblePages(form), "1 2 4 6 7 9 11 12 13 14 16"); // still the A set
    // The empty name hides everything but HOME, so the next 'X' has no earlier variant set to keep
    // and none of the variant pages reappear.
    form.SetupModel("", 0);
    EXPECT_TRUE(form.SetupModel("R212-P", 'X'));
    EXPECT_EQ(VisiblePages(form), "1 2 7 12 13 14 16"); // none of the eight
}

TEST(Form, SetupModelLoadsTheDefaultsOfTheDevicesModel) {
    Device device;
    Form form(device, "");
    std::vector<std::string> loaded;
    int unitTexts = 0;
    // The key is built from the Device's own model, not from the name passed to SetupModel.
    form.hooks.loadModelDefaults = [&](const std::string& key) { loaded.push_back(key); };
    form.hooks.updateUnitTexts = [&] { ++unitTexts; };
    form.SetupModel("R210-P", 0);
    // Without a model on the Device no defaults are loaded, yet the unit texts are still
    // refreshed, which the count of two below shows.
    EXPECT_TRUE(loaded.empty()); // no device model yet
    device.Model = "R210-A";
    device.SetVersion(30105);
    form.SetupModel("R210-P", 0);
    // Version 30105 is written as six zero-padded digits after an underscore, so "R210-A" and
    // 30105 give "R210-A_030105".
    EXPECT_EQ(loaded, std::vector<std::string>{"R210-A_030105"});
    EXPECT_EQ(unitTexts, 2);
}

TEST(Form, UpdateButtonsByConnectionState) {
    Device device;
    Form form(device, "");
    struct Row {
        const char* control;
        bool noUnit, offline, connected;
    };
    // Each row gives the expected enabled state in the three connection states in this order: no
    // unit, offline, connected.
    const Row rows[] = {
        {"ModelBox", 1, 0, 0},          {"RevisionBox", 0, 0, 0},
        {"LoadDefaultButton", 0, 1, 1}, {"LoadConfigButton", 0, 1, 1},
        {"SaveConfigButtonNew", 0, 1, 1}, {"UploadButton", 0, 0, 1},
        {"DownloadButton", 0, 0, 1},    {"ConnectButton", 1, 0, 1},
        {"CommunicButton", 1, 0, 1},    {"RestartButton", 0, 0, 1},
        {"FactoryResetButton", 0, 0, 1}, {"LogdataButton", 0, 0, 1},
        {"OfflineButton", 1, 1, 0},     {"FactoryConfigButton", 0, 1, 0},
        {"SaveDefaultButton", 0, 1, 0}, {"RefeshButton", 0, 0, 1},
        {"ClearTotalButton", 0, 0, 1},  {"CalTuneMax", 0, 0, 1},
        {"CalTuneMin", 0, 0, 1},
    };
    device.HasDataLog = true;
    for (int state = 0; state < 3; ++state) {
        // State 0 sets -1 (no unit), state 1 sets 0 (offline) and state 2 sets 1234567
        // (connected); UpdateButtons must run after each change of the serial number.
        device.SerialNumber = state == 0 ? -1 : state == 1 ? 0 : 1234567;
        form.UpdateButtons();
        for (const Row& row : rows) {
            const bool expected = state == 0 ? row.noUnit : state == 1 ? row.offline : row.connected;
            EXPECT_EQ(form[row.control].enabled, expected) << row.control << " state " << state;
        }
        EXPECT_EQ(form["OfflineButton"].caption,
                  state == 1 ? "Leave offline configuration" : "Enter offline configuration");
        EXPECT_EQ(form["ConnectButton"].caption, state == 2 ? "Release device" : "Connect device");
    }
    // The serial number is still 1234567 from the last pass, so the data-log flag alone turns the
    // log button off for a connected unit.
    device.HasDataLog = false;
    form.UpdateButtons();
    EXPECT_FALSE(form["LogdataButton"].enabled);
}

TEST(Form, NavigationSkipsHiddenPagesAndWraps) {
    Device device;
    Form form(device, "");
    form.SetupModel("R210-P", 0); // 1 2 3 5 7 8 12 13 14 16
    std::vector<int> forward;
    // Eleven steps are one more than the ten visible pages, so the walk passes the last page,
    // wraps to HOME and moves once more.
    for (int i = 0; i < 11; ++i) {
        const std::string next = form.ActivePageName() + "Next";
        if (form.Has(next))
            form.Click(next);
        else
            form.btnNextClick(); // HOME has no button; Others has "Finish"

        // ActivePage is 0-based; adding one matches the page numbers used by VisiblePages.
        forward.push_back(form.ActivePage() + 1);
    }
    EXPECT_EQ(forward, (std::vector<int>{2, 3, 5, 7, 8, 12, 13, 14, 16, 1, 2}));
    // Only the active tab is highlighted.
    int highlighted = 0;
    for (const auto& page : form.Pages())
        highlighted += page.highlighted;
    EXPECT_EQ(highlighted, 1);

    // Stepping back from HOME wraps to the last visible page.
    form.SelectPage(0);
    form.btnPrevClick();
    EXPECT_EQ(form.ActivePageName(), "OthersSheet");
    form.btnPrevClick();
    EXPECT_EQ(form.ActivePageName(), "CommunicationSheet"); // Datalogging is hidden
    form.SelectPage(form.PageIndex("TotalSheet"));
    form.btnPrevClick();
    form.btnPrevClick();
    EXPECT_EQ(form.ActivePageName(), "ConfigurationSheet");
    // The step back from ConfigurationSheet lands on OthersSheet rather than on HOME.
    form.btnPrevClick();
    EXPECT_EQ(form.ActivePageName(), "OthersSheet");

    // "Finish" on the Others page goes to HOME like "Next page" (once it is enabled).
    form.SetEnabled("btnLastPage", true);
    form.Click("btnLastPage");
    EXPECT_EQ(form.ActivePage(), 0);
}

TEST(Form, CreationWithoutASettingsFile) {
    Device device;
    // The settings path does not exist, which decides the popup setting and the startup state
    // checked below.
    Form form(device, "/nonexistent/vantrel.ini");
    int splash = 0, waited = 0, defaults = 0, finished = 0;
    std::string order;
    form.hooks.showSplash = [&] { order += "s"; ++splash; };
    form.hooks.portSetupDefaults = [&] { order += "d"; ++defaults; };
    form.hooks.waitSplash = [&] { order += "w"; ++waited; };
    form.hooks.portSetupFinish = [&] { order += "f"; ++finished; };
    form.FormCreate();
    // FormCreate calls the hooks in the order splash, port defaults, wait for the splash, port
    // finish.
    EXPECT_EQ(order, "sdwf");
    // A settings file that cannot be read counts as popups shown.
    EXPECT_TRUE(vantrel::editor::PopupsShown(form.SettingsFileName));
    EXPECT_EQ(device.SerialNumber, -1);
    EXPECT_EQ(form.ExpectedSerialNumber, -1);
    EXPECT_EQ(VisiblePages(form), "1");
    // With no unit found, only the controls that start a connection or an offline configuration
    // are enabled, matching the no-unit column of UpdateButtonsByConnectionState.
    for (const char* on : {"ModelBox", "OfflineButton", "ConnectButton", "CommunicButton"})
        EXPECT_TRUE(form[on].enabled) << on;
    for (const char* off : {"LoadDefaultButton", "LoadConfigButton", "SaveConfigButtonNew",
                            "UploadButton", "DownloadButton", "RestartButton",
                            "FactoryResetButton", "LogdataButton"})
        EXPECT_FALSE(form[off].enabled) << off;
    // The communication button is enabled yet hidden after startup.
    EXPECT_FALSE(form["CommunicButton"].visible);
    // Only the first 40 characters are compared, so the rest of the prompt text may change without
    // breaking this test.
    EXPECT_EQ(form["ModelLabel"].text.substr(0, 40), "Please connect your device to the commun");
    EXPECT_EQ(form.statusPanels[0], " Current Device: no device detected");
    EXPECT_EQ(form.statusPanels[1], " Status: no device detected");
    EXPECT_EQ(form.statusPanels[2], "About...");
    EXPECT_EQ(form.versionText.rfind("Version: ", 0), 0u);
}

TEST(Form, PopupsShownFromTheSettingsFile) {
    // Section and key names match regardless of case and blanks around them; of the values here,
    // only "0" and "no" turn popups off and "2" counts as on. A Show key in another section, or an
    // empty file, leaves popups shown.
    const std::pair<const char*, bool> cases[] = {
        {"[Popups]\nShow=0\n", false}, {"[popups]\n show = 1 \n", true},
        {"[Popups]\nShow=2\n", true},  {"[Popups]\nShow=no\n", false},
        {"[Modbus]\nShow=0\n", true},  {"", true},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(vantrel::editor::PopupsShown(SettingsFile(text)), expected) << text;
    }
}

TEST(Form, StatusBarAboutPanel) {
    Device device;
    Form form(device, "");
    int shown = 0;
    form.hooks.showAbout = [&] { ++shown; };
    // "About..." is the last 74 pixels of the bar, never left of 670: (x, y, bar width, hot).
    const struct {
        int x, y, width;
        bool hot;
    } cases[] = {
        {669, 5, 744, false}, {670, 5, 744, true},   {743, 5, 744, true},
        {669, 5, 700, false}, {670, 5, 700, true},   {699, 5, 700, true},
        {700, 5, 700, false}, {725, 5, 800, false},  {726, 5, 800, true},
        {799, 5, 800, true},  {900, 5, 1040, false}, {966, 5, 1040, true},
        {726, 20, 800, false}, // below the bar
        {726, -1, 800, false},
    };
    for (const auto& c : cases) {
        form.StatusBar1MouseMove(c.x, c.y, c.width, 20);
        EXPECT_EQ(form.AboutHot, c.hot) << c.x << "," << c.y << " of " << c.width;
        const int before = shown;
        // A click opens About only when the last mouse move left the zone hot.
        form.StatusBar1Click();
        EXPECT_EQ(shown, before + (c.hot ? 1 : 0));
    }
}

TEST(Form, ControlsHoldWhatTheirWidgetsWould) {
    Device device;
    Form form(device, "");
    int changes = 0;
    form.OnChange("TotalKFactorEdit", [&] { ++changes; });
    // The K-factor edit takes digits and backspace but not letters; the password edit takes
    // letters, and the read-only model edit takes nothing.
    EXPECT_FALSE(form.KeyPress("TotalKFactorEdit", 'a'));
    EXPECT_TRUE(form.KeyPress("TotalKFactorEdit", '7'));
    EXPECT_TRUE(form.KeyPress("TotalKFactorEdit", '\b'));
    EXPECT_TRUE(form.KeyPress("OthersPasswordEdit", 'a'));
    EXPECT_FALSE(form.KeyPress("OthersModelEdit", 'a')); // read-only
    form.UserEdit("TotalKFactorEdit", "123456789");
    // Nine typed digits are cut to the first seven.
    EXPECT_EQ(form["TotalKFactorEdit"].text, "1234567");
    form.SetText("TotalKFactorEdit", "1234567"); // no change, no event
    // The single change counts everything since the handler was set: the key presses and the
    // SetText with the same text add none.
    EXPECT_EQ(changes, 1);

    int exits = 0;
    form.OnExit("TotalKFactorEdit", [&] { ++exits; });
    // The exit event fires on leaving a control only if it was edited while it had focus; the
    // earlier UserEdit counts for the first time the focus moves away.
    form.SetFocus("TotalKFactorEdit");
    form.SetFocus("TotalASpanEdit");
    EXPECT_EQ(exits, 1) << "left after the text typed above";
    form.SetFocus("TotalKFactorEdit");
    form.SetFocus("TotalASpanEdit");
    EXPECT_EQ(exits, 1) << "left without an edit";
    form.SetFocus("TotalKFactorEdit");
    // A key the filter rejects is no edit, so leaving afterwards fires nothing.
    EXPECT_FALSE(form.KeyPress("TotalKFactorEdit", 'x'));
    form.SetFocus("TotalASpanEdit");
    EXPECT_EQ(exits, 1) << "a key the filter dropped";
    form.SetFocus("TotalKFactorEdit");
    EXPECT_TRUE(form.KeyPress("TotalKFactorEdit", '5'));
    form.SetFocus("TotalASpanEdit");
    EXPECT_EQ(exits, 2);

    // The first click sets the address text to "2" and the second sets it back to "1".
    form.Button13Click();
    EXPECT_EQ(form["CommunicAddressEdit"].text, "2");
    form.Button13Click();
    EXPECT_EQ(form["CommunicAddressEdit"].text, "1");

    // Every unit button has its tag; the hidden groups hold the stored choice.
    EXPECT_EQ(form["FlowrateUnitGroupBox"].items.size(), form["FlowrateUnitGroupBox"].tags.size());
    EXPECT_EQ(form["FlowmeterUnitGroupBox"].items.size(), 10u);
    EXPECT_FALSE(form["TotalUnitGroup"].visible);
    EXPECT_EQ(form["TotalAUnitGroup"].items[5], "ft³");
}
