/*
 * Connects the Qt widgets of the four adjustment pages to their models and paints what the models
 * hold. Typed text, slider moves and mouse events go straight to the model; the pages keep no
 * values of their own. Sync carries state the other way, copying texts, positions and enabled
 * flags into the widgets, while the paint events read the model directly. The constructors run
 * Sync once at their end; after a later model change it has to be called from outside the page.
 * The pages hold references into AdjustPanels, so that object must outlive them.
 */
#include "twain_source/adjust/qt/AdjustPages.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <utility>

#include "common/image/CImageProcessor.h"
#include "common/ui/SliderMath.h"
#include "common/ui/qt/CBitmapSlider.h"
#include "common/ui/qt/SkinPictures.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

namespace {

// The control id a widget answers to (the same ids as the window's other controls).
template <class W>
W* Tagged(W* w, int id) {
    w->setProperty("controlId", id);
    return w;
}

// The parent owns the edit and deletes it, so callers keep a plain pointer. Position and size are
// pixels of the page.
QLineEdit* MakeEdit(QWidget* parent, int x, int y, int w, int h, int id) {
    auto* e = Tagged(new QLineEdit(parent), id);
    e->setGeometry(x, y, w, h);
    e->setAlignment(Qt::AlignRight);
    return e;
}

// Puts the model's text into an edit without it counting as typing.
void ShowText(QLineEdit* e, const std::string& text) {
    const QString t = QString::fromStdString(text);
    // setText emits textChanged but not textEdited, and the pages listen only to textEdited, so
    // this cannot loop back into the model. Equal text is skipped because setText would move the
    // caret to the end while the user is typing.
    if (e->text() != t) e->setText(t);
}

void PaintBackground(QPainter& p, const QWidget* w, const ui::LazyPicture& picture) {
    const QPixmap& pm = picture.pixmap();
    // A picture that gives no pixmap leaves a plain grey page, so the controls still stand on a
    // painted ground. The picture is drawn unscaled from the top left corner.
    if (pm.isNull())
        p.fillRect(w->rect(), QColor(212, 208, 199));
    else
        p.drawPixmap(0, 0, pm);
}

ui::IPoint Pt(const QMouseEvent* e) { return {int(e->position().x()), int(e->position().y())}; }

QPolygon Triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    QPolygon poly;
    poly << QPoint(x0, y0) << QPoint(x1, y1) << QPoint(x2, y2);
    return poly;
}

}  // namespace

// ---- basic ------------------------------------------------------------------------------------------

BasicPage::BasicPage(AdjustPanels& panels, QWidget* parent)
    : QWidget(parent), panels_(panels), m_(panels.Basic()), background_(10106) {
    using F = BasicAdjustModel::Field;
    // One row per value: its place, its slider range and the ids of its slider and edit. The gamma
    // slider runs over whole steps 1 to 99, so the model has to translate between step and gamma
    // text.
    struct Row {
        F field;
        int y, min, max, slider, edit;
    } rows[] = {{F::kBrightness, 14, -127, 127, 10036, 10040},
                {F::kContrast, 54, -127, 127, 10038, 10047},
                {F::kGamma, 96, 1, 99, 10037, 10042},
                {F::kThreshold, 136, 0, 255, 10039, 10049}};
    for (const auto& r : rows) {
        auto* s = Tagged(new ui::CBitmapSlider(this), r.slider);
        s->setGeometry(55, r.y, 121, 27);
        s->SetBitmaps(10113, 10114);
        s->SetRange(r.min, r.max);
        // The field is captured by value because r is gone once the loop ends. The end of a track
        // is passed on as kScrollEnd and any other code as kScrollMove, so the model can tell a
        // drag under way from a finished one.
        connect(s, &ui::CBitmapSlider::hscroll, this, [this, s, f = r.field](int code) {
            m_.OnSlider(f, s->GetPos(),
                        code == ui::TB_ENDTRACK ? BasicAdjustModel::kScrollEnd : BasicAdjustModel::kScrollMove);
        });
        // The field's enum value is the index. The arrays have five slots and only four get a
        // widget, so a loop over a whole array would meet a null pointer.
        sliders_[size_t(r.field)] = s;
        QLineEdit* e = MakeEdit(this, 194, r.y, 43, 20, r.edit);
        connect(e, &QLineEdit::textEdited, this,
                [this, f = r.field](const QString& t) { m_.OnEditChange(f, t.toStdString()); });
        edits_[size_t(r.field)] = e;
    }
    sharpness_ = Tagged(new QComboBox(this), 10102);
    // The order of the entries is the contract with the model: the index 0, 1 or 2 is what
    // OnSharpnessChange receives and what GetSharpness gives back to Sync.
    for (uint32_t id : {IDS_SHARPNESS_NONE, IDS_SHARPNESS_SHARPEN, IDS_SHARPNESS_MORE})
        sharpness_->addItem(QString::fromStdString(LoadDsString(id)));
    sharpness_->setGeometry(57, 133, 180, 22);
    // activated fires only on a user's choice, so the setCurrentIndex in Sync does not come back
    // as a change.
    connect(sharpness_, qOverload<int>(&QComboBox::activated), this, [this](int i) { m_.OnSharpnessChange(i); });
    // Both labels take the same spot, and the sharpness list lies over the threshold slider and
    // edit. Sync shows one set at a time.
    thresholdLabel_ = new QLabel(this);
    thresholdLabel_->setPixmap(ui::SkinPictures::bitmap(10165));
    thresholdLabel_->setGeometry(11, 130, 44, 23);
    sharpnessLabel_ = new QLabel(this);
    sharpnessLabel_->setPixmap(ui::SkinPictures::bitmap(10164));
    sharpnessLabel_->setGeometry(11, 130, 44, 23);
    // Has to come last: Sync uses all the widgets made above without checking for null.
    Sync();
}

