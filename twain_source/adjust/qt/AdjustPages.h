#pragma once
// The four adjustment panels as widgets over their models.

#include <QPixmap>
#include <QWidget>

#include <array>

#include "twain_source/adjust/AdjustPanels.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace k470::ui {
class CBitmapSlider;
}

namespace k470::ds {

class BasicPage : public QWidget {
    Q_OBJECT
public:
    BasicPage(AdjustPanels& panels, QWidget* parent);
    void Sync();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AdjustPanels& panels_;
    BasicAdjustModel& m_;
    QPixmap background_;
    std::array<ui::CBitmapSlider*, 5> sliders_{};
    std::array<QLineEdit*, 5> edits_{};
    QComboBox* sharpness_ = nullptr;
    QLabel* thresholdLabel_ = nullptr;
    QLabel* sharpnessLabel_ = nullptr;
};

class CurvePage : public QWidget {
    Q_OBJECT
public:
    CurvePage(AdjustPanels& panels, QWidget* parent);
    void Sync();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    CurveModel& m_;
    QPixmap background_;
    QLineEdit* x_ = nullptr;
    QLineEdit* y_ = nullptr;
};

class LevelsPage : public QWidget {
    Q_OBJECT
public:
    LevelsPage(AdjustPanels& panels, QWidget* parent);
    void Sync();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    AdjustPanels& panels_;
    LevelsModel& m_;
    QPixmap background_;
    std::array<QLineEdit*, LevelsModel::kEditCount> edits_{};
};

class HsbPage : public QWidget {
    Q_OBJECT
public:
    HsbPage(AdjustPanels& panels, QWidget* parent);
    void Sync();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    HsbModel& m_;
    QPixmap background_;
    std::array<QLineEdit*, HsbModel::kEditCount> edits_{};
};

}  // namespace k470::ds
