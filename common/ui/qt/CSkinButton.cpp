/*
 * Paints a button from pictures and keeps its own check state in checked_. SetBitmaps cuts the
 * window shape at once, while the faces are loaded and masked when currentFace() first needs them.
 * paintEvent lets chooseFace pick the picture, then draws face, border and label in that order.
 * For check boxes and radio buttons, the mouse and Space handlers change the check state before
 * the base class emits clicked, so a receiver already reads the new checkState().
 */
#include "common/ui/qt/CSkinButton.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QtWidgets/qdrawutil.h>

#include "common/ui/RegionFromMask.h"
#include "common/ui/SkinPalette.h"
#include "common/ui/qt/SkinPictures.h"

namespace k470::ui {

namespace {

QRegion regionOf(const QImage& mask) {
    // RGB32 gives one 32-bit word per pixel, which the cast below relies on; bytesPerLine() counts
    // bytes, hence the division by 4.
    const QImage img = mask.convertToFormat(QImage::Format_RGB32);
    QRegion r;
    for (const IRect& run : regionFromMask(reinterpret_cast<const uint32_t*>(img.constBits()), img.width(),
                                           img.height(), size_t(img.bytesPerLine() / 4), kMaskTransparentRgb))
        r += QRect(run.left, run.top, run.Width(), run.Height());
    return r;
}

// The picture with the mask's white pixels made transparent (the mask's black ones show the picture).
QPixmap masked(const QPixmap& pm, const QImage& mask) {
    // A null picture stays null, so currentFace() still sees it as missing; without a mask the
    // picture is used whole.
    if (pm.isNull() || mask.isNull()) return pm;
    QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage m = mask.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        const auto* mrow = y < m.height() ? reinterpret_cast<const QRgb*>(m.constScanLine(y)) : nullptr;
        for (int x = 0; x < img.width(); ++x) {
            // Pixels beyond the mask count as transparent: a 20 x 20 picture under a 16 x 16 mask
            // loses its last 4 columns and rows.
            const bool clear = !mrow || x >= m.width() || (mrow[x] & 0xFFFFFFu) == kMaskTransparentRgb;
            if (clear) row[x] = 0;
        }
    }
    return QPixmap::fromImage(img);
}

}  // namespace

CSkinButton::CSkinButton(QWidget* parent, int commandId, SkinKind kind, SkinVariant variant)
    : QAbstractButton(parent), commandId_(commandId), kind_(kind), variant_(variant) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, false);
    // Tests and tools find the window's controls by the ids the dialogs were designed with.
    setProperty("controlId", commandId);
}

void CSkinButton::SetBitmaps(int normal, int down, int hover, int disabled, int focus, int mask, int drawMode,
                             int border, int focusInset) {
    setup_ = normalizeSetBitmaps(normal, down, hover, disabled, focus, mask, drawMode, border, focusInset);
    // Without this reset loadPictures() would return early and the new ids would never be shown.
    picturesLoaded_ = false;
    normal_ = down_ = hover_ = disabled_ = focus_ = QPixmap();
    // The shape and size are the window's from the start; the faces wait until the button is painted.
    if (setup_.ids.mask) {
        const QImage maskImg = SkinPictures::bitmap(setup_.ids.mask).toImage();
        if (!maskImg.isNull()) {
            shape_ = regionOf(maskImg);
            // An all-white mask gives an empty shape; the widget then keeps the mask it had.
            if (!shape_.isEmpty()) setMask(shape_);
            // Copy draws the picture unscaled, so the button takes the mask's size; the other
            // modes fill whatever size it has.
            if (setup_.drawMode == SkinDrawMode::Copy) resize(maskImg.size());
        }
    }
    update();
}

void CSkinButton::loadPictures() const {
    if (picturesLoaded_) return;
    const QImage maskImg = setup_.ids.mask ? SkinPictures::bitmap(setup_.ids.mask).toImage() : QImage();
    auto load = [&](int id) { return masked(SkinPictures::bitmap(id), maskImg); };
    normal_ = load(setup_.ids.normal);
    down_ = load(setup_.ids.down);
    hover_ = load(setup_.ids.hover);
    disabled_ = load(setup_.ids.disabled);
    focus_ = load(setup_.ids.focus);
    picturesLoaded_ = true;
}

// Changes the look only: checked_ and checkState() stay as they were. On a panel check box or
// radio button the next setCheckState() overwrites it.
void CSkinButton::SetCheck(bool on) {
    pressedLook_ = on;
    update();
}

void CSkinButton::setCheckState(int state) {
    // A push button is never checked, and its pressed look is left as it is.
    if (kind_ == SkinKind::Push) {
        checked_ = false;
        return;
    }
    checked_ = state != 0;
    if (variant_ == SkinVariant::Panel) pressedLook_ = checked_;
    // Only checking a radio button touches the others; unchecking it can leave the group with none
    // checked.
    if (checked_ && kind_ == SkinKind::Radio) uncheckOthersInGroup();
    update();
}

int CSkinButton::checkState() const { return checked_ ? 1 : 0; }

void CSkinButton::uncheckOthersInGroup() {
    if (!parentWidget()) return;
    for (auto* other : parentWidget()->findChildren<CSkinButton*>(Qt::FindDirectChildrenOnly)) {
        // A group is the radio buttons directly under the same parent with an equal radioGroup_.
        if (other == this || other->kind_ != SkinKind::Radio || other->radioGroup_ != radioGroup_) continue;
        if (other->checked_) {
            other->checked_ = false;
            if (other->variant_ == SkinVariant::Panel) other->pressedLook_ = false;
            other->update();
        }
    }
}