void BasicPage::Sync() {
    using F = BasicAdjustModel::Field;
    const bool bw = panels_.Env().Kind() == ModeKind::BlackAndWhite;
    for (F f : {F::kBrightness, F::kContrast, F::kGamma, F::kThreshold}) {
        ShowText(edits_[size_t(f)], m_.Text(f));
        sliders_[size_t(f)]->SetPos(m_.SliderPos(f));
        // In black and white only the threshold is enabled. In the other modes the threshold is
        // disabled, brightness and gamma are enabled, and contrast also needs the model's consent.
        const bool on = f == F::kThreshold ? bw : (!bw && (f != F::kContrast || m_.ContrastEnabled()));
        sliders_[size_t(f)]->setEnabled(on);
        edits_[size_t(f)]->setEnabled(on);
    }
    // Showing is decided apart from enabling: the model says which set is visible, while the mode
    // above says what can be used.
    const bool threshold = m_.ThresholdControlsShown();
    sliders_[F::kThreshold]->setVisible(threshold);
    edits_[F::kThreshold]->setVisible(threshold);
    thresholdLabel_->setVisible(threshold);
    sharpness_->setVisible(!threshold);
    sharpnessLabel_->setVisible(!threshold);
    sharpness_->setCurrentIndex(m_.GetSharpness());
}

void BasicPage::SetControls(std::optional<bool> brightness, std::optional<bool> contrast, std::optional<bool> gamma,
                            std::optional<bool> threshold) {
    using F = BasicAdjustModel::Field;
    const std::pair<F, std::optional<bool>> states[] = {
        {F::kBrightness, brightness}, {F::kContrast, contrast}, {F::kGamma, gamma}, {F::kThreshold, threshold}};
    for (const auto& [f, on] : states) {
        // This tests whether a choice was given, not its value: an optional holding false passes
        // and disables the pair, an empty one leaves it alone.
        if (!on) continue;
        sliders_[size_t(f)]->setEnabled(*on);
        edits_[size_t(f)]->setEnabled(*on);
    }
}

void BasicPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintBackground(p, this, background_);
}

// ---- pages that take the mouse -----------------------------------------------------------------

template <class Model>
MousePage<Model>::MousePage(Model& model, int background, QWidget* parent)
    : QWidget(parent), m_(model), background_(background) {}

template <class Model>
void MousePage<Model>::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_.OnButtonDown(Pt(e));
}

template <class Model>
void MousePage<Model>::mouseMoveEvent(QMouseEvent* e) {
    // Mouse tracking is not turned on here, so Qt sends moves only while some button is down.
    // moveFlag is virtual, which lets a page put its own test in place of the inside-the-page one.
    m_.OnMouseMove(Pt(e), moveFlag(e));
    update();
}

template <class Model>
void MousePage<Model>::mouseReleaseEvent(QMouseEvent* e) {
    // Qt keeps sending events to the widget that was pressed, so the release arrives even when the
    // pointer has left the page and a drag can end there.
    if (e->button() == Qt::LeftButton) m_.OnButtonUp();
    update();
}

template <class Model>
bool MousePage<Model>::moveFlag(const QMouseEvent* e) const {
    // The outermost pixels count as outside: on a page 100 wide, x from 1 to 98 passes.
    const ui::IPoint p = Pt(e);
    return p.x > 0 && p.y > 0 && p.x < width() - 1 && p.y < height() - 1;
}

