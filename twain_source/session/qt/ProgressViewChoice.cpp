/*
 * Puts off picking the progress window until create() runs, then passes the later calls on to the
 * view picked. Before the first create() there is no inner view, so exists() answers false and the
 * other calls do nothing. A second create() picks afresh and replaces the earlier view.
 */
#include "twain_source/session/qt/ProgressViewChoice.h"

#include <QApplication>

#include "twain_source/engine/qt/CScanProgressDlg.h"
#include "twain_source/protocol/ModuleSwitches.h"
#include "twain_source/session/DsScanHost.h"

namespace k470::ds {

namespace {

// The progress window, chosen each time a scan makes it: the scanner (and with it this view) is
// opened before a host without Qt has the source's QApplication, which only the window makes.
class ChosenProgressView final : public IScanProgressView {
public:
    ChosenProgressView(int cancelAtPump, std::function<bool()> widgets)
        : cancelAtPump_(cancelAtPump), widgets_(std::move(widgets)) {}
    bool exists() const override { return view_ && view_->exists(); }
    void create(const ProgressLabels& labels, CProgressHolder* owner) override {
        view_ = choose();
        view_->create(labels, owner);
    }
    void destroy() override {
        if (view_) view_->destroy();
    }
    void showWindow() override {
        if (view_) view_->showWindow();
    }
    void setVisible(int id, bool visible) override {
        if (view_) view_->setVisible(id, visible);
    }
    void setEnabled(int id, bool enabled) override {
        if (view_) view_->setEnabled(id, enabled);
    }
    void setBarPosition(int percent) override {
        if (view_) view_->setBarPosition(percent);
    }
    void pumpMessages() override {
        if (view_) view_->pumpMessages();
    }

private:
    std::unique_ptr<IScanProgressView> choose() const {
        // A positive cancelAtPump_ wins before widgets_ is even asked: with 2 the recording view
        // is made and given the 2, whether or not widgets could be shown. At 0 or below, widgets_
        // decides.
        if (cancelAtPump_ <= 0 && widgets_()) return std::make_unique<QtScanProgressView>();
        return MakeRecordingProgressView(cancelAtPump_);
    }

    int cancelAtPump_;
    std::function<bool()> widgets_;
    std::unique_ptr<IScanProgressView> view_;
};

}  // namespace

std::unique_ptr<IScanProgressView> MakeProgressView(const ModuleSwitches& switches, std::function<bool()> widgets) {
    // An empty std::function would throw when choose() calls it, so it gets a default here.
    // qobject_cast passes null through, so having no application yet counts as no widgets.
    if (!widgets) widgets = [] { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; };
    return std::make_unique<ChosenProgressView>(switches.progressCancelAtPump, std::move(widgets));
}

}  // namespace k470::ds
