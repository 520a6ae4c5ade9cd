/*
 * Keeps the main window's controls in a table addressed by name and is the single place where
 * their state changes, views are told and registered handlers run. Program setters store a value
 * only when it differs, forget any user edit mark on the control, notify the view, then fire
 * change handlers (radio and unit-button groups also fire click handlers). The user entry points
 * (KeyPress, UserEdit, UserSelect, Click) run inside a UserInputScope, so what they set stays
 * marked as edited; Leave turns that mark into one exit event. Pages are shown by model variant
 * and walked by the Next/Prev buttons, and the fixed buttons are enabled by connection state.
 */
#include "editor/Form.h"

#include "common/IniFile.h"
#include "editor/ControlTable.h"

#include <algorithm>
#include <stdexcept>

namespace vantrel::editor {

// Shown in ModelLabel by FormCreate, before any unit or offline model has been chosen.
const char* const kHomeHelpText =
    "Please connect your device to the communications bus and click 'Connect Device' to "
    "identify the model, revision and serial number."
    "\r\nAfter correct identification, you have the possiblity to load and save a "
    "configuration on your PC and to up- and download settings to and from the device."
    "\r\nClick 'Port Setup' to change e.g. communications port, speed, protocol and bus "
    "address."
    "\r\n"
    "\r\nBy selecting Offline Configuration, you are able to create a custom configuration "
    "which you can save to your PC. Once you have succesfully connected your device, you can "
    "load your custom configuration and download it to the unit."
    "\r\nTo enter Offline Configuration, please select your model and (if applicable) firmware "
    "revision, and click 'Enter offline configuration'.";

namespace {

// "Show=..." is read as an integer the way a private-profile reader does: its leading
// digits, 0 when there are none.
int ProfileInteger(const std::string& text) {
    // Example: "12ab" gives 12, "-5" gives -5, "abc" gives 0. The loop caps the running value at
    // 2^31, so a long run of digits cannot overflow the long long.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 31);
    return static_cast<int>(negative ? -value : value);
}

// Pages every known model shows; SetupModel turns them on before it picks one of the two sets
// below.
const char* const kCommonPages[] = {"RuntimeSheet",       "AnalogSheet",   "PulseSheet",
                                    "DisplaySheet",       "CommunicationSheet",
                                    "LogParamSheet",      "OthersSheet"};
// The P page set, shown for variant "P"; the A set below is shown for "A" and "U". SetupModel
// shows one set and hides the other.
const char* const kPPages[] = {"TotalSheet", "FlowrateSheet", "FlowmeterSheet",
                               "LinearisationSheet"};
const char* const kAPages[] = {"TotalASheet", "FlowrateASheet", "FlowmeterASheet",
                               "LinearisationASheet"};

// Enabled state of a control in each connection state: no unit, offline, unit connected.
struct ButtonRow {
    const char* control;
    bool noUnit, offline, connected;
};
// UpdateButtons picks a column from the serial number: negative is noUnit, zero is offline,
// positive is connected. For example, ConnectButton is enabled with no unit and when connected
// (then captioned "Release device"), but not offline.
constexpr ButtonRow kButtonTable[] = {
    {"ModelBox", true, false, false},
    {"RevisionBox", false, false, false},
    {"LoadDefaultButton", false, true, true},
    {"LoadConfigButton", false, true, true},
    {"SaveConfigButtonNew", false, true, true},
    {"UploadButton", false, false, true},
    {"DownloadButton", false, false, true},
    {"CompareUnitButton", false, false, true},
    {"CompareFileButton", false, true, true},
    {"ConnectButton", true, false, true},
    {"FindUnitButton", true, false, true},
    {"CommunicButton", true, false, true},
    {"RestartButton", false, false, true},
    {"FactoryResetButton", false, false, true},
    {"OfflineButton", true, true, false},
    {"FactoryConfigButton", false, true, false},
    {"SaveDefaultButton", false, true, false},
    {"RefeshButton", false, false, true},
    {"ClearTotalButton", false, false, true},
    {"CalTuneMax", false, false, true},
    {"CalTuneMin", false, false, true},
};

// Marks the time a user input is handled: what it sets is the user's doing.
class UserInputScope {
public:
    // A depth rather than a flag, so a user input handled while another one runs keeps the count
    // above zero until the outermost scope ends; ProgramSet only clears edit marks when the count
    // is zero.
    explicit UserInputScope(int& depth) : depth_(depth) { ++depth_; }
    ~UserInputScope() { --depth_; }
    UserInputScope(const UserInputScope&) = delete;
    UserInputScope& operator=(const UserInputScope&) = delete;

private:
    int& depth_;
};

} // namespace

// The Next/Prev handlers are bound to every control whose name ends in "Next" or "Prev" and is
// longer than four characters; btnLastPage also moves forward.
Form::Form(Device& dev, std::string settingsFileName)
    : device(dev), SettingsFileName(std::move(settingsFileName)) {
    // index_ maps each name to its position in controls_; if a name appears twice, emplace keeps
    // the first one.
    controls_ = MainWindowControls();
    for (size_t i = 0; i < controls_.size(); ++i)
        index_.emplace(controls_[i].name, i);
    pages_ = MainWindowPages();
    statusPanels[0] = " Current Device: no device detected";
    statusPanels[1] = " Status: no device detected";
    statusPanels[2] = "About...";
    for (const Control& c : controls_) {
        const std::string& n = c.name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, "Next") == 0)
            OnClick(n, [this] { btnNextClick(); });
        else if (n.size() > 4 && n.compare(n.size() - 4, 4, "Prev") == 0)
            OnClick(n, [this] { btnPrevClick(); });
    }
    OnClick("btnLastPage", [this] { btnNextClick(); });
    OnClick("ModbusButton", [this] { ModbusButtonClick(); });
    OnClick("Button13", [this] { Button13Click(); });
}

