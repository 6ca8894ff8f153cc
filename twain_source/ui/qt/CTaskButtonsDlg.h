#pragma once
// The task buttons dialog (10120): the five one-touch tasks as picture buttons, the selected one's
// colour mode, resolution, descreen and document size in four lists, OK and Cancel. Frameless,
// dragged by its top band, run modally through the window's modal runner. Its model is
// TaskPresetModel.

#include <QDialog>
#include <QPixmap>

#include <array>

#include "twain_source/ui/TaskPresetModel.h"

class QComboBox;

namespace k470::ui {
class CSkinButton;
}

namespace k470::ds {

class CTaskButtonsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTaskButtonIds[5] = {10052, 10053, 10054, 10055, 10056};

    CTaskButtonsDlg(TaskPresetModel& model, bool basicDepthHost, QWidget* parent = nullptr);
    ui::CSkinButton* TaskButton(int task) const { return tasks_[size_t(task)]; }
    QComboBox* ModeCombo() const { return mode_; }
    QComboBox* ResolutionCombo() const { return resolution_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void reject() override;

private:
    void sync();

    TaskPresetModel& model_;
    QPixmap background_;
    std::array<ui::CSkinButton*, 5> tasks_{};
    QComboBox* mode_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QComboBox* descreen_ = nullptr;
    QComboBox* size_ = nullptr;
};

}  // namespace k470::ds
