#pragma once
// The preview view's core as the view tests drive it: over the fake main window (or a fixture's own
// kind of it), with the module's session values it refers to, a 424 x 584 preview, the window's task value with fake pages
// and a recording message sink in place of the boxes.

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/MessageSink.h"
#include "twain_source/views/PrescanViewCore.h"
#include "twain_source/views/tests/FakeMainDlg.h"
#include "twain_source/views/tests/FakeTaskPages.h"

namespace k470::ds::test {

template <class Dlg = FakeMainDlg>
class ViewCoreRig : public ::testing::Test {
protected:
    Dlg dlg;
    // The window's task value the pages edit, and the pages that show it.
    TaskSettings task;
    FakeTaskPages pages;
    int32_t multi = 0, count = 0, host = 0;
    float zoomValue = 1.0f;
    image::CImageBuffer img;
    std::shared_ptr<platform::RecordingMessageSink> sink = std::make_shared<platform::RecordingMessageSink>();
    PrescanViewCore view{dlg, dlg, {multi, count, zoomValue, host}};

    void SetUp() override {
        Prepare();
        view.Initialize();
    }
    void TearDown() override {
        if (oldSink_) platform::setMessageSink(oldSink_);
    }
    // Everything but the view's Initialize, for a fixture that wires more before it; `withPanels`
    // false leaves the view without panels.
    void Prepare(bool withPanels = true) {
        oldSink_ = platform::setMessageSink(sink);
        img.Create(3, 8, 424, 584, 50, 50);
        dlg.image = &img;
        if (withPanels) view.SetTask(&task, &pages);
    }
    // A press at `from`, a drag to `to` and the release there, as the widget reports them.
    void drag(ui::IPoint from, ui::IPoint to) {
        view.OnMouseMove(from, false);
        view.OnLButtonDown(from);
        view.OnMouseMove(to, true);
        view.OnLButtonUp(to);
    }

private:
    std::shared_ptr<platform::IMessageSink> oldSink_;
};

}  // namespace k470::ds::test
