/*
 * Shows the bound settings model in five lists and two toggle pictures. A user's choice becomes a
 * model call followed by Refresh, which reads every value back, so the page keeps no settings of
 * its own. A new source or size first passes confirmDiscard, which may drop the preview or refuse
 * the change. The window's follow-up callbacks run once the model has changed, and without a bound
 * model the handlers do nothing.
 */
#include "twain_source/ui/qt/CGeneralDlg.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>

#include "common/ui/qt/SkinPalette.h"
#include "common/ui/qt/SkinPictures.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/res/skin/DsSkin.h"
#include "twain_source/ui/qt/CResolutionDlg.h"

namespace k470::ds {

namespace {

QString Text(int id) { return QString::fromStdString(LoadDsString(uint32_t(id))); }

constexpr int kBackdrop = 10076, kTicked = 10079, kEmpty = 10078;

// A 16 x 16 picture that is ticked or empty and says when it is clicked.
class PictureToggle final : public QWidget {
public:
    PictureToggle(QWidget* parent, std::function<void()> onClick) : QWidget(parent), onClick_(std::move(onClick)) {
        setFixedSize(16, 16);
    }
    void SetOn(bool on) {
        on_ = on;
        update();
    }
    bool IsOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPixmap pic = ui::SkinPictures::bitmap(on_ ? kTicked : kEmpty);
        if (pic.isNull()) {
            p.fillRect(rect(), Qt::white);
            // A one-pixel outline reaches one pixel past its rectangle on the right and bottom, so
            // the 16 x 16 area is shrunk to 15 x 15 to keep the frame visible.
            p.drawRect(rect().adjusted(0, 0, -1, -1));
            if (on_) p.drawLine(3, 8, 7, 12), p.drawLine(7, 12, 13, 3);
        } else {
            p.drawPixmap(0, 0, pic);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The click is only reported; on_ changes when Refresh calls SetOn, so the picture follows
        // the model.
        if (e->button() == Qt::LeftButton && isEnabled() && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
    bool on_ = false;
};

}  // namespace

CGeneralDlg::CGeneralDlg(QWidget* parent) : QWidget(parent) {
    initDsSkin();
    setObjectName("CGeneralDlg");
    setFixedSize(245, 210);
    ui::applySkinPalette(this);
    auto combo = [this](int y) {
        auto* c = new QComboBox(this);
        c->setGeometry(77, y, 150, 24);
        return c;
    };
    source_ = combo(7);
    mode_ = combo(44);
    resolution_ = combo(79);
    descreen_ = combo(117);
    size_ = combo(151);
    // The lists' control ids, by which tests and tools find them.
    int id = 10024;
    // In list order: source 10024, mode 10025, resolution 10026, descreen 10027, size 10028.
    for (QComboBox* c : {source_, mode_, resolution_, descreen_, size_}) c->setProperty("controlId", id++);
    // These three lists are fixed and filled once; the mode and resolution lists depend on the
    // model and are rebuilt by Refresh.
    for (int id : {IDS_DESCREEN_NONE, IDS_DESCREEN_HQ_PRESS, IDS_DESCREEN_MAGAZINE, IDS_DESCREEN_NEWSPAPER})
        descreen_->addItem(Text(id));
    for (int id : {IDS_SIZE_A4, IDS_SIZE_B5, IDS_SIZE_LETTER}) size_->addItem(Text(id));
    for (int id : GeneralSettingsModel::SourceItems()) source_->addItem(Text(id));
    auto* level = new PictureToggle(this, [this] { OnAutoLevel(); });
    level->move(26, 182);
    autoLevel_ = level;
    auto* crop = new PictureToggle(this, [this] { OnAutoCrop(); });
    crop->move(145, 182);
    autoCrop_ = crop;
    // The activated signal comes from user choices only, so the setCurrentIndex calls in Refresh
    // do not run the handlers again.
    connect(source_, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnSourceChanged(i); });
    connect(mode_, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnModeChanged(i); });
    connect(resolution_, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnResolutionChanged(i); });
    connect(descreen_, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnDescreenChanged(i); });
    connect(size_, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnSizeChanged(i); });
    setEnabled(false);
}

void CGeneralDlg::Bind(GeneralSettingsModel* model) {
    // The page only borrows the model. With null it is disabled and Refresh returns at once, so
    // the old values stay on show.
    model_ = model;
    setEnabled(model_ != nullptr);
    Refresh();
}