// A control is drawn when it is visible and so is each enclosing group up the chain. A group name
// that is not a control ends the chain as drawn. A hidden control with a companion "<name>Box" of
// kind UnitButtons is judged by that box instead, because the hidden group is shown through its
// buttons.
bool Drawn(const Form& form, std::string_view name) {
    const Control& c = form[name];
    const std::string box = std::string(name) + "Box";
    if (!c.visible && form.Has(box) && form[box].kind == ControlKind::UnitButtons)
        return Drawn(form, box);
    if (!c.visible)
        return false;
    return c.group.empty() || !form.Has(c.group) || Drawn(form, c.group);
}

// Example: with no [Popups] Show key the result is true; "0" or a non-numeric text gives false;
// "3" gives true.
bool PopupsShown(const std::string& settingsFileName) {
    IniFile settings;
    settings.Load(settingsFileName); // unreadable: popups stay on
    if (auto show = settings.Get("Popups", "Show"))
        return ProfileInteger(*show) != 0;
    return true;
}

// ---------------------------------------------------------------- controls

Control* Form::Find(std::string_view name) {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &controls_[it->second];
}

const Control* Form::Find(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &controls_[it->second];
}

bool Form::Has(std::string_view name) const { return Find(name) != nullptr; }

// Throws std::out_of_range for an unknown name, so callers that are not sure whether a control
// exists check Has first.
Control& Form::operator[](std::string_view name) {
    Control* c = Find(name);
    if (!c)
        throw std::out_of_range("no control named " + std::string(name));
    return *c;
}

const Control& Form::operator[](std::string_view name) const {
    const Control* c = Find(name);
    if (!c)
        throw std::out_of_range("no control named " + std::string(name));
    return *c;
}

// The view callbacks are optional; without them, state still changes and handlers still run.
void Form::Notify(const Control& control) {
    if (controlChanged)
        controlChanged(control);
}

void Form::NotifyWindow() {
    if (windowChanged)
        windowChanged();
}

// The handler list is copied before running, so a handler that registers more handlers for the
// same name cannot invalidate the loop; those new handlers first run on the next Fire.
void Form::Fire(
    const std::unordered_map<std::string, std::vector<std::function<void()>>>& handlers,
    std::string_view name) {
    auto it = handlers.find(std::string(name));
    if (it == handlers.end())
        return;
    // A handler may register others; run the ones present now.
    const std::vector<std::function<void()>> current = it->second;
    for (const auto& handler : current)
        handler();
}

// Empty when nothing is selected or the index lies outside the item list.
std::string Form::ModelInBox() const {
    const Control& models = (*this)["ModelBox"];
    if (models.itemIndex < 0 || static_cast<size_t>(models.itemIndex) >= models.items.size())
        return {};
    return models.items[static_cast<size_t>(models.itemIndex)];
}

