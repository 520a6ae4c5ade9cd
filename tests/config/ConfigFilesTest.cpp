// Configuration files on a headless main window: built-in defaults, the writer and the reader,
// the model check, per-model defaults and offline configuration.

#include "config/ConfigFiles.h"
#include "common/AppPaths.h"
#include "common/FileUtil.h"
#include "config/ConfigurationFile.h"
#include "config/SaveExportForm.h"
#include "config/UnitConfiguration.h"
#include "editor/ControlTable.h"
#include "editor/EditingRules.h"
#include "editor/Form.h"
#include "host/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::config;
using vantrel::host::ScriptedPrompts;

namespace {

// The status text that Connect and later tests put in panel 1, so a test can tell a load that
// marks the form from one that leaves it as it was.
const char* const kUntouched = " Status: untouched";

// Gives each test its own empty folder, named from the process id and the suite and test names, so
// parallel runs and reruns never see each other's files; anything an earlier run left there is
// removed first.
std::string TempDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vantrel-config-" + std::to_string(::getpid())) /
                                      (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Reads a whole file as text. A failed read is recorded as a test failure naming the path, and the
// result is then empty.
std::string Slurp(const std::string& path) {
    std::string text;
    EXPECT_TRUE(ReadFileText(path, text, nullptr)) << path;
    return text;
}

// Member order is initialization order: form needs device, rules needs form and prompts, and files
// needs form, rules and prompts, so these declarations must keep this order.
class ConfigTest : public testing::Test {
protected:
    Device device;
    // The settings path lies under a folder that does not exist, so no stored settings file is
    // read into these tests.
    editor::Form form{device, "/nonexistent/vantrel-settings.ini"};
    ScriptedPrompts prompts;
    editor::EditingRules rules{form, prompts};
    ConfigFiles files{form, rules, prompts};
    // Computed in member initialization, while the test is already running, so current_test_info
    // names this test.
    std::string dir = TempDir();

    void SetUp() override {
        // A fixed clock, so the Date line of every written header is known in advance;
        // TheLayoutLineByLine compares it exactly.
        files.now = [] { return LocalDateTime{2017, 3, 10, 14, 5, 9}; };
        // Per-model default files go into the test's own folder, where tests can look for them and
        // overwrite them.
        files.defaultsPath = [this](const std::string& name) { return dir + "/" + name; };
        form.versionText = "Version: 1.6 (build: 1.0)";
    }

    // A connected unit of this model on screen.
    // The families with five-letter names come with the pulse variant's pages, as their
    // identification brings them.
    void Connect(const std::string& model, int32_t serial = 1234, int32_t version = 0) {
        device.SerialNumber = serial;
        device.Model = model;
        device.SetVersion(version);
        // A name of six or more characters takes its sixth as the variant (R212-A gives 'A') and
        // passes 0 to SetupModel; a shorter name such as Q4200 gets 'P' in both places.
        device.Variant = model.size() >= 6 ? model[5] : 'P';
        form.SetupModel(model, model.size() >= 6 ? 0 : 'P');
        // Resets panel 1, so a later check can see whether a load marked the form modified.
        form.SetStatus(1, kUntouched);
    }

    // Every written control moved away from the built-in defaults, to values the editing
    // rules keep as they are.
    void Scramble() {
        // Scramble sets BulkLoading for its own writes and clears it at the end, so tests that
        // expect it false after a load start from false.
        form.BulkLoading = true;
        int n = 0;
        // n counts every configuration key in table order, so each value comes from its row's
        // position, and two calls give exactly the same values.
        for (const KeyRow& row : ConfigurationKeys()) {
            const editor::Control& c = form[row.control];
            ++n;
            switch (row.kind) {
            case ValueKind::Choice:
                // Takes the row's position mod 3, then mod the list size, so the index always
                // falls inside the list; for example, the 5th key with a list of 4 items gets (5 %
                // 3) % 4 = 2, and any one-item list gets 0.
                form.SetItemIndex(row.control, static_cast<int>((n % 3) % c.items.size()));
                break;
            case ValueKind::Number:
                // Number rows get 100 plus their position, for example 117 for the 17th key, so no
                // two such controls share a value.
                form.SetText(row.control, std::to_string(100 + n));
                break;
            case ValueKind::Text:
                // ADDRESS gets 17, a number, while other text rows get t and their position, for
                // example t12.
                form.SetText(row.control, row.key == "ADDRESS" ? "17" : "t" + std::to_string(n));
                break;
            case ValueKind::Time:
                // The hour cycles 0 to 23 through n % 24; minutes and seconds stay at 7 and 30.
                form.SetTime(row.control, {n % 24, 7, 30});
                break;
            }
        }
        form.BulkLoading = false;
    }

    // Writes the form under the device's model and version key to a file in the test folder. It
    // records a failure if the write fails and returns the path either way.
    std::string Write(const std::string& name, bool defaultsMode = false,
                      const std::string& separator = "=") {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(
            files.WriteConfigurationFile(path, device.ModelVersionKey(), separator, defaultsMode));
        return path;
    }

    std::string Text(const std::string& control) const { return form[control].text; }
    int Index(const std::string& control) const { return form[control].itemIndex; }
};

// ---------------------------------------------------------------- built-in defaults

TEST_F(ConfigTest, BuiltInDefaultsPickTheSetByExactModelName) {
    struct Case {
        const char* model;
        bool aSet;
    };
    // Only the exact name R210-A takes the A set. R210-U, R212-A, R210-P and Q4200 all take the
    // other one, so the choice goes by the whole name, not by its last letter.
    for (const Case& c : {Case{"R210-A", true}, Case{"R210-U", false}, Case{"R212-A", false},
                          Case{"R210-P", false}, Case{"Q4200", false}}) {
        SCOPED_TRACE(c.model);
        // Scrambled before each case, so values still present afterwards show which controls the
        // chosen set leaves alone.
        Scramble();
        // Taken after scrambling: the set not chosen must leave these controls at exactly these
        // values.
        const int totalA = Index("TotalAUnitGroup"), total = Index("TotalUnitGroup");
        const std::string spanA = Text("TotalASpanEdit"), kFactor = Text("TotalKFactorEdit");
        device.Model = c.model;
        device.SetVersion(30105);
        device.SerialNumber = 1234;
        EXPECT_TRUE(files.ApplyBuiltInDefaults(c.model));
        if (c.aSet) {
            EXPECT_EQ(Index("TotalAUnitGroup"), 1);
            EXPECT_EQ(Text("TotalASpanEdit"), "1600");
            EXPECT_EQ(Index("FlowrateAIntervalGroup"), 0);
            EXPECT_EQ(Text("DisplayBargraphEdit"), "1");
            EXPECT_EQ(Index("PowermanagementLCDNewGroup"), 1);
            EXPECT_EQ(Index("TotalUnitGroup"), total);
            EXPECT_EQ(Text("TotalKFactorEdit"), kFactor);
        } else {
            EXPECT_EQ(Index("TotalUnitGroup"), 6);
            EXPECT_EQ(Index("FlowrateUnitGroup"), 7);
            EXPECT_EQ(Index("FlowrateIntervalGroup"), 3);
            EXPECT_EQ(Text("FlowrateCutoffEdit"), "300");
            EXPECT_EQ(Index("FlowmeterSignalGroup"), 8);
            EXPECT_EQ(Index("FlowmeterUnitGroup"), 3);
            EXPECT_EQ(Text("DisplayBargraphEdit"), "0");
            EXPECT_EQ(Index("PowermanagementLCDNewGroup"), 2);
            EXPECT_EQ(Index("TotalAUnitGroup"), totalA);
            EXPECT_EQ(Text("TotalASpanEdit"), spanA);
        }
        // The common set.
        EXPECT_EQ(Index("LinearisationFactorGroup"), 0); // one choice: 1 cannot be shown
        EXPECT_EQ(Index("LinearisationDecimalsGroup"), 1);
        EXPECT_EQ(Text("FrequencyEditF"), "0");
        EXPECT_EQ(Text("FactorEdit1"), "1");
        EXPECT_EQ(Text("AnalogMaxEdit"), "99999");
        EXPECT_EQ(Text("AnalogTuneMaxEdit"), "9999");
        EXPECT_EQ(Index("CommunicProtocolGroup"), 1);
        EXPECT_EQ(Index("CommunicSpeedGroup"), 3);
        EXPECT_EQ(Text("CommunicAddressEdit"), "1");
        EXPECT_EQ(Text("CommDelayEdit"), "15");
        EXPECT_EQ(form["DataLogDaily1"].time, editor::TimeOfDay{});
        // The date control takes its date from files.now, the fixed clock of SetUp.
        EXPECT_EQ(form["pickDate"].date, (editor::CalendarDate{2017, 3, 10}));
        // The identity edits take the model, version and serial set on the device just above.
        EXPECT_EQ(Text("OthersModelEdit"), c.model);
        EXPECT_EQ(Text("OthersVersionEdit"), "30105");
        EXPECT_EQ(Text("OthersSerialEdit"), "1234");
        EXPECT_EQ(Text("OthersPasswordEdit"), "7391");
        EXPECT_EQ(Text("OthersTagEdit"), "0");
        EXPECT_EQ(Index("OthersKeylockGroup"), 1);
        EXPECT_FALSE(form.BulkLoading);
    }
}

// ---------------------------------------------------------------- the model check

TEST(ModelCheck, FiveCharactersOrTheNameWithSixDigits) {
    struct Case {
        const char* id;
        const char* model;
        bool match;
    };
    // In these cases a five-character model matches any id that begins with it. A longer model
    // needs its exact name, in the same case, then an underscore and exactly six digits. An empty
    // id never matches, even for an empty model.
    const Case cases[] = {
        {"Q4200_000000", "Q4200", true},
        {"Q4200_030105", "Q4200", true},
        {"Q4200", "Q4200", true},
        {"Q4200anything", "Q4200", true},
        {"R212-P_000000", "R212-P", true},
        {"R212-P_030105", "R212-P", true}, // a unit's own file, version and all
        {"R212-P_03010", "R212-P", false},
        {"R212-P_0301055", "R212-P", false},
        {"R212-P_03a105", "R212-P", false},
        {"R212-P-030105", "R212-P", false},
        {"R212-A_000000", "R212-P", false},
        {"R212-P", "R212-P", false},
        {"r212-p_000000", "R212-P", false},
        {"R210-P-HX_000000", "R210-P-HX", true},
        {"R210-P_000000", "R210-P-HX", false},
        {"", "R212-P", false},
        {"", "", false},
        {"N0456_000000", "Q4200", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelMatches(c.id, c.model), c.match) << c.id << " for " << c.model;
}

TEST_F(ConfigTest, ARefusedFileChangesNothingAndSaysSo) {
    // The unit is an R212-P and the file's ID names an R212-A, so the file must be refused.
    Connect("R212-P");
    Scramble();
    // The configuration text serves as a snapshot of every written control; it is compared after
    // each attempt.
    const std::string before = files.ConfigurationText("X", "=", false);
    const std::string path = dir + "/other.cvc";
    ASSERT_TRUE(
        WriteFileAtomically(path, "[MODEL]\r\nID=R212-A_000000\r\n[TOTAL]\r\nUNIT=1\r\n", nullptr));
    // Tried with popups on and off: the refusal is shown in both, and in both the file dialog and
    // the refusal are the only two prompts.
    for (bool popups : {true, false}) {
        prompts.asksUser = popups;
        prompts.shown.clear();
        // The queued name answers the next file dialog the code opens.
        prompts.fileNames.push_back(path);
        files.LoadConfigButtonClick();
        EXPECT_EQ(files.ConfigurationText("X", "=", false), before);
        ASSERT_EQ(prompts.Texts().size(), 2u);
        EXPECT_EQ(prompts.shown[0].file.title, "Load Unit Values from file...");
        EXPECT_EQ(prompts.shown[0].file.fileName, "*.cvc");
        EXPECT_EQ(prompts.shown[0].file.filter, "Configuration (*.cvc)|*.cvc|All files (*.*)|*.*");
        EXPECT_TRUE(prompts.shown[0].file.mustExist);
        EXPECT_EQ(prompts.shown[1].text, "Selected file is not valid for this model.");
        EXPECT_EQ(prompts.shown[1].caption, "Vantrel");
    }
}

// Files that cannot be read as a configuration at all: each gets its own message, in the
// window as on the command line, and the controls stay as they were. A pipe must not block.
TEST_F(ConfigTest, UnreadableFilesSayWhatIsWrongAndChangeNothing) {
    Connect("Q4200");
    Scramble();
    const std::string before = files.ConfigurationText("X", "=", false);
    const std::string fifo = dir + "/pipe.cvc";
    // A named pipe: the test expects it refused as not a regular file, without the load waiting
    // for a writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string locked = dir + "/locked.cvc";
    ASSERT_TRUE(WriteFileAtomically(locked, "[MODEL]\r\nID=Q4200\r\n", nullptr));
    ::chmod(locked.c_str(), 0);
    const std::string utf16 = dir + "/unicode.cvc";
    // UTF-16 little-endian: the byte order mark FF FE, then each ASCII character followed by a
    // zero byte.
    std::string wide = "\xFF\xFE";
    for (char ch : std::string("[MODEL]\r\nID=Q4200\r\n"))
        wide += std::string(1, ch) + '\0';
    ASSERT_TRUE(WriteFileAtomically(utf16, wide, nullptr));
    const std::string utf16NoMark = dir + "/unicode-nomark.cvc";
    // The same bytes without the mark, which still have to be recognised as UTF-16.
    ASSERT_TRUE(WriteFileAtomically(utf16NoMark, wide.substr(2), nullptr));
    const std::string utf16Big = dir + "/unicode-be.cvc";
    // Big-endian: the mark FE FF, with the zero byte before each character.
    std::string wideBig = "\xFE\xFF";
    for (char ch : std::string("[MODEL]\r\nID=Q4200\r\n"))
        wideBig += std::string(1, '\0') + ch;
    ASSERT_TRUE(WriteFileAtomically(utf16Big, wideBig, nullptr));

    struct Case {
        std::string path;
        std::string message;
        bool asOtherUser = false; // root reads any file: the unreadable one is read as nobody
    };
    const Case cases[] = {
        {dir + "/absent.cvc", "Unable to load " + dir + "/absent.cvc: no such file."},
        {dir, "Unable to load " + dir + ": is a folder."},
        {fifo, "Unable to load " + fifo + ": is not a regular file."},
        {"/dev/zero", "Unable to load /dev/zero: is not a regular file."},
        {locked, "Unable to load " + locked + ": permission denied.", true},
        {utf16, "Unable to load " + utf16 + ": saved as UTF-16: save it as plain text."},
        {utf16NoMark,
         "Unable to load " + utf16NoMark + ": saved as UTF-16: save it as plain text."},
        {utf16Big, "Unable to load " + utf16Big + ": saved as UTF-16: save it as plain text."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        prompts.shown.clear();
        prompts.fileNames.push_back(c.path);
        // Only root can switch users, and only root would read the locked file anyway; any other
        // user already gets permission denied.
        const bool switchUser = c.asOtherUser && ::geteuid() == 0;
        if (switchUser) {
            ASSERT_EQ(::seteuid(65534), 0);
        }
        // The euid is restored right after the load, before the checks below, since a failed
        // ASSERT there would end the test while it still runs as another user.
        files.LoadConfigButtonClick();
        if (switchUser) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        // Two prompts per case: the file dialog, then the message naming the problem.
        ASSERT_EQ(prompts.shown.size(), 2u);
        EXPECT_EQ(prompts.shown[1].text, c.message);
        EXPECT_EQ(files.ConfigurationText("X", "=", false), before);
        EXPECT_FALSE(form.BulkLoading);
    }
}

// Line ends and marks an editor may leave, and values in quotes, load as the plain file does.
TEST_F(ConfigTest, LineEndsMarksAndQuotesLoadAsThePlainFile) {
    Connect("Q4200");
    Scramble();
    const std::string plain = files.ConfigurationText("Q4200_000000", "=", false);
    // Replaces every occurrence and resumes the search after the inserted text. When the
    // replacement itself holds a match, as LF does inside CR LF, it is not found again.
    auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    // The text from [MODEL] on, without the header lines, for the cases that start at the section.
    const std::string fromModel = plain.substr(plain.find("[MODEL]"));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"CR only", replaceAll(plain, "\r\n", "\r")},
        {"LF only", replaceAll(plain, "\r\n", "\n")},
        {"byte order mark before [MODEL]", "\xEF\xBB\xBF" + fromModel},
        {"byte order mark before the header", "\xEF\xBB\xBF" + plain},
        {"values in quotes",
         [&] {
             std::string text;
             size_t pos = 0;
             while (pos < fromModel.size()) {
                 const size_t eol = fromModel.find("\r\n", pos);
                 std::string line = fromModel.substr(pos, eol - pos);
                 const size_t eq = line.find('=');
                 if (eq != std::string::npos)
                     line = line.substr(0, eq + 1) + "\"" + line.substr(eq + 1) + "\"";
                 text += line + "\r\n";
                 pos = eol + 2;
             }
             return text;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built-in defaults come first, so any value the read fails to set shows as a difference
        // from plain.
        files.ApplyBuiltInDefaults("Q4200");
        // Reads from a string rather than a file, with the model the text must match.
        ASSERT_TRUE(files.ReadConfigurationText(c.text, "Q4200", false));
        EXPECT_EQ(files.ConfigurationText("Q4200_000000", "=", false), plain);
    }
    // The case that matters most to users: a quoted unit and password.
    ASSERT_TRUE(files.ReadConfigurationText(
        "[MODEL]\nID=Q4200\n[TOTAL]\nUNIT=\"3\"\n[OTHERS]\nPASSWORD=\"4321\"\n", "Q4200", false));
    EXPECT_EQ(Index("TotalUnitGroup"), 3);
    EXPECT_EQ(Text("OthersPasswordEdit"), "4321");
}

// A choice beyond its list is held at the list's end as before, and the user hears once per
// load which keys those were and what they became.
TEST_F(ConfigTest, OutOfRangeChoicesAreToldOncePerLoad) {
    Connect("Q4200");
    const std::string path = dir + "/range.cvc";
    // UNIT, DECIMALS and FUNCTION are outside their lists. FACTORX is within range and must not
    // appear in the warning.
    ASSERT_TRUE(WriteFileAtomically(path,
                                    "[MODEL]\r\nID=Q4200\r\n[TOTAL]\r\nUNIT=1000\r\nDECIMALS=-7\r\n"
                                    "FACTORX=1\r\n[DISPLAY]\r\nFUNCTION=99\r\n",
                                    nullptr));
    const auto& functions = form["DisplayFunctionGroup"].items;
    // Loaded twice, so the warning comes with every load, not just the first, and nothing from the
    // first load builds up into the second.
    for (int load = 0; load < 2; ++load) {
        prompts.shown.clear();
        prompts.fileNames.push_back(path);
        files.LoadConfigButtonClick();
        // A value beyond the list is held at the last item.
        EXPECT_EQ(Index("DisplayFunctionGroup"), static_cast<int>(functions.size()) - 1);
        // A negative value becomes -1, which the warning calls none.
        EXPECT_EQ(Index("TotalDecimalsGroup"), -1);
        EXPECT_EQ(Index("TotalMultiplyGroup"), 1);
        std::vector<std::string> warnings;
        for (const auto& shown : prompts.shown)
            if (shown.icon == host::PromptIcon::Warning)
                warnings.push_back(shown.text);
        ASSERT_EQ(warnings.size(), 1u);
        // The clamped unit index is read back rather than assumed, and the expected text names
        // both the index and its item.
        const int unit = Index("TotalUnitGroup");
        EXPECT_EQ(warnings[0],
                  std::string(kOutOfRangeIntro) + "\r\nTOTAL/UNIT: 1000 became " +
                      std::to_string(unit) + " (" +
                      form["TotalUnitGroup"].items[static_cast<size_t>(unit)] +
                      ")\r\nTOTAL/DECIMALS: -7 became -1 (none)\r\nDISPLAY/FUNCTION: 99 became " +
                      std::to_string(functions.size() - 1) + " (" + functions.back() + ")");
        // The single warning comes before the final success message.
        EXPECT_EQ(prompts.shown.back().text, "Loaded configuration.");
    }
    // A file within range says nothing of the kind.
    prompts.shown.clear();
    // A file just written from the form holds only in-range values, so reading it shows nothing
    // and leaves OutOfRange empty.
    ASSERT_TRUE(files.ReadConfigurationFile(Write("fine.cvc"), "Q4200", false));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(files.OutOfRange().empty());
}

// ---------------------------------------------------------------- round trips

TEST_F(ConfigTest, RoundTripsKeepEveryWrittenControl) {
    struct Case {
        const char* model;
        int32_t version;
        const char* absentSection;
    };
    // Each model has a section its file must leave out: pulse variants have no TOTALA and A
    // variants no TOTAL.
    for (const Case& c : {Case{"R210-P", 0, "TOTALA"}, Case{"R210-A", 0, "TOTAL"},
                          Case{"R212-P", 30105, "TOTALA"}, Case{"R212-A", 0, "TOTAL"}}) {
        SCOPED_TRACE(c.model);
        Connect(c.model, 1234, c.version);
        Scramble();
        const std::string written = files.ConfigurationText(device.ModelVersionKey(), "=", false);
        const std::string path = Write(std::string(c.model) + ".cvc");
        // The file on disk is byte for byte the text ConfigurationText gives.
        EXPECT_EQ(Slurp(path), written);
        EXPECT_EQ(written.find(std::string("[") + c.absentSection + "]"), std::string::npos);
        files.ApplyBuiltInDefaults(c.model);
        // The defaults must differ from the scrambled values; otherwise the final comparison would
        // prove nothing.
        ASSERT_NE(files.ConfigurationText(device.ModelVersionKey(), "=", false), written);
        ASSERT_TRUE(files.ReadConfigurationFile(path, c.model, false));
        EXPECT_EQ(files.ConfigurationText(device.ModelVersionKey(), "=", false), written);
        EXPECT_FALSE(form.BulkLoading);
    }
}

TEST_F(ConfigTest, TheLayoutLineByLine) {
    Connect("R210-P");
    // The first two header lines take the company and location from the form.
    form.CompanyName = "Acme";
    form.DeviceLocation = "Pump 3";
    const std::string text = files.ConfigurationText("R210-P_000000", "=", false);
    // Each key is padded to fifteen characters before the separator, and a blank line comes before
    // each section.
    const std::string head = "Company name: Acme\r\nDevice location: Pump 3\r\n"
                             "Tool Version: 1.6 (build: 1.0)\r\nDate: 2017-03-10 14:05:09\r\n\r\n"
                             "[MODEL]\r\nID             =R210-P_000000\r\n\r\n[TOTAL]\r\n"
                             "UNIT           =6\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\r\n\r\n[DISPLAY]\r\nFUNCTION       =0\r\nLCDNEW         ="),
              std::string::npos);
    EXPECT_NE(text.find("KFACTORDECIMALS=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("[OTHERS]\r\nTAG            =0\r\nKEYLOCK        =1\r\nPASSWORD       ="),
              std::string::npos);
    // The text ends with a blank line after its last key.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    // Lines end with CR LF and nothing else.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_EQ(text[i - 1], '\r') << i;
        }
    }
}

TEST_F(ConfigTest, KeyLinesPadTheKeyToFifteenForEverySeparator) {
    for (const std::string separator : {"=", "\t", ";"}) {
        // A key shorter than fifteen characters is padded with spaces to fifteen; a
        // fifteen-character key such as KFACTORDECIMALS gets no padding, whatever the separator.
        EXPECT_EQ(KeyLine("UNIT", separator, "6"), "UNIT           " + separator + "6");
        EXPECT_EQ(KeyLine("KFACTORDECIMALS", separator, "0"), "KFACTORDECIMALS" + separator + "0");
        Connect("R210-P");
        const std::string text = files.ConfigurationText("R210-P_000000", separator, false);
        EXPECT_NE(text.find("\r\nUNIT           " + separator + "6\r\n"), std::string::npos);
        EXPECT_NE(text.find("\r\nKFACTORDECIMALS" + separator), std::string::npos);
        // Section and header lines hold no separator; every key line has it at column 15.
        size_t start = 0;
        int keyLines = 0;
        while (start < text.size()) {
            const size_t end = text.find("\r\n", start);
            const std::string line = text.substr(start, end - start);
            start = end + 2;
            // Blank lines, section lines and header lines (the ones holding ": ") are skipped,
            // which leaves only key lines.
            if (line.empty() || line[0] == '[' || line.find(": ") != std::string::npos)
                continue;
            ASSERT_GT(line.size(), 15u) << line;
            // The separator starts at zero-based column 15, right after the padded key.
            EXPECT_EQ(line.substr(15, separator.size()), separator) << line;
            ++keyLines;
        }
        // More than 40 key lines are required, so the check cannot pass on a nearly empty text.
        EXPECT_GT(keyLines, 40);
    }
}

// ---------------------------------------------------------------- reader defaults

TEST_F(ConfigTest, AbsentVariantSectionsTakeTheReaderDefaults) {
    for (const char* model : {"R210-P", "R210-A"}) {
        SCOPED_TRACE(model);
        Connect(model);
        Scramble();
        const std::string path = Write("variant.cvc");
        // Scramble gives the same values each time, so only controls the file lacks can differ
        // from the scrambled values after the read.
        Scramble();
        ASSERT_TRUE(files.ReadConfigurationFile(path, model, false));
        const bool variantA = std::string(model) == "R210-A";
        for (const KeyRow& row : ConfigurationKeys()) {
            // Only rows written for the other variant are checked: an A unit's file lacks the
            // OtherVariants rows and a pulse unit's file lacks the VariantA rows.
            if (row.written != (variantA ? Written::OtherVariants : Written::VariantA))
                continue;
            const editor::Control& c = form[row.control];
            // A choice is compared with its reader default clamped to the list; a text is compared
            // as it stands.
            if (row.kind == ValueKind::Choice)
                EXPECT_EQ(c.itemIndex, ClampChoice(std::stoi(row.readerDefault), c.items.size()))
                    << row.section << "/" << row.key;
            else
                EXPECT_EQ(c.text, row.readerDefault) << row.section << "/" << row.key;
        }
    }
}

TEST_F(ConfigTest, LinearisationIsWrittenForR212AndWhereverItsPageShows) {
    struct Case {
        const char* model;
        bool written;
    };
    for (const Case& c : {Case{"R212-P", true}, Case{"R212-A", true}, Case{"Q4200", true},
                          Case{"N0456", true}, Case{"R210-P", false}, Case{"R210-A", false}}) {
        SCOPED_TRACE(c.model);
        Connect(c.model);
        const std::string text = files.ConfigurationText(device.ModelVersionKey(), "=", false);
        // Linearisation is written for the R212 models, Q4200 and N0456, but not for R210.
        EXPECT_EQ(text.find("[LINEARISATION]") != std::string::npos, c.written);
        // Per-model defaults too.
        const std::string defaults = files.ConfigurationText(device.ModelVersionKey(), "=", true);
        EXPECT_EQ(defaults.find("[LINEARISATION]") != std::string::npos, c.written);
    }
    // A Q4200's table survives a save and a load.
    Connect("Q4200");
    // Linearisation is turned on and one table row is changed, so their return after the built-in
    // defaults shows they were read from the file.
    form.SetItemIndex("LinearisationEnableGroup", 1);
    form.SetText("FrequencyEdit3", "250");
    form.SetText("FactorEdit3", "1000123");
    const std::string path = Write("q4200.cvc");
    files.ApplyBuiltInDefaults("Q4200");
    ASSERT_TRUE(files.ReadConfigurationFile(path, "Q4200", false));
    EXPECT_EQ(Index("LinearisationEnableGroup"), 1);
    EXPECT_EQ(Text("FrequencyEdit3"), "250");
    EXPECT_EQ(Text("FactorEdit3"), "1000123");
}

TEST_F(ConfigTest, AFileWithoutLinearisationTurnsItOffWithZeroFactors) {
    Connect("R210-P");
    form.SetItemIndex("LinearisationEnableGroup", 1);
    form.SetItemIndex("LinearisationDecimalsGroup", 3);
    form.SetText("FrequencyEdit1", "77");
    const std::string path = Write("r210.cvc");
    // R210-P writes no linearisation at all, and the read below relies on that.
    ASSERT_EQ(Slurp(path).find("LINEARISATION"), std::string::npos);
    ASSERT_TRUE(files.ReadConfigurationFile(path, "R210-P", false));
    // With no linearisation in the file, it comes back off with decimals at index 1 and every
    // frequency and factor row at 0, not the values set before writing.
    EXPECT_EQ(Index("LinearisationEnableGroup"), 0);
    EXPECT_EQ(Index("LinearisationDecimalsGroup"), 1);
    for (const char* row : editor::kRowSuffixes) {
        EXPECT_EQ(Text(std::string("FrequencyEdit") + row), "0") << row;
        EXPECT_EQ(Text(std::string("FactorEdit") + row), "0") << row;
    }
}

TEST_F(ConfigTest, ValuesThatAreNotIntegersComeBackAsReaderDefaults) {
    Connect("R210-P");
    struct Case {
        const char* control;
        const char* text;
        const char* back;
    };
    // Fractions, exponents, empty text and numbers too large come back as the key's reader
    // default. Surrounding spaces, a plus sign and leading zeros are read as the integer.
    const Case cases[] = {
        {"TotalKFactorEdit", "1.5", "1"},      {"FlowratePulsesEdit", "", "10"},
        {"FlowrateCutoffEdit", "3e2", "300"},  {"AnalogMaxEdit", "99999999999", "99999"},
        {"DisplayBargraphEdit", " 42 ", "42"}, {"PulseAmountEdit", "+7", "7"},
        {"OthersTagEdit", "0012", "12"},
    };
    // The texts are set straight on the controls, so the writer gets them as they are.
    for (const Case& c : cases)
        form.SetText(c.control, c.text);
    const std::string path = Write("numbers.cvc");
    const std::string text = Slurp(path);
    EXPECT_NE(text.find("KFACTOR        =1.5\r\n"), std::string::npos); // written unchanged
    ASSERT_TRUE(files.ReadConfigurationFile(path, "R210-P", false));
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.control), c.back) << c.control << " from \"" << c.text << "\"";
}

