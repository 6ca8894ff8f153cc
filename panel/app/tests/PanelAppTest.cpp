// The panel's application core: launch information, settings sections and the button dispatch.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "panel/app/ButtonDispatch.h"
#include "panel/app/CPanelApp.h"
#include "panel/app/CRegSection.h"
#include "panel/app/PanelController.h"
#include "panel/app/PanelLayout.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

using platform::Hive;
using platform::registry;

// The two launch arguments are put together here, so that a case below can leave one out, swap
// them or spoil one.
const std::string kDev = std::string("/StiDevice:") + platform::kStillImageDeviceId;
std::string Ev(const std::string& id) { return "/StiEvent:" + id; }

std::vector<std::string> Texts(const std::vector<platform::RecordingMessageSink::Box>& boxes) {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.text);
    return t;
}

// Each case gives the arguments of one launch, the button that must come out and the exact message
// boxes, in order. Button 0 means that no scanner button started the program.
TEST(ReadStiLaunch, ButtonAndMessagesFromTheLaunchArguments) {
    const std::string id3 = platform::kButtonEventIds[2];
    std::string upper = id3;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string notCompatible = "This application isn't compatible with this scanner,please check!";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int button;
        std::vector<std::string> boxes;
        std::string otherDescription = {};  // the fake device "scanner-9" carries this description
    };
    // Extra arguments and the order of the two do not matter, but the letter case of the event id
    // does. An event that cannot be converted ends with its own message alone, while a description
    // that cannot be converted is also followed by the compatibility message. The byte 0xff never
    // occurs in UTF-8, and 0xc3 at the end of a text lacks the byte that must follow it.
    const std::vector<Case> cases = {
        {"started by the user", {}, 0, {}},
        {"button 1", {kDev, Ev(platform::kButtonEventIds[0])}, 1, {}},
        {"button 2", {kDev, Ev(platform::kButtonEventIds[1])}, 2, {}},
        {"button 3 among other arguments", {"-x", kDev, "foo", Ev(id3)}, 3, {}},
        {"button 4", {Ev(platform::kButtonEventIds[3]), kDev}, 4, {}},
        {"upper-case id", {kDev, Ev(upper)}, 0, {}},
        {"unknown event", {kDev, Ev("{00000000-2e42-4e26-8e65-7ab6b0ab2ce0}")}, 0, {}},
        {"no event", {kDev}, 0, {}},
        {"device nobody knows", {"/StiDevice:nobody", Ev(id3)}, 0, {notCompatible}},
        {"another scanner", {"/StiDevice:scanner-9", Ev(id3)}, 0, {notCompatible}, "Other_Scanner"},
        {"bad UTF-8 in the event", {kDev, Ev("{f7277081\xff-2e42}")}, 0, {"* UNICODE translation error"}},
        {"event too long for its buffer", {kDev, Ev(std::string(129, 'a'))}, 0, {"uNICODE ERROR"}},
        {"bad UTF-8 in the description",
         {"/StiDevice:scanner-9", Ev(id3)},
         0,
         {"* UNICODE translation error", notCompatible},
         "Velkaro_K470\xc3"},
        {"description too long",
         {"/StiDevice:scanner-9", Ev(id3)},
         0,
         {" uNICODE ERROR", notCompatible},
         std::string(200, 'V')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root for each case, so that the boxes recorded by one case are not counted in the
        // next.
        test::TempRoot root;
        platform::FakeStillImage sti;
        // Only cases with a description add this device; "nobody" stays unknown to the fake.
        if (!c.otherDescription.empty()) sti.names.emplace_back("scanner-9", c.otherDescription);
        PanelState state;
        CPanelApp(state, sti).ReadStiLaunch(c.args);
        EXPECT_EQ(state.m_nButton, c.button);
        // The whole list is compared, so an extra box, another order or a missing leading space
        // fails the case.
        EXPECT_EQ(Texts(root.messages().boxes()), c.boxes);
        for (const auto& b : root.messages().boxes()) EXPECT_EQ(b.caption, "Quintaven");
    }
}

// A round trip: what stiLaunchArguments builds for a button, ReadStiLaunch must read as the same
// button. Changing the format on one side only breaks this test.
TEST(ReadStiLaunch, MonitorArgumentsReadBackAsTheirButton) {
    test::TempRoot root;
    platform::FakeStillImage sti;
    for (int b = 1; b <= 4; ++b) {
        // A new state on each pass, so that a number left from the pass before cannot satisfy the
        // check.
        PanelState state;
        CPanelApp(state, sti).ReadStiLaunch(platform::stiLaunchArguments(platform::kStillImageDeviceId, b));
        EXPECT_EQ(state.m_nButton, b);
    }
    // There is no fifth button, so no arguments are made for it.
    EXPECT_TRUE(platform::stiLaunchArguments(platform::kStillImageDeviceId, 5).empty());
}

