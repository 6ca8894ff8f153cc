/*
 * Puts the batch dialog, its scrolling job list and the job information panel on screen, while the
 * decisions stay in the two models. The list view is also the canvas its model draws on:
 * thumbnails are painted into one picture per slot, and paintEvent lays these out and adds hover
 * and selection from the model. The scroll bar owns the scroll position, and each change of it is
 * copied to the model. The dialog passes its button clicks to the batch model and runs the
 * information panel modally.
 */
#include "twain_source/views/qt/CMultiScanDlg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/FramelessDrag.h"
#include "common/ui/qt/QtRect.h"
#include "common/ui/qt/SkinPalette.h"
#include "common/ui/qt/SkinPictures.h"
#include "twain_source/image/Surfaces.h"
#include "twain_source/res/DsResources.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

namespace {

const QPoint kInfoButtonAt{100, 33};
const QPoint kDeleteButtonAt{100, 93};
// The selection rectangle (2, 2)-(145, 148), drawn with a 2-pixel pen.
const QRect kSelectionRect(QPoint(3, 3), QPoint(144, 147));

}  // namespace

// ---- the job list ----------------------------------------------------------------------------------

CMultiScanView::CMultiScanView(QWidget* parent, JobListModel& model) : QAbstractScrollArea(parent), model_(model) {
    // A plain 1-pixel border, as the list always had.
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    setMouseTracking(true);
    verticalScrollBar()->installEventFilter(this);
    // The slots are emptied before the model gets this view as its canvas, so anything drawn later
    // starts from a cleared slot.
    for (int i = 0; i < kJobSlots; ++i) ClearSlot(i);
    model_.SetCanvas(this);
    updateRange();
}

// A cleared slot holds no pixels of its own: it shows the one cleared picture, made when first shown
// or drawn over, until a thumbnail is drawn into it.
void CMultiScanView::ClearSlot(int slot) { slots_[size_t(slot)] = QImage(); }

// The normal info and delete buttons are part of this picture, so paintEvent needs to add just the
// hover versions. It is built once and kept, which is why callers get a const reference and must
// copy it before drawing.
const QImage& CMultiScanView::blank() const {
    if (blank_.isNull()) {
        blank_ = QImage(kSlotWidth, kSlotHeight, QImage::Format_RGB32);
        blank_.fill(kBackground);
        QPainter p(&blank_);
        p.drawPixmap(kInfoButtonAt, ui::SkinPictures::bitmap(IDB_JOB_INFO));
        p.drawPixmap(kDeleteButtonAt, ui::SkinPictures::bitmap(IDB_JOB_DELETE));
    }
    return blank_;
}

const QImage& CMultiScanView::slotPicture(int slot) const {
    const QImage& s = slots_[size_t(slot)];
    return s.isNull() ? blank() : s;
}

// Gives the slot pixels of its own on first use. Starting from a copy of the cleared picture keeps
// the buttons beside the thumbnail, and a painter could not draw on the null image of a cleared
// slot.
QImage& CMultiScanView::ownSlot(int slot) {
    QImage& s = slots_[size_t(slot)];
    if (s.isNull()) s = blank().copy();
    return s;
}

// The frame goes down first and the image on top. With no image or an empty dest the slot ends up
// with the frame alone.
void CMultiScanView::DrawThumbnail(int slot, const image::CImageBuffer* img, const image::ImageRect& src,
                                   const ui::IRect& dest) {
    QImage& s = ownSlot(slot);
    QPainter p(&s);
    p.drawPixmap(kThumbnailFramePos.x, kThumbnailFramePos.y, ui::SkinPictures::bitmap(IDB_JOB_FRAME));
    if (img && !dest.IsEmpty()) {
        // The display path builds its cache in the buffer; the pixels are not changed.
        auto& buffer = const_cast<image::CImageBuffer&>(*img);
        image::DrawImageBuffer(buffer, p, ui::toQRect(dest), QRect(src.left, src.top, src.Width(), src.Height()));
    }
    p.end();
    viewport()->update();
}

// Copies just the 86 x 86 thumbnail box, so the target's buttons stay as they are. The part is
// taken before the target is opened for painting, which also makes equal slots harmless. No
// repaint is requested here; Changed() does that.
void CMultiScanView::CopyThumbnailBox(int from, int to) {
    const QRect box(kThumbnailFramePos.x, kThumbnailFramePos.y, 86, 86);
    const QImage part = slotPicture(from).copy(box);
    QPainter p(&ownSlot(to));
    p.drawImage(box.topLeft(), part);
}