TEST_F(ConfigTest, AHandWrittenFileInAnotherOrderAndCase) {
    Connect("R212-P", 1234, 30105);
    const std::string path = dir + "/hand.cvc";
    // Mixed-case sections and keys, spaces around = and the value, sections out of the written
    // order, notes before any section, a 12-hour time and a repeated key.
    ASSERT_TRUE(WriteFileAtomically(path,
                                    "some notes\n"
                                    "[others]\n  password =  4321 \nkeylock=0\n"
                                    "[Communication]\nParity = 2\ndatabits=1\nspeed=5\nPROTOCOL=2\n"
                                    "address = 12\n"
                                    "[datalogging]\ndaily2=2:30:15 PM\ndaily1 = 07:45\n"
                                    "daily1=11:11:11\n"
                                    "[Total]\nfactorx=2\nUnit=3\n"
                                    "[model]\nid = R212-P_030105\n",
                                    nullptr));
    prompts.fileNames.push_back(path);
    files.LoadConfigButtonClick();
    // It loads even though [MODEL] comes last in the file.
    ASSERT_EQ(prompts.Texts().back(), "Loaded configuration.");
    EXPECT_EQ(Text("OthersPasswordEdit"), "4321");
    EXPECT_EQ(Index("OthersKeylockGroup"), 0);
    // Parity and data bits are checked by item text, so the test does not depend on where those
    // items sit in their lists.
    EXPECT_EQ(form["CommunicParityGroup"].items[static_cast<size_t>(Index("CommunicParityGroup"))],
              "Odd");
    EXPECT_EQ(
        form["CommunicDatabitsGroup"].items[static_cast<size_t>(Index("CommunicDatabitsGroup"))],
        "7 Bits");
    EXPECT_EQ(Index("CommunicSpeedGroup"), 5);
    EXPECT_EQ(Text("CommunicAddressEdit"), "12");
    EXPECT_EQ(form["DataLogDaily2"].time, (editor::TimeOfDay{14, 30, 15}));
    EXPECT_EQ(form["DataLogDaily1"].time, (editor::TimeOfDay{7, 45, 0})); // the first one counts
    EXPECT_EQ(Index("TotalMultiplyGroup"), 2);
    EXPECT_EQ(Index("TotalUnitGroup"), 3);
    EXPECT_EQ(Text("OthersModelEdit"), "Not set"); // absent identity keys
    // The file has no comm delay key, and the control ends at 15.
    EXPECT_EQ(Text("CommDelayEdit"), "15");
}

