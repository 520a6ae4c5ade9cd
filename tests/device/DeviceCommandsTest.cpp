// Restart, factory reset, the analog output calibration and the clock buttons against the
// simulated unit.

#include "device/DeviceCommands.h"
#include "modbus/ModbusCodec.h"
#include "modbus/PortSetup.h"
#include "tests/device/DeviceFixture.h"
#include "tests/model/ModelSupport.h"

using namespace vantrel;
using namespace vantrel::device;
using namespace vantrel::device::test;
using host::PromptAnswer;
using host::PromptButtons;
using host::PromptIcon;
using Kind = host::ScriptedPrompts::Kind;

namespace {

// This is the serial number given to the simulated unit. It is checked after each command to show
// that the unit was identified again.
constexpr uint32_t kSerial = 1234567;

// Used to make a command or calibration write at the given register go unanswered.
sim::Fault SilenceAt(int reg) {
    sim::Fault fault;
    fault.kind = sim::FaultKind::Silence;
    fault.reg = reg;
    return fault;
}

// Stands in for the wait after a command: records it and ends the unit's reboot, so that
// the identification that follows finds the unit at once.
class CommandPump final : public host::Pump {
public:
    // The pump holds a reference to the fixture's unit pointer rather than to the unit. The pump
    // is built as a member before SetUp calls Start, which creates the unit.
    explicit CommandPump(std::unique_ptr<sim::SimUnit>& unit) : unit_(unit) {}
    // The pump never blocks. It records the timeout it was asked for, ends the unit's reboot, and
    // returns done() at once, so done() sees the unit already back.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
        waits.push_back(timeout);
        unit_->EndReboot();
        return done();
    }
    // There is nothing to wake, since WaitUntil never blocks.
    void Wake() override {}
    std::vector<std::chrono::milliseconds> waits;

private:
    std::unique_ptr<sim::SimUnit>& unit_;
};

class DeviceCommandsTest : public DeviceTest {
protected:
    // The simulated line is plugged in as port 1 and selected, and access is given a connection
    // built on that setup. The status is cleared so tests can tell whether a command wrote one.
    void SetUp() override {
        sim::UnitOptions options = Unit(sim::Model::Q4200, true);
        options.serial = kSerial;
        Start(options);
        ports.Plug(1, link->SlavePath());
        setup.RefreshPortList();
        setup.SelectPort(1);
        ASSERT_EQ(setup.GetPortNumber(), 1);
        access->connection = &connection;
        // The commands get the CommandPump, so every wait they make is recorded in pump.waits.
        commands = std::make_unique<TDeviceCommands>(*access, pump);
        form.SetStatus(1, "");
    }

    // The identification after a command asks whether to read the unit: no.
    void DeclineRead() { prompts.answers.push_back(PromptAnswer::No); }

    // Returns the first prompt shown with exactly this text, or null if there is none.
    const host::ScriptedPrompts::Shown* Message(const std::string& text) const {
        for (const auto& shown : prompts.shown)
            if (shown.text == text)
                return &shown;
        return nullptr;
    }

    // The declaration order matters here: members are built in order, and setup is built from
    // ports, connection from setup, and the pump from the base's unit pointer.
    vantrel::test::FakePorts ports;
    modbus::PortSetup setup{ports};
    modbus::SetupConnection connection{setup};
    CommandPump pump{unit};
    std::unique_ptr<TDeviceCommands> commands;
};

