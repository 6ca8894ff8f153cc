// The main scan window's scripted input (K470_UI_SCRIPT) and the host's keys and idle ticks.
#include "twain_source/ui/qt/CMainScanDlg.h"

#include <QAbstractButton>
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
#include "twain_source/views/qt/CPrescanView.h"

namespace k470::ds {

void CMainScanDlg::SetScript(const std::string& script) {
    script_ = SplitScriptSteps(script);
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

}  // namespace

void CMainScanDlg::runScriptStep() {
    if (script_.empty() || !isVisible()) return;
    const std::string step = script_.front();
    script_.pop_front();
    const auto press = [this](int id) {
        if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->click();
    };
    QWidget* viewport = view_->viewport();
    const auto click = [viewport](QPoint p) {
        sendMouse(viewport, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        sendMouse(viewport, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    };
    const PresetTarget target{viewCore_->IsMultiTask() && viewCore_->GetFrameCount() > 0,
                              viewCore_->frames().current()};
    std::vector<int> n;
    if (step == "exit")
        press(kExit);
    else if (step == "advanced" || step == "simple") {
        if (controller_->IsSimpleMode() != (step == "simple")) press(kModeSwitch);
    } else if (step == "preview")
        press(controller_->IsSimpleMode() ? kPreviewSimple : kPreviewAdvanced);
    else if (step == "scan")
        press(kScan);
    else if (step == "batch")
        press(kBatch);
    else if (step == "wait") {
    } else if (scriptInts(step, "frame", 4, n)) {
        const QPoint from(n[0], n[1]), to(n[2], n[3]);
        // The single frame covers the whole preview after a preview, so a press anywhere would move
        // it: the step draws its frame afresh, as after shrinking the old one away.
        if (!viewCore_->IsMultiTask()) mainPreview_->SetFrameRect({});
        sendMouse(viewport, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    } else if (scriptInts(step, "select", 1, n)) {
        const ui::IRect r = viewCore_->GetFrameRect(n[0]);
        click(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    } else if (scriptInts(step, "colour", 1, n)) {
        // The general page's list, as a user picks an entry.
        if (auto* general = qobject_cast<CGeneralDlg*>(pages_[0])) {
            general->ModeCombo()->setCurrentIndex(n[0]);
            general->OnModeChanged(n[0]);
        } else {
            general_->SetColourMode(n[0], target);
            mainPreview_->RenderPreview();
        }
    } else if (scriptInts(step, "res", 1, n)) {
        if (auto* general = qobject_cast<CGeneralDlg*>(pages_[0])) {
            general->ResolutionCombo()->setCurrentIndex(n[0]);
            general->OnResolutionChanged(n[0]);
        } else {
            general_->SetResolution(n[0], target);
        }
    } else if (scriptInts(step, "task", 1, n) && n[0] >= 0 && n[0] < 5) {
        press(kTaskPhoto + n[0]);
    } else if ((step.rfind("save:", 0) == 0 || step.rfind("load:", 0) == 0) && step.size() > 5) {
        // The button with the file dialog answered by the step's path.
        pressFileButton(step[0] == 's' ? kSaveSettings : kLoadSettings, std::filesystem::path(step.substr(5)));
    } else if (platform::MsgAnswer a = platform::MsgAnswer::Ok; step.rfind("answer:", 0) == 0 && platform::parseMsgAnswer(step.substr(7), a)) {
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