// The template's bodies live in this source file, so these lines emit them for units that see only
// the header. A page over a new model needs a line of its own, or such a unit may fail to link.
template class MousePage<CurveModel>;
template class MousePage<LevelsModel>;
template class MousePage<HsbModel>;

// ---- tone curve -------------------------------------------------------------------------------------

CurvePage::CurvePage(AdjustPanels& panels, QWidget* parent) : MousePage(panels.Curve(), 10110, parent) {
    // x is created before y, and the view test relies on it by taking the page's second line edit
    // as y.
    x_ = MakeEdit(this, 197, 66, 43, 20, 10042);
    y_ = MakeEdit(this, 197, 116, 43, 20, 10043);
    // The model takes a point as a pair, so a change in either edit sends both texts.
    auto edited = [this](const QString&) { m_.OnEditChange(x_->text().toStdString(), y_->text().toStdString()); };
    connect(x_, &QLineEdit::textEdited, this, edited);
    connect(y_, &QLineEdit::textEdited, this, edited);
    Sync();
}

void CurvePage::Sync() {
    ShowText(x_, m_.XText());
    ShowText(y_, m_.YText());
    x_->setEnabled(m_.EditsEnabled());
    y_->setEnabled(m_.EditsEnabled());
}

// In a move event button() is empty; the buttons still held are in buttons().
bool CurvePage::moveFlag(const QMouseEvent* e) const { return (e->buttons() & Qt::LeftButton) != 0; }

void CurvePage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintBackground(p, this, background_);
    // A disabled page shows its background alone, without curve or point boxes.
    if (m_.IsDisabled()) return;
    p.setPen(QPen(Qt::black, 1));
    const auto pts = m_.Polyline();
    QPolygon line;
    for (const auto& pt : pts) line << QPoint(pt.x, pt.y);
    p.drawPolyline(line);
    // A point's box: (px-2, py-2) to (px+3, py+3); the selected one filled.
    for (int which : {CurveModel::kP1, CurveModel::kP2}) {
        const ui::IPoint c = CurveModel::ValueToClient(which == CurveModel::kP1 ? m_.P1() : m_.P2());
        // Five pixels each way around the point: for a centre of 98, 92 the box covers 96 to 100
        // and 90 to 94. drawRect with a one-pixel pen paints one pixel more than the given size,
        // hence the adjustment that keeps both forms equally large.
        const QRect box(c.x - 2, c.y - 2, 5, 5);
        if (m_.GetSelection() == which)
            p.fillRect(box, Qt::black);
        else
            p.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

// ---- levels -----------------------------------------------------------------------------------------

LevelsPage::LevelsPage(AdjustPanels& panels, QWidget* parent)
    : MousePage(panels.Levels(), 10111, parent), panels_(panels) {
    // Input edits sit along the top and output edits along the bottom. Sync walks all values below
    // kEditCount without a null check, so each of them needs a row here.
    struct Place {
        LevelsModel::Edit edit;
        int x, y, id;
    } places[] = {{LevelsModel::kEditOutShadow, 70, 144, 10044},
                  {LevelsModel::kEditOutHighlight, 163, 144, 10046},
                  {LevelsModel::kEditInShadow, 45, 1, 10048},
                  {LevelsModel::kEditInHighlight, 176, 1, 10047},
                  {LevelsModel::kEditGamma, 110, 1, 10042}};
    for (const auto& pl : places) {
        QLineEdit* e = MakeEdit(this, pl.x, pl.y, 43, 20, pl.id);
        connect(e, &QLineEdit::textEdited, this,
                [this, ed = pl.edit](const QString& t) { m_.OnEditChange(ed, t.toStdString()); });
        edits_[size_t(pl.edit)] = e;
    }
    Sync();
}

void LevelsPage::Sync() {
    for (int e = 0; e < LevelsModel::kEditCount; ++e) {
        ShowText(edits_[size_t(e)], m_.Text(LevelsModel::Edit(e)));
        edits_[size_t(e)]->setEnabled(m_.EditsEnabled());
    }
}

void LevelsPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintBackground(p, this, background_);
    const ui::IRect& hb = LevelsModel::kHistogramBox;
    // Filled before the preview is looked at, so without a usable preview the box is simply empty.
    p.fillRect(QRect(hb.left, hb.top, hb.Width(), hb.Height()), Qt::white);
    AdjustEnv& env = panels_.Env();
    if (env.HasAnyPreview() && env.EffectiveMode() != 0) {
        const image::CImageBuffer* img = env.preview.GetWorkingPreview(env.preview.GetDocSizeIndex());
        if (img && img->GetPixels()) {
            // The statistics are taken from the current working preview at each paint, so the bars
            // cannot lag behind it.
            image::ImageStatistics stats;
            image::CImageProcessor().ComputeHistogram(img, &stats);
            // A channel outside 0 to 3 falls back to 0, which keeps the index inside the four
            // inks.
            const int c = m_.Channel() >= 0 && m_.Channel() < 4 ? m_.Channel() : 0;
            const auto bars = LevelsModel::HistogramBars(stats, img->GetBitsPerChannel() == 16, c);
            static const QColor kInk[4] = {Qt::black, QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
            p.setPen(kInk[c]);
            const int base = hb.top + hb.Height() - 1;
            for (int v = 0; v < 255; ++v) {
                // Multiplying before dividing keeps the scale in whole numbers. In a box 128 wide,
                // value 2 gives 254 / 255 = 0 and value 3 gives 381 / 255 = 1, so neighbouring
                // values can share a column and the tallest bar shows.
                const int x = hb.left + (hb.Width() - 1) * v / 255;
                // Empty bars are skipped because a line from base to base would still paint one
                // pixel.
                if (bars[size_t(v)] > 0) p.drawLine(x, base, x, base - bars[size_t(v)]);
            }
        }
    }
    const QColor strip(163, 226, 255);
    for (const ui::IRect& r : {LevelsModel::kOutputStrip, LevelsModel::kInputStrip})
        p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), strip);
    if (!m_.HandlesShown()) return;
    auto handle = [&](LevelsModel::Handle h, const QColor& colour) {
        const int x = m_.HandleX(h);
        const bool output = h == LevelsModel::kOutShadow || h == LevelsModel::kOutHighlight;
        // Output handles point up, with their base at 135 and tip at 123; input handles point
        // down, from 27 to 39. The tip is exactly at the model's x.
        const QPolygon tri = output ? Triangle(x - 8, 135, x + 8, 135, x, 123) : Triangle(x - 7, 27, x + 7, 27, x, 39);
        p.setPen(colour);
        p.setBrush(colour);
        p.drawPolygon(tri);
    };
    // The order decides what stays visible when handles meet: shadow covers highlight, and the
    // midtone lies between them.
    handle(LevelsModel::kOutHighlight, Qt::white);
    handle(LevelsModel::kOutShadow, Qt::black);
    handle(LevelsModel::kInHighlight, Qt::white);
    handle(LevelsModel::kMidtone, QColor(0x77, 0x77, 0x77));
    handle(LevelsModel::kInShadow, Qt::black);
}