TEST_F(DeviceCommandsTest, RestartSendsTheCommandWaitsAndIdentifies) {
    DeclineRead();
    commands->RestartButtonClick();

    // A restart is a single write of 0xA50F to register 25.
    const auto writes = unit->Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].reg, 25);
    EXPECT_EQ(writes[0].values, std::vector<uint16_t>{0xA50F});
    EXPECT_EQ(unit->Counters().restarts, 1u);
    // There is exactly one wait, and it asks for kCommandSettleTime.
    EXPECT_EQ(pump.waits, std::vector<std::chrono::milliseconds>{kCommandSettleTime});
    // Identified anew.
    EXPECT_EQ(device.SerialNumber, static_cast<int32_t>(kSerial));
    EXPECT_EQ(device.Model, "Q4200");
    ASSERT_FALSE(prompts.shown.empty());
    // rfind at position 0 returns 0 only when the text starts with "Found a device!".
    EXPECT_EQ(prompts.shown[0].text.rfind("Found a device!", 0), 0u);
    EXPECT_TRUE(form.enabled);
}

TEST_F(DeviceCommandsTest, RestartWithoutAPortDoesNothingAtAll) {
    // With port number 0, neither command sends anything, changes the status or shows a prompt.
    setup.SelectPort(0);
    ASSERT_EQ(setup.GetPortNumber(), 0);
    form.SetStatus(1, "untouched");
    unit->ResetCounters();
    commands->RestartButtonClick();
    // With prompts off, the factory reset skips its question. This shows it stops at the missing
    // port rather than at a declined answer.
    prompts.asksUser = false;
    commands->FactoryResetButtonClick();

    EXPECT_EQ(unit->Counters().requests, 0u);
    EXPECT_EQ(form.statusPanels[1], "untouched");
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(pump.waits.empty());

    // Nor without a connection at all.
    access->connection = nullptr;
    // A null connection also stops the restart before any request is sent.
    commands->RestartButtonClick();
    EXPECT_EQ(unit->Counters().requests, 0u);
}

TEST_F(DeviceCommandsTest, CommandThatCannotBeSentStillIdentifies) {
    struct Case {
        void (TDeviceCommands::*click)();
        const char* text;
    } cases[] = {
        {&TDeviceCommands::RestartButtonClick, "Unable to send restart command to device."},
        {&TDeviceCommands::FactoryResetButtonClick,
         "Unable to send factory reset command to device."},
    };
    prompts.asksUser = false;
    // The speed index is set before the commands and checked after them, to show that a failed
    // command leaves the port setup alone.
    setup.SelectSpeedIndex(5);
    for (const Case& c : cases) {
        prompts.shown.clear();
        // Both commands are written to register 25, so this silence makes each one go unsent.
        link->InjectFault(SilenceAt(25));
        ((*commands).*c.click)();

        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown[0].text, c.text);
        EXPECT_EQ(prompts.shown[0].icon, PromptIcon::None);
        // When the command was not sent, there is no settle wait.
        EXPECT_TRUE(pump.waits.empty());
        EXPECT_EQ(unit->Counters().restarts + unit->Counters().factoryResets, 0u);
        // The port setup is left alone and the unit identified again (and, popups off, read).
        EXPECT_EQ(setup.GetSpeedIndex(), 5);
        EXPECT_EQ(device.SerialNumber, static_cast<int32_t>(kSerial));
        EXPECT_TRUE(form.enabled);
    }
}

TEST_F(DeviceCommandsTest, FactoryResetAsksFirstWithPopups) {
    // Answering No to the confirmation leaves the unit without any write.
    prompts.answers.push_back(PromptAnswer::No);
    commands->FactoryResetButtonClick();

    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Are you sure you wish to reset your device?\r\nYour current "
                                     "configuration will be lost.");
    EXPECT_EQ(prompts.shown[0].caption, "Factory reset");
    EXPECT_EQ(prompts.shown[0].icon, PromptIcon::Warning);
    EXPECT_EQ(prompts.shown[0].buttons, PromptButtons::YesNo);
    EXPECT_TRUE(unit->Writes().empty());
}