// ---------------------------------------------------------------- CRegSection

TEST(CRegSection, OpenMakesTheSectionAndReadsFallBackToDefaults) {
    test::TempRoot root;
    const std::string key = "Software\\K470\\Quintaven\\File";
    // Checked before the open, to prove that opening is what creates the key.
    EXPECT_FALSE(registry().keyExists(Hive::LocalMachine, key));
    CRegSection reg;
    ASSERT_TRUE(OpenPanelSection(reg, "File"));
    EXPECT_TRUE(registry().keyExists(Hive::LocalMachine, key));
    EXPECT_EQ(reg.Path(), key);

    // Start values that differ from the defaults show that a missing value overwrites the variable
    // with the default, 77 becoming 4, and does not just leave it.
    uint32_t d = 77;
    std::string s = "x";
    reg.ReadDWORD("Scanmode", d, 4);
    reg.ReadString("Filename", s, "File");
    EXPECT_EQ(d, 4u);
    EXPECT_EQ(s, "File");

    // Names of keys and values are one in any letters.
    registry().setDword(Hive::LocalMachine, "SOFTWARE\\k470\\QUINTAVEN\\file", "SCANMODE", 2);
    reg.ReadDWORD("Scanmode", d, 4);
    EXPECT_EQ(d, 2u);

    reg.WriteString("Filepath", "/home/u/scans/");
    // Negative numbers travel as their 32 bits: -100 is stored as 4294967196 and becomes -100
    // again when cast back to int32_t.
    reg.WriteDWORD("Brightness", static_cast<uint32_t>(-100));
    reg.ReadString("filepath", s, "");
    reg.ReadDWORD("brightness", d, 0);
    EXPECT_EQ(s, "/home/u/scans/");
    EXPECT_EQ(static_cast<int32_t>(d), -100);
    EXPECT_EQ(registry().getValue(Hive::LocalMachine, key, "Brightness")->type, platform::RegType::Dword);

    // A value of the other type reads as missing.
    reg.ReadDWORD("Filepath", d, 9);
    EXPECT_EQ(d, 9u);
    reg.ReadString("Brightness", s, "dflt");
    EXPECT_EQ(s, "dflt");
    EXPECT_TRUE(root.messages().boxes().empty());
}

// The limit lies between 254 and 255 characters: 254 come back whole, while 255 and 300 give the
// default and not a shortened text. Writing has no such limit in this test, since only the read
// result changes.
TEST(CRegSection, StringsOf255CharactersOrMoreReadAsMissing) {
    test::TempRoot root;
    CRegSection reg;
    ASSERT_TRUE(OpenPanelSection(reg, "Application"));
    for (const size_t n : {254u, 255u, 300u}) {
        reg.WriteString("Linkpath", std::string(n, 'p'));
        std::string s;
        reg.ReadString("Linkpath", s, "default");
        EXPECT_EQ(s, n < 255 ? std::string(n, 'p') : "default") << n;
    }
}

// An unopened section and an empty value name are both quiet no-ops. Unlike a missing value, they
// do not even put the default into the variable, so 5 and "kept" must survive every call.
TEST(CRegSection, NoKeyOrNoNameLeavesEverythingAsItWas) {
    test::TempRoot root;
    CRegSection closed;
    uint32_t d = 5;
    std::string s = "kept";
    closed.ReadDWORD("Scanmode", d, 1);
    closed.ReadString("Filename", s, "d");
    closed.WriteDWORD("Scanmode", 3);
    uint8_t buf[4] = {};
    // The answer is 0 here although nothing was read, so 0 alone does not prove that the buffer
    // was filled.
    EXPECT_EQ(closed.ReadBinary("Blob", buf, sizeof buf), 0);
    EXPECT_EQ(d, 5u);
    EXPECT_EQ(s, "kept");

    CRegSection reg;
    ASSERT_TRUE(OpenPanelSection(reg, "Copy"));
    reg.ReadDWORD("", d, 1);
    reg.ReadString("", s, "d");
    reg.WriteDWORD("", 3);
    EXPECT_EQ(d, 5u);
    EXPECT_EQ(s, "kept");
    // The write with an empty name must not have created an unnamed value in the key.
    EXPECT_TRUE(registry().enumValues(Hive::LocalMachine, reg.Path()).empty());

    const uint8_t blob[3] = {1, 2, 3};
    reg.WriteBinary("Blob", blob, sizeof blob);
    // The buffer may be larger than the data: three bytes fit into four. With room for two the
    // call returns 234, and for a name that does not exist it returns 2.
    EXPECT_EQ(reg.ReadBinary("Blob", buf, sizeof buf), 0);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(reg.ReadBinary("Blob", buf, 2), 234);
    EXPECT_EQ(reg.ReadBinary("Missing", buf, sizeof buf), 2);
}

