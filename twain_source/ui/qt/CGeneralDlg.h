#pragma once
// The general settings page of the main scan window's advanced mode: source, scan mode, resolution,
// descreening and document size, with the automatic level and crop pictures, over the window's
// GeneralSettingsModel. The lists, their enabling and every rule are the model's; this page shows them
// and asks before a change that discards the preview.

#include <QWidget>

#include <functional>

#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/ui/GeneralSettingsModel.h"

class QComboBox;

namespace k470::ds {

class CGeneralDlg : public QWidget {
    Q_OBJECT
public:
    explicit CGeneralDlg(QWidget* parent = nullptr);

    // The model the page shows (the window's; it makes it anew when it reads its settings).
    void Bind(GeneralSettingsModel* model);
    // Shows the model's lists and choices.
    void Refresh();

    // What the page needs of the window.
    std::function<bool()> hasPreview;
    std::function<void()> discardPreview;  // the preview and its file go, the view is reset
    std::function<void()> rerender;        // the preview follows a changed mode or descreening
    std::function<void()> modeChanged;     // the adjustment panels follow a changed scan mode
    std::function<PresetTarget()> presetTarget;
    std::function<void(bool on)> autoCropChanged;
    std::function<void(int source)> sourceChanged;
    std::function<void()>
        refreshed;  // the page shows its model's values anew (after a bind or any change)  // platen 0, film 1..4 (the film mode follows it)
    platform::IModalRunner* runner = nullptr;  // the custom resolution dialog (exec unless set)

    QComboBox* SourceCombo() const { return source_; }
    QComboBox* ModeCombo() const { return mode_; }
    QComboBox* ResolutionCombo() const { return resolution_; }
    QComboBox* DescreenCombo() const { return descreen_; }
    QComboBox* SizeCombo() const { return size_; }
    QWidget* AutoLevelPicture() const { return autoLevel_; }
    QWidget* AutoCropPicture() const { return autoCrop_; }

    // The handlers the combos and pictures call.
    void OnSourceChanged(int index);
    void OnModeChanged(int index);
    void OnResolutionChanged(int index);
    void OnDescreenChanged(int index);
    void OnSizeChanged(int index);
    void OnAutoLevel();
    void OnAutoCrop();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PresetTarget target() const { return presetTarget ? presetTarget() : PresetTarget{}; }
    bool confirmDiscard(int textId);

    GeneralSettingsModel* model_ = nullptr;
    QComboBox *source_, *mode_, *resolution_, *descreen_, *size_;
    QWidget *autoLevel_, *autoCrop_;
};

}  // namespace k470::ds
