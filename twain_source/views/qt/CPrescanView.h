#pragma once
// The preview view's widget: a scroll area that paints the core's PaintPlan from a back buffer and
// feeds the core its mouse and scroll-bar events. No logic of its own.

#include <QAbstractScrollArea>
#include <QImage>

#include "common/ui/IScreenMetrics.h"
#include "twain_source/views/PrescanViewCore.h"

namespace k470::ds {

class CPrescanView : public QAbstractScrollArea, private IViewSurface {
    Q_OBJECT
public:
    CPrescanView(PrescanViewCore& core, const ui::IScreenMetrics& metrics, QWidget* parent = nullptr);
    ~CPrescanView() override;

    static constexpr int kEmptyPreviewBitmap = 10082;

    PrescanViewCore& core() { return core_; }
    // The tool cursor pictures (10083-10086) the main window shows for the hand and zoom tools.
    static QCursor ToolCursorShape(int cursorId);
    // The last composed frame (what the viewport shows), for tests and the screenshot demo.
    const QImage& backBuffer() const { return back_; }

signals:
    // Every pointer move with the frame tool, with or without a button: the status panel follows it.
    void pointerMoved(QPoint client);
    // The wheel zooms through the owner, never scrolls.
    void wheelZoom(int steps);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int ClientWidth() override;
    int ClientHeight() override;
    ui::IPoint ScrollPosition() override;
    void ApplyScrollSizes() override;
    void ScrollTo(ui::IPoint p) override;
    void Invalidate() override;
    void SetDragCursor(DragCursor c) override;
    void onAction(int axis, int action);
    void updateToolCursor(QPoint p);

    PrescanViewCore& core_;
    QImage back_;
    bool applying_ = false;
};

}  // namespace k470::ds