// The configuration as data: the window's values as a file holds them, the same after the
// file's text and back, and the same after being shown in a window of built-in defaults.
TEST_F(ConfigTest, TheConfigurationAsDataRoundTripsThroughTextAndWindow) {
    Connect("R212-P", 1234, 30105);
    Scramble();
    // The form's values as section and key data, with the id from the model and version key.
    const UnitConfiguration held = files.Configuration(device.ModelVersionKey());
    EXPECT_EQ(held.id, "R212-P_030105");
    ASSERT_NE(held.Find("TOTAL", "UNIT"), nullptr);
    EXPECT_EQ(*held.Find("COMMUNICATION", "ADDRESS"), "17");
    EXPECT_EQ(held.Find("TOTALA", "UNIT"), nullptr); // the pulse variant has no such page

    // Its text is the file "Save Config." writes, and reads back as the same data.
    const std::string text = ConfigurationFileText(held, files.Header(), "=");
    // Writing the data with the ConfigFiles header gives exactly the text Save Config. writes.
    EXPECT_EQ(text, files.ConfigurationText(device.ModelVersionKey(), "=", false));
    // Parsing the text gives data equal to what was written, so the header lines add nothing to
    // the data.
    EXPECT_EQ(ParseConfiguration(text), held);

    // Shown in the window over the built-in defaults, it is what the window gives out again.
    files.ApplyBuiltInDefaults("R212-P");
    // The built-in defaults must differ from the held data, or the Show check below would mean
    // nothing.
    ASSERT_NE(files.Configuration(device.ModelVersionKey()), held);
    ASSERT_TRUE(files.Show(held, "R212-P"));
    EXPECT_EQ(files.Configuration(device.ModelVersionKey()), held);

    // Another model's configuration is refused and changes nothing.
    files.ApplyBuiltInDefaults("R212-P");
    const UnitConfiguration defaults = files.Configuration(device.ModelVersionKey());
    UnitConfiguration other = held;
    other.id = "Q4200_030105";
    // Show returns false for another model's id, and the next check confirms it left the form at
    // the defaults.
    EXPECT_FALSE(files.Show(other, "R212-P"));
    EXPECT_EQ(files.Configuration(device.ModelVersionKey()), defaults);
}

