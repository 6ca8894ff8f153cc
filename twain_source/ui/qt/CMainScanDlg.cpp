#include "twain_source/ui/qt/CMainScanDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/FramelessDrag.h"
#include "common/ui/qt/SkinPalette.h"
#include "common/ui/qt/SkinPictures.h"
#include "twain_source/engine/CScanJob.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/res/skin/DsSkin.h"
#include "platform/paths/Paths.h"
#include "twain_source/ui/qt/CInfoDlg.h"
#include "twain_source/ui/qt/CTaskButtonsDlg.h"

namespace k470::ds {

namespace {
QString Text(int id) { return QString::fromStdString(LoadDsString(uint32_t(id))); }
QRect Q(const ui::IRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
constexpr int kStatusPicture = 10119;
}  // namespace

QRegion CMainScanDlg::WindowShape() {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, 601, 478), kMaskCornerDiameter / 2.0, kMaskCornerDiameter / 2.0);
    return QRegion(0, 0, kMainWidth, kMainHeight / 2).united(QRegion(rounded.toFillPolygon().toPolygon()));
}

CMainScanDlg::CMainScanDlg(IScannerPresence& scanner, MainScanPorts ports, std::array<QWidget*, 3> pages,
                           QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      pages_(pages),
      jobs_(new CScanJob[8]),
      curveJobs_(new CScanJob[8]) {
    initDsSkin();
    setObjectName("CMainScanDlg");
    setFixedSize(kMainWidth, kMainHeight);
    ui::applySkinPalette(this);
    setMask(WindowShape().intersected(QRegion(rect())));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.x() + screen.width() / 2 - kMainWidth / 2, screen.y() + screen.height() / 2 - kMainHeight / 2);

    for (const MainButton& b : MainButtons()) {
        auto* w = new ui::CSkinButton(this, b.id);
        w->SetBitmaps(b.normal, b.down, b.hover, b.disabled);
        if (b.tooltip) w->SetTooltipText(Text(b.tooltip));
        w->setGeometry(Q(b.rect));
        controls_[b.id] = w;
    }
    source_ = new QComboBox(this);
    for (int id : {IDS_SOURCE_PLATEN, IDS_SIMPLE_NEGATIVE_FILM, IDS_SIMPLE_POSITIVE_FILM}) source_->addItem(Text(id));
    source_->setGeometry(kSourceComboRect.left, kSourceComboRect.top, kSourceComboRect.Width(), 24);
    controls_[kSourceCombo] = source_;
    for (QWidget* p : pages_)
        if (p) p->setParent(this);

    controller_ = std::make_unique<MainScanController>(*this, scanner, std::move(ports));
    auto on = [this](int id, std::function<void()> f) {
        if (auto* b = qobject_cast<ui::CSkinButton*>(controls_[id])) connect(b, &QAbstractButton::clicked, this, f);
    };
    on(kModeSwitch, [this] { controller_->OnModeToggle(); });
    on(kGeneralPage, [this] { controller_->OnGeneralPage(); });
    on(kAdjustPage, [this] { controller_->OnAdjustImagePage(); });
    on(kAboutPage, [this] { controller_->OnAboutPage(); });
    on(kExit, [this] { controller_->OnExit(); });
    on(kFrameTool, [this] { controller_->OnToolSelect(); });
    on(kHandTool, [this] { controller_->OnToolDrag(); });
    on(kZoomTool, [this] { controller_->OnToolZoom(); });
    on(kTaskSettings, [this] { OnSettingsDialog(); });
    const int tasks[5] = {kTaskPhoto, kTaskMagazine, kTaskOcr, kTaskWeb, kTaskCustom};
    for (int t = 0; t < 5; ++t) on(tasks[t], [this, t] { controller_->OnTask(t, jobs_.get(), curveJobs_.get()); });
    drag_ = new ui::FramelessDrag(this, [this] { return ui::IRect{0, 0, width() - 40, 45}; });
    SetVisible(kPicture22, false);
    controller_->ShowModeControls();
    controller_->DisableToolButtons();
}

CMainScanDlg::~CMainScanDlg() = default;

