#pragma once
// What the scanning window's parts (its Preview and Scan commands, its batch host and its side of the
// settings files) ask of the window they sit in. The window implements it and holds the parts; the
// parts see this and never the window's class.

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/ui/MessageSink.h"
#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/ui/DsCallback.h"
#include "twain_source/ui/GeneralSettingsModel.h"
#include "twain_source/ui/MainScanController.h"
#include "twain_source/ui/WindowSettings.h"
#include "twain_source/views/PrescanViewCore.h"
#include "twain_source/views/PreviewStore.h"

class QWidget;

namespace k470::ds {

class CMainPreview;
class CPrescanView;
class MainBatchHost;

class IMainWindowParts {
public:
    virtual ~IMainWindowParts() = default;

    // The window as a widget (enabling, repainting, placing it) and as the data source's dialog (its
    // callback to the session).
    virtual QWidget& Widget() = 0;
    virtual CDsDialogBase& Dialog() = 0;
    // The parts the window holds.
    virtual CMainPreview& Preview() = 0;
    virtual MainBatchHost& Batch() = 0;
    virtual MainScanController& Controller() = 0;
    virtual GeneralSettingsModel& General() = 0;
    virtual PrescanViewCore& PreviewView() = 0;
    virtual CPrescanView* PreviewWidget() const = 0;
    virtual PreviewStore& Store() = 0;
    virtual platform::IModalRunner& ModalRunner() = 0;
    // The preview's re-render, set by the preview commands for the window's style buttons.
    virtual void SetPreviewRenderer(std::function<void()> render) = 0;

    // The window's state.
    virtual bool BasicDepthHost() const = 0;
    virtual bool UiHidden() const = 0;
    virtual std::filesystem::path DataFolder() const = 0;
    virtual bool HasPreview() const = 0;
    virtual int DocSizeIndex() const = 0;
    virtual int IsFilmMode() = 0;
    virtual bool IsFilmStripView() = 0;
    virtual int IsNegativeFilm() = 0;
    virtual int GetSharpnessSelection() = 0;
    virtual int CurrentPage() const = 0;
    virtual SimpleSettings CurrentSimpleSettings() = 0;
    // The next answer a K470_UI_SCRIPT "answer:" step queued, if any (taken).
    virtual std::optional<platform::MsgAnswer> TakeScriptedAnswer() = 0;

    // The window's controls and views.
    virtual QWidget* Control(int id) const = 0;
    virtual void SetEnabled(int id, bool on) = 0;
    virtual void SetPressed(int id, bool on) = 0;
    virtual void SetPictures(int id, int normal, int down, int hover, int disabled) = 0;
    virtual void DeletePreview() = 0;
    virtual void UpdateRulers() = 0;
    virtual void ReloadSettingsControls() = 0;
};

}  // namespace k470::ds