TEST(UnitConfigurationText, AHandWrittenFileGivesTheValuesItHolds) {
    const UnitConfiguration parsed =
        ParseConfiguration("notes\n[total]\nUnit = 3\n[MODEL]\nid=Q4200\n[NOSUCH]\nKEY=1\n");
    EXPECT_EQ(parsed.id, "Q4200");
    // The unknown NOSUCH section and the MODEL id are not counted among the values; section and
    // key come back in upper case.
    ASSERT_EQ(parsed.values.size(), 1u); // only what a configuration file holds
    EXPECT_EQ(parsed.values[0], (ConfigurationValue{"TOTAL", "UNIT", "3"}));
    // An empty text gives no values.
    EXPECT_EQ(ParseConfiguration("").values.size(), 0u);
}

TEST(TimeOfDay, TwentyFourAndTwelveHourForms) {
    struct Case {
        const char* text;
        std::optional<editor::TimeOfDay> time;
    };
    // Accepted: 24-hour times with or without seconds, and 12-hour times with AM or PM in either
    // case, with or without a space, where 12 AM is midnight and 12 PM is noon. Refused: hour 24,
    // minute 60, hour 13 with PM, hour 0 with AM, a lone number, letters and a three-digit hour.
    const Case cases[] = {
        {"00:00:00", editor::TimeOfDay{0, 0, 0}},
        {"23:59:59", editor::TimeOfDay{23, 59, 59}},
        {"7:05", editor::TimeOfDay{7, 5, 0}},
        {"12:00:00 AM", editor::TimeOfDay{0, 0, 0}},
        {"12:30:00 PM", editor::TimeOfDay{12, 30, 0}},
        {"1:02:03 pm", editor::TimeOfDay{13, 2, 3}},
        {"11:59:59AM", editor::TimeOfDay{11, 59, 59}},
        {"24:00:00", std::nullopt},
        {"13:00:00 PM", std::nullopt},
        {"0:10 AM", std::nullopt},
        {"10:60", std::nullopt},
        {"10", std::nullopt},
        {"", std::nullopt},
        {"ab:cd", std::nullopt},
        {"10:00:00 XM", std::nullopt},
        {"999:00", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTime(c.text), c.time) << c.text;
    // TimeText pads each part to two digits.
    EXPECT_EQ(TimeText({9, 5, 7}), "09:05:07");
}

TEST_F(ConfigTest, DefaultsModeLeavesOutCommunicationAndIdentity) {
    Connect("R212-P", 1234, 30105);
    Scramble();
    // defaultsMode true writes the per-model defaults form of the file.
    const std::string path = Write("defaults.ini", true);
    const std::string text = Slurp(path);
    EXPECT_EQ(text.find("[COMMUNICATION]"), std::string::npos);
    // A blank line right after KEYLOCK: the keys that follow it in a full file, such as PASSWORD
    // and SERIAL, are left out.
    EXPECT_NE(
        text.find("KEYLOCK        =" + std::to_string(Index("OthersKeylockGroup")) + "\r\n\r\n"),
        std::string::npos);
    EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
    EXPECT_EQ(text.find("SERIAL"), std::string::npos);
    // The reader does not consult the file for them, even when the file has them.
    const std::string full = Write("full.cvc");
    // Read in defaults mode from a full file: the communication settings and password take their
    // defaults, and the identity edits show the connected device's model, version and serial.
    ASSERT_TRUE(files.ReadConfigurationFile(full, "R212-P", true));
    EXPECT_EQ(Index("CommunicProtocolGroup"), 1);
    EXPECT_EQ(Index("CommunicSpeedGroup"), 3);
    EXPECT_EQ(Text("CommunicAddressEdit"), "1");
    EXPECT_EQ(Index("CommunicDatabitsGroup"), 0);
    EXPECT_EQ(Index("CommunicParityGroup"), 0);
    EXPECT_EQ(Text("CommDelayEdit"), "15");
    EXPECT_EQ(Text("OthersPasswordEdit"), "");
    EXPECT_EQ(Text("OthersModelEdit"), "R212-P");
    EXPECT_EQ(Text("OthersVersionEdit"), "30105");
    EXPECT_EQ(Text("OthersSerialEdit"), "1234");
}

// ---------------------------------------------------------------- load and save flows

TEST_F(ConfigTest, LoadAndSaveMessagesFollowPopups) {
    Connect("R210-P", 1234);
    for (bool popups : {true, false}) {
        SCOPED_TRACE(popups);
        prompts.asksUser = popups;
        prompts.shown.clear();
        const std::string path = dir + "/flow.cvc";
        // Each dialog takes one queued name; the save runs first so that the load has a file.
        prompts.fileNames.push_back(path);
        files.SaveConfigButtonClick();
        prompts.fileNames.push_back(path);
        files.LoadConfigButtonClick();
        std::vector<std::string> expected = {"Save Unit Values to file..."};
        // With popups off, the success messages are not shown, but the file dialogs still are.
        if (popups)
            expected.push_back("Saved configuration.");
        expected.push_back("Load Unit Values from file...");
        if (popups)
            expected.push_back("Loaded configuration.");
        EXPECT_EQ(prompts.Texts(), expected);
        // The suggested name is s-n followed by the serial padded to seven digits, so 1234 gives
        // s-n0001234.
        EXPECT_EQ(prompts.shown[0].file.fileName, "s-n0001234");
        EXPECT_EQ(prompts.shown[0].file.defaultExtension, "cvc");
        EXPECT_TRUE(prompts.shown[0].file.overwritePrompt);
    }
    // Cancelled dialogs do nothing.
    prompts.shown.clear();
    // No names are queued, so both dialogs come back cancelled and the only prompts recorded are
    // those two dialogs.
    files.SaveConfigButtonClick();
    files.LoadConfigButtonClick();
    EXPECT_EQ(prompts.shown.size(), 2u);
}

TEST_F(ConfigTest, TheSeparatorFollowsTheDefaultExtension) {
    Connect("R210-P", 0);
    // Serial 0 means no unit, so the save dialog keeps the preset name set below.
    device.SerialNumber = 0;
    struct Case {
        const char* extension;
        const char* line;
    };
    // cvc and an unknown extension such as doc use =, txt uses a tab and csv a semicolon.
    for (const Case& c :
         {Case{"cvc", "UNIT           =6\r\n"}, Case{"txt", "UNIT           \t6\r\n"},
          Case{"csv", "UNIT           ;6\r\n"}, Case{"doc", "UNIT           =6\r\n"}}) {
        files.saveDialog.defaultExtension = c.extension;
        files.saveDialog.fileName = "*.x";
        const std::string path = dir + "/out." + c.extension;
        prompts.fileNames.push_back(path);
        prompts.shown.clear();
        files.SaveConfigButtonClick();
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown[0].file.fileName, "*.x"); // no unit: no "s-n" name
        EXPECT_NE(Slurp(path).find(c.line), std::string::npos) << c.extension;
    }
}

