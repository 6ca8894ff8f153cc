/*
 * Builds the adjustment page in two stages and keeps its widgets in step with the panel models.
 * The constructor makes only the frame; AttachSources then creates the models, their four pages,
 * the tool buttons and the channel combo. Input goes to the models first, and Sync afterwards
 * copies their state back into the widgets. Each PanelPageHost carries a model's timers, messages
 * and redraws to its page, and a timer that fires returns to the model's OnTimer.
 */
#include "twain_source/adjust/qt/AdjustImageView.h"

#include <QComboBox>
#include <QTimer>

#include <stdexcept>

#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/SkinPalette.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/adjust/qt/AdjustPages.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/res/skin/DsSkin.h"

namespace k470::ds {

namespace {
constexpr int kToolIds[4] = {10030, 10031, 10032, 10033};
constexpr int kToolX[4] = {7, 50, 91, 131};
// Each tool owns three consecutive picture ids: the second uses 10095 normal, 10096 down and 10097
// hover.
constexpr int kToolPictures[4] = {10092, 10095, 10098, 10101};  // normal; down and hover follow
constexpr uint32_t kToolTips[4] = {IDS_TIP_GENERAL_ADJUST, IDS_TIP_CURVES, IDS_TIP_LEVEL, IDS_TIP_HSB};
constexpr uint32_t kChannelNames[4] = {IDS_CHANNEL_RGB, IDS_CHANNEL_RED, IDS_CHANNEL_GREEN, IDS_CHANNEL_BLUE};
QString Text(uint32_t id) { return QString::fromStdString(LoadDsString(id)); }
}  // namespace

// Until this runs there is no page, so StartTimer and Redraw do nothing.
void PanelPageHost::Attach(QWidget* page, std::function<void(int)> onTimer, std::function<void()> sync) {
    page_ = page;
    onTimer_ = std::move(onTimer);
    sync_ = std::move(sync);
}

// Makes the timer for an id on first use and keeps it for later starts. The page is its Qt parent
// and so deletes it.
QTimer* PanelPageHost::timer(int id) {
    if (QTimer* t = timers_.find(id)) return t;
    auto* t = new QTimer(page_);
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, page_, [this, id] {
        if (onTimer_) onTimer_(id);
    });
    timers_[id] = t;
    return t;
}

void PanelPageHost::StartTimer(int id, int ms) {
    if (page_) timer(id)->start(ms);
}

void PanelPageHost::StopTimer(int id) {
    if (QTimer* t = timers_.find(id)) t->stop();
}

bool PanelPageHost::TimerActive(int id) const {
    const QTimer* t = timers_.find(id);
    return t && t->isActive();
}

void PanelPageHost::ShowRangeMessage(int low, int high) {
    platform::messageBox(FormatRangeMessage(low, high), LoadDsString(IDS_CAPTION));
}

void PanelPageHost::ShowGammaMessage() { platform::messageBox(FormatGammaMessage(), LoadDsString(IDS_CAPTION)); }

void PanelPageHost::ShowSharpenFailed() {
    platform::messageBox(LoadDsString(IDS_SHARPNESS_FAIL), LoadDsString(IDS_CAPTION));
}

// update() only schedules a repaint, while sync_ brings the page's controls in line before this
// returns.
void PanelPageHost::Redraw() {
    if (!page_) return;
    page_->update();
    if (sync_) sync_();
}

AdjustImageView::AdjustImageView(TaskAdjustTable& table, const DsContext& context, TaskSettings& task, QWidget* parent)
    : QWidget(parent), table_(table), context_(context), task_(task) {
    initDsSkin();
    setFixedSize(kWidth, kHeight);
    ui::applySkinPalette(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::dialogBackgroundColor());
    setPalette(pal);
}

AdjustImageView::AdjustImageView(IPreviewPasses& preview, IFrameAdjustSource& frames, TaskAdjustTable& table,
                                 const DsContext& context, TaskSettings& task, QWidget* parent)
    : AdjustImageView(table, context, task, parent) {
    AttachSources(preview, frames);
}

AdjustPanels& AdjustImageView::Panels() {
    if (!panels_) throw std::logic_error("the adjustment page is used before its preview and frames are attached");
    return *panels_;
}