void CMultiScanView::ScrollTo(int y) {
    // The range has to be current first, because setValue cuts y to the range the bar has at that
    // moment.
    updateRange();
    verticalScrollBar()->setValue(y);
}

void CMultiScanView::Changed() {
    updateRange();
    viewport()->update();
}

void CMultiScanView::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(15);
    bar->setRange(0, std::max(0, model_.ScrollHeight() - viewport()->height()));
    // Read back after setRange, which may have pulled the value in. With a scroll height of 600
    // and a viewport of 378 the maximum is 222, so an old value of 300 becomes 222 and the model
    // must learn of it.
    model_.SetScrollY(bar->value());
}

// The distances are ignored: the model takes the bar's absolute value and the whole viewport is
// painted again.
void CMultiScanView::scrollContentsBy(int, int) {
    model_.SetScrollY(verticalScrollBar()->value());
    viewport()->update();
}

void CMultiScanView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateRange();
}

// Over the bar the viewport gets no mouse moves, so the model hears of the pointer from here. The
// event is then passed on, and the bar keeps working as usual.
bool CMultiScanView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == verticalScrollBar() &&
        (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress))
        model_.OnScrollBarHit();
    return QAbstractScrollArea::eventFilter(watched, e);
}

// Adds the scroll offset that paintEvent subtracts: with the bar at 300, a click at y 20 means
// content y 320. The two must stay opposite, or clicks would land on another job than the one
// drawn there.
ui::IPoint CMultiScanView::content(QPoint client) const {
    return {client.x(), client.y() + verticalScrollBar()->value()};
}