TEST_F(ConfigTest, AFailedSaveLeavesTheOldFileByteForByte) {
    Connect("R212-P");
    const std::string folder = dir + "/saves";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/old.cvc";
    // A small file that the failed save must leave exactly as it was.
    const std::string old = "Company name: old\r\n\r\n[MODEL]\r\nID=R212-P_000000\r\n";
    ASSERT_TRUE(WriteFileAtomically(path, old, nullptr));
    // No file may grow past a few bytes: the new file cannot be completed, whoever runs this.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // A 64-byte file size limit: the configuration text is longer than that, so writing the
    // temporary file fails even for root.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    prompts.fileNames.push_back(path);
    prompts.asksUser = false;
    files.SaveConfigButtonClick();
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(prompts.Texts().back(),
              "Unable to save configuration.\r\ncannot write " + path + ": File too large");
    EXPECT_EQ(Slurp(path), old);
    std::vector<std::string> entries;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path().filename().string());
    // Only the old file remains; the temporary file of the failed save is gone.
    EXPECT_EQ(entries, std::vector<std::string>{"old.cvc"});
    // A folder that does not exist.
    prompts.fileNames.push_back(dir + "/no/such/folder/x.cvc");
    files.SaveConfigButtonClick();
    EXPECT_EQ(prompts.Texts().back(),
              "Unable to save configuration.\r\ncannot create a temporary file in the folder " +
                  dir + "/no/such/folder: no such file");
}

