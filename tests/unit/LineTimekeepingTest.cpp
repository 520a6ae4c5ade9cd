// Whether the line keeps time: the setting, the device, and what early answers showed.

#include "modbus/LineTimekeeping.h"

#include <gtest/gtest.h>

using namespace vantrel::modbus;

namespace {

// One row of the table: the setting and device kind given to the line, the answers it sees, and
// what it should make of them.
struct Case {
    const char* name;
    LineKind kind;
    LineTiming setting;
    // Each attempt: whether a whole right answer was heard before its request crossed, and
    // whether it was the first answer since the port opened.
    std::vector<std::pair<bool, bool>> attempts;
    std::vector<bool> taken; // EarlyAnswer's verdict, attempt by attempt
    // Expected KeepsTime once all attempts are in.
    bool keepsTime;
    // Null where the wording is not checked.
    const char* text;
};

} // namespace

TEST(LineTimekeeping, EarlyAnswersShowAVirtualLineOnlyWhereTheDeviceAndTheSettingAllowIt) {
    const Case cases[] = {
        {"pty, first answer early",
         LineKind::Virtual,
         LineTiming::Auto,
         {{true, true}},
         {true},
         false,
         "Line: virtual (a pseudo-terminal, answered sooner than a line allows: answers are "
         "taken as soon as they are complete)"},
        {"pty, later answers need two in a row",
         LineKind::Virtual,
         LineTiming::Auto,
         {{true, false}, {false, false}, {true, false}, {true, false}},
         {false, false, false, true},
         false,
         nullptr},
        {"pty, nothing early",
         LineKind::Virtual,
         LineTiming::Auto,
         {{false, true}},
         {false},
         true,
         "Line: real (a pseudo-terminal: taken for a line until its answers show otherwise)"},
        {"unknown driver",
         LineKind::Unknown,
         LineTiming::Auto,
         {{true, true}},
         {true},
         false,
         nullptr},
        {"serial port with a driver",
         LineKind::Physical,
         LineTiming::Auto,
         {{true, true}, {true, false}},
         {false, false},
         true,
         "Line: real (a serial device: pseudo-terminal)"},
        {"set real",
         LineKind::Virtual,
         LineTiming::Real,
         {{true, true}},
         {false},
         true,
         "Line: real (as set in the port settings)"},
        {"set virtual",
         LineKind::Physical,
         LineTiming::Virtual,
         {},
         {},
         false,
         "Line: virtual (as set in the port settings)"},
    };
    for (const Case& c : cases) {
        // A fresh object per case, so no verdict carries over from the row before.
        LineTimekeeping line;
        line.Set(c.setting);
        // The same driver name is passed for every kind; only a physical device shows it in its
        // text.
        line.Opened(c.kind, "pseudo-terminal");
        std::vector<bool> taken;
        for (const auto& [heard, first] : c.attempts)
            taken.push_back(line.EarlyAnswer(heard, first));
        // In "later answers need two in a row", early answers come at attempts 1, 3 and 4; attempt
        // 2 breaks the run, so only attempt 4, the second early one in a row, is taken.
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(line.KeepsTime(), c.keepsTime) << c.name;
        if (c.text) {
            EXPECT_EQ(line.Text(), c.text) << c.name;
        }
        // A port opened again forgets what the answers showed.
        line.Opened(c.kind, "pseudo-terminal");
        // After reopening, Auto and Real both expect a line that keeps time, and Virtual one that
        // does not, whatever the answers showed before.
        EXPECT_EQ(line.KeepsTime(),
                  c.setting == LineTiming::Auto ? true : c.setting == LineTiming::Real)
            << c.name;
    }
}
