// The panel's windows offscreen: the panel's buttons open the factory's dialogs, a scanner button
// opens its function in auto-scan, and the setup dialog's combos and buttons save as they should.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include "panel/app/qt/CPanelDlg.h"
#include "panel/app/qt/FunctionDialogs.h"
#include "panel/dialogs/qt/CButtonSetupDlg.h"
#include "panel/res/PanelSkin.h"
#include "common/ui/qt/QtRect.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel {
namespace {

using platform::Hive;
const std::string kKey = "Software\\K470\\Quintaven\\Setting";

// Members are built in the order declared, which matters here: the test root comes first, and
// dialogs takes references to state and runner, so both must exist before it. The registered
// lambdas capture this, so a Panel must stay where it was built.
struct Panel {
    test::TempRoot root;
    PanelState state;
    platform::ScriptedModalRunner runner;
    FunctionDialogs dialogs{state, runner};
    std::vector<std::pair<PanelFunction, int32_t>> made;  // function and its auto-scan flag when made
    Panel() {
        InitPanelSkin();
        for (PanelFunction f : kAllFunctions)
            dialogs.Register(f, [this, f](QWidget* parent, PanelState& s) {
                // The flag is recorded before it is cleared, so a test can still tell an auto-scan
                // opening (1) from a plain one (0) afterwards.
                made.emplace_back(f, s.AutoScanFlag(f));
                s.AutoScanFlag(f) = 0;
                return std::make_unique<QDialog>(parent);
            });
        dialogs.RegisterButtonSetup(
            [](QWidget* parent, PanelState& s) { return std::make_unique<CButtonSetupDlg>(s, parent); });
    }
};

TEST(CPanelDlgView, ButtonsSitAtTheirPlacesAndOpenTheFactorysDialogs) {
    Panel p;
    CPanelDlg panel(p.state, p.dialogs);
    p.dialogs.SetParent(&panel);
    EXPECT_EQ(panel.size(), QSize(556, 120));
    EXPECT_EQ(panel.windowTitle(), "Quintaven");
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    for (const auto& row : kPanelButtons) {
        ui::CSkinButton* b = panel.Button(row.id);
        ASSERT_TRUE(b) << row.id;
        EXPECT_EQ(b->geometry(), ui::toQRect(row.rect)) << row.id;
        EXPECT_EQ(b->toolTip().toStdString(), LoadPanelString(row.tooltip));
        EXPECT_EQ(b->variant(), ui::SkinVariant::Panel);
    }
    // Each click gets its modal result beforehand, because the dialog runs within the click. The
    // order of the ids is the order of the names expected from ran().
    for (int id : {IDC_SCAN_TO_FILE, IDC_SCAN_TO_APP, IDC_SCAN_TO_FAX, IDC_SCAN_TO_EMAIL, IDC_COPY, IDC_SCAN_TO_OCR,
                   IDC_SETTING}) {
        p.runner.pushResult(QDialog::Rejected);
        QTest::mouseClick(panel.Button(id), Qt::LeftButton, {}, QPoint(35, 38));
    }
    EXPECT_EQ(p.runner.ran(), (std::vector<std::string>{"TBFile", "TBApplication", "TBFax", "TBEmail", "TBCopy",
                                                        "TBOcr", "CButtonSetupDlg"}));
    // A click on the panel opens a function without auto-scan; the scanner button test below
    // expects 1 instead.
    for (const auto& [f, flag] : p.made) EXPECT_EQ(flag, 0) << FunctionName(f);
    EXPECT_FALSE(p.state.functionDialogOpen);

    QTest::mouseClick(panel.Button(IDC_PANEL_CLOSE), Qt::LeftButton, {}, QPoint(35, 11));
    EXPECT_EQ(panel.result(), QDialog::Rejected);
    EXPECT_FALSE(panel.isVisible());
}

TEST(CPanelDlgView, StartButtonOpensItsFunctionOnceThePanelIsUp) {
    Panel p;
    // The stored number is a position in button 3's own list (Ocr, File, Fax, Email, Copy,
    // Application), so 5 turns the button from Ocr to Application.
    platform::registry().setDword(Hive::LocalMachine, kKey, "App", 5);
    p.state.m_nButton = 3;
    CPanelDlg panel(p.state, p.dialogs);
    p.dialogs.SetParent(&panel);
    EXPECT_TRUE(p.made.empty());  // queued, not run inside the constructor
    panel.show();
    // The result has to be queued before the loop below lets Qt deliver the pending opening. The
    // loop stops at the first dialog made, or after 50 waits of 5 ms.
    p.runner.pushResult(QDialog::Accepted);
    for (int i = 0; i < 50 && p.made.empty(); ++i) QTest::qWait(5);
    ASSERT_EQ(p.made.size(), 1u);
    EXPECT_EQ(p.made[0].first, PanelFunction::Application);
    EXPECT_EQ(p.made[0].second, 1);
}

struct SetupWindow : Panel {
    CButtonSetupDlg dlg{state};
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent
    // by hand.
    void Pick(int id, int index) {
        dlg.Combo(id)->setCurrentIndex(index);
        emit dlg.Combo(id)->activated(index);
    }
    // A missing value reads as 99, which no list position (0 to 5) can equal.
    static uint32_t Stored(const char* name) {
        return platform::registry().getDword(Hive::LocalMachine, kKey, name).value_or(99);
    }
};

TEST(CButtonSetupDlgView, CombosDefaultApplyAndClose) {
    SetupWindow s;
    EXPECT_EQ(s.dlg.size(), QSize(350, 463));
    // Each list starts with its button's default function, so position 0 means the default
    // everywhere, while other positions differ: 1 is Application for button 1 but File for button
    // 4.
    const std::pair<int, QStringList> lists[] = {
        {IDC_COMBO_BUTTON1, {"File", "Application", "Fax", "Email", "Copy", "Ocr"}},
        {IDC_COMBO_BUTTON2, {"Copy", "File", "Application", "Fax", "Email", "Ocr"}},
        {IDC_COMBO_BUTTON3, {"Ocr", "File", "Fax", "Email", "Copy", "Application"}},
        {IDC_COMBO_BUTTON4, {"Email", "File", "Application", "Fax", "Copy", "Ocr"}}};
    for (const auto& [id, entries] : lists) {
        QComboBox* c = s.dlg.Combo(id);
        ASSERT_TRUE(c);
        QStringList got;
        for (int i = 0; i < c->count(); ++i) got << c->itemText(i);
        EXPECT_EQ(got, entries) << id;
        EXPECT_EQ(c->currentIndex(), 0);
    }
    EXPECT_EQ(s.dlg.Combo(IDC_COMBO_BUTTON3)->geometry(), QRect(199, 181, 120, 17));
    s.dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.dlg));

    s.Pick(IDC_COMBO_BUTTON4, 1);  // File, as button 1 has
    // A function another button already has is refused with a message, and the combo returns to
    // its earlier entry.
    ASSERT_EQ(s.root.messages().boxes().size(), 1u);
    EXPECT_EQ(s.root.messages().boxes()[0].caption, "set error");
    EXPECT_EQ(s.dlg.Combo(IDC_COMBO_BUTTON4)->currentIndex(), 0);

    s.Pick(IDC_COMBO_BUTTON3, 5);  // Application
    QTest::mouseClick(s.dlg.Button(IDC_SETUP_DEFAULT), Qt::LeftButton, {}, QPoint(36, 12));
    EXPECT_TRUE(s.dlg.isVisible());
    EXPECT_EQ(s.dlg.Combo(IDC_COMBO_BUTTON3)->currentIndex(), 0);
    // Default takes effect in the registry at once, without Apply, and leaves the window open.
    EXPECT_EQ(SetupWindow::Stored("App"), 0u);

    s.Pick(IDC_COMBO_BUTTON3, 5);
    QTest::mouseClick(s.dlg.Button(IDC_SETUP_CLOSE), Qt::LeftButton, {}, QPoint(35, 11));
    EXPECT_EQ(s.dlg.result(), QDialog::Rejected);
    // Close drops the pick: the combo was at 5, yet the stored value is still 0.
    EXPECT_EQ(SetupWindow::Stored("App"), 0u);

    // The same dialog is shown again with no new pick, so Apply stores the 5 its combo kept
    // through Close.
    s.dlg.show();
    QTest::mouseClick(s.dlg.Button(IDOK_APPLY), Qt::LeftButton, {}, QPoint(36, 12));
    EXPECT_EQ(s.dlg.result(), QDialog::Accepted);
    EXPECT_EQ(SetupWindow::Stored("App"), 5u);
}

}  // namespace
}  // namespace k470::panel