TEST_F(ConfigTest, StatusTextAfterALoad) {
    Connect("R210-P", 1234);
    Scramble();
    const std::string path = Write("status.cvc");
    files.ApplyBuiltInDefaults("R210-P");
    form.SetStatus(1, kUntouched);
    prompts.fileNames.push_back(path);
    files.LoadConfigButtonClick();
    // A load for a connected unit marks the form modified.
    EXPECT_EQ(form.statusPanels[1], editor::kModifiedStatus);

    // Offline with no serial, the same load still loads but leaves the status as it was.
    form.OfflineMode = true;
    device.SerialNumber = 0;
    files.ApplyBuiltInDefaults("R210-P");
    form.SetStatus(1, kUntouched);
    prompts.fileNames.push_back(path);
    files.LoadConfigButtonClick();
    EXPECT_EQ(prompts.Texts().back(), "Loaded configuration.");
    EXPECT_EQ(form.statusPanels[1], kUntouched);
}

TEST_F(ConfigTest, GarbageFilesGiveReaderDefaultsOrARefusal) {
    Connect("Q4200", 1234);
    std::string binary;
    // 4096 bytes that hold every byte value, since 131 is odd, and no MODEL id.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 131) & 0xff);
    const std::string hugeLine(1 << 20, 'x');
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    // Text with no MODEL section and id is refused. After a valid id, any junk, a megabyte-long
    // line, NUL bytes or out-of-range values still load.
    const Case cases[] = {
        {"empty", "", false},
        {"binary", binary, false},
        {"binary after ID", "[MODEL]\nID=Q4200_000000\n" + binary, true},
        {"huge line", "[MODEL]\nID=Q4200_000000\n[TOTAL]\nUNIT=" + hugeLine + "\n", true},
        {"nul bytes", std::string("[MODEL]\nID=Q4200\n[TOTAL]\nUNIT=3\0\0\n", 32), true},
        {"out of range", "[MODEL]\nID=Q4200\n[TOTAL]\nUNIT=99\nDECIMALS=-9\n", true},
        {"no sections", "ID=Q4200_000000\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/garbage.cvc";
        ASSERT_TRUE(WriteFileAtomically(path, c.text, nullptr));
        EXPECT_EQ(files.ReadConfigurationFile(path, "Q4200", false), c.loads);
    }
    // The last loaded file: indexes held within the group.
    EXPECT_GE(Index("TotalUnitGroup"), 0);
    EXPECT_LT(Index("TotalUnitGroup"), static_cast<int>(form["TotalUnitGroup"].items.size()));
    EXPECT_EQ(Index("TotalDecimalsGroup"), -1);
    // Far too big to be a configuration, whatever it begins with.
    {
        const std::string path = dir + "/huge.cvc";
        std::string text = "[MODEL]\nID=Q4200_000000\n[OTHERS]\nTAG=";
        // The value alone is over 16 MiB; the read is expected to fail even though the file starts
        // like a valid configuration.
        text.append((16 << 20) + 1, '7');
        ASSERT_TRUE(WriteFileAtomically(path, text, nullptr));
        EXPECT_FALSE(files.ReadConfigurationFile(path, "Q4200", false));
    }
    // A folder and a missing file.
    EXPECT_FALSE(files.ReadConfigurationFile(dir, "Q4200", false));
    EXPECT_FALSE(files.ReadConfigurationFile(dir + "/absent.cvc", "Q4200", false));
    EXPECT_FALSE(form.BulkLoading);
}

// ---------------------------------------------------------------- defaults and offline

TEST_F(ConfigTest, FirstOfflineQ4200CreatesItsDefaultFile) {
    // Serial -1 means no unit; entering offline sets it to 0 and leaving sets it back to -1.
    device.SerialNumber = -1;
    form.UpdateButtons();
    // ModelBox item 0 is Q4200, as the checks below show.
    form.UserSelect("ModelBox", 0);
    form.SetStatus(1, kUntouched);
    files.OfflineButtonClick();
    EXPECT_EQ(device.SerialNumber, 0);
    EXPECT_EQ(device.Model, "Q4200");
    EXPECT_EQ(device.Variant, 'P');
    EXPECT_TRUE(form.OfflineMode);
    // The default file is named after the model with six zero digits and _dft.ini, in the folder
    // defaultsPath gives.
    const std::string path = dir + "/Q4200_000000_dft.ini";
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string text = Slurp(path);
    EXPECT_NE(text.find("ID             =Q4200_000000\r\n"), std::string::npos);
    EXPECT_NE(text.find("[TOTAL]\r\nUNIT           =6\r\n"), std::string::npos);
    EXPECT_NE(text.find("FLOWRATE]\r\nUNIT           =7\r\nINTERVAL       =3\r\n"),
              std::string::npos);
    // The default file, like defaultsMode, leaves out communication and the password, and an
    // A-only section for this pulse unit.
    EXPECT_EQ(text.find("[COMMUNICATION]"), std::string::npos);
    EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
    EXPECT_EQ(text.find("[TOTALA]"), std::string::npos);
    // The Q4200 shows its frequency table, so its defaults keep it (built-in factors 1).
    EXPECT_NE(text.find("FACT1          =1\r\n"), std::string::npos);
    EXPECT_EQ(Text("FactorEdit1"), "1");
    // The communication controls take the built-in values RTU, 9600 and address 1 rather than
    // anything from the file.
    EXPECT_EQ(
        form["CommunicProtocolGroup"].items[static_cast<size_t>(Index("CommunicProtocolGroup"))],
        "RTU");
    EXPECT_EQ(form["CommunicSpeedGroup"].items[static_cast<size_t>(Index("CommunicSpeedGroup"))],
              "9600");
    EXPECT_EQ(Text("CommunicAddressEdit"), "1");
    EXPECT_EQ(Index("CommunicParityGroup"), 0);
    EXPECT_EQ(Index("CommunicDatabitsGroup"), 0);
    EXPECT_EQ(Text("CommDelayEdit"), "15");
    EXPECT_EQ(Text("OthersPasswordEdit"), "");
    EXPECT_EQ(Text("OthersModelEdit"), "Q4200");
    EXPECT_EQ(Text("OthersVersionEdit"), "0");
    EXPECT_EQ(Text("OthersSerialEdit"), "0");
    // Creating the default file does not mark the form modified.
    EXPECT_EQ(form.statusPanels[1], kUntouched);
}

TEST_F(ConfigTest, SaveDefaultAndEnterAgain) {
    device.SerialNumber = -1;
    form.UserSelect("ModelBox", 0);
    files.OfflineButtonClick();
    form.SetItemIndex("DisplayBrightnessGroup", 2);
    form.SetText("PulseAmountEdit", "4321");
    form.SetText("FrequencyEdit2", "120");
    // The password and parity are changed too, but a default file leaves them out, so entering
    // again gives back an empty password and parity 0.
    form.SetText("OthersPasswordEdit", "1111");
    form.SetItemIndex("CommunicParityGroup", 1);
    prompts.shown.clear();
    files.SaveDefaultButtonClick();
    // Saving the defaults gives two prompts: one captioned Default configuration, then the
    // confirmation.
    ASSERT_EQ(prompts.Texts().size(), 2u);
    EXPECT_EQ(prompts.shown[0].caption, "Default configuration");
    EXPECT_EQ(prompts.shown[1].text, "Saved new default configuration for this model.");

    // Leaving offline gives serial -1; entering again reads the saved default file.
    files.OfflineButtonClick(); // leave
    EXPECT_EQ(device.SerialNumber, -1);
    EXPECT_FALSE(form.OfflineMode);
    files.OfflineButtonClick(); // enter again
    EXPECT_EQ(Index("DisplayBrightnessGroup"), 2);
    EXPECT_EQ(Text("PulseAmountEdit"), "4321");
    EXPECT_EQ(Text("FrequencyEdit2"), "120");
    EXPECT_EQ(Text("OthersPasswordEdit"), "");
    EXPECT_EQ(Index("CommunicParityGroup"), 0);

    // "Factory Config." needs no answer and shows nothing.
    prompts.shown.clear();
    // Factory brings back the built-in values (password 7391, pulse amount 1000) without showing
    // anything.
    files.FactoryConfigButtonClick();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(Text("OthersPasswordEdit"), "7391");
    EXPECT_EQ(Text("PulseAmountEdit"), "1000");
    // "Default Config." brings the saved ones back.
    files.LoadDefaultButtonClick();
    EXPECT_EQ(prompts.Texts().back(), "Loaded default configuration for this model.");
    EXPECT_EQ(Text("PulseAmountEdit"), "4321");
}

TEST_F(ConfigTest, OfflineWithoutASelectionSaysSo) {
    device.SerialNumber = -1;
    // No model is chosen in ModelBox: a single plain prompt appears, and the serial and offline
    // mode stay as they were.
    files.OfflineButtonClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "You have not selected a device for offline configuration.");
    EXPECT_EQ(prompts.shown[0].caption, "Please select device");
    EXPECT_EQ(prompts.shown[0].icon, host::PromptIcon::None);
    EXPECT_EQ(device.SerialNumber, -1);
    EXPECT_FALSE(form.OfflineMode);
}

