/*
 * Builds the copy window's Qt widgets, passes what the user does to the CCopyDlg core and shows
 * the core's model. The constructor makes the widgets, buttons and timers first, then the core,
 * then the core's signal connections, and calls InitCopy last. Refresh goes the other way: it
 * writes the core's settings and lists into the widgets with m_refreshing set, so that the edit
 * and spin box handlers ignore the changes it makes itself. The core also gets its one-shot timers
 * from this window.
 */
#include "panel/dialogs/qt/CopyDialog.h"

#include <QPalette>

#include "common/ui/qt/QtRect.h"
#include "panel/dialogs/ScanToLayout.h"

namespace k470::panel {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Field {
    int id;
    ui::IRect rect;
};

constexpr Field kCombos[] = {
    {IDC_SCANTO_SCANNER, XYWH(107, 113, 147, 17)},    {IDC_SCANTO_MODE, XYWH(107, 135, 147, 17)},
    {IDC_SCANTO_RESOLUTION, XYWH(107, 157, 147, 17)}, {IDC_SCANTO_PAPER, XYWH(107, 179, 147, 17)},
    {IDC_COPY_PAPER, XYWH(107, 283, 147, 17)},        {IDC_COPY_PRINTER, XYWH(107, 319, 147, 17)},
    {IDC_COPY_QUALITY, XYWH(107, 337, 147, 17)},      {IDC_COPY_MODE, XYWH(107, 355, 147, 17)},
};
constexpr Field kEdits[] = {
    {IDC_COPY_BRIGHTNESS_EDIT, XYWH(272, 204, 36, 18)},
    {IDC_COPY_COPIES, XYWH(107, 301, 147, 18)},
};
constexpr ui::IRect kSliderRect = XYWH(114, 203, 132, 19);
constexpr int kSliderTrack = 133;
constexpr ui::IRect kSpinRect = XYWH(256, 303, 16, 24);

// The size choices; their pictures follow the choice (Refresh).
constexpr SkinButtonSpec kSizeButtons[] = {
    {IDC_COPY_FIT, PS_TIP_FIT_TO_PAPER, XYWH(119, 233, 15, 15), {226, 226, 226, 226, 0, 0}},
    {IDC_COPY_ACTUAL, PS_TIP_ACTUAL_SIZE, XYWH(246, 233, 15, 15), {225, 225, 225, 225, 0, 0}},
};

// The family's buttons without Browse; this dialog's Close shows its hover face when disabled.
std::vector<SkinButtonSpec> CopyButtons() {
    std::vector<SkinButtonSpec> buttons;
    // Each spec is taken by value, so changing the Close picture leaves the shared kScanToButtons
    // table as it is. Six family buttons less Browse, plus the two size choices, give seven.
    for (SkinButtonSpec b : kScanToButtons) {
        if (b.id == IDC_SCANTO_BROWSE) continue;
        if (b.id == IDC_SCANTO_CLOSE) b.pictures.disabled = b.pictures.hover;
        buttons.push_back(b);
    }
    buttons.insert(buttons.end(), std::begin(kSizeButtons), std::end(kSizeButtons));
    return buttons;
}

}  // namespace