// May run once only; a second call throws before anything is built. The models receive the host
// pointers before those hosts have pages, so a timer or redraw requested while the models are
// being constructed is ignored.
void AdjustImageView::AttachSources(IPreviewPasses& preview, IFrameAdjustSource& frames) {
    if (panels_) throw std::logic_error("the adjustment page's preview and frames are attached already");
    panels_ =
        std::make_unique<AdjustPanels>(preview, frames, table_, context_, task_,
                                       std::array<IPanelHost*, 4>{&hosts_[0], &hosts_[1], &hosts_[2], &hosts_[3]});
    auto* basic = new BasicPage(*panels_, this);
    auto* curve = new CurvePage(*panels_, this);
    auto* levels = new LevelsPage(*panels_, this);
    auto* hsb = new HsbPage(*panels_, this);
    // The order must match AdjustPanels::Tool, because Page and Sync index by tool and the
    // static_casts rely on each slot's type.
    pages_ = {basic, curve, levels, hsb};
    hosts_[0].Attach(
        basic, [this](int id) { panels_->Basic().OnTimer(id); }, [basic] { basic->Sync(); });
    hosts_[1].Attach(
        curve, [this](int id) { panels_->Curve().OnTimer(id); }, [curve] { curve->Sync(); });
    hosts_[2].Attach(
        levels, [this](int id) { panels_->Levels().OnTimer(id); }, [levels] { levels->Sync(); });
    hosts_[3].Attach(
        hsb, [this](int id) { panels_->Hsb().OnTimer(id); }, [hsb] { hsb->Sync(); });
    // The pages share one rectangle below the tool row, ending at 40 + 170 = 210, the view's
    // height; Sync shows one at a time.
    for (QWidget* p : pages_) p->setGeometry(0, 40, 245, 170);

    for (int t = 0; t < 4; ++t) {
        auto* b = new ui::CSkinButton(this, kToolIds[t]);
        const int n = kToolPictures[t];
        b->SetBitmaps(n, n + 1, n + 2, n + 1);
        b->SetTooltipText(Text(kToolTips[t]));
        b->setGeometry(kToolX[t], 2, 38, 40);
        connect(b, &QAbstractButton::clicked, this, [this, t] { ShowTool(AdjustPanels::Tool(t)); });
        tools_[size_t(t)] = b;
    }
    channel_ = new QComboBox(this);
    channel_->setProperty("controlId", 10034);
    for (uint32_t id : kChannelNames) channel_->addItem(Text(id));
    channel_->setGeometry(172, 10, 68, 23);
    // activated fires on a user's choice only, so the setCurrentIndex call in Sync does not come
    // back here as a channel change.
    connect(channel_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        panels_->OnChannelChange(index);
        Sync();
    });
    // Must precede Sync, which copies the combo state kept in the panels into the widget.
    panels_->UpdateChannelCombo(0);
    Sync();
}

AdjustImageView::~AdjustImageView() = default;

void AdjustImageView::ShowTool(AdjustPanels::Tool tool) {
    Panels().OnToolButton(tool);
    Sync();
}

void AdjustImageView::SetBasicControls(std::optional<bool> brightness, std::optional<bool> contrast,
                                       std::optional<bool> gamma, std::optional<bool> threshold) {
    // Called for its check alone: before the sources are attached pages_[0] is null, and this
    // throws instead of letting the cast pointer be used.
    Panels();
    static_cast<BasicPage*>(pages_[0])->SetControls(brightness, contrast, gamma, threshold);
}

void AdjustImageView::Sync() {
    const AdjustPanels::Tool active = Panels().ActiveTool();
    for (int t = 0; t < 4; ++t) {
        tools_[size_t(t)]->SetCheck(t == active);
        // The active tool's button is disabled as well as checked, so clicking it again cannot
        // call ShowTool.
        tools_[size_t(t)]->setEnabled(t != active);
        pages_[size_t(t)]->setVisible(t == active);
    }
    pages_[AdjustPanels::kHsb]->setEnabled(panels_->HsbPageEnabled());
    const auto& combo = panels_->ChannelCombo();
    channel_->setVisible(combo.visible);
    channel_->setEnabled(combo.enabled);
    channel_->setCurrentIndex(combo.selection);
    static_cast<BasicPage*>(pages_[0])->Sync();
    static_cast<CurvePage*>(pages_[1])->Sync();
    static_cast<LevelsPage*>(pages_[2])->Sync();
    static_cast<HsbPage*>(pages_[3])->Sync();
}

}  // namespace k470::ds