TEST_F(DeviceCommandsTest, FactoryResetWithoutPopupsWritesAndReturnsThePortToFactory) {
    prompts.asksUser = false;
    // These setup values are not the ones the reset restores. After it, they read as indices 3, 0,
    // 0, 0 with protocol 1.
    setup.SelectSpeedIndex(6);
    setup.SelectDataBitsIndex(1);
    setup.SelectParityIndex(2);
    setup.SelectStopBitsIndex(1);
    setup.SelectProtocol(modbus::kFramingAscii);
    // The worker stays on the unit's line: the setup here is not bound to it.
    commands->FactoryResetButtonClick();

    EXPECT_EQ(Message("Are you sure you wish to reset your device?\r\nYour current "
                      "configuration will be lost."),
              nullptr);
    // The reset command is the first write: 0x5AF0 to register 25.
    const auto writes = unit->Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].reg, 25);
    EXPECT_EQ(writes[0].values, std::vector<uint16_t>{0x5AF0});
    EXPECT_EQ(unit->Counters().factoryResets, 1u);
    EXPECT_EQ(pump.waits, std::vector<std::chrono::milliseconds>{kCommandSettleTime});
    EXPECT_EQ(setup.GetSpeedIndex(), 3);
    EXPECT_EQ(setup.GetDataBitsIndex(), 0);
    EXPECT_EQ(setup.GetParityIndex(), 0);
    EXPECT_EQ(setup.GetStopBitsIndex(), 0);
    EXPECT_EQ(setup.GetProtocol(), 1);
    EXPECT_EQ(device.SerialNumber, static_cast<int32_t>(kSerial));
    EXPECT_TRUE(form.enabled);
}

// Negative entries are written as 16-bit two's complement, so -5 goes out as 65536 - 5 = 65531.
// Values over 9999 and empty entries get the range message. Anything other than a plain decimal,
// including a leading space or a hex prefix, gets the integer message. On either message the edit
// keeps "start".
TEST_F(DeviceCommandsTest, Calibration) {
    struct Case {
        const char* input;
        const char* edit;        // the edit afterwards
        int written;             // the register value sent, -1: nothing
        const char* message;     // "" none
    } cases[] = {
        {"0100", "100", -1, ""},
        {"+5", "5", -1, ""},
        {"-5", "-5", 65531, ""},
        {"9999", "9999", 9999, ""},
        {"0", "0", 0, ""},
        {"12345", "start", -1, "Please enter a value below 9999."},
        {"", "start", -1, "Please enter a value below 9999."},
        {"12a", "start", -1, "Please enter a valid integer value."},
        {"-", "start", -1, "Please enter a valid integer value."},
        {" 12", "start", -1, "Please enter a valid integer value."},
        {"0x1F", "start", -1, "Please enter a valid integer value."},
    };
    struct Button {
        void (TDeviceCommands::*click)();
        const char* edit;
        const char* prompt;
        uint16_t reg;
    } buttons[] = {
        {&TDeviceCommands::CalTuneMinClick, "AnalogTuneMinEdit", "Calibration value Tune Min:",
         120},
        {&TDeviceCommands::CalTuneMaxClick, "AnalogTuneMaxEdit", "Calibration value Tune Max:",
         122},
    };
    // Both calibration buttons go through every case, each against its own edit, prompt text and
    // register.
    for (const Button& b : buttons)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.edit) + " '" + c.input + "'");
            // The edit is set to "start" beforehand, so a rejected entry shows up as the edit left
            // unchanged.
            form.SetText(b.edit, "start");
            unit->ClearWrites();
            prompts.shown.clear();
            // The queued input is the answer to the button's input box.
            prompts.inputs.push_back(c.input);
            ((*commands).*b.click)();

            // The input box is always the first prompt. Any error message follows as the second.
            ASSERT_FALSE(prompts.shown.empty());
            EXPECT_EQ(prompts.shown[0].kind, Kind::Input);
            EXPECT_EQ(prompts.shown[0].caption, "Please enter value");
            EXPECT_EQ(prompts.shown[0].text, b.prompt);
            EXPECT_EQ(form[b.edit].text, c.edit);
            const auto writes = unit->Writes();
            // A case with written below zero expects that nothing is sent to the unit.
            if (c.written < 0) {
                EXPECT_TRUE(writes.empty());
            } else {
                ASSERT_EQ(writes.size(), 1u);
                EXPECT_EQ(writes[0].reg, b.reg);
                EXPECT_EQ(writes[0].values, std::vector<uint16_t>{uint16_t(c.written)});
            }
            // An error message comes as a second prompt captioned "Invalid input" with the error
            // icon.
            if (*c.message) {
                ASSERT_EQ(prompts.shown.size(), 2u);
                EXPECT_EQ(prompts.shown[1].text, c.message);
                EXPECT_EQ(prompts.shown[1].caption, "Invalid input");
                EXPECT_EQ(prompts.shown[1].icon, PromptIcon::Error);
            } else {
                EXPECT_EQ(prompts.shown.size(), 1u);
            }
        }
}