// An unknown model clears the selection (index -1) and returns false; SetItemIndex still only
// fires if the index actually changes.
bool Form::SelectModelInBox(const std::string& model) {
    const auto& models = (*this)["ModelBox"].items;
    const auto found = std::find(models.begin(), models.end(), model);
    const bool offered = found != models.end();
    SetItemIndex("ModelBox", offered ? static_cast<int>(found - models.begin()) : -1);
    return offered;
}

// Setting the index it already holds does nothing: no notification, no handlers. The edit mark is
// dropped before the value is stored, and the view is notified before handlers run, so handlers
// see the new value.
void Form::SetItemIndex(std::string_view name, int index) {
    Control& c = (*this)[name];
    if (c.itemIndex == index)
        return;
    ProgramSet(name);
    c.itemIndex = index;
    Notify(c);
    Fire(changeHandlers_, name);
    // A radio group's click event is its change event: it runs for program steps too.
    if (c.kind == ControlKind::RadioGroup || c.kind == ControlKind::UnitButtons)
        Fire(clickHandlers_, name);
}

// Takes text exactly as given, with no maxLength cut; only UserEdit truncates.
void Form::SetText(std::string_view name, const std::string& text) {
    Control& c = (*this)[name];
    if (c.text == text)
        return;
    ProgramSet(name);
    c.text = text;
    Notify(c);
    Fire(changeHandlers_, name);
}

void Form::SetTime(std::string_view name, TimeOfDay time) {
    Control& c = (*this)[name];
    if (c.time == time)
        return;
    ProgramSet(name);
    c.time = time;
    Notify(c);
    Fire(changeHandlers_, name);
}

void Form::SetDate(std::string_view name, CalendarDate date) {
    Control& c = (*this)[name];
    if (c.date == date)
        return;
    ProgramSet(name);
    c.date = date;
    Notify(c);
    Fire(changeHandlers_, name);
}

// Enabled, visible and caption changes only notify the view; they fire no handlers and leave edit
// marks alone.
void Form::SetEnabled(std::string_view name, bool on) {
    Control& c = (*this)[name];
    if (c.enabled != on) {
        c.enabled = on;
        Notify(c);
    }
}

void Form::SetVisible(std::string_view name, bool on) {
    Control& c = (*this)[name];
    if (c.visible != on) {
        c.visible = on;
        Notify(c);
    }
}

void Form::SetCaption(std::string_view name, const std::string& caption) {
    Control& c = (*this)[name];
    if (c.caption != caption) {
        c.caption = caption;
        Notify(c);
    }
}

// A UnitButtons control is also marked when its name minus the last three characters is listed.
// For example, "FooBox" is marked when "Foo" is in names. Only controls whose mark changes are
// notified.
void Form::MarkControls(const std::vector<std::string>& names) {
    for (Control& c : controls_) {
        const bool marked = std::find(names.begin(), names.end(), c.name) != names.end() ||
                            // a unit group shows in its box of buttons
                            (c.kind == ControlKind::UnitButtons && c.name.size() > 3 &&
                             std::find(names.begin(), names.end(),
                                       c.name.substr(0, c.name.size() - 3)) != names.end());
        if (c.marked == marked)
            continue;
        c.marked = marked;
        Notify(c);
    }
}

void Form::SetHighlighted(std::string_view name, bool on) {
    Control& c = (*this)[name];
    if (c.highlighted != on) {
        c.highlighted = on;
        Notify(c);
    }
}

// A value the program sets outside any user input replaces what the user typed, so leaving that
// control later fires no exit handler. Inside user input (depth above zero) the mark is kept.
void Form::ProgramSet(std::string_view name) {
    if (userInput_ == 0 && !edited_.empty())
        edited_.erase(std::string(name));
}

// Returns whether the key goes into the text. Read-only and disabled controls refuse every key, a
// Digits filter lets only 0-9 and backspace through, and then the control's key handler decides.
// With no handler the key is taken, and a taken key marks the control as edited.
bool Form::KeyPress(std::string_view name, char key) {
    Control& c = (*this)[name];
    if (c.readOnly || !c.enabled)
        return false;
    if (c.keyFilter == KeyFilter::Digits && !(key >= '0' && key <= '9') && key != '\b')
        return false;
    const UserInputScope input(userInput_);
    auto it = keyHandlers_.find(std::string(name));
    const bool taken = it == keyHandlers_.end() || it->second(key);
    if (taken)
        edited_.insert(std::string(name));
    return taken;
}

