/*
 * Builds the window that the scan-to dialogs share and picks the core that runs each one. The base
 * constructor makes the widgets from the layout tables and the ScanToConfig; ScanToDialog then
 * makes the core over Context() and hands it to Start, which connects the combos and edits and
 * calls InitLists. Choices and typed text go straight to the core, button presses go through
 * OnCommand, and Refresh writes the core's state back into the widgets. Refresh does nothing until
 * Start has stored the core.
 */
#include "panel/dialogs/qt/ScanToDialogBase.h"

#include <QFileDialog>
#include <QPalette>

#include "common/ui/qt/QtRect.h"
#include "panel/dialogs/CScanAppDlg.h"
#include "panel/dialogs/CScanFileDlg.h"
#include "panel/dialogs/CScanEmailDlg.h"
#include "panel/dialogs/CScanFaxDlg.h"
#include "panel/dialogs/CScanOcrDlg.h"

namespace k470::panel {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The title comes from the member's config when parent is a ScanToDialogBase, and is kBrowseTitle
// otherwise. On cancel Qt returns an empty string, which becomes nullopt so that the core can tell
// it from a chosen folder.
std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& start) {
    const auto* dlg = dynamic_cast<const ScanToDialogBase*>(parent);
    const PanelString title = dlg ? dlg->Config().browseTitle : kBrowseTitle;
    const QString dir = QFileDialog::getExistingDirectory(parent, Q(LoadPanelString(title)), Q(start));
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
}

// Adds the choice of core to the base window, and the two link commands that need a CScanAppDlg.
// The core is made after the base constructor has finished, so the widgets exist before Start
// runs.
class ScanToDialog final : public ScanToDialogBase {
public:
    ScanToDialog(PanelState& state, const ScanToConfig& config, std::unique_ptr<imaging::ImagingControl> control,
                 QWidget* parent)
        : ScanToDialogBase(state, config, std::move(control), parent) {
        std::unique_ptr<ScanFlow> core;
        switch (config.function) {
            case PanelFunction::Application: core = std::make_unique<CScanAppDlg>(Context(), *this); break;
            case PanelFunction::Ocr: core = std::make_unique<CScanOcrDlg>(Context(), *this); break;
            case PanelFunction::Email: core = std::make_unique<CScanEmailDlg>(Context(), *this); break;
            case PanelFunction::Fax: core = std::make_unique<CScanFaxDlg>(Context(), *this); break;
            // A function without a case of its own gets the plain file core.
            default: core = std::make_unique<CScanFileDlg>(Context(), *this); break;
        }
        Start(std::move(core));
    }

protected:
    void OnCommand(int id) override {
        // Null for the other cores; a link id would then go to the base handler, which ignores it.
        auto* app = dynamic_cast<CScanAppDlg*>(m_core.get());
        if (app && id == IDC_SCANTO_LINK) {
            const QString file = QFileDialog::getOpenFileName(this, Q(LoadPanelString(kSelectApplication)));
            // A cancelled dialog returns an empty name, and OnLink is not called.
            if (!file.isEmpty()) app->OnLink(file.toStdString());
            setFocus();
        } else if (app && id == IDC_SCANTO_DELETELINK) {
            app->OnDeleteLink();
        } else {
            ScanToDialogBase::OnCommand(id);
        }
    }
};

}  // namespace