void CMainScanDlg::OnSettingsDialog() {
    const std::filesystem::path folder = dataFolder_.empty() ? platform::paths::modelDir() : dataFolder_;
    if (!presets_) presets_ = std::make_unique<TaskPresetModel>(folder / "Settings.dat", basicDepthHost_);
    SetPressed(kTaskSettings, true);
    CTaskButtonsDlg dlg(*presets_, basicDepthHost_, this);
    platform::ExecModalRunner exec;
    (runner_ ? *runner_ : static_cast<platform::IModalRunner&>(exec)).run(dlg);
    SetPressed(kTaskSettings, false);
}

QWidget* CMainScanDlg::Control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CMainScanDlg::SetVisible(int id, bool on) {
    if (QWidget* w = Control(id)) w->setVisible(on);
}

void CMainScanDlg::SetEnabled(int id, bool on) {
    if (QWidget* w = Control(id)) w->setEnabled(on);
}

void CMainScanDlg::SetPressed(int id, bool on) {
    if (auto* b = qobject_cast<ui::CSkinButton*>(Control(id))) b->SetCheck(on);
}

void CMainScanDlg::SetPictures(int id, int normal, int down, int hover, int disabled) {
    if (auto* b = qobject_cast<ui::CSkinButton*>(Control(id))) b->SetBitmaps(normal, down, hover, disabled);
}

void CMainScanDlg::SetTooltip(int id, int stringId) {
    if (QWidget* w = Control(id)) w->setToolTip(Text(stringId));
}

void CMainScanDlg::SetBackground(int bitmapId) {
    background_ = bitmapId;
    update();
}

void CMainScanDlg::MoveControl(int id, const ui::IRect& r) {
    if (QWidget* w = Control(id)) w->setGeometry(Q(r));
}

void CMainScanDlg::ShowPage(Page page, bool visible, const ui::IRect& r) {
    QWidget* p = pages_[size_t(page)];
    if (!p) return;
    if (visible) p->setGeometry(Q(r));
    p->setVisible(visible);
    p->setEnabled(visible);
}

void CMainScanDlg::ShowInfo(int textId, int captionId) {
    // The modeless information window: the scan goes on while it is shown.
    if (!info_) info_ = std::make_unique<CInfoDlg>(DsStringTable(), UiFontSpec{});
    info_->SetText(Text(textId));
    info_->setWindowTitle(Text(captionId));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    info_->move(screen.center() - QPoint(info_->width() / 2, info_->height() / 2));
    info_->show();
}

void CMainScanDlg::paintEvent(QPaintEvent*) {
    // One back buffer: the mode's background, the status strip in advanced mode, then one copy.
    if (backBuffer_.size() != size()) backBuffer_ = QImage(size(), QImage::Format_RGB32);
    QPainter b(&backBuffer_);
    const QPixmap bg = ui::SkinPictures::bitmap(background_);
    if (bg.isNull())
        b.fillRect(rect(), ui::dialogBackgroundColor());
    else
        b.drawPixmap(0, 0, bg);
    if (!controller_->IsSimpleMode()) {
        const ui::IRect strip{30, 456, 296, 480};
        b.drawPixmap(Q(strip), ui::SkinPictures::bitmap(kStatusPicture));
        if (statusInputs) {
            const StatusTexts t = ComputeStatus(statusInputs());
            QFont f = font();
            f.setPixelSize(12);
            b.setFont(f);
            b.setPen(QColor(0x14, 0x14, 0x14));
            const int x[3] = {35, 132, 230};
            const std::string* texts[3] = {&t.position, &t.size, &t.data};
            for (int i = 0; i < 3; ++i)
                b.drawText(QRect(x[i], 456, 100, 24), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(*texts[i]));
        }
    }
    b.end();
    QPainter p(this);
    p.drawImage(0, 0, backBuffer_);
}

void CMainScanDlg::closeEvent(QCloseEvent* e) {
    if (controller_->OnCloseRequest()) {
        controller_->OnExit();
        e->ignore();  // the host closes the data source, which destroys the window
    } else {
        e->ignore();
    }
}

void CMainScanDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        controller_->OnCancelKey();
        return;
    }
    // Enter never closes the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    QWidget::keyPressEvent(e);
}

}  // namespace k470::ds