// The mark is set before SetText, and SetText keeps it because the user scope is open. A maxLength
// of 0 means no limit; with maxLength 3, "12345" is stored as "123".
void Form::UserEdit(std::string_view name, const std::string& text) {
    const UserInputScope input(userInput_);
    edited_.insert(std::string(name));
    const Control& c = (*this)[name];
    if (c.maxLength && text.size() > c.maxLength)
        SetText(name, text.substr(0, c.maxLength));
    else
        SetText(name, text);
}

// Ignored when the control or the chosen item is disabled. Choosing the index already held fires
// reselect handlers instead of change handlers.
void Form::UserSelect(std::string_view name, int index) {
    const Control& c = (*this)[name];
    if (!c.enabled || !ItemEnabled(name, index))
        return;
    const UserInputScope input(userInput_);
    edited_.insert(std::string(name));
    if (c.itemIndex == index) {
        // A group of one choice ("Calculation Factor") acts on a click of the choice it holds.
        Fire(reselectHandlers_, name);
        return;
    }
    SetItemIndex(name, index);
}

// itemsEnabled grows on demand, filled with true, because items past its end count as enabled. A
// negative index is ignored.
void Form::SetItemEnabled(std::string_view name, int index, bool on) {
    Control& c = (*this)[name];
    if (index < 0 || ItemEnabled(name, index) == on)
        return;
    if (c.itemsEnabled.size() <= static_cast<size_t>(index))
        c.itemsEnabled.resize(static_cast<size_t>(index) + 1, true);
    c.itemsEnabled[static_cast<size_t>(index)] = on;
    Notify(c);
}

bool Form::ItemEnabled(std::string_view name, int index) const {
    const Control& c = (*this)[name];
    return index < 0 || static_cast<size_t>(index) >= c.itemsEnabled.size() ||
           c.itemsEnabled[static_cast<size_t>(index)];
}

// A disabled control ignores the click. The control is marked as edited only when its handlers
// changed its text or item index.
void Form::Click(std::string_view name) {
    const Control& c = (*this)[name];
    if (!c.enabled)
        return;
    // A button acts on what the user typed: the edit still holding the focus (the button
    // pressed by its shortcut) is checked first, as a click with the mouse would leave it.
    if (c.kind == ControlKind::Button && focus_ != name)
        FinishEdit();
    const UserInputScope input(userInput_);
    const std::string textBefore = c.text;
    const int indexBefore = c.itemIndex;
    Fire(clickHandlers_, name);
    const Control& after = (*this)[name];
    if (after.text != textBefore || after.itemIndex != indexBefore)
        edited_.insert(std::string(name));
}

// operator[] throws for a name that is not a control, before anything is marked.
void Form::UserTouch(std::string_view name) {
    (*this)[name]; // a control of this window
    edited_.insert(std::string(name));
}

bool Form::Edited(std::string_view name) const {
    return edited_.count(std::string(name)) != 0;
}

// The mark is erased before the handlers run, so one edit gives at most one exit event. During
// Updating or BulkLoading the mark is still cleared, but no handler runs.
void Form::Leave(const std::string& control) {
    if (control.empty() || edited_.erase(control) == 0)
        return;
    // A run or a load places values while it moves the focus; they are the unit's or the
    // file's, not something the user left behind.
    if (Updating || BulkLoading)
        return;
    Fire(exitHandlers_, control);
}

void Form::FinishEdit() {
    Leave(focus_);
}

// focus_ moves before Leave runs, so exit handlers already see the new focus. Setting the same
// focus again does nothing.
void Form::SetFocus(std::string_view name) {
    if (focus_ == name)
        return;
    const std::string left = focus_;
    focus_ = std::string(name);
    Leave(left);
    NotifyWindow();
}

// Change, click, exit and reselect handlers are appended, while OnKey replaces: a control has at
// most one key handler, because its answer decides the key.
void Form::OnChange(std::string_view name, std::function<void()> handler) {
    changeHandlers_[std::string(name)].push_back(std::move(handler));
}
void Form::OnClick(std::string_view name, std::function<void()> handler) {
    clickHandlers_[std::string(name)].push_back(std::move(handler));
}
void Form::OnExit(std::string_view name, std::function<void()> handler) {
    exitHandlers_[std::string(name)].push_back(std::move(handler));
}
void Form::OnKey(std::string_view name, std::function<bool(char)> handler) {
    keyHandlers_[std::string(name)] = std::move(handler);
}
void Form::OnReselect(std::string_view name, std::function<void()> handler) {
    reselectHandlers_[std::string(name)].push_back(std::move(handler));
}