void CGeneralDlg::Refresh() {
    if (!model_) return;
    // Film sources share two rows: sources 1 and 3 give row 1, 2 and 4 give row 2, and platen 0
    // gives row 0.
    source_->setCurrentIndex(model_->Source() > 0 ? (model_->Source() - 1) % 2 + 1 : 0);
    mode_->clear();
    for (int id : model_->ColourModeItems()) mode_->addItem(Text(id));
    mode_->setCurrentIndex(model_->ColourMode());
    resolution_->clear();
    for (int i = 0; i < kCustomResolutionIndex; ++i) resolution_->addItem(QString::number(kResolutionTable[i]) + "dpi");
    // Added after the table's entries, the custom item lands on row kCustomResolutionIndex, which
    // OnResolutionChanged tests for.
    resolution_->addItem(QString::fromStdString(model_->CustomItemText()));
    resolution_->setCurrentIndex(model_->Resolution());
    descreen_->setCurrentIndex(model_->Descreen());
    descreen_->setEnabled(model_->DescreenEnabled());
    size_->setCurrentIndex(model_->Size());
    size_->setEnabled(model_->SizeEnabled());
    static_cast<PictureToggle*>(autoLevel_)->SetOn(model_->AutoLevel() != 0);
    static_cast<PictureToggle*>(autoCrop_)->SetOn(model_->AutoCrop() != 0);
    // Runs last, when the controls already show the model; a callback that calls Refresh again
    // would recurse.
    if (refreshed) refreshed();
}

// True means the change may go on. Without a preview nothing is asked; otherwise only OK discards
// it, and any other answer leaves it untouched.
bool CGeneralDlg::confirmDiscard(int textId) {
    if (!hasPreview || !hasPreview()) return true;
    const platform::MsgAnswer a = platform::messageBox(LoadDsString(uint32_t(textId)), LoadDsString(IDS_CAPTION),
                                                       platform::MsgButtons::OkCancel, platform::MsgIcon::Question);
    if (a != platform::MsgAnswer::Ok) return false;
    if (discardPreview) discardPreview();
    return true;
}

void CGeneralDlg::OnSourceChanged(int index) {
    if (!model_) return;
    // Same mapping as in Refresh: with source 3 in use, choosing row 1 again counts as no change
    // and asks nothing.
    const int shown = model_->Source() > 0 ? (model_->Source() - 1) % 2 + 1 : 0;
    if (index != shown) {
        if (!confirmDiscard(IDS_SOURCE_CHANGED_ASK)) {
            // The list already shows the refused row, so Refresh puts the model's choice back.
            Refresh();
            return;
        }
        if (index == 0)
            model_->SwitchToPlaten();
        else
            model_->SwitchToFilm(index);
        // The model's source number is passed, not the list row, since source 3 also sits on row
        // 1.
        if (sourceChanged) sourceChanged(model_->Source());
    }
    Refresh();
}

void CGeneralDlg::OnModeChanged(int index) {
    if (!model_) return;
    model_->SetColourMode(index, target());
    Refresh();
    // The adjustment panels follow the new mode before the preview is rendered again.
    if (modeChanged) modeChanged();
    if (rerender) rerender();
}

void CGeneralDlg::OnResolutionChanged(int index) {
    if (!model_) return;
    if (index != kCustomResolutionIndex) {
        model_->SetResolution(index, target());
        Refresh();
        return;
    }
    // Choosing the custom row again while it is current still emits activated, so the value can be
    // edited repeatedly. Cancelling also reaches the model, with false as the accepted flag.
    CResolutionDlg dlg(this, model_->CustomDpi(), platform::messageSink(), DsStringTable(), UiFontSpec{});
    platform::ExecModalRunner exec;
    const int answer = (runner ? *runner : static_cast<platform::IModalRunner&>(exec)).run(dlg);
    model_->SetResolution(index, target(), answer == QDialog::Accepted, dlg.value());
    Refresh();
}

void CGeneralDlg::OnDescreenChanged(int index) {
    if (!model_) return;
    model_->SetDescreen(index, target());
    Refresh();
    if (rerender) rerender();
}

void CGeneralDlg::OnSizeChanged(int index) {
    if (!model_) return;
    // Only a different size can discard the preview; choosing the current one goes straight to the
    // model.
    if (index != model_->Size() && !confirmDiscard(IDS_SIZE_CHANGED_ASK)) {
        Refresh();
        return;
    }
    model_->SetSize(index);
    Refresh();
}

void CGeneralDlg::OnAutoLevel() {
    // Automatic level cannot be toggled for a film source, whereas automatic crop has no such
    // limit.
    if (!model_ || model_->Source() > 0) return;
    model_->ToggleAutoLevel();
    Refresh();
    if (rerender) rerender();
}

void CGeneralDlg::OnAutoCrop() {
    if (!model_) return;
    model_->ToggleAutoCrop();
    Refresh();
    if (autoCropChanged) autoCropChanged(model_->AutoCrop() != 0);
}

void CGeneralDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap bg = ui::SkinPictures::bitmap(kBackdrop);
    if (bg.isNull())
        p.fillRect(rect(), ui::dialogBackgroundColor());
    else
        p.drawPixmap(0, 0, bg);
}

}  // namespace k470::ds