TEST_F(DeviceCommandsTest, CalibrationCancelledCountsAsEmpty) {
    commands->CalTuneMinClick(); // no input queued: the box was cancelled
    // Cancelling gives the input box followed by the same range message that an empty entry gets.
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, "Please enter a value below 9999.");
}

TEST_F(DeviceCommandsTest, CalibrationWriteFailure) {
    struct Case {
        void (TDeviceCommands::*click)();
        int reg;
        const char* text;
    } cases[] = {
        {&TDeviceCommands::CalTuneMinClick, 120,
         "Failed to write Analog Output - Tune Min to device."},
        {&TDeviceCommands::CalTuneMaxClick, 122,
         "Failed to write Analog Output - Tune Max to device."},
    };
    for (const Case& c : cases) {
        prompts.shown.clear();
        // The entry 42 passes validation, so it is the silenced write at the button's register
        // that fails.
        link->InjectFault(SilenceAt(c.reg));
        prompts.inputs.push_back("42");
        // The window is not disabled for the calibration write.
        form.enabled = true;
        ((*commands).*c.click)();

        // The write failure is reported as a second prompt: an error box with Yes and No buttons.
        ASSERT_EQ(prompts.shown.size(), 2u);
        EXPECT_EQ(prompts.shown[1].text, c.text);
        EXPECT_EQ(prompts.shown[1].caption, "Write error");
        EXPECT_EQ(prompts.shown[1].icon, PromptIcon::Error);
        EXPECT_EQ(prompts.shown[1].buttons, PromptButtons::YesNo);
    }
}

// The first click zeroes the time picker and enables it for editing. The second click puts
// 09:07:05 into it and disables it again. Neither click writes to the unit.
TEST_F(DeviceCommandsTest, TimeButtonToggles) {
    ASSERT_EQ(form["btnUpdateTime"].caption, "Reset time");
    EXPECT_FALSE(form.TimeEdited);

    commands->btnUpdateTimeClick();
    EXPECT_TRUE(form.TimeEdited);
    EXPECT_EQ(form["pickTime"].time, (editor::TimeOfDay{0, 0, 0}));
    EXPECT_TRUE(form["pickTime"].enabled);
    EXPECT_EQ(form["btnUpdateTime"].caption, "Use local time");

    commands->btnUpdateTimeClick();
    EXPECT_TRUE(form.TimeEdited);
    EXPECT_EQ(form["pickTime"].time, (editor::TimeOfDay{9, 7, 5}));
    EXPECT_FALSE(form["pickTime"].enabled);
    EXPECT_EQ(form["btnUpdateTime"].caption, "Reset time");
    EXPECT_TRUE(unit->Writes().empty());
}

TEST_F(DeviceCommandsTest, DateButtonTakesToday) {
    // The date button puts the fixture's current date into the date picker.
    commands->btnUpdateDateClick();
    EXPECT_EQ(form["pickDate"].date, (editor::CalendarDate{2026, 3, 4}));
}

} // namespace