TEST(CRegSection, OpenThatFailsShowsSystemErrorAndLaterCallsDoNothing) {
    test::TempRoot root;
    // The test registry keeps its keys under this folder. Putting a plain file in its place makes
    // creating the key fail, and it has to be done before the section is opened.
    std::filesystem::remove_all(root.path() / "registry");
    std::ofstream(root.path() / "registry") << "not a folder";
    CRegSection reg;
    EXPECT_FALSE(OpenPanelSection(reg, "Setting"));
    ASSERT_EQ(root.messages().boxes().size(), 1u);
    EXPECT_EQ(root.messages().boxes()[0].text, "System Error");
    EXPECT_EQ(root.messages().boxes()[0].icon, platform::MsgIcon::Error);
    uint32_t d = 5;
    // After the failed open the object acts like one that was never opened: 5 stays and is not
    // replaced by the default 0.
    reg.ReadDWORD("File", d, 0);
    reg.WriteDWORD("File", 1);
    EXPECT_EQ(d, 5u);
}

// ---------------------------------------------------------------- dispatch

struct FakeDialogs : IFunctionDialogs {
    // A copy of the flags at the moment the dialog runs. They are reset once it closes, so looking
    // at the state afterwards would miss them.
    struct Run {
        PanelFunction f;
        int32_t autoScan;
        bool openFlag;
    };
    PanelState* state = nullptr;
    std::vector<Run> runs;
    int setups = 0;
    // Runs inside both kinds of dialog call, which lets a test make a second start arrive while
    // the controller is still waiting for the dialog.
    std::function<void()> during;  // what happens while a dialog is open
    bool RunFunctionDialog(PanelFunction f) override {
        runs.push_back({f, state->AutoScanFlag(f), state->functionDialogOpen});
        if (during) during();
        return true;
    }
    void RunButtonSetup() override {
        ++setups;
        if (during) during();
    }
};

struct FakeView : IPanelView {
    std::vector<int> posted;
    int raised = 0, closed = 0;
    void PostHardwareButton(int b) override { posted.push_back(b); }
    void RestoreAndRaise() override { ++raised; }
    void ClosePanel() override { ++closed; }
};

// Everything one dispatch test needs. The order of members matters: the root comes first, so that
// settings go to a temporary registry, and the controller comes after the state, dialogs and view
// it refers to. The trace callback holds this, so a Panel must not be copied or moved.
struct Panel {
    test::TempRoot root;
    PanelState state;
    FakeDialogs dialogs;
    FakeView view;
    std::vector<std::string> trace;
    PanelController ctl{state, dialogs, view, [this](const std::string& l) { trace.push_back(l); }};
    Panel() { dialogs.state = &state; }
};

// Writes straight to the registry, so a Panel with its temporary root must exist before the call.
void SetSetting(const char* name, uint32_t v) {
    registry().setDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\Setting", name, v);
}

// Tries each of the four buttons with the indexes 0 to 6. A list has six entries, so 6 is the
// first index past its end and must open nothing.
TEST(PanelDispatch, EachButtonAndSettingValueOpensItsFunctionInAutoScan) {
    // The lists as the button setup dialog shows them, written out independently of the code's table.
    const char* lists[4][6] = {{"File", "Application", "Fax", "Email", "Copy", "Ocr"},
                               {"Copy", "File", "Application", "Fax", "Email", "Ocr"},
                               {"Ocr", "File", "Fax", "Email", "Copy", "Application"},
                               {"Email", "File", "Application", "Fax", "Copy", "Ocr"}};
    // The Setting value read for each button, in button order; button 3 uses "App", not the full
    // function name.
    const char* values[4] = {"File", "Copy", "App", "Email"};
    for (int button = 1; button <= 4; ++button)
        for (uint32_t index = 0; index <= 6; ++index) {
            SCOPED_TRACE(testing::Message() << "button " << button << " index " << index);
            Panel p;
            // Stored after the controller was made, so a pass also shows that the value is not
            // fixed at construction.
            SetSetting(values[button - 1], index);
            p.ctl.OnHardwareButton(button);
            if (index == 6) {
                EXPECT_TRUE(p.dialogs.runs.empty());
                continue;
            }
            ASSERT_EQ(p.dialogs.runs.size(), 1u);
            EXPECT_STREQ(FunctionName(p.dialogs.runs[0].f), lists[button - 1][index]);
            EXPECT_EQ(p.dialogs.runs[0].autoScan, 1);
            EXPECT_TRUE(p.dialogs.runs[0].openFlag);
            // Both flags belong to one run only: they are set while the dialog is open and must be
            // clear again after it, or the next dialog would start in auto scan.
            EXPECT_FALSE(p.state.functionDialogOpen);
            EXPECT_EQ(p.state.AutoScanFlag(p.dialogs.runs[0].f), 0);
        }
}