// ---- hue, saturation, lightness --------------------------------------------------------------------

HsbPage::HsbPage(AdjustPanels& panels, QWidget* parent) : MousePage(panels.Hsb(), 10112, parent) {
    // The rows run left to right on the page, while the index in edits_ is the enum value, so the
    // two orders need not agree.
    struct Place {
        HsbModel::Edit edit;
        int x, id;
    } places[] = {{HsbModel::kEditHue, 35, 10043},
                  {HsbModel::kEditLightness, 121, 10108},
                  {HsbModel::kEditSaturation, 209, 10044}};
    for (const auto& pl : places) {
        QLineEdit* e = MakeEdit(this, pl.x, 138, 33, 20, pl.id);
        connect(e, &QLineEdit::textEdited, this,
                [this, ed = pl.edit](const QString& t) { m_.OnEditChange(ed, t.toStdString()); });
        edits_[size_t(pl.edit)] = e;
    }
    Sync();
}

void HsbPage::Sync() {
    for (int e = 0; e < HsbModel::kEditCount; ++e) {
        ShowText(edits_[size_t(e)], m_.Text(HsbModel::Edit(e)));
        // Asked for each edit separately, unlike on the levels page, where one answer covers them
        // all.
        edits_[size_t(e)]->setEnabled(m_.EditEnabled(HsbModel::Edit(e)));
    }
}

void HsbPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintBackground(p, this, background_);
    const ui::IRect& s = HsbModel::kStrip;
    p.fillRect(QRect(s.left, s.top, s.Width(), s.Height()), QColor(10, 43, 132));
    // One flag governs both the strip's thumb and the cross on the wheel. The cross has arms of
    // five pixels, eleven across with its centre.
    if (m_.ThumbShown()) {
        const int x = m_.ThumbX();
        p.setPen(Qt::white);
        p.setBrush(Qt::white);
        p.drawPolygon(Triangle(x - 6, s.bottom, x + 6, s.bottom, x, s.top));
        const ui::IPoint mk = m_.Marker();
        p.setPen(Qt::black);
        p.drawLine(mk.x, mk.y - 5, mk.x, mk.y + 5);
        p.drawLine(mk.x - 5, mk.y, mk.x + 5, mk.y);
    }
}

}  // namespace k470::ds