CopyDialog::CopyDialog(PanelState& state, std::unique_ptr<imaging::ImagingControl> control,
                       std::unique_ptr<print::PrintBackend> printers, QWidget* parent)
    : ScanFamilyWindow(parent, kScanToWidth, kScanToHeight, CopyConfig().backgroundBitmap), m_state(state),
      m_control(std::move(control)), m_printers(std::move(printers)) {
    setObjectName(QStringLiteral("TBCopy"));
    setWindowTitle(QStringLiteral("TBCopy"));
    m_control->setSourceName(kScannerName);
    for (const auto& f : kCombos) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::number(f.id));
        c->setGeometry(ui::toQRect(f.rect));
        m_combos[f.id] = c;
    }
    for (const auto& f : kEdits) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(f.id));
        e->setGeometry(ui::toQRect(f.rect));
        e->setMaxLength(f.id == IDC_COPY_COPIES ? 2 : 4);
        m_edits[f.id] = e;
    }
    m_combos[IDC_SCANTO_SCANNER]->addItem(QString::fromUtf8(kScannerName));
    for (const auto& m : CopyConfig().modes) m_combos[IDC_SCANTO_MODE]->addItem(Q(m));
    m_combos[IDC_SCANTO_PAPER]->addItem(QStringLiteral("A4"));
    for (const auto& q : kQualityEntries) m_combos[IDC_COPY_QUALITY]->addItem(Q(q));
    for (const auto& m : kPrintModeEntries) m_combos[IDC_COPY_MODE]->addItem(Q(m));

    m_slider = new ui::CBitmapSlider(this, ui::SkinVariant::Panel);
    m_slider->setObjectName(QString::number(IDC_COPY_BRIGHTNESS));
    m_slider->setGeometry(ui::toQRect(kSliderRect));
    m_slider->SetRange(kBrightnessMin, kBrightnessMax);
    m_slider->SetPageSize(kBrightnessPage);
    m_slider->SetBitmaps(224, 223);
    m_slider->ResizeToLength(kSliderTrack);
    // Set a second time so that the slider ends at kSliderRect whatever size ResizeToLength gave
    // it.
    m_slider->setGeometry(ui::toQRect(kSliderRect));

    m_spin = new QSpinBox(this);
    m_spin->setObjectName(QString::number(IDC_COPY_SPIN));
    m_spin->setGeometry(ui::toQRect(kSpinRect));
    m_spin->setRange(kCopiesMin, kCopiesMax);
    m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);

    AddButtons(CopyButtons(), [this](int id) { OnCommand(id); });
    for (int id : {kBrightnessTimer, kCopiesTimer}) {
        auto* t = new QTimer(this);
        // One shot for each SetTimer call: the core must set the timer again to get another
        // OnTimer.
        t->setSingleShot(true);
        connect(t, &QTimer::timeout, this, [this, id] { m_core->OnTimer(id); });
        m_timers[id] = t;
    }
    setFont(PanelFont(state.m_font));

    // Both pointers are dereferenced here, so neither control nor printers may be null. The
    // widgets already exist, ready for the core's calls to its view.
    m_core = std::make_unique<CCopyDlg>(ScanFlowContext{*m_control, m_fs, platform::messageSink(), m_state}, *this,
                                        *m_printers);
    // Only the user's changes reach the core, never the refresh's own.
    connect(m_combos[IDC_SCANTO_MODE], &QComboBox::activated, this,
            [this](int i) { m_core->Settings().scanMode = uint32_t(i); });
    connect(m_combos[IDC_SCANTO_RESOLUTION], &QComboBox::activated, this,
            [this](int i) { m_core->Settings().imageQuality = uint32_t(i); });
    connect(m_combos[IDC_SCANTO_PAPER], &QComboBox::activated, this,
            [this](int i) { m_core->Settings().paperSize = uint32_t(i); });
    connect(m_combos[IDC_COPY_PRINTER], &QComboBox::activated, this, [this](int i) { m_core->OnSelchangePrinter(i); });
    connect(m_combos[IDC_COPY_PAPER], &QComboBox::activated, this, [this](int i) { m_core->OnSelchangePaper(i); });
    connect(m_combos[IDC_COPY_QUALITY], &QComboBox::activated, this, [this](int i) { m_core->Copy().quality = i; });
    connect(m_combos[IDC_COPY_MODE], &QComboBox::activated, this, [this](int i) { m_core->Copy().printMode = i; });
    connect(m_edits[IDC_COPY_BRIGHTNESS_EDIT], &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!m_refreshing) m_core->OnChangeBrightness(t.toStdString());
    });
    // textChanged also fires for setText, so a number put in by the spin box reaches the core just
    // like typing; m_refreshing holds back the text that Refresh writes.
    connect(m_edits[IDC_COPY_COPIES], &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!m_refreshing) m_core->OnChangeCopies(t.toStdString());
    });
    connect(m_slider, &ui::CBitmapSlider::hscroll, this,
            [this](int code) { m_core->OnHScroll(code, m_slider->GetPos()); });
    // The arrows step the number in the copies edit, as the edit's partner control.
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int v) {
        // With 5 in both controls and a range that allows it, the up arrow gives v = 6;
        // setText("6") fires textChanged, and the copies handler passes "6" to OnChangeCopies. The
        // spin box does not call the core itself.
        if (!m_refreshing) m_edits[IDC_COPY_COPIES]->setText(QString::number(v));
    });
    // Runs last so that the widgets, timers and m_core are in place for any view call it makes. On
    // false, AutoScanCore returns null and showing the window starts no scan.
    m_initialised = m_core->InitCopy();
}

// Members are destroyed in reverse order of declaration, so m_core goes while m_fs, m_printers and
// m_control, which it was built over, still exist. Keep that order in the class.
CopyDialog::~CopyDialog() = default;

