/*
 * Feeds mouse and key events to SliderMath, schedules a repaint and then emits the returned code
 * through hscroll. The position is already updated when the signal goes out, so a receiver can
 * read GetPos() at once. SetRange and SetPos repaint without a signal. tracking_ spans a left
 * press to its release and gates the moves between them.
 */
#include "common/ui/qt/CBitmapSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "common/ui/qt/QtRect.h"

namespace k470::ui {

namespace {

SliderKey keyOf(int key) {
    switch (key) {
        case Qt::Key_PageUp: return SliderKey::PageUp;
        case Qt::Key_PageDown: return SliderKey::PageDown;
        case Qt::Key_End: return SliderKey::End;
        case Qt::Key_Home: return SliderKey::Home;
        case Qt::Key_Left: return SliderKey::Left;
        case Qt::Key_Up: return SliderKey::Up;
        case Qt::Key_Right: return SliderKey::Right;
        case Qt::Key_Down: return SliderKey::Down;
        // Other makes keyDown return no code, so the key neither moves the thumb nor emits a
        // signal.
        default: return SliderKey::Other;
    }
}

IPoint pointOf(const QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    return {p.x(), p.y()};
}

}  // namespace

CBitmapSlider::CBitmapSlider(QWidget* parent, SkinVariant variant) : QWidget(parent), variant_(variant) {
    setFocusPolicy(Qt::StrongFocus);
}

void CBitmapSlider::SetBitmaps(int channelId, int thumbId) {
    channel_ = LazyPicture(channelId);
    thumb_ = LazyPicture(thumbId);
    // A picture that does not load counts as 0 x 0: nothing is drawn for it.
    const QSize channel = channel_.size().isValid() ? channel_.size() : QSize(0, 0);
    const QSize thumb = thumb_.size().isValid() ? thumb_.size() : QSize(0, 0);
    math_.channelW = channel.width();
    math_.channelH = channel.height();
    math_.thumbW = thumb.width();
    math_.thumbH = thumb.height();
    // Must follow the size assignments, because the layout takes its length limit and height from
    // channelW and channelH.
    if (variant_ == SkinVariant::DataSource) ResizeToLength(width());
    update();
}

void CBitmapSlider::ResizeToLength(int size) {
    setGeometry(toQRect(math_.resizeToLength(fromQRect(geometry()), size, variant_)));
    update();
}

void CBitmapSlider::SetRange(int minimum, int maximum) {
    math_.setRange(minimum, maximum);
    update();
}

void CBitmapSlider::SetPos(int pos) {
    math_.setPos(pos);
    update();
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (const QPixmap& channel = channel_.pixmap(); !channel.isNull()) {
        // The channel is shortened by cutting out its middle, so its rounded ends keep their shape.
        const auto cut = math_.channelCut(math_.trackLength);
        // A source width of 0 means "up to the right edge" to drawPixmap, so without this test a
        // track length of 0 would draw the entire channel.
        if (cut.a > 0) p.drawPixmap(0, 0, channel, 0, 0, cut.a, channel.height());
        p.drawPixmap(cut.a, 0, channel, cut.b, 0, channel.width() - cut.b, channel.height());
    }
    if (const QPixmap& thumb = thumb_.pixmap(); !thumb.isNull()) p.drawPixmap(math_.thumbX(width()), 0, thumb);
}

void CBitmapSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || tracking_) return;
    tracking_ = true;
    const int code = math_.mouseDown(pointOf(e));
    update();
    emit hscroll(code);
    setFocus(Qt::MouseFocusReason);
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* e) {
    // Keeps out drags that began with another button.
    if (!tracking_) return;
    const int code = math_.mouseMove(pointOf(e));
    update();
    emit hscroll(code);
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (!tracking_ || e->button() != Qt::LeftButton) return;
    tracking_ = false;
    const int code = math_.mouseUp(pointOf(e));
    update();
    emit hscroll(code);
}

void CBitmapSlider::keyPressEvent(QKeyEvent* e) {
    // Accepted even when the key maps to Other, so it does not travel on to the parent.
    e->accept();
    if (const auto code = math_.keyDown(keyOf(e->key()))) {
        update();
        emit hscroll(*code);
    }
}

void CBitmapSlider::keyReleaseEvent(QKeyEvent* e) {
    e->accept();
    // A held key produces release events between its repeats; only the real release may end the
    // tracking.
    if (e->isAutoRepeat()) return;
    emit hscroll(math_.keyUp());
}

}  // namespace k470::ui