// The config is kept by reference and must outlive the dialog. The control is dereferenced at once
// and must not be null.
ScanToDialogBase::ScanToDialogBase(PanelState& state, const ScanToConfig& config,
                                   std::unique_ptr<imaging::ImagingControl> control, QWidget* parent)
    : ScanFamilyWindow(parent, kScanToWidth, kScanToHeight, config.backgroundBitmap), m_state(state), m_config(config),
      m_control(std::move(control)), m_chooseFolder(ChooseFolder) {
    setObjectName(Q(config.caption));
    setWindowTitle(Q(config.caption));
    m_control->setSourceName(kScannerName);
    const bool isApp = config.function == PanelFunction::Application;
    for (const auto& f : kScanToFields) {
        const bool edit = f.id == IDC_SCANTO_FILENAME || f.id == IDC_SCANTO_FOLDER || f.id == IDC_SCANTO_LINKPATH;
        // Without Application there is no link path widget, which is why Refresh writes that edit
        // only when the core is a CScanAppDlg.
        if (f.id == IDC_SCANTO_LINKPATH && !isApp) continue;
        QWidget* w = nullptr;
        if (edit) {
            auto* e = new QLineEdit(this);
            e->setMaxLength(128);
            if (f.id == IDC_SCANTO_LINKPATH) e->setReadOnly(true);
            if (f.id != IDC_SCANTO_FILENAME) {
                QPalette pal = e->palette();
                pal.setColor(QPalette::Base, Qt::white);
                e->setPalette(pal);
            }
            m_edits[f.id] = e;
            w = e;
        } else {
            auto* c = new QComboBox(this);
            m_combos[f.id] = c;
            w = c;
        }
        w->setObjectName(QString::number(f.id));
        w->setGeometry(ui::toQRect(f.rect));
    }
    m_combos[IDC_SCANTO_SCANNER]->addItem(QString::fromUtf8(kScannerName));
    for (const auto& m : config.modes) m_combos[IDC_SCANTO_MODE]->addItem(Q(m));
    m_combos[IDC_SCANTO_PAPER]->addItem(QStringLiteral("A4"));
    for (const auto& t : config.fileTypes) m_combos[IDC_SCANTO_FILETYPE]->addItem(QString::fromUtf8(t.ext));

    // OnCommand is virtual and is called at click time, after construction, so presses reach
    // ScanToDialog's override even though only the base part exists here.
    auto command = [this](int id) { OnCommand(id); };
    AddButtons(kScanToButtons, command);
    if (isApp) AddButtons(kScanAppButtons, command);
    m_useDate = new ui::CSkinButton(this, IDC_SCANTO_USEDATE, ui::SkinKind::Push, ui::SkinVariant::Panel);
    m_useDate->setObjectName(QString::number(IDC_SCANTO_USEDATE));
    m_useDate->setGeometry(ui::toQRect(isApp ? kUseDateRectApp : kUseDateRect));
    connect(m_useDate, &QAbstractButton::clicked, this, [this] { OnCommand(IDC_SCANTO_USEDATE); });
    setFont(PanelFont(state.m_font));
}

// m_core is declared after m_control and m_fs, so it is destroyed before them; it was built over
// both.
ScanToDialogBase::~ScanToDialogBase() = default;

ScanFlowContext ScanToDialogBase::Context() {
    return ScanFlowContext{*m_control, m_fs, platform::messageSink(), m_state};
}

// Call it once, at the end of the member's constructor: a second call would connect the signals
// again and deliver each choice twice. The core is stored first because the handlers, and any
// Refresh during InitLists, go through m_core.
void ScanToDialogBase::Start(std::unique_ptr<ScanFlow> core) {
    m_core = std::move(core);
    // Only the user's choices reach the core, never the refresh's own selections.
    connect(m_combos[IDC_SCANTO_MODE], &QComboBox::activated, this,
            [this](int i) { m_core->Settings().scanMode = uint32_t(i); });
    connect(m_combos[IDC_SCANTO_RESOLUTION], &QComboBox::activated, this,
            [this](int i) { m_core->Settings().imageQuality = uint32_t(i); });
    connect(m_combos[IDC_SCANTO_PAPER], &QComboBox::activated, this,
            [this](int i) { m_core->Settings().paperSize = uint32_t(i); });
    connect(m_combos[IDC_SCANTO_FILETYPE], &QComboBox::activated, this,
            [this](int i) { m_core->OnSelchangeFileType(uint32_t(i)); });
    // textEdited fires for typing but not for setText, so what Refresh writes into these edits
    // does not come back to the core.
    connect(m_edits[IDC_SCANTO_FILENAME], &QLineEdit::textEdited, this,
            [this](const QString& t) { m_core->OnChangeFileName(t.toStdString()); });
    connect(m_edits[IDC_SCANTO_FOLDER], &QLineEdit::textEdited, this,
            [this](const QString& t) { m_core->OnChangeFilePath(t.toStdString()); });
    m_core->InitLists();
}

