// A unit holding values the editing rules would correct if a user typed them: Read device
// shows them as the unit holds them, browsing every page afterwards changes nothing, and
// `vantrel-cli read-config` saves them unchanged.

#include "common/IniFile.h"
#include "editor/Control.h"
#include "tests/config/HeldValues.h"
#include "tests/device/DeviceFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

using namespace vantrel;

namespace {

// What every control holds, and the status text: what browsing must leave alone.
struct Snapshot {
    std::map<std::string, std::string> values;
    std::string status;
};

Snapshot Take(const editor::Form& form) {
    Snapshot s;
    for (const editor::Control& c : form.Controls()) {
        // Text and item index are joined with "|" so that a change in either one shows up. For
        // example, text "12" at index -1 becomes "12|-1".
        std::string value = c.text + "|" + std::to_string(c.itemIndex);
        // Pickers also get their time and date packed into decimal digits, so a picker whose time
        // moved differs even when its text did not. For example, 14:05:09 becomes 140509, and the
        // date is packed the same way as year, month and day digits.
        if (c.kind == editor::ControlKind::TimePicker || c.kind == editor::ControlKind::DatePicker)
            value += "|" +
                     std::to_string(c.time.hour * 10000 + c.time.minute * 100 + c.time.second) +
                     "|" + std::to_string(c.date.year * 10000 + c.date.month * 100 + c.date.day);
        s.values[c.name] = value;
    }
    // The second status panel holds the result of the read, and browsing must leave it as the read
    // set it.
    s.status = form.statusPanels[1];
    return s;
}

// Only the controls present in the first snapshot are compared. A control that appears only in the
// second one is not checked.
void ExpectSame(const Snapshot& before, const Snapshot& after, const std::string& what) {
    EXPECT_EQ(after.status, before.status) << what;
    for (const auto& [name, value] : before.values)
        EXPECT_EQ(after.values.at(name), value) << name << " after " << what;
}

class ReadHeldValues : public device::test::DeviceTest {};

} // namespace

TEST_F(ReadHeldValues, ReadShowsWhatTheUnitHoldsAndBrowsingChangesNothing) {
    for (const test::HeldUnit& held : test::HeldUnits()) {
        SCOPED_TRACE(held.name);
        // The fixture is torn down before each held unit, so every unit starts on a fresh
        // simulated unit built by Start.
        TearDown();
        Start(Unit(held.model, held.logger));
        // The held values are put into the unit before it is identified and read.
        ASSERT_TRUE(test::Hold(*unit, held));
        Identified(held.name, held.variant, held.logger);
        prompts.asksUser = false;
        // The user was in the first field when they pressed Read device, as a window would
        // have it; the run moves the focus on from there.
        form.SetFocus(held.values.front().control);
        // A value of -1 means no progress update with a total has been seen yet. firstTotal keeps
        // the total from the first such update so it can be compared with the last one.
        int lastDone = -1, lastTotal = -1, firstTotal = -1;
        bool backwards = false;
        form.windowChanged = [&] {
            // Updates with no total yet are ignored, so they count neither as movement nor as the
            // first total.
            if (form.progressTotal > 0) {
                // The bar only moves on: neither what is done nor the total goes back.
                backwards =
                    backwards || form.progressDone < lastDone || form.progressTotal < lastTotal;
                lastDone = form.progressDone;
                lastTotal = form.progressTotal;
                if (firstTotal < 0)
                    firstTotal = lastTotal;
            }
        };
        access->DownloadButtonClick();
        // The callback is removed before browsing, so the focus and click steps below do not feed
        // the progress checks.
        form.windowChanged = nullptr;
        EXPECT_GT(lastTotal, 30);
        EXPECT_EQ(lastDone, lastTotal) << "the finished run's bar reads its total";
        EXPECT_FALSE(backwards);
        EXPECT_EQ(firstTotal, lastTotal) << "the total was known before the run";
        ASSERT_EQ(form.statusPanels[1], " Status: values were read correctly from the device.");
        for (const test::HeldValue& v : held.values)
            EXPECT_EQ(form[v.control].text, v.shown) << v.control;

        // Every page opened, every control of it focused and clicked into and left, no key.
        const Snapshot before = Take(form);
        // Next is pressed once for each page in Pages(), and the controls visited are those of the
        // page that is active after each press.
        for (int step = 0; step < static_cast<int>(form.Pages().size()); ++step) {
            form.btnNextClick();
            const std::string page = form.ActivePageName();
            for (const editor::Control& c : form.Controls()) {
                // Only controls a user could reach on the active page are visited. Buttons and
                // labels are skipped.
                if (c.page != page || !c.visible || !c.enabled ||
                    c.kind == editor::ControlKind::Button || c.kind == editor::ControlKind::Label)
                    continue;
                form.SetFocus(c.name);
                // Edits are also clicked into, as a user placing the caret would do.
                if (c.kind == editor::ControlKind::Edit)
                    form.Click(c.name);
            }
            // Focus moves to the page's Next control, named from the page plus "Next", so the last
            // field is left before the next press.
            form.SetFocus(page + "Next");
        }
        // An empty name leaves no control focused, so the last field visited is left before the
        // snapshot is taken.
        form.SetFocus("");
        ExpectSame(before, Take(form), "browsing every page");
    }
}

TEST(ReadConfigVerb, SavesWhatTheUnitHolds) {
    for (const test::HeldUnit& held : test::HeldUnits()) {
        SCOPED_TRACE(held.name);
        sim::UnitOptions options;
        options.model = held.model;
        options.logger = held.logger;
        sim::SimUnit simUnit(options);
        ASSERT_TRUE(test::Hold(simUnit, held));
        sim::LinkOptions linkOptions;
        linkOptions.paced = false;
        linkOptions.turnaround = {};
        sim::SimLink simLink(simUnit, linkOptions);
        std::string error;
        ASSERT_TRUE(simLink.Start(error)) << error;

        // The process id and the unit name are part of the directory name, so concurrent runs and
        // different units never share files.
        const std::string dir = testing::TempDir() + "/vantrel-read-config-" +
                                std::to_string(::getpid()) + "-" + held.name;
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/unit.cvc";
        // Every path is single-quoted for the shell, and the tool's stderr goes to a file in the
        // directory. Only the Q4200 is run without --configure-as; every other unit passes its own
        // name.
        const std::string command =
            std::string("'") + VANTREL_CLI + "' --settings '" + dir + "/cli.ini' --port '" +
            simLink.SlavePath() + "' " +
            (held.model == sim::Model::Q4200 ? std::string()
                                             : std::string("--configure-as ") + held.name) +
            " read-config -o '" + file + "' 2>'" + dir + "/stderr.txt'";
        const int status = std::system(command.c_str());
        // The link is stopped before the exit status is asserted, so a failing run still stops it.
        simLink.Stop();
        ASSERT_EQ(status, 0) << command;

        IniFile saved;
        ASSERT_TRUE(saved.Load(file, &error)) << error;
        for (const test::HeldValue& v : held.values) {
            const auto value = saved.Get(v.section, v.key);
            ASSERT_TRUE(value.has_value()) << v.section << "/" << v.key;
            EXPECT_EQ(*value, v.shown) << v.section << "/" << v.key;
        }
        // An ASSERT failure above returns before this line, so the directory of a failed unit is
        // left in place.
        std::filesystem::remove_all(dir);
    }
}