TEST(PanelDispatch, DefaultsAndButtonsOutsideTheFourDoNothingElse) {
    Panel p;
    for (int b = 1; b <= 4; ++b) p.ctl.OnHardwareButton(b);  // nothing stored: every index 0
    ASSERT_EQ(p.dialogs.runs.size(), 4u);
    EXPECT_EQ(p.dialogs.runs[0].f, PanelFunction::File);
    EXPECT_EQ(p.dialogs.runs[1].f, PanelFunction::Copy);
    EXPECT_EQ(p.dialogs.runs[2].f, PanelFunction::Ocr);
    EXPECT_EQ(p.dialogs.runs[3].f, PanelFunction::Email);
    p.dialogs.runs.clear();
    // The numbers just outside 1 to 4 and a negative one must be ignored, not used as an index
    // into the settings.
    for (int b : {0, 5, -1}) p.ctl.OnHardwareButton(b);
    EXPECT_TRUE(p.dialogs.runs.empty());
    // Another button's odd value does not stop this one.
    SetSetting("Email", 0xFFFFFFFFu);
    // The odd value above belongs to button 4; button 3 still has nothing stored and so opens
    // entry 0 of its list, Ocr.
    p.ctl.OnHardwareButton(3);
    ASSERT_EQ(p.dialogs.runs.size(), 1u);
    EXPECT_EQ(p.dialogs.runs[0].f, PanelFunction::Ocr);
}

TEST(PanelDispatch, PanelButtonsOpenWithoutAutoScanAndTheStartButtonIsPosted) {
    Panel p;
    // With no start button in the state, nothing may be posted.
    p.ctl.OnInitDialog();
    EXPECT_TRUE(p.view.posted.empty());
    p.state.m_nButton = 3;
    p.ctl.OnInitDialog();
    // The start button goes to the view's queue and is not run on the spot. The count of exactly
    // six dialog runs further down confirms that it opened none.
    EXPECT_EQ(p.view.posted, std::vector<int>{3});

    const std::pair<int, PanelFunction> buttons[] = {
        {IDC_SCAN_TO_FILE, PanelFunction::File}, {IDC_SCAN_TO_APP, PanelFunction::Application},
        {IDC_SCAN_TO_FAX, PanelFunction::Fax},   {IDC_SCAN_TO_EMAIL, PanelFunction::Email},
        {IDC_COPY, PanelFunction::Copy},         {IDC_SCAN_TO_OCR, PanelFunction::Ocr}};
    for (const auto& [id, f] : buttons) p.ctl.OnCommand(id);
    ASSERT_EQ(p.dialogs.runs.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(p.dialogs.runs[i].f, buttons[i].second);
        // The same functions as from the scanner, but a click on the panel must leave auto scan at
        // 0.
        EXPECT_EQ(p.dialogs.runs[i].autoScan, 0);
    }
    p.ctl.OnCommand(IDC_SETTING);
    EXPECT_EQ(p.dialogs.setups, 1);
    p.ctl.OnCommand(IDC_PANEL_CLOSE);
    EXPECT_EQ(p.view.closed, 1);
}

// A second start always raises the panel here, but its button is queued only when it is not 0 and
// no function dialog is open.
TEST(PanelDispatch, SecondStartIsQueuedUnlessAFunctionDialogIsOpen) {
    Panel p;
    EXPECT_EQ(p.ctl.OnSecondStart(2), InstanceReply::Ok);
    EXPECT_EQ(p.ctl.OnSecondStart(0), InstanceReply::Ok);  // a user start only raises the panel
    EXPECT_EQ(p.view.posted, std::vector<int>{2});
    EXPECT_EQ(p.view.raised, 2);

    // While a function dialog runs, the button is dropped; the setup dialog is no function dialog.
    std::vector<InstanceReply> replies;
    // The start arrives from inside the dialog call, once during Copy and once during the button
    // setup.
    p.dialogs.during = [&] { replies.push_back(p.ctl.OnSecondStart(4)); };
    p.ctl.OnCommand(IDC_COPY);
    p.ctl.OnCommand(IDC_SETTING);
    EXPECT_EQ(replies, (std::vector<InstanceReply>{InstanceReply::Busy, InstanceReply::Ok}));
    // The 4 appears once, from the setup dialog. The one refused during Copy is lost, not kept for
    // later.
    EXPECT_EQ(p.view.posted, (std::vector<int>{2, 4}));
    // Two starts before and two during the dialogs: the busy one raised the panel as well.
    EXPECT_EQ(p.view.raised, 4);
}

}  // namespace
}  // namespace k470::panel