void CMultiScanView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int y0 = -verticalScrollBar()->value();
    p.fillRect(QRect(0, y0, kSlotWidth, kJobSlots * kSlotHeight), QColor::fromRgb(kBackground));
    for (int i = 0; i < model_.count(); ++i) {
        const QPoint at(0, y0 + i * kSlotHeight);
        p.drawImage(at, slotPicture(i));
        if (model_.infoHover() == i) p.drawPixmap(at + kInfoButtonAt, ui::SkinPictures::bitmap(IDB_JOB_INFO_HOVER));
        if (model_.deleteHover() == i)
            p.drawPixmap(at + kDeleteButtonAt, ui::SkinPictures::bitmap(IDB_JOB_DELETE_HOVER));
        // Drawn after the slot picture and the hover buttons, so neither can cover the selection
        // rectangle.
        if (model_.selected() == i) {
            p.setPen(QPen(QColor::fromRgb(kSelection), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(kSelectionRect.translated(at));
        }
    }
}

void CMultiScanView::mouseMoveEvent(QMouseEvent* e) {
    model_.OnMouseMove(content(e->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(e);
}

void CMultiScanView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const QPoint c = e->position().toPoint();
        // Hover is what a press acts on: a press without a move first still finds its button.
        model_.OnMouseMove(content(c));
        // The model gets the same press twice: with the scroll offset added, and as the plain
        // viewport point.
        model_.OnLButtonDown(content(c), {c.x(), c.y()});
    }
    QAbstractScrollArea::mousePressEvent(e);
}

// ---- the job information panel -----------------------------------------------------------------------

CJobInfoDlg::CJobInfoDlg(QWidget* parent, const std::string& text, QPoint at)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      background_(ui::SkinPictures::bitmap(IDB_JOB_INFO_BACKGROUND)) {
    setObjectName("CJobInfoDlg");
    setFixedSize(kWidth, kHeight);
    ui::applySkinPalette(this);
    new ui::FramelessDrag(this, [this] { return ui::IRect{0, 0, width(), height()}; });
    auto* hidden = new ui::CSkinButton(this, IDC_JOB_INFO_HIDDEN);
    hidden->SetBitmaps(IDB_RES_OK_NORMAL, IDB_RES_OK_DOWN, IDB_RES_OK_HOVER);
    hidden->setGeometry(120, 6, 118, 48);
    hidden->hide();
    auto* close = new ui::CSkinButton(this, IDC_JOB_INFO_CLOSE);
    close->SetBitmaps(IDB_BATCH_CLOSE, IDB_BATCH_CLOSE + 1, IDB_BATCH_CLOSE + 2);
    close->setGeometry(133, 1, 70, 23);
    close->SetTooltipText(QString::fromStdString(LoadDsString(IDS_TIP_QUIT)));
    connect(close, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    // Both buttons end the panel with Accepted, so the result does not tell which one was used.
    connect(hidden, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName("jobText");
    edit_->setReadOnly(true);
    edit_->setGeometry(31, 47, 108, 86);
    QString t = QString::fromStdString(text);
    // Line ends become a single \n, so text() does not give back the \r\n of the string passed in.
    t.replace("\r\n", "\n");
    edit_->setPlainText(t);
    move(at);
}

QString CJobInfoDlg::text() const { return edit_->toPlainText(); }

void CJobInfoDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull()) p.drawPixmap(0, 0, background_);
}

// ---- the batch dialog --------------------------------------------------------------------------------

CMultiScanDlg::CMultiScanDlg(QWidget* parent, BatchDialogModel& model, JobListModel& jobs)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), model_(model), background_(IDB_BATCH_BACKGROUND) {
    setObjectName("CMultiScanDlg");
    setFixedSize(kWidth, kHeight);
    ui::applySkinPalette(this);
    // Expects the button's bitmaps under consecutive ids from firstBitmap on. A fourth one is
    // passed just when states is above 3, otherwise 0 takes its place.
    auto skinned = [this](int id, int firstBitmap, int states, QRect at, uint32_t tip) {
        auto* b = new ui::CSkinButton(this, id);
        b->SetBitmaps(firstBitmap, firstBitmap + 1, firstBitmap + 2, states > 3 ? firstBitmap + 3 : 0);
        b->setGeometry(at);
        b->SetTooltipText(QString::fromStdString(LoadDsString(tip)));
        return b;
    };
    add_ = skinned(IDC_BATCH_ADD, IDB_BATCH_ADD, 3, QRect(45, 418, 90, 27), IDS_TIP_ADD);
    quit_ = skinned(IDC_BATCH_QUIT, IDB_BATCH_QUIT, 3, QRect(45, 445, 90, 27), IDS_TIP_QUIT);
    close_ = skinned(IDC_BATCH_CLOSE, IDB_BATCH_CLOSE, 4, QRect(129, 1, 70, 23), IDS_TIP_CLOSE);
    connect(add_, &QAbstractButton::clicked, this, [this] { model_.OnAdd(); });
    connect(quit_, &QAbstractButton::clicked, this, [this] { model_.OnQuit(); });
    // Closing and quitting take the same path through the model; neither handler closes the dialog
    // directly.
    connect(close_, &QAbstractButton::clicked, this, [this] { model_.OnQuit(); });
    view_ = new CMultiScanView(this, jobs);
    view_->setGeometry(6, 32, 188, 380);
    // The whole body drags the window (the buttons and the list keep their own presses).
    drag_ = new ui::FramelessDrag(this, [this] { return ui::IRect{0, 0, width(), height()}; });
}

ui::CSkinButton* CMultiScanDlg::button(int id) const {
    switch (id) {
        case IDC_BATCH_ADD: return add_;
        case IDC_BATCH_QUIT: return quit_;
        case IDC_BATCH_CLOSE: return close_;
        default: return nullptr;
    }
}

void CMultiScanDlg::ShowJobInfo(platform::IModalRunner& runner, const std::string& text, ui::IPoint at) {
    // The panel is a window of its own and is placed in screen coordinates, so the dialog's
    // position is added to at. With the dialog at (200, 100), an at of (50, 60) puts the panel at
    // (250, 160).
    CJobInfoDlg info(this, text, pos() + QPoint(at.x, at.y));
    // The panel is a child of this dialog: disabling the dialog would disable the panel with it, and
    // nobody could close it. The dialog's own controls stand still while the panel is up.
    const QList<QWidget*> own = {add_, quit_, close_, view_};
    for (QWidget* w : own) w->setEnabled(false);
    // The panel lives on the stack, so it must be finished when run returns. The controls are
    // enabled again after that.
    runner.run(info);
    for (QWidget* w : own) w->setEnabled(true);
}

void CMultiScanDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (const QPixmap& bg = background_.pixmap(); !bg.isNull()) p.drawPixmap(0, 0, bg);
}

}  // namespace k470::ds
