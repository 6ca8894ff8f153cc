// The main scan window's scripted input (K470_UI_SCRIPT) and the host's keys and idle ticks. The script
// is a user's hands: each step clicks, drags, types or picks a list entry on the window's widgets and
// lets their own signals do the rest; a step whose control a user could not reach ends the host.
#include "twain_source/ui/qt/CMainScanDlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/ui/MessageSink.h"
#include "twain_source/ui/qt/CGeneralDlg.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/views/HitTest.h"
#include "twain_source/views/qt/CPrescanView.h"

namespace k470::ds {

void CMainScanDlg::SetScript(const std::string& script) {
    script_ = SplitScriptSteps(script);
    scripted_ = !script_.empty();
}

namespace {

// "name:a:b..." with exactly `count` integers after the name; false when malformed.
bool scriptInts(const std::string& step, const std::string& name, size_t count, std::vector<int>& out) {
    if (step.rfind(name + ":", 0) != 0) return false;
    out.clear();
    size_t pos = name.size() + 1;
    while (pos <= step.size()) {
        const size_t colon = step.find(':', pos);
        const std::string part = step.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        char* end = nullptr;
        const long v = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || v < -100000 || v > 100000) return false;
        out.push_back(int(v));
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return out.size() == count;
}

void sendMouse(QWidget* to, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), to->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
}

void ScriptClick(QWidget* w, QPoint p) {
    sendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

void ScriptDrag(QWidget* w, QPoint from, QPoint to) {
    sendMouse(w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

const char* ScriptUnreachable(const QWidget* w) {
    if (!w) return "there is no such control";
    if (!w->isVisible()) return "it is hidden";
    if (!w->isEnabled()) return "it is disabled";
    if (!w->window()->isEnabled()) return "the window is disabled";
    return nullptr;
}

bool ScriptPick(QComboBox* list, const std::string& entry) {
    char* end = nullptr;
    long index = std::strtol(entry.c_str(), &end, 10);
    if (entry.empty() || *end != '\0') index = list->findText(QString::fromStdString(entry));
    if (index < 0 || index >= list->count()) return false;
    // Opened by a click, the entry chosen in the open list and taken with Enter: the list says
    // "activated" itself, as for a user.
    ScriptClick(list, list->rect().center());
    if (!list->view()->isVisible()) list->showPopup();
    QAbstractItemView* view = list->view();
    view->setCurrentIndex(list->model()->index(int(index), list->modelColumn(), list->rootModelIndex()));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    if (list->view()->isVisible()) list->hidePopup();
    return true;
}

}  // namespace

void CMainScanDlg::failScriptStep(const std::string& step, const std::string& why) {
    script_.clear();
    if (scriptFailed) {
        scriptFailed(step, why);
        return;
    }
    // The script stands for a user's hands: a step no user could take ends the host at once, and
    // the test that ran it sees the step named and a failed exit.
    std::fprintf(stderr, "K470_UI_SCRIPT: step \"%s\" cannot be taken: %s\n", step.c_str(), why.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

bool CMainScanDlg::ScriptPress(QWidget* w, const std::string& step, QPoint at) {
    if (const char* why = ScriptUnreachable(w)) {
        failScriptStep(step, why);
        return false;
    }
    ScriptClick(w, at.x() < 0 ? w->rect().center() : at);
    return true;
}

void CMainScanDlg::runScriptStep() {
    if (script_.empty() || !isVisible()) return;
    const std::string step = script_.front();
    // While a preview or a scan runs the window is disabled and a user waits for it; answers, waits
    // and screenshots need no window.
    const bool handsFree = step == "wait" || step.rfind("answer:", 0) == 0 || step.rfind("shot:", 0) == 0 ||
                           step.rfind("screenshot=", 0) == 0;
    if (!isEnabled() && !handsFree) return;
    script_.pop_front();
    const auto press = [this, &step](int id) { ScriptPress(Control(id), step); };
    QWidget* viewport = view_->viewport();
    const auto pick = [this, &step](QComboBox* list, const std::string& entry) {
        if (const char* why = ScriptUnreachable(list))
            failScriptStep(step, why);
        else if (!ScriptPick(list, entry))
            failScriptStep(step, "the list has no entry \"" + entry + "\"");
    };
    CGeneralDlg* general = GeneralPage();
    std::vector<int> n;
    if (step == "exit")
        press(kExit);
    else if (step == "advanced" || step == "simple") {
        if (controller_->IsSimpleMode() != (step == "simple")) press(kModeSwitch);
    } else if (step == "preview" || step == "filmpreview")
        press(controller_->IsSimpleMode() ? kPreviewSimple : kPreviewAdvanced);
    else if (step == "scan")
        press(kScan);
    else if (step == "batch")
        press(kBatch);
    else if (step == "mirror")
        press(kMirror);
    else if (step == "rotate:left" || step == "rotate:right")
        press(step == "rotate:left" ? kRotateLeft : kRotateRight);
    else if (step == "wait") {
    } else if (scriptInts(step, "frame", 4, n)) {
        const QPoint from(n[0], n[1]), to(n[2], n[3]);
        if (const char* why = ScriptUnreachable(viewport)) {
            failScriptStep(step, why);
        } else if (!viewCore_->IsMultiTask() && HasPreview()) {
            // The single frame covers the whole preview after a preview, so a press inside it would
            // move it: its top-left handle goes to the frame's first corner, then its bottom-right
            // handle to the second, as a user reshapes it.
            const auto corner = [this](int code) { return GetHandleBoxes(viewCore_->GetFrameRect())[size_t(code)]; };
            const ui::IRect tl = corner(kHitTopLeft);
            const QPoint grabTl((tl.left + tl.right) / 2, (tl.top + tl.bottom) / 2);
            ScriptDrag(viewport, grabTl,
                       from + (grabTl - QPoint(viewCore_->GetFrameRect().left, viewCore_->GetFrameRect().top)));
            const ui::IRect br = corner(kHitBottomRight);
            const QPoint grabBr((br.left + br.right) / 2, (br.top + br.bottom) / 2);
            ScriptDrag(viewport, grabBr,
                       to + (grabBr - QPoint(viewCore_->GetFrameRect().right, viewCore_->GetFrameRect().bottom)));
        } else {
            ScriptDrag(viewport, from, to);
        }
    } else if (scriptInts(step, "select", 1, n)) {
        const ui::IRect r = viewCore_->GetFrameRect(n[0]);
        if (const char* why = ScriptUnreachable(viewport))
            failScriptStep(step, why);
        else
            ScriptClick(viewport, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    } else if (step.rfind("colour:", 0) == 0 || step.rfind("res:", 0) == 0) {
        // The general page's colour or resolution list: an entry by its place or its text.
        const bool colour = step[0] == 'c';
        QComboBox* list = general ? (colour ? general->ModeCombo() : general->ResolutionCombo()) : nullptr;
        pick(list, step.substr(colour ? 7 : 4));
    } else if (step == "source:platen" || step == "source:neg" || step == "source:pos") {
        // Whichever source list the mode shows: the general page's, or the simple page's own.
        const std::string entry = step == "source:platen" ? "0" : step == "source:neg" ? "1" : "2";
        pick(controller_->IsSimpleMode() ? source_ : (general ? general->SourceCombo() : nullptr), entry);
    } else if (step == "autocrop:0" || step == "autocrop:1") {
        // A click on the automatic crop picture when it shows the other state; film mode keeps the
        // crop on, and a click the page ignores is a step no user could take.
        const int on = step.back() - '0';
        if (general && general_->AutoCrop() != on) {
            QWidget* picture = general->AutoCropPicture();
            if (ScriptPress(picture, step) && general_->AutoCrop() != on)
                failScriptStep(step, "the page keeps its automatic crop");
        }
    } else if (scriptInts(step, "task", 1, n) && n[0] >= 0 && n[0] < 5) {
        press(kTaskPhoto + n[0]);
    } else if ((step.rfind("save:", 0) == 0 || step.rfind("load:", 0) == 0) && step.size() > 5) {
        // The button with the file dialog answered by the step's path.
        const int id = step[0] == 's' ? kSaveSettings : kLoadSettings;
        if (const char* why = ScriptUnreachable(Control(id)))
            failScriptStep(step, why);
        else
            pressFileButton(id, std::filesystem::path(step.substr(5)));
    } else if (platform::MsgAnswer a = platform::MsgAnswer::Ok;
               step.rfind("answer:", 0) == 0 && platform::parseMsgAnswer(step.substr(7), a)) {
        // The next message box, whoever raises it, gets this answer instead of waiting for a user.
        if (!scriptAnswers_) {
            scriptAnswers_ = std::make_shared<platform::ScriptedAnswerSink>(platform::currentMessageSink());
            platform::setMessageSink(scriptAnswers_);
        }
        scriptAnswers_->queue(a);
    } else if (step.rfind("screenshot=", 0) == 0 || step.rfind("shot:", 0) == 0) {
        repaint();
        const std::string path = step.substr(step[0] == 's' && step[1] == 'h' ? 5 : 11);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path));
    } else if (extraScriptStep && extraScriptStep(step)) {
    } else {
        std::fprintf(stderr, "K470_UI_SCRIPT: unknown or malformed step \"%s\"; the script ends\n", step.c_str());
        script_.clear();
    }
}

bool CMainScanDlg::PreTranslate(const HostEvent* event) {
    if (event && event->kind == HostEvent::Key) {
        const void* target = event->targetWindow;
        if (target != static_cast<IDsWindow*>(this) && target != static_cast<QWidget*>(this)) return false;
        // The dialog's own keys, whichever control has the focus: Esc is its cancel, Enter nothing.
        if (event->key == uint32_t(Qt::Key_Escape)) {
            controller_->OnCancelKey();
            return true;
        }
        if (event->key == uint32_t(Qt::Key_Return) || event->key == uint32_t(Qt::Key_Enter)) return true;
        QWidget* to = QApplication::focusWidget();
        if (!to || to->window() != this) to = this;
        QKeyEvent press(QEvent::KeyPress, int(event->key), Qt::KeyboardModifiers(int(event->modifiers)));
        QCoreApplication::sendEvent(to, &press);
        return true;
    }
    if (event && event->kind != HostEvent::IdleTick) return false;
    runScriptStep();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return false;
}

}  // namespace k470::ds
