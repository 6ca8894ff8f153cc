// Every control a user can reach on each page of the window answers: a button, list, edit or slider
// that is shown and enabled has something connected to the signal a user's action raises. The
// window's own drawn widgets (the preview, the pictures, the cells) take the mouse themselves.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QStringList>
#include <QtGlobal>

#include <set>
#include <string>

#include "tools/user_roads/UserRoadsRig.h"

namespace k470::roads {
namespace {

// The signals of each kind of control that a user's hand raises.
const char* const kUserSignals[][6] = {
    {"QAbstractButton", "clicked(bool)", "pressed()", "released()", "toggled(bool)", nullptr},
    {"QComboBox", "activated(int)", "currentIndexChanged(int)", "textActivated(QString)", nullptr, nullptr},
    {"QLineEdit", "editingFinished()", "returnPressed()", "textChanged(QString)", "textEdited(QString)", nullptr},
    {"QAbstractSlider", "valueChanged(int)", "sliderMoved(int)", "sliderReleased()", nullptr, nullptr},
    {"k470::ui::CBitmapSlider", "hscroll(int)", nullptr, nullptr, nullptr, nullptr},
};

// Which signals of `o` have a receiver, read from Qt's own account of the object's connections.
QString g_dump;
void collect(QtMsgType, const QMessageLogContext&, const QString& line) { g_dump += line + '\n'; }

std::set<std::string> connectedSignals(QObject* o) {
    g_dump.clear();
    const QtMessageHandler old = qInstallMessageHandler(collect);
    o->dumpObjectInfo();
    qInstallMessageHandler(old);
    std::set<std::string> out;
    std::string current;
    bool outgoing = false;
    for (const QString& raw : g_dump.split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith("SIGNALS OUT")) outgoing = true;
        if (line.startsWith("SIGNALS IN")) outgoing = false;
        if (!outgoing) continue;
        if (line.startsWith("signal:"))
            current = line.mid(7).trimmed().toStdString();
        else if (!current.empty() && (line.startsWith("-->") || line.startsWith("<functor")))
            out.insert(current);
    }
    return out;
}

// The controls shown and enabled in the window now with nothing behind them ("id class").
std::vector<std::string> deadControls(QWidget* window) {
    std::vector<std::string> dead;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled()) continue;
        // Parts of Qt's compound widgets (a list's popup, a scroll area's bars) are wired by Qt.
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractScrollArea*>(p)) inner = true;
        if (inner) continue;
        for (const auto& kind : kUserSignals) {
            if (!w->inherits(kind[0])) continue;
            const std::set<std::string> connected = connectedSignals(w);
            bool answered = false;
            for (int i = 1; i < 6 && kind[i]; ++i) answered = answered || connected.count(kind[i]) > 0;
            if (!answered) {
                const QVariant id = w->property("controlId");
                dead.push_back((id.isValid() ? std::to_string(id.toInt()) : "(no id)") + " " +
                               w->metaObject()->className());
            }
            break;
        }
    }
    return dead;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

// Walks the window's pages in both modes, on the platen and in film mode, after a preview (which
// enables the tools and the orientation buttons).
TEST(Controls, EveryUsableControlOfEveryPageHasAHandler) {
    UserRoadsRig rig;
    rig.putDocument(UserRoadsRig::writeTestPhoto(rig.dir() / "photo.png", 300, 420), 100);
    rig.putFilm("neg");
    ASSERT_TRUE(rig.open({.advanced = false}));
    const auto walk = [&](const char* page) {
        rig.pump(20);
        const std::vector<std::string> dead = deadControls(rig.window());
        EXPECT_TRUE(dead.empty()) << page << ": no handler behind " << joined(dead);
    };
    walk("simple mode");
    ASSERT_TRUE(rig.click(kPreviewSimple));
    ASSERT_TRUE(rig.waitFor([&] { return rig.usable(kPreviewSimple) && rig.usable(kMirror); }, 60000));
    walk("simple mode after a preview");
    ASSERT_TRUE(rig.click(kModeSwitch));
    walk("the general page");
    ASSERT_TRUE(rig.click(ds::kAdjustPage));
    // The adjustment page's four panels, each by its tool button (ids 10031 to 10034 in turn).
    for (QWidget* tool : rig.window()->findChildren<QWidget*>()) {
        if (!tool->inherits("QAbstractButton") || !tool->parentWidget() ||
            !tool->parentWidget()->inherits("k470::ds::AdjustImageView") || !tool->isEnabled())
            continue;
        rig.clickAt(tool, tool->rect().center());
        walk(("the adjustment page's panel of button " + std::to_string(tool->property("controlId").toInt())).c_str());
    }
    ASSERT_TRUE(rig.click(ds::kAboutPage));
    walk("the about page");
    ASSERT_TRUE(rig.click(ds::kGeneralPage));
    rig.answerNextBox(platform::MsgAnswer::Ok);  // the preview goes with the source
    ASSERT_TRUE(rig.pick(kSourceList, "Negative Film"));
    walk("advanced film mode");
    ASSERT_TRUE(rig.click(kModeSwitch));
    walk("simple film mode");
}

// The task settings dialog closes with Esc whichever of its skinned buttons has the focus.
TEST(Controls, EscClosesTheTaskSettingsDialog) {
    UserRoadsRig rig;
    ASSERT_TRUE(rig.open({.advanced = true}));
    bool escClosed = false, forced = false;
    QTimer::singleShot(300, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        if (!dlg) return;
        auto* button = dlg->findChild<QAbstractButton*>();
        if (button) button->setFocus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg, Qt::Key_Escape);
        escClosed = !dlg->isVisible();
        if (!escClosed) {
            forced = true;
            dlg->close();
        }
    });
    ASSERT_TRUE(rig.click(ds::kTaskSettings));  // returns when the modal dialog has closed
    EXPECT_TRUE(escClosed);
    EXPECT_FALSE(forced) << "Esc did not reach the dialog";
}

// The simple page's own source list takes the window into film mode and back: the film's Scan Film
// button shows instead of the one-touch tasks, and the general page's list follows.
TEST(Controls, SimpleSourceListSwitchesBetweenPlatenAndFilm) {
    UserRoadsRig rig;
    rig.putFilm("pos");
    ASSERT_TRUE(rig.open({.advanced = false}));
    EXPECT_TRUE(rig.usable(ds::kTaskPhoto));
    ASSERT_TRUE(rig.pick(kSourceCombo, "Positive Film"));
    EXPECT_TRUE(rig.usable(kFilmScan)) << "Scan Film shows in simple film mode";
    EXPECT_FALSE(rig.find(ds::kTaskPhoto)->isVisible()) << "the one-touch tasks are the platen's";
    auto* general = qobject_cast<QComboBox*>(rig.find(kSourceList, "QComboBox"));
    ASSERT_TRUE(general);
    EXPECT_EQ(general->currentText().toStdString(), "Positive Film");
    ASSERT_TRUE(rig.pick(kSourceCombo, "Platen"));
    EXPECT_FALSE(rig.find(kFilmScan)->isVisible());
    EXPECT_TRUE(rig.usable(ds::kTaskPhoto));
    EXPECT_EQ(general->currentText().toStdString(), "Platen");
}

}  // namespace
}  // namespace k470::roads