void ScanToDialogBase::Refresh() {
    if (!m_core) return;
    const ScanToSettings& s = m_core->Settings();
    QComboBox* res = m_combos[IDC_SCANTO_RESOLUTION];
    res->clear();
    for (const auto& e : m_core->ResolutionList()) res->addItem(Q(e));
    // Qt selects the first entry when an empty combo is filled, so the real selection has to
    // follow the filling.
    res->setCurrentIndex(m_core->ResolutionSelection());
    // The unsigned comparison also catches values that would turn negative as int: 4294967295 is
    // not below a count of 3, so nothing is selected.
    auto select = [](QComboBox* c, uint32_t i) { c->setCurrentIndex(i < uint32_t(c->count()) ? int(i) : -1); };
    select(m_combos[IDC_SCANTO_SCANNER], 0);
    select(m_combos[IDC_SCANTO_MODE], s.scanMode);
    select(m_combos[IDC_SCANTO_PAPER], s.paperSize);
    select(m_combos[IDC_SCANTO_FILETYPE], s.fileType);
    if (m_edits[IDC_SCANTO_FILENAME]->text().toStdString() != s.fileName)
        m_edits[IDC_SCANTO_FILENAME]->setText(Q(s.fileName));
    if (m_edits[IDC_SCANTO_FOLDER]->text().toStdString() != s.filePath)
        m_edits[IDC_SCANTO_FOLDER]->setText(Q(s.filePath));
    // This edit is read-only and has no handler, so it is written without comparing the texts
    // first.
    if (auto* app = dynamic_cast<CScanAppDlg*>(m_core.get())) m_edits[IDC_SCANTO_LINKPATH]->setText(Q(app->LinkPath()));
    const int pic = m_core->UseDateBitmap();
    m_useDate->SetBitmaps(pic, pic, pic, pic, 0, kUseDateRegion, 0, 0, 0);
    m_useDate->setGeometry(
        ui::toQRect(m_config.function == PanelFunction::Application ? kUseDateRectApp : kUseDateRect));
    update();
}

// The family's buttons are tried first; the switch sees only ids that FamilyCommand returned false
// for.
void ScanToDialogBase::OnCommand(int id) {
    if (FamilyCommand(*m_core, id)) return;
    switch (id) {
        case IDC_SCANTO_USEDATE: m_core->OnUseDate(); break;
        case IDC_SCANTO_BROWSE:
            // OnBrowse is called even after a cancel, with nullopt. The chooser opens at the
            // current folder and can be replaced through SetFolderChooser, which lets a caller
            // answer without a real dialog.
            m_core->OnBrowse(m_chooseFolder(this, m_core->Settings().filePath));
            setFocus();
            break;
        default: break;
    }
}

// The five factories differ only in their config, whose function picks the core in ScanToDialog.
std::unique_ptr<ScanToDialogBase> MakeScanFileDialog(PanelState& state, QWidget* parent,
                                                     std::unique_ptr<imaging::ImagingControl> control) {
    return std::make_unique<ScanToDialog>(state, FileConfig(), std::move(control), parent);
}
std::unique_ptr<ScanToDialogBase> MakeScanAppDialog(PanelState& state, QWidget* parent,
                                                    std::unique_ptr<imaging::ImagingControl> control) {
    return std::make_unique<ScanToDialog>(state, AppConfig(), std::move(control), parent);
}
std::unique_ptr<ScanToDialogBase> MakeScanOcrDialog(PanelState& state, QWidget* parent,
                                                    std::unique_ptr<imaging::ImagingControl> control) {
    return std::make_unique<ScanToDialog>(state, OcrConfig(), std::move(control), parent);
}
std::unique_ptr<ScanToDialogBase> MakeScanEmailDialog(PanelState& state, QWidget* parent,
                                                      std::unique_ptr<imaging::ImagingControl> control) {
    return std::make_unique<ScanToDialog>(state, EmailConfig(), std::move(control), parent);
}
std::unique_ptr<ScanToDialogBase> MakeScanFaxDialog(PanelState& state, QWidget* parent,
                                                    std::unique_ptr<imaging::ImagingControl> control) {
    return std::make_unique<ScanToDialog>(state, FaxConfig(), std::move(control), parent);
}

}  // namespace k470::panel

namespace k470::panel {

QComboBox* ScanToDialogBase::Combo(int id) const { return m_combos.find(id); }

QLineEdit* ScanToDialogBase::Edit(int id) const { return m_edits.find(id); }

}  // namespace k470::panel