TEST_F(ConfigTest, AConnectedUnitWithAVersionLoadsItsOwnDefaults) {
    Connect("R212-P", 1234, 30105);
    ASSERT_TRUE(std::filesystem::exists(dir + "/R212-P_030105_dft.ini")); // by SetupModel's hook
    prompts.shown.clear();
    files.LoadDefaultButtonClick();
    // The load asks first, and here it went on to the confirmation.
    EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{
                                   "Load the default configuration for this model?\r\nYour current "
                                   "configuration will be lost.",
                                   "Loaded default configuration for this model."}));
    // A default file of another model under this name is refused.
    ASSERT_TRUE(WriteFileAtomically(dir + "/R212-P_030105_dft.ini",
                                    "[MODEL]\r\nID=R212-A_030105\r\n", nullptr));
    prompts.asksUser = false;
    files.LoadDefaultButtonClick();
    EXPECT_EQ(prompts.Texts().back(), "Unable to load default configuration for this model.");
    // A default file that is a folder is left alone and refused.
    std::filesystem::remove(dir + "/R212-P_030105_dft.ini");
    // A folder under the default file's name: LoadModelDefaults returns false and leaves the
    // folder in place.
    std::filesystem::create_directories(dir + "/R212-P_030105_dft.ini");
    EXPECT_FALSE(files.LoadModelDefaults(device.ModelVersionKey()));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/R212-P_030105_dft.ini"));
}

} // namespace