// The values go in by position and are all bool, so their order must follow the fields of
// SkinFaceState; a swap would still compile.
SkinFaceState CSkinButton::faceState() const { return {isEnabled(), pressedLook_, isDown(), hovering_, hasFocus()}; }

SkinFace CSkinButton::currentFace() const {
    // Has to run before the null tests below, or every picture would look missing and the plain
    // face would be chosen.
    loadPictures();
    return chooseFace(variant_, faceState(),
                      {!normal_.isNull(), !down_.isNull(), !hover_.isNull(), !disabled_.isNull(), !focus_.isNull()});
}

const QPixmap& CSkinButton::pixmapOf(SkinFace face) const {
    // Static, because the function returns a reference that must outlive the call.
    static const QPixmap none;
    switch (face) {
        case SkinFace::Normal: return normal_;
        case SkinFace::Down: return down_;
        case SkinFace::Hover: return hover_;
        case SkinFace::Focus: return focus_;
        case SkinFace::Disabled: return disabled_;
        case SkinFace::ButtonFace: break;
    }
    return none;
}

void CSkinButton::drawPicture(QPainter& p, const QPixmap& pm) const {
    switch (setup_.drawMode) {
        case SkinDrawMode::Copy: p.drawPixmap(0, 0, pm); break;
        case SkinDrawMode::Stretch: p.drawPixmap(rect(), pm); break;
        case SkinDrawMode::Tile: p.drawTiledPixmap(rect(), pm); break;
    }
}

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const SkinFaceState st = faceState();
    const SkinFace face = currentFace();
    if (face == SkinFace::ButtonFace)
        p.fillRect(rect(), palette().color(QPalette::Button));
    else
        drawPicture(p, pixmapOf(face));

    const bool pressed = faceShowsPressed(variant_, st);
    // The null brush leaves the inside of the panel unfilled, so the face just drawn stays
    // visible.
    if (setup_.border) qDrawWinPanel(&p, rect(), palette(), pressed, nullptr);

    // Keeps the text 2 pixels inside the focus rectangle at both sides: focusInset 3 on an
    // 80-pixel button leaves 70.
    QRect textRect = rect().adjusted(setup_.focusInset + 2, 0, -(setup_.focusInset + 2), 0);
    const QString label = text();
    if (!st.enabled) {
        // Embossed: light first, then grey one pixel up and left.
        p.setPen(palette().color(QPalette::Highlight));
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, label);
        textRect.translate(-1, -1);
        p.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
    } else {
        if (pressed) textRect.translate(1, 1);
        if (st.focused && setup_.focusInset > 0) {
            QStyleOptionFocusRect opt;
            opt.initFrom(this);
            opt.rect = rect().adjusted(setup_.focusInset, setup_.focusInset, -setup_.focusInset, -setup_.focusInset);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
        }
        p.setPen(palette().color(QPalette::ButtonText));
    }
    // Shared last pass: the plain label when enabled, the grey upper layer of the embossing when
    // disabled.
    if (!label.isEmpty()) p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, label);
}

void CSkinButton::enterEvent(QEnterEvent* e) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CSkinButton::leaveEvent(QEvent* e) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CSkinButton::mousePressEvent(QMouseEvent* e) {
    // A press ends the hover look. Only enterEvent sets it again, so the hover picture stays away
    // until the mouse has left and come back.
    hovering_ = false;
    QAbstractButton::mousePressEvent(e);
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* e) {
    // Must precede the base call, which clears isDown() and emits clicked. A release outside the
    // button changes no check state.
    if (e->button() == Qt::LeftButton && isDown() && hitButton(e->position().toPoint())) {
        if (kind_ == SkinKind::CheckBox)
            setCheckState(checked_ ? 0 : 1);
        else if (kind_ == SkinKind::Radio)
            setCheckState(1);
    }
    QAbstractButton::mouseReleaseEvent(e);
}

// The data source's buttons report a double click as such, which nobody handles: the quick second
// click is no click. The panel's buttons take it as a second press.
void CSkinButton::mouseDoubleClickEvent(QMouseEvent* e) {
    if (variant_ == SkinVariant::Panel) {
        mousePressEvent(e);
        return;
    }
    // The button is not set down here, so the following release finds isDown() false and neither
    // toggles nor clicks.
    e->accept();
}

void CSkinButton::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter) {
        // Enter is the parent's command, whichever variant.
        e->accept();
        // Emitted directly, so Enter leaves the check state of a check box or radio button alone.
        emit clicked(false);
        return;
    }
    if (variant_ == SkinVariant::DataSource) {
        // The base class never sees the key, so Space neither clicks nor toggles a data-source
        // button.
        e->accept();
        return;
    }
    // Without the auto-repeat test a held Space would keep flipping a check box. The state changes
    // on the press, while the base class emits clicked on the release.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        if (kind_ == SkinKind::CheckBox)
            setCheckState(checked_ ? 0 : 1);
        else if (kind_ == SkinKind::Radio)
            setCheckState(1);
    }
    QAbstractButton::keyPressEvent(e);
}

void CSkinButton::keyReleaseEvent(QKeyEvent* e) {
    // Matches keyPressEvent, which kept the press from the base class too.
    if (variant_ == SkinVariant::DataSource) {
        e->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(e);
}

}  // namespace k470::ui