QComboBox* CopyDialog::Combo(int id) const { return m_combos.find(id); }

QLineEdit* CopyDialog::Edit(int id) const { return m_edits.find(id); }

bool CopyDialog::TimerActive(int id) const {
    const QTimer* t = m_timers.find(id);
    return t && t->isActive();
}

void CopyDialog::SetTimer(int id, unsigned ms) {
    // Starting a running QTimer restarts it with the new interval, so quick repeated calls push
    // the timeout back and end in one OnTimer.
    if (QTimer* t = m_timers.find(id)) t->start(int(ms));
}

void CopyDialog::KillTimer(int id) {
    if (QTimer* t = m_timers.find(id)) t->stop();
}

void CopyDialog::Refresh() {
    // A view call made while CCopyDlg's constructor is still running finds m_core null, since
    // make_unique has not returned yet.
    if (!m_core) return;
    m_refreshing = true;
    const ScanToSettings& s = m_core->Settings();
    const CopySettings& c = m_core->Copy();
    // An index outside the list leaves the combo without a selection: with three entries, 2
    // selects the last, while 3 and -1 select none. setCurrentIndex does not emit activated, so
    // nothing goes back to the core.
    auto select = [](QComboBox* box, long i) { box->setCurrentIndex(i >= 0 && i < box->count() ? int(i) : -1); };
    QComboBox* res = m_combos[IDC_SCANTO_RESOLUTION];
    res->clear();
    for (const auto& e : m_core->ResolutionList()) res->addItem(Q(e));
    select(res, m_core->ResolutionSelection());
    select(m_combos[IDC_SCANTO_SCANNER], 0);
    select(m_combos[IDC_SCANTO_MODE], long(s.scanMode));
    select(m_combos[IDC_SCANTO_PAPER], long(s.paperSize));
    QComboBox* printers = m_combos[IDC_COPY_PRINTER];
    printers->clear();
    for (const auto& p : m_core->PrinterList()) printers->addItem(Q(p));
    select(printers, c.printer);
    QComboBox* papers = m_combos[IDC_COPY_PAPER];
    papers->clear();
    for (const auto& p : m_core->PaperList()) papers->addItem(Q(p.name));
    select(papers, c.paper);
    select(m_combos[IDC_COPY_QUALITY], c.quality);
    select(m_combos[IDC_COPY_MODE], c.printMode);
    // setText moves the cursor to the end, so it is called only when the text differs; a refresh
    // during typing then leaves the cursor alone.
    if (m_edits[IDC_COPY_COPIES]->text().toStdString() != c.copies) m_edits[IDC_COPY_COPIES]->setText(Q(c.copies));
    if (m_edits[IDC_COPY_BRIGHTNESS_EDIT]->text().toStdString() != c.brightnessText)
        m_edits[IDC_COPY_BRIGHTNESS_EDIT]->setText(Q(c.brightnessText));
    // atoi gives 0 for an empty or non-numeric text, and clamp brings it into the spin box's
    // range. m_refreshing keeps that number out of the edit, so a copies field the user has just
    // emptied is not filled in by the spin box.
    m_spin->setValue(std::clamp(std::atoi(c.copies.c_str()), kCopiesMin, kCopiesMax));
    m_slider->SetPos(c.sliderPos);
    const int fit = m_core->FitBitmap(), actual = m_core->ActualBitmap();
    // No focus picture: it would cover the tick, so a chosen size with the focus looked unchosen. The
    // focus shows as the rectangle inside the picture instead.
    Button(IDC_COPY_FIT)->SetBitmaps(fit, fit, fit, fit, 0, 0, 0, 0, 4);
    Button(IDC_COPY_ACTUAL)->SetBitmaps(actual, actual, actual, actual, 0, 0, 0, 0, 4);
    m_refreshing = false;
    update();
}

// FamilyCommand's result is dropped, so an id that it does not know does nothing.
void CopyDialog::OnCommand(int id) {
    if (id == IDC_COPY_FIT)
        m_core->OnFitToPaper();
    else if (id == IDC_COPY_ACTUAL)
        m_core->OnActualSize();
    else
        FamilyCommand(*m_core, id);
}

std::unique_ptr<CopyDialog> MakeCopyDialog(PanelState& state, QWidget* parent,
                                           std::unique_ptr<imaging::ImagingControl> control,
                                           std::unique_ptr<print::PrintBackend> printers) {
    return std::make_unique<CopyDialog>(state, std::move(control), std::move(printers), parent);
}

}  // namespace k470::panel
