#pragma once
// The image adjustment page of the scanning window: four tool buttons, the channel combo and the
// four panels (basic, tone curve, levels, hue/saturation/lightness) at their pixel places. All logic
// is in AdjustPanels and the panels' models; these widgets paint their state and forward input.

#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>

#include "common/ui/qt/ControlMap.h"
#include "twain_source/adjust/AdjustPanels.h"

class QComboBox;
class QLineEdit;
class QTimer;

namespace k470::ui {
class CSkinButton;
class CBitmapSlider;
}  // namespace k470::ui

namespace k470::ds {

// One panel's timers by id (single shot) and its boxes; what its model asks of its page.
class PanelPageHost final : public IPanelHost {
public:
    void Attach(QWidget* page, std::function<void(int)> onTimer, std::function<void()> sync);
    void StartTimer(int id, int ms) override;
    void StopTimer(int id) override;
    void ShowRangeMessage(int low, int high) override;
    void ShowGammaMessage() override;
    void ShowSharpenFailed() override;
    void RefreshPreview() override {}  // AdjustPanels routes every refresh to the one re-render
    void Redraw() override;
    bool TimerActive(int id) const;

private:
    QTimer* timer(int id);
    QWidget* page_ = nullptr;
    std::function<void(int)> onTimer_;
    std::function<void()> sync_;
    k470::ui::ControlMap<QTimer> timers_;
};

class AdjustImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 245, kHeight = 210;

    // The page over the per-task table, the module's values and the window's task value. Its panels
    // come with the preview and the frames they read (AttachSources): the scanning window owns
    // those and is made after its pages. Until then the page is an empty frame, and asking for its
    // panels throws.
    AdjustImageView(TaskAdjustTable& table, const DsContext& context, TaskSettings& task, QWidget* parent = nullptr);
    // A page whose preview and frames exist already.
    AdjustImageView(IPreviewPasses& preview, IFrameAdjustSource& frames, TaskAdjustTable& table,
                    const DsContext& context, TaskSettings& task, QWidget* parent = nullptr);
    ~AdjustImageView() override;

    // Builds the panels over the window's preview and frames, once.
    void AttachSources(IPreviewPasses& preview, IFrameAdjustSource& frames);
    AdjustPanels& Panels();
    // Shows the page of a tool as its button would.
    void ShowTool(AdjustPanels::Tool tool);
    // Brings every widget in line with the models.
    void Sync();
    // The panels in the form of the general page's scan mode, shown.
    void OnScanModeChange() {
        Panels().OnScanModeChange();
        Sync();
    }
    // The basic panel's sliders and edits as the window sets them (none: left as they are).
    void SetBasicControls(std::optional<bool> brightness, std::optional<bool> contrast, std::optional<bool> gamma,
                          std::optional<bool> threshold);
    QWidget* Page(AdjustPanels::Tool tool) {
        Panels();
        return pages_[size_t(tool)];
    }

private:
    TaskAdjustTable& table_;
    const DsContext& context_;
    TaskSettings& task_;
    std::array<PanelPageHost, 4> hosts_;
    std::unique_ptr<AdjustPanels> panels_;
    std::array<QWidget*, 4> pages_{};
    std::array<ui::CSkinButton*, 4> tools_{};
    QComboBox* channel_ = nullptr;
};

}  // namespace k470::ds