// Only panels 0 to 2 exist; any other index, or unchanged text, is ignored.
void Form::SetStatus(int panel, const std::string& text) {
    if (panel < 0 || panel > 2 || statusPanels[panel] == text)
        return;
    statusPanels[panel] = text;
    NotifyWindow();
}

// A negative total becomes 0, and done is clamped to 0..total (0 when total is 0). Example: done 7
// of total 5 is stored as 5 of 5.
void Form::SetProgress(int done, int total) {
    if (total < 0)
        total = 0;
    done = total == 0 ? 0 : std::clamp(done, 0, total);
    if (progressDone == done && progressTotal == total)
        return;
    progressDone = done;
    progressTotal = total;
    NotifyWindow();
}

// ---------------------------------------------------------------- pages

int Form::PageIndex(std::string_view name) const {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i].name == name)
            return static_cast<int>(i);
    return -1;
}

Page& Form::PageNamed(std::string_view name) {
    const int i = PageIndex(name);
    if (i < 0)
        throw std::out_of_range("no page named " + std::string(name));
    return pages_[static_cast<size_t>(i)];
}

bool Form::PageShown(std::string_view name) const {
    const int i = PageIndex(name);
    return i >= 0 && pages_[static_cast<size_t>(i)].visible;
}

void Form::ShowPage(std::string_view name, bool visible) {
    Page& page = PageNamed(name);
    if (page.visible != visible) {
        page.visible = visible;
        if (pagesChanged)
            pagesChanged();
    }
}

// Expects activePage_ to be a valid page index; SelectPage checks the new index before this
// un-highlight and the highlight in PageControl1Change.
void Form::PageControl1Changing() {
    pages_[static_cast<size_t>(activePage_)].highlighted = false;
}

void Form::PageControl1Change() {
    pages_[static_cast<size_t>(activePage_)].highlighted = true;
    if (pagesChanged)
        pagesChanged();
}

void Form::SelectPage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size()))
        return;
    PageControl1Changing();
    activePage_ = index;
    PageControl1Change();
}

// Walks forward with wrap-around to the first visible page. Example: 5 pages, page 3 active, page
// 4 hidden and page 0 visible selects 0. If only the current page is visible it is selected again;
// if no page is visible nothing happens.
void Form::btnNextClick() {
    const int count = static_cast<int>(pages_.size());
    for (int step = 1; step <= count; ++step) {
        const int i = (activePage_ + step) % count;
        if (pages_[static_cast<size_t>(i)].visible) {
            SelectPage(i);
            return;
        }
    }
}

void Form::btnPrevClick() {
    const int count = static_cast<int>(pages_.size());
    for (int step = 1; step <= count; ++step) {
        const int i = (activePage_ - step + count) % count;
        if (pages_[static_cast<size_t>(i)].visible) {
            SelectPage(i);
            return;
        }
    }
}

// ---------------------------------------------------------------- models and buttons

bool Form::SetupModel(const std::string& modelName, char variant) {
    // With no variant given, the sixth character of the model name decides: "R210-P" and
    // "R210-P-HX" give "P". Another letter, or a name shorter than six, toggles neither page set.
    bool known = true;
    ActiveVariant = variant != 0 ? std::string(1, variant)
                                 : (modelName.size() >= 6 ? modelName.substr(5, 1) : "");
    for (const char* page : kCommonPages)
        ShowPage(page, true);
    if (ActiveVariant == "A" || ActiveVariant == "U") {
        for (const char* page : kPPages)
            ShowPage(page, false);
        for (const char* page : kAPages)
            ShowPage(page, true);
    } else if (ActiveVariant == "P") {
        for (const char* page : kAPages)
            ShowPage(page, false);
        for (const char* page : kPPages)
            ShowPage(page, true);
    }

    // An empty or unknown name falls to the last branch, which hides every page except
    // ConfigurationSheet and makes the call return false; FormCreate takes this path with "".
    const std::string family = modelName.substr(0, 5);
    if (modelName == "R210-P") {
        ShowPage("LinearisationSheet", false);
        ShowPage("LogParamSheet", false);
    } else if (modelName == "R210-A" || modelName == "R210-U") {
        ShowPage("LinearisationASheet", false);
        ShowPage("LogParamSheet", false);
    } else if (modelName == "R210-P-HX") {
        ShowPage("LinearisationSheet", false);
        ShowPage("LogParamSheet", device.HasDataLog);
    } else if (modelName == "R212-A" || modelName == "R212-P") {
        ShowPage("LogParamSheet", false);
    } else if (family == "Q4200" || family == "N0456") {
        ShowPage("LogParamSheet", device.HasDataLog);
    } else {
        // Visibility is set directly rather than through ShowPage, so the view is told once, after
        // the loop.
        for (Page& page : pages_)
            if (page.name != "ConfigurationSheet")
                page.visible = false;
        if (pagesChanged)
            pagesChanged();
        known = false;
    }

    // Defaults load only when the device reports a model; the unit texts are refreshed in either
    // case.
    if (!device.Model.empty() && hooks.loadModelDefaults)
        hooks.loadModelDefaults(device.ModelVersionKey());
    if (hooks.updateUnitTexts)
        hooks.updateUnitTexts();
    // Runs last, so the configuration page is always shown and page 0 is selected whatever the
    // model branch hid.
    ShowPage("ConfigurationSheet", true);
    SelectPage(0);
    return known;
}

