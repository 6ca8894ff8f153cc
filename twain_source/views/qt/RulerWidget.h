#pragma once
// The preview's rulers: one widget for both directions that paints computeTicks into a strip four
// times the preview's length and shows the part at the scale's offset. The mouse marker is state,
// painted over the strip.

#include <QImage>
#include <QWidget>

#include "twain_source/views/RulerTicks.h"
#include "twain_source/views/ShellPorts.h"

namespace k470::ds {

class RulerWidget : public QWidget {
    Q_OBJECT
public:
    RulerWidget(Qt::Orientation o, QWidget* parent = nullptr);

    // Redraws the whole strip for the scale and shows it.
    void DrawScale(const RulerScale& s);
    // Shows the strip at the scale's offset without redrawing it (scrolling).
    void Refresh(const RulerScale& s);
    // Moves the marker line to x (horizontal ruler) or y (vertical ruler).
    void MoveMarker(int x, int y);

    QPoint marker() const { return marker_; }
    bool markerShown() const { return markerShown_; }
    int offset() const { return offset_; }
    const QImage& strip() const { return strip_; }
    Qt::Orientation orientation() const { return o_; }

    static constexpr QRgb kStripColour = 0xFFA3E2FF;  // red 163, green 226, blue 255
    static constexpr QRgb kInkColour = 0xFF1E3D91;    // red 30, green 61, blue 145

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Qt::Orientation o_;
    QImage strip_;
    RulerScale scale_;
    int offset_ = 0;
    QPoint marker_;
    bool markerShown_ = false;
};

class CHorzRuler : public RulerWidget {
    Q_OBJECT
public:
    explicit CHorzRuler(QWidget* parent = nullptr) : RulerWidget(Qt::Horizontal, parent) {}
};

class CVertRuler : public RulerWidget {
    Q_OBJECT
public:
    explicit CVertRuler(QWidget* parent = nullptr) : RulerWidget(Qt::Vertical, parent) {}
};

}  // namespace k470::ds

namespace k470::ds {

// The window's two rulers behind the rulers port.
class CRulerPair final : public IRulers {
public:
    explicit CRulerPair(QWidget* parent) : horz(new CHorzRuler(parent)), vert(new CVertRuler(parent)) {}
    void Place(const ui::IRect& h, const ui::IRect& v) override {
        horz->setGeometry(h.left, h.top, h.Width(), h.Height());
        vert->setGeometry(v.left, v.top, v.Width(), v.Height());
    }
    void DrawScale(const RulerScale& s) override { horz->DrawScale(s), vert->DrawScale(s); }
    void Refresh(const RulerScale& s) override { horz->Refresh(s), vert->Refresh(s); }
    void MoveMarker(int x, int y) override { horz->MoveMarker(x, y), vert->MoveMarker(x, y); }

    CHorzRuler* horz;  // owned by the parent widget
    CVertRuler* vert;
};

}  // namespace k470::ds