namespace {

// ---------------------------------------------------------------- save and export dialog

TEST_F(ConfigTest, ExportsCarryTheHeaderAndTheirSeparator) {
    Connect("R210-P", 1234);
    struct Case {
        SaveKind kind;
        const char* extension;
        const char* preset;
        const char* filter;
        const char* unitLine;
        const char* company;
    };
    // txt uses a tab, csv a semicolon and cvc =, and each kind brings its own filter and preset
    // name.
    const Case cases[] = {
        {SaveKind::TextReport, "txt", "*.txt", "Text files (*.txt)|*.txt|Any file (*.*)|*.*",
         "UNIT           \t6\r\n", "Acme"},
        {SaveKind::CsvReport, "csv", "*.csv", "Comma separated (*.csv)|*.csv|Any file (*.*)|*.*",
         "UNIT           ;6\r\n", "Beta"},
        // A plain save keeps the header of the last export.
        {SaveKind::ConfigurationFile, "cvc", "*.cvc",
         "Configuration files (*.cvc)|*.cvc|Any file (*.*)|*.*", "UNIT           =6\r\n", "Beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // Each click opens a fresh dialog: it starts on the configuration file, with the header
        // edits off and empty.
        form.Click("SaveConfigButtonNew");
        TSaveExportForm* dialog = files.SaveExportForm();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->Choice(), SaveKind::ConfigurationFile);
        EXPECT_FALSE(dialog->HeaderEditsEnabled());
        EXPECT_TRUE(dialog->tfCompany.empty()); // its own edits always start empty
        dialog->Select(c.kind);
        EXPECT_EQ(dialog->HeaderEditsEnabled(), c.kind != SaveKind::ConfigurationFile);
        dialog->tfCompany = c.company;
        dialog->tfLocation = "Site 9";
        const std::string path = dir + "/report." + c.extension;
        prompts.shown.clear();
        prompts.fileNames.push_back(path);
        // Button1Click runs the file dialog and the write, then closes the dialog.
        dialog->Button1Click();
        EXPECT_TRUE(dialog->Closed());
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown[0].file.defaultExtension, c.extension);
        EXPECT_EQ(prompts.shown[0].file.filter, c.filter);
        EXPECT_EQ(prompts.shown[0].file.fileName, "s-n0001234"); // the unit's name wins
        // After the save, the save dialog's file name is the kind's preset pattern, not the unit's
        // name it suggested.
        EXPECT_EQ(files.saveDialog.fileName, c.preset);
        const std::string text = Slurp(path);
        // The written header carries the company and location from the dialog; the plain save in
        // the third case writes the company of the last export.
        EXPECT_EQ(text.substr(0, text.find("Tool")),
                  std::string("Company name: ") + c.company + "\r\nDevice location: Site 9\r\n");
        EXPECT_NE(text.find(c.unitLine), std::string::npos);
    }
    // Print stays disabled.
    EXPECT_FALSE(TSaveExportForm::kPrintEnabled);
    // Cancelling the file dialog closes the dialog and writes nothing.
    form.Click("SaveConfigButtonNew");
    // No name is queued, so the file dialog is cancelled, and the dialog still closes.
    files.SaveExportForm()->Button1Click();
    EXPECT_TRUE(files.SaveExportForm()->Closed());
}

} // namespace

// ---------------------------------------------------------------- the settings file's name

TEST(SettingsFile, FollowsTheProgramsName) {
    const struct {
        const char* program;
        const char* file;
    } names[] = {
        {"vantrel", "vantrel.ini"},     {"flowcfg", "flowcfg.ini"},
        {"flowcfg.bin", "flowcfg.ini"}, {"vantrel-1.6", "vantrel-1.6.ini"},
        {"tool.v2", "tool.ini"},        {".hidden", ".hidden.ini"},
        {"trailing.", "trailing..ini"}, {"", "vantrel.ini"},
    };
    // Some dotted endings are replaced by .ini (.bin, .v2) and others kept (-1.6, a leading dot, a
    // trailing dot); an empty name gives vantrel.ini.
    for (const auto& n : names)
        EXPECT_EQ(SettingsFileName(n.program), n.file) << n.program;

    // Beside a program in a folder it may write to; by the XDG rules where it may not.
    const std::string dir =
        testing::TempDir() + "/vantrel-settings-name-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir + "/bin");
    // The test can write to this folder, so the file goes beside the program, whatever the program
    // is called.
    EXPECT_EQ(SettingsFilePathFor(dir + "/bin/flowcfg"), dir + "/bin/flowcfg.ini");
    EXPECT_EQ(SettingsFilePathFor(dir + "/bin/vantrel"), dir + "/bin/vantrel.ini");
    // XDG_CONFIG_HOME is saved and later restored, or unset if it was unset, so later tests see
    // the environment as it was.
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    std::filesystem::create_directories(dir + "/config");
    // The installed folder was never created, so the path falls back to a vantrel folder under
    // XDG_CONFIG_HOME.
    EXPECT_EQ(SettingsFilePathFor(dir + "/installed/flowcfg"), dir + "/config/vantrel/flowcfg.ini");
    if (before)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    // Removes the folder tree this test created.
    std::filesystem::remove_all(dir);
}
