// The button assignment dialog's handlers against a recording view and a temporary registry.
#include <gtest/gtest.h>

#include <map>

#include "panel/dialogs/ButtonSetupController.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

using platform::Hive;
const std::string kKey = "Software\\K470\\Quintaven\\Setting";

struct View : ISetupView {
    std::map<int, int> sel;
    int ended = 0, focused = 0;
    int GetCurSel(int id) override { return sel.count(id) ? sel[id] : -1; }
    void SetCurSel(int id, int index) override { sel[id] = index >= 0 && index < 6 ? index : -1; }
    void EndDialog(int r) override { ended = r; }
    void FocusDialog() override { ++focused; }
};

uint32_t Stored(const char* name) {
    return platform::registry().getDword(Hive::LocalMachine, kKey, name).value_or(12345);
}

struct SetupDlg {
    test::TempRoot root;
    View view;
    std::unique_ptr<ButtonSetupController> dlg;
    void Open() {
        dlg = std::make_unique<ButtonSetupController>(view);
        dlg->OnInitDialog();
    }
    // The user picks entry index of the combo; the handler runs as for CBN_SELCHANGE.
    void Pick(int id, int index) {
        view.sel[id] = index;
        dlg->OnSelchangeButton(id);
    }
};

TEST(ButtonSetup, DuplicateShowsTheNoteAndRevertsOnlyTheChangedCombo) {
    SetupDlg s;
    s.Open();
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON1], 0);  // File
    s.Pick(IDC_COMBO_BUTTON3, 2);                 // button 3: Fax, no clash
    EXPECT_TRUE(s.root.messages().boxes().empty());
    s.Pick(IDC_COMBO_BUTTON4, 1);  // button 4: File, which button 1 has
    ASSERT_EQ(s.root.messages().boxes().size(), 1u);
    const auto box = s.root.messages().boxes()[0];
    EXPECT_EQ(box.text, "Note:Each button only for one function,can't repeat,please try again!");
    EXPECT_EQ(box.caption, "set error");
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON4], 0);  // back to Email, its loaded index
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON3], 2);  // the earlier unsaved change stays
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON1], 0);
    EXPECT_FALSE(platform::registry().getDword(Hive::LocalMachine, kKey, "App"));  // nothing saved yet
}

TEST(ButtonSetup, StoredClashIsShownAsItIsAndTheNextChangeRevertsOnlyItsCombo) {
    SetupDlg s;
    platform::registry().setDword(Hive::LocalMachine, kKey, "App", 1);    // button 3: File
    platform::registry().setDword(Hive::LocalMachine, kKey, "Email", 4);  // button 4: Copy
    platform::registry().setDword(Hive::LocalMachine, kKey, "Copy", 9);   // button 2: no such entry
    s.Open();
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON3], 1);
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON2], -1);
    EXPECT_EQ(s.dlg->m_nCopy, 9);
    s.Pick(IDC_COMBO_BUTTON4, 5);  // Ocr: but buttons 1 and 3 both hold File
    EXPECT_EQ(s.root.messages().boxes().size(), 1u);
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON4], 4);
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON3], 1);
    s.Pick(IDC_COMBO_BUTTON3, 2);  // button 3 to Fax clears the clash
    EXPECT_EQ(s.root.messages().boxes().size(), 1u);
}

TEST(ButtonSetup, DefaultSavesAtOnceApplySavesAndClosesCloseAndCancelDiscard) {
    SetupDlg s;
    s.Open();
    s.Pick(IDC_COMBO_BUTTON2, 5);  // button 2: Ocr clashes with button 3's Ocr
    s.Pick(IDC_COMBO_BUTTON3, 5);  // button 3: Application
    s.Pick(IDC_COMBO_BUTTON2, 5);
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON2], 5);
    s.dlg->OnCommand(IDC_SETUP_CLOSE);
    EXPECT_EQ(s.view.ended, IDCANCEL_SETUP);
    EXPECT_EQ(Stored("App"), 12345u);

    s.dlg->OnCommand(IDOK_APPLY);
    EXPECT_EQ(s.view.ended, IDOK_APPLY);
    EXPECT_EQ(Stored("App"), 5u);
    EXPECT_EQ(Stored("Copy"), 5u);
    EXPECT_EQ(Stored("File"), 0u);
    EXPECT_EQ(Stored("Email"), 0u);

    // A fresh dialog loads what Apply saved; Cancel after a change keeps it.
    s.view = View{};
    s.Open();
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON3], 5);
    s.Pick(IDC_COMBO_BUTTON1, 2);
    s.dlg->OnCommand(IDCANCEL_SETUP);
    EXPECT_EQ(Stored("File"), 0u);

    s.view.ended = 0;
    s.dlg->OnCommand(IDC_SETUP_DEFAULT);
    EXPECT_EQ(s.view.ended, 0);  // Default does not close
    EXPECT_EQ(s.view.focused, 1);
    for (const char* v : {"File", "Copy", "App", "Email"}) EXPECT_EQ(Stored(v), 0u) << v;
    for (const auto& c : kSetupCombos) EXPECT_EQ(s.view.sel[c.id], 0);
    // After Default, a revert goes back to the saved index 0.
    s.Pick(IDC_COMBO_BUTTON4, 1);
    EXPECT_EQ(s.view.sel[IDC_COMBO_BUTTON4], 0);
}

}  // namespace
}  // namespace k470::panel