void Form::UpdateButtons() {
    const int32_t serial = device.SerialNumber;
    const int state = serial < 0 ? 0 : serial == 0 ? 1 : 2;
    SetCaption("OfflineButton",
               state == 1 ? "Leave offline configuration" : "Enter offline configuration");
    SetCaption("ConnectButton", state == 2 ? "Release device" : "Connect device");
    for (const ButtonRow& row : kButtonTable)
        SetEnabled(row.control, state == 0 ? row.noUnit : state == 1 ? row.offline : row.connected);
    // Log data also needs the device's data log, so it sits outside the table.
    SetEnabled("LogdataButton", state == 2 && device.HasDataLog);
}

// ---------------------------------------------------------------- the window

void Form::FormCreate() {
    // The flags are reset and the serial is set to -1 before SetupModel and UpdateButtons, so the
    // window opens in the no-unit state with only the configuration page shown.
    versionText = ToolVersionText();
    if (hooks.showSplash)
        hooks.showSplash();
    OfflineMode = false;
    Updating = false;
    BulkLoading = false;
    ExpectedSerialNumber = -1;
    device.SerialNumber = -1;
    SetupModel("", 0);
    if (hooks.portSetupDefaults)
        hooks.portSetupDefaults();
    if (hooks.waitSplash)
        hooks.waitSplash();
    if (hooks.portSetupFinish)
        hooks.portSetupFinish();
    SetText("ModelLabel", kHomeHelpText);
    UpdateButtons();
    NotifyWindow();
}

void Form::FormShow() {
    if (hooks.loadBusSettings)
        hooks.loadBusSettings(SettingsFileName);
}

void Form::FormClose() {
    if (hooks.saveBusSettings)
        hooks.saveBusSettings(SettingsFileName);
}

void Form::ModbusButtonClick() {
    if (hooks.showPortSetup)
        hooks.showPortSetup();
}

void Form::Button13Click() {
    // Toggles the address between "1" and "2": "2" becomes "1" and any other text becomes "2". The
    // edit is enabled first.
    SetEnabled(ControlOf("COMMUNICATION/ADDRESS"), true);
    SetText(ControlOf("COMMUNICATION/ADDRESS"),
            (*this)[ControlOf("COMMUNICATION/ADDRESS")].text == "2" ? "1" : "2");
}

void Form::StatusBar1MouseMove(int x, int y, int width, int height) {
    // The status text takes the bar's spare width, so "About..." is its last panel's width
    // at the right edge; it never begins left of where the first two panels end.
    const int aboutLeft =
        std::max(kStatusPanelWidths[0] + kStatusPanelWidths[1], width - kStatusPanelWidths[2]);
    // With panel widths of 200, 300 and 100 and a bar 800 wide, "About..." starts at max(500, 700)
    // = 700; on a bar 550 wide it starts at 500.
    AboutHot = x >= aboutLeft && x < width && y >= 0 && y < height;
}

// Opens About only when the last mouse move over the bar landed on the About panel.
void Form::StatusBar1Click() {
    if (AboutHot && hooks.showAbout)
        hooks.showAbout();
}

} // namespace vantrel::editor
