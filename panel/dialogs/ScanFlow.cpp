/*
 * Runs a scan-to dialog from stored settings to a written page, reaching the window only through
 * the view interface. Settings are loaded on construction; InitLists must then build the
 * resolution list before a selection has an entry to point at. OnScan checks name and folder,
 * reserves an empty output file, saves the settings, acquires the page into the imaging control
 * and writes it from there. Virtual hooks let a dialog replace naming, writing or hand-over, and a
 * failed acquisition or write removes the reserved file. An auto-scan reads the done flag to
 * decide whether the dialog may close.
 */
#include "panel/dialogs/ScanFlow.h"

#include <cstring>

#include "panel/app/PanelStrings.h"
#include "panel/imaging/PageFiles.h"
#include "platform/codecs/ImageWriters.h"
#include "platform/paths/Paths.h"

namespace k470::panel {

namespace fs = std::filesystem;
using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;
namespace im = imaging;

namespace {
// The control's frame in twips as the panel has always asked for it (about A4).
constexpr long kFrameHeightTwips = 16834;
// At 1440 twips to the inch this is 8.5 inches, and the height above is about 11.69.
constexpr long kFrameWidthTwips = 12240;
}  // namespace

std::string DefaultFolder() {
    std::string dir = platform::paths::documentsDir().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool EscapesFolder(const std::string& name) {
    // Only the whole names "." and ".." are refused; dots inside a longer name such as "..a" pass.
    return name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos;
}

ScanFlow::ScanFlow(const ScanToConfig& config, ScanFlowContext context, IScanToView& view)
    : config_(config), ctx_(std::move(context)), view_(view) {
    OpenPanelSection(m_reg, config_.section);
    LoadSettings();
}

ScanFlow::~ScanFlow() { m_reg.Close(); }

void ScanFlow::LoadSettings() {
    m_reg.ReadDWORD("Scanmode", m_settings.scanMode, config_.defaultScanMode);
    m_reg.ReadDWORD("Imagequality", m_settings.imageQuality, config_.defaultImageQuality);
    m_reg.ReadDWORD("Papersize", m_settings.paperSize, 0);
    m_reg.ReadDWORD("TwainUI", m_settings.twainUI, 1);
    m_reg.ReadString("Filename", m_settings.fileName, config_.defaultName);
    m_reg.ReadDWORD("Filetype", m_settings.fileType, config_.defaultFileType);
    m_reg.ReadString("Filepath", m_settings.filePath, DefaultFolder());
    m_reg.ReadDWORD("Usedate", m_settings.useDate, 0);
    // A stored type can lie beyond this dialog's table: 5 is valid for File but not for OCR with
    // its three rows. OnScan indexes with at(), which would throw. The image quality needs no such
    // check, since DpiForIndex falls back to 150 dpi.
    if (m_settings.fileType >= config_.fileTypes.size()) m_settings.fileType = config_.defaultFileType;
    LoadExtra(m_reg);
}

void ScanFlow::SaveSettings() {
    m_reg.WriteDWORD("Scanmode", m_settings.scanMode);
    m_reg.WriteDWORD("Imagequality", m_settings.imageQuality);
    m_reg.WriteDWORD("Papersize", m_settings.paperSize);
    m_reg.WriteDWORD("TwainUI", m_settings.twainUI);
    m_reg.WriteString("Filename", m_settings.fileName);
    m_reg.WriteDWORD("Filetype", m_settings.fileType);
    m_reg.WriteString("Filepath", m_settings.filePath);
    m_reg.WriteDWORD("Usedate", m_settings.useDate);
    SaveExtra(m_reg);
}

int ScanFlow::ResolutionSelection() const {
    return m_settings.imageQuality < m_resolutions.size() ? int(m_settings.imageQuality) : -1;
}

bool ScanFlow::OnInitDialog() {
    InitLists();
    return RunAutoScan();
}

void ScanFlow::InitLists() {
    m_resolutions = ResolutionEntries(config_);
    Apply1200Rule();
    view_.Refresh();
}

bool ScanFlow::RunAutoScan() {
    int32_t& autoScan = ctx_.panel.AutoScanFlag(config_.function);
    if (!autoScan) return false;
    // Cleared before the scan, so a cancelled or failed one is not started again by the same
    // request.
    autoScan = 0;
    OnScan();
    if (!m_bScanDone) return false;
    view_.EndDialog(IDCANCEL_SCANTO);
    return true;
}

void ScanFlow::Apply1200Rule() {
    // The size test also protects the table lookup below.
    if (!config_.has1200Rule || m_settings.fileType >= config_.fileTypes.size()) return;
    if (config_.fileTypes[m_settings.fileType].converted) {
        // The selection has to move along with the list, because DpiForIndex reads the full table
        // and would still turn index 7 into 1200 dpi. Example: choosing Gif with 1200 dpi selected
        // moves index 7 to 6 and cuts eight entries to seven; going back to Bmp appends the entry
        // but leaves the selection at 600 dpi.
        if (m_settings.imageQuality == uint32_t(k1200Index)) m_settings.imageQuality = k600Index;
        if (m_resolutions.size() > size_t(k1200Index)) m_resolutions.resize(k1200Index);
    } else if (m_resolutions.size() < size_t(k1200Index + 1)) {
        m_resolutions.push_back(k1200Appended);
    }
}

void ScanFlow::OnSelchangeFileType(uint32_t index) {
    if (index < config_.fileTypes.size()) m_settings.fileType = index;
    Apply1200Rule();
    view_.Refresh();
}

void ScanFlow::Message(PanelString text) { Message(LoadPanelString(text)); }

void ScanFlow::Message(const std::string& text) {
    ctx_.sink.show(text, LoadPanelString(PS_PROGRAM_NAME), MsgButtons::Ok, MsgIcon::None);
}

MsgAnswer ScanFlow::Ask(const std::string& text, MsgIcon icon) {
    return ctx_.sink.show(text, kAppName, MsgButtons::YesNo, icon);
}

void ScanFlow::WarnChars(const std::string& text, const char* forbidden, PanelString warning) {
    for (char c : text)
        if (c != '\0' && std::strchr(forbidden, c)) Message(warning);
}

void ScanFlow::OnChangeFileName(const std::string& text) {
    m_settings.fileName = text;
    WarnChars(text, "\"*/:<>?\\|", config_.nameWarning);
}

void ScanFlow::OnChangeFilePath(const std::string& text) {
    m_settings.filePath = text;
    // The folder separator is "/" here, so it is no character to warn about (as the other separator
    // never was).
    WarnChars(text, "\"*.<>?|", config_.pathWarning);
}

void ScanFlow::OnBrowse(const std::optional<std::string>& chosen) {
    if (!chosen || chosen->empty()) return;
    m_settings.filePath = *chosen;
    view_.Refresh();
}

void ScanFlow::OnUseDate() {
    m_settings.useDate = m_settings.useDate ? 0 : 1;
    view_.Refresh();
}

void ScanFlow::OnDefault() {
    m_settings.scanMode = config_.defaultScanMode;
    m_settings.imageQuality = config_.defaultImageQuality;
    m_settings.paperSize = 0;
    m_settings.twainUI = 1;
    m_settings.fileName = config_.defaultName;
    // The resolution list is left as it is: a withdrawn 1200 dpi entry comes back only with the next
    // change of the file type.
    m_settings.fileType = config_.defaultFileType;
    m_settings.filePath = DefaultFolder();
    m_settings.useDate = 0;
    // Must come before SaveSettings, so that SaveExtra writes the values a derived dialog has just
    // reset.
    DefaultExtra();
    view_.Refresh();
    SaveSettings();
}

void ScanFlow::OnApply() {
    // Saved before the question, so the path is kept even when the user declines to create the
    // folder.
    SaveSettings();
    const std::string& folder = m_settings.filePath;
    if (!folder.empty() && folder.front() == '/' && !ctx_.fs.isDirectory(folder) &&
        Ask(folder + LoadPanelString(config_.applySuffix), MsgIcon::Warning) == MsgAnswer::Yes)
        CreateFolder(folder);
    view_.EndDialog(IDCANCEL_SCANTO);
}

void ScanFlow::OnClose() { view_.EndDialog(IDCANCEL_SCANTO); }

void ScanFlow::CreateFolder(const std::string& folder) {
    // Starts at 1 to skip the root slash. For "/a/b/c" the loop makes "/a" and "/a/b", and the
    // line after it makes the full path. Results are not returned, so a caller that needs the
    // folder must test it again, as OnScan does.
    for (size_t i = folder.find('/', 1); i != std::string::npos; i = folder.find('/', i + 1)) {
        const std::string level = folder.substr(0, i);
        if (!ctx_.fs.isDirectory(level)) ctx_.fs.makeDirectory(level);
    }
    if (!ctx_.fs.isDirectory(folder)) ctx_.fs.makeDirectory(folder);
}

void ScanFlow::SetTwainCaps() {
    auto& c = ctx_.control;
    c.setTransferOption(0);
    c.setResolution(short(DpiForIndex(config_, m_settings.imageQuality)));
    c.setPixelType(PixelTypeForMode(m_settings.scanMode));
    c.setFrameHeight(kFrameHeightTwips);
    c.setFrameWidth(kFrameWidthTwips);
}

bool ScanFlow::Acquire() {
    auto& c = ctx_.control;
    const bool showUi = c.flag(im::kIdShowSourceUi);
    try {
        c.setFlag(im::kIdShowSourceUi, false);
        c.setFlag(im::kIdFlag7, false);
        c.setFlag(im::kIdFlag545, false);
        SetTwainCaps();
        c.setAppName(kAppName);
        const short result = c.acquire(nullptr);
        c.setFlag(im::kIdShowSourceUi, showUi);
        if (result != im::kAcquired) return false;
    } catch (const std::exception&) {
        // The control drops its page before it asks the source, so a throw counts as acquired only
        // when a page is held all the same.
        c.setFlag(im::kIdShowSourceUi, showUi);
    }
    // Success needs a held page as well as the acquired code, and this is also where the exception
    // path is decided.
    return c.hasImage() != 0;
}

std::optional<fs::path> ScanFlow::UndatedName(const std::string& folder, const FileTypeSpec& type) {
    // Plain string joining: the folder must already end in "/", which OnScan sees to before asking
    // for a name.
    const fs::path out = folder + m_settings.fileName + "." + type.ext;
    if (ctx_.fs.exists(out) &&
        Ask(out.string() + LoadPanelString(config_.overwriteSuffix), config_.overwriteIcon) != MsgAnswer::Yes)
        return std::nullopt;
    if (!ctx_.fs.createEmpty(out)) {
        Message(config_.unableToOpen);
        return std::nullopt;
    }
    return out;
}

std::optional<fs::path> ScanFlow::DatedName(const std::string& folder, const FileTypeSpec& type) {
    COutputNamer namer(ctx_.fs, ctx_.sink, ctx_.today());
    namer.SetFolder(folder);
    namer.SetName(m_settings.fileName);
    namer.SetExtension(type.ext);
    namer.SetCounter(0);
    std::optional<fs::path> out;
    if (!namer.NextName().empty())
        out = ClaimNumbered(ctx_.fs, namer.DateFolder(), m_settings.fileName, type.ext, namer.Counter());
    if (!out) Message(kUnableToOpenOrDenied);
    return out;
}

bool ScanFlow::WriteByTable(const fs::path& out, const FileTypeSpec& type) {
    auto& c = ctx_.control;
    short bits = c.bitsPerPixel();
    short quality = type.quality;
    switch (type.kind) {
        case WriteKind::Control:
            // A 1-bit page saved as Jpg gets depth 8 and quality 8 in place of the row's 30;
            // deeper pages keep the row's quality.
            if (type.format == im::kFormatJpeg && bits == 1) {
                bits = 8;
                quality = 8;
            }
            // For a row with this flag, such as Tga, a 4-bit page is saved as 8-bit while a 24-bit
            // page stays at 24.
            if (type.bitsAtLeast8 && bits < 8) bits = 8;
            return c.save(out, type.format, bits, quality) == 0;
        case WriteKind::Gif: return c.page() && platform::codecs::WriteGif(im::ViewOf(*c.page()), out);
        case WriteKind::Metafile: return c.save(out, type.format, bits, im::kDefaultQuality) == 0;
        case WriteKind::Pdf: return false;  // only a member with a PDF writer offers the type
    }
    return false;
}

bool ScanFlow::WriteOutput(const fs::path& out, const FileTypeSpec& type) { return WriteByTable(out, type); }

void ScanFlow::OnScan() {
    view_.SetDialogEnabled(false);
    // Every early return goes through this, otherwise the dialog would stay disabled.
    const auto stop = [&] { view_.SetDialogEnabled(true); };
    if (m_settings.fileName.empty() || EscapesFolder(m_settings.fileName)) {
        Message(kInvalidFileName);
        return stop();
    }
    // A reference, not a copy: the "/" appended further down lands in the settings and is saved
    // with them.
    std::string& folder = m_settings.filePath;
    if (folder.empty() || folder.front() != '/') {
        Message(kInvalidPathName);
        return stop();
    }
    // Asked before any folder is created, so an OCR scan without a registered program leaves
    // nothing behind on disk.
    if (!CheckBeforeFolder()) return stop();
    if (!ctx_.fs.isDirectory(folder)) {
        if (Ask(folder + LoadPanelString(config_.createSuffix), MsgIcon::Warning) != MsgAnswer::Yes) return stop();
        CreateFolder(folder);
        if (!ctx_.fs.isDirectory(folder)) {
            Message(config_.unableToOpen);
            return stop();
        }
    }
    if (folder.back() != '/') folder += '/';
    view_.Refresh();

    const FileTypeSpec& type = config_.fileTypes.at(m_settings.fileType);
    // Either way the returned file already exists and is empty, which is why the failure paths
    // after this remove it.
    const std::optional<fs::path> out = m_settings.useDate ? DatedName(folder, type) : UndatedName(folder, type);
    if (!out) return stop();

    // Comes before the acquisition, so the user's choices persist even if the scan is cancelled.
    SaveSettings();
    if (!Acquire()) {
        ctx_.fs.remove(*out);
        return stop();
    }
    bool written = false;
    try {
        written = WriteOutput(*out, type);
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) {
        ctx_.fs.remove(*out);
        Message(config_.unableToOpen);
        return stop();
    }
    // Set before the hand-over, so a refused hand-over still leaves the written file in place and
    // its path known.
    m_lastOutput = *out;
    if (!HandOver(*out)) return stop();
    view_.SetDialogEnabled(true);
    m_bScanDone = true;
}

}  // namespace k470::panel
