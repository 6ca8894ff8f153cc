#pragma once
// The four adjustment panels as widgets over their models.

#include <QPixmap>
#include <QWidget>

#include <array>
#include <optional>

#include "common/ui/qt/LazyPicture.h"
#include "twain_source/adjust/AdjustPanels.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMouseEvent;

namespace k470::ui {
class CBitmapSlider;
}

namespace k470::ds {

class BasicPage : public QWidget {
    Q_OBJECT
public:
    BasicPage(AdjustPanels& panels, QWidget* parent);
    void Sync();
    // The window's choice for its colour mode and preview: each value's slider and edit enabled,
    // disabled, or left as they are (none). The page's next Sync applies its own rule again.
    void SetControls(std::optional<bool> brightness, std::optional<bool> contrast, std::optional<bool> gamma,
                     std::optional<bool> threshold);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AdjustPanels& panels_;
    BasicAdjustModel& m_;
    ui::LazyPicture background_;
    std::array<ui::CBitmapSlider*, 5> sliders_{};
    std::array<QLineEdit*, 5> edits_{};
    QComboBox* sharpness_ = nullptr;
    QLabel* thresholdLabel_ = nullptr;
    QLabel* sharpnessLabel_ = nullptr;
};

// A page whose model takes the mouse: press and release of the left button, and moves with what the
// model wants to know of them (the button held, or the pointer still inside the page).
template <class Model>
class MousePage : public QWidget {
protected:
    MousePage(Model& model, int background, QWidget* parent);
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // The move's flag: by default, the pointer strictly inside the page.
    virtual bool moveFlag(const QMouseEvent* e) const;

    Model& m_;
    ui::LazyPicture background_;
};

class CurvePage : public MousePage<CurveModel> {
    Q_OBJECT
public:
    CurvePage(AdjustPanels& panels, QWidget* parent);
    void Sync();

protected:
    void paintEvent(QPaintEvent*) override;
    // The curve follows a drag while the button is held, wherever the pointer is.
    bool moveFlag(const QMouseEvent* e) const override;

private:
    QLineEdit* x_ = nullptr;
    QLineEdit* y_ = nullptr;
};

class LevelsPage : public MousePage<LevelsModel> {
    Q_OBJECT
public:
    LevelsPage(AdjustPanels& panels, QWidget* parent);
    void Sync();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AdjustPanels& panels_;
    std::array<QLineEdit*, LevelsModel::kEditCount> edits_{};
};

class HsbPage : public MousePage<HsbModel> {
    Q_OBJECT
public:
    HsbPage(AdjustPanels& panels, QWidget* parent);
    void Sync();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::array<QLineEdit*, HsbModel::kEditCount> edits_{};
};

}  // namespace k470::ds
