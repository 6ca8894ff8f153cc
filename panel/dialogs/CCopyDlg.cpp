/*
 * Copies a page by scanning it and sending it to a printer. Stored settings are loaded in the
 * constructor, but the stored printer and paper are places in lists and are applied only when
 * InitCopy has filled those lists. Handlers change m_copy and then refresh the view; typed numbers
 * are taken as they are and checked later by OnTimer. OnScan ties it together: it checks the
 * input, saves, acquires the page, adjusts its brightness and lets PrintImage compute the size and
 * print.
 */
#include "panel/dialogs/CCopyDlg.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "panel/print/PrintSize.h"

namespace k470::panel {

namespace im = imaging;
using print::PaperEntry;

namespace {

// The number at the start of a text, as the edits have always read it: "" and "x" are 0.
int LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Stays 0 when no digits follow or the number is too large for a long, since from_chars then
    // leaves it alone. "12abc" gives 12.
    long value = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    std::from_chars(first, last, value);
    return int(std::clamp<long>(value, -1000000, 1000000));
}

// The whole text as an integer, or nothing.
std::optional<long> WholeNumber(const std::string& text) {
    long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Stricter than LeadingNumber: "5x", " 5" and the empty text all give nothing, so the caller
    // can tell a typed 0 from text that is no number.
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Entries 1 and 2, and also -1 for no selection, print in normal quality.
print::PrintQuality QualityFor(int index) {
    switch (index) {
        case 0: return print::PrintQuality::High;
        case 3: return print::PrintQuality::Draft;
        default: return print::PrintQuality::Normal;
    }
}

// No selection is stored as the largest 32-bit value. It lies past the end of any list, so the
// range checks on loading turn it back into no selection.
uint32_t IndexValue(int index) { return index < 0 ? 0xFFFFFFFFu : uint32_t(index); }

}  // namespace

// Built on the first call and kept until the program ends, so the reference handed to ScanFlow
// stays valid.
const ScanToConfig& CopyConfig() {
    static const ScanToConfig c = [] {
        ScanToConfig c;
        c.function = PanelFunction::Copy;
        c.section = "Copy";
        c.caption = "TBCopy";
        c.backgroundBitmap = 150;
        c.resolutions = {50, 100, 150, 200, 300, 400, 600, 1200};
        c.has1200Rule = false;
        return c;
    }();
    return c;
}

CCopyDlg::CCopyDlg(ScanFlowContext context, ICopyView& view, print::PrintBackend& printers)
    : ScanFlow(CopyConfig(), std::move(context), view), m_view(view), m_backend(printers) {
    LoadCopySettings();
}

void CCopyDlg::LoadCopySettings() {
    m_reg.ReadDWORD("Fit to paper", m_copy.fitToPaper, 0);
    // No stored paper reads as no selection, so a fresh install keeps the paper list's own choice
    // (its first "A4") instead of whatever paper the printer lists first.
    m_reg.ReadDWORD("Print paper size", m_storedPaper, IndexValue(-1));
    m_reg.ReadString("Print Number", m_copy.copies, "1");
    uint32_t v = 0;
    m_reg.ReadDWORD("Print Quality", v, 0);
    // A stored index past the list becomes -1, no selection, and is not forced to the nearest
    // entry.
    m_copy.quality = v < kQualityEntries.size() ? int(v) : -1;
    m_reg.ReadDWORD("Print Mode", v, 0);
    m_copy.printMode = v < kPrintModeEntries.size() ? int(v) : -1;
    // Stored as the 32 bits of a signed value.
    m_reg.ReadDWORD("Brightness", v, 0);
    m_copy.brightness = int(int32_t(v));
    m_copy.brightnessText = std::to_string(m_copy.brightness);
    // Only the slider is clamped here; the text shows the stored number as it is.
    m_copy.sliderPos = std::clamp(m_copy.brightness, kBrightnessMin, kBrightnessMax);
}

void CCopyDlg::SaveSettings() {
    m_reg.WriteDWORD("Scanmode", m_settings.scanMode);
    m_reg.WriteDWORD("Papersize", m_settings.paperSize);
    m_reg.WriteDWORD("Imagequality", m_settings.imageQuality);
    m_reg.WriteDWORD("TwainUI", m_settings.twainUI);
    m_reg.WriteDWORD("Fit to paper", m_copy.fitToPaper);
    m_reg.WriteDWORD("Print paper size", IndexValue(m_copy.paper));
    m_reg.WriteString("Print Number", m_copy.copies);
    m_reg.WriteDWORD("Print Quality", IndexValue(m_copy.quality));
    m_reg.WriteDWORD("Print Mode", IndexValue(m_copy.printMode));
    m_reg.WriteDWORD("Print Name", IndexValue(m_copy.printer));
    // The slider position is saved, not the typed number, so an edit that has not been checked yet
    // cannot store a value out of range.
    m_reg.WriteDWORD("Brightness", uint32_t(int32_t(m_copy.sliderPos)));
}

// The order matters: the printer must be chosen before its papers can be listed, and the stored
// paper is an index into that list. On failure the view is still refreshed, and false keeps
// OnInitDialog from starting the automatic scan.
bool CCopyDlg::InitCopy() {
    InitLists();
    if (!FillPrinterList()) {
        m_view.Refresh();
        return false;
    }
    // The printer is stored by its place in the list.
    m_reg.ReadDWORD("Print Name", m_storedPrinter, 0);
    m_copy.printer = m_storedPrinter < m_printers.size() ? int(m_storedPrinter) : -1;
    if (!FillPaperList()) {
        m_view.Refresh();
        return false;
    }
    // The stored paper counts once its list is there.
    if (m_storedPaper < m_papers.size()) m_copy.paper = int(m_storedPaper);
    m_view.Refresh();
    return true;
}

bool CCopyDlg::OnInitDialog() {
    if (!InitCopy()) return false;
    return RunAutoScan();
}

void CCopyDlg::ShowSystemError(const std::string& text) {
    ctx_.sink.show(text, LoadPanelString(PS_COPY_ERROR_CAPTION), platform::MsgButtons::Ok,
                   platform::MsgIcon::Information);
}

// Returns false when there is no default printer or the query fails. An empty list with a default
// printer still counts as success, and OnScan then refuses to print.
bool CCopyDlg::FillPrinterList() {
    m_printers.clear();
    m_copy.printer = -1;
    std::string defaultPrinter;
    std::vector<std::string> names;
    try {
        defaultPrinter = m_backend.DefaultPrinter();
        // Without a default printer the system has no printer set up for us.
        if (defaultPrinter.empty()) return false;
        names = m_backend.Printers();
    } catch (const print::PrintError& e) {
        ShowSystemError(e.what());
        return false;
    }
    m_printers = names;
    if (m_printers.empty()) return true;
    const auto it = std::find(m_printers.begin(), m_printers.end(), defaultPrinter);
    // A default printer that is not in the list falls back to the first entry, so this index is
    // valid whenever the list has entries.
    m_nDefaultPrinter = it == m_printers.end() ? 0 : int(it - m_printers.begin());
    m_copy.printer = m_nDefaultPrinter;
    m_printerInUse = m_printers[size_t(m_nDefaultPrinter)];
    return true;
}

// Lists the papers of the selected printer and tries to keep the chosen paper. The choice is
// carried over by name, because the same index can mean another paper on another printer. If the
// query fails, the old list and selection stay.
bool CCopyDlg::FillPaperList() {
    const bool selected = m_copy.printer >= 0 && size_t(m_copy.printer) < m_printers.size();
    m_printerInUse = selected ? m_printers[size_t(m_copy.printer)] : std::string();
    std::vector<PaperEntry> papers;
    try {
        papers = m_backend.Papers(m_printerInUse);
    } catch (const print::PrintError& e) {
        ShowSystemError(e.what());
        return false;
    }
    // The name has to be copied before the old list is cleared.
    std::optional<std::string> previous;
    if (m_copy.paper >= 0 && size_t(m_copy.paper) < m_papers.size()) previous = m_papers[size_t(m_copy.paper)].name;
    // Names and ids stay paired: a paper without a name is dropped with its id.
    m_papers.clear();
    for (auto& p : papers)
        if (!p.name.empty()) m_papers.push_back(std::move(p));
    auto find = [&](const std::string& prefix) -> int {
        for (size_t i = 0; i < m_papers.size(); ++i)
            if (StartsWithNoCase(m_papers[i].name, prefix)) return int(i);
        return -1;
    };
    // Tries the previous paper, then A4, then the first entry. Names match by their start in any
    // letter case: with "Letter" chosen before, a new list of "A4", "Legal" and "LETTER Small"
    // selects index 2. An empty list gives -1.
    int sel = previous ? find(*previous) : -1;
    if (sel < 0) sel = find("A4");
    if (sel < 0) sel = m_papers.empty() ? -1 : 0;
    m_copy.paper = sel;
    return true;
}

void CCopyDlg::OnSelchangePrinter(int index) {
    m_copy.printer = index;
    FillPaperList();
    m_view.Refresh();
}

void CCopyDlg::OnFitToPaper() {
    m_copy.fitToPaper = 1;
    m_view.Refresh();
}

void CCopyDlg::OnActualSize() {
    m_copy.fitToPaper = 0;
    m_view.Refresh();
}

// Sets text, slider and value together, so that the three agree after a slider move.
void CCopyDlg::SetBrightness(int v) {
    m_copy.brightnessText = std::to_string(v);
    m_copy.sliderPos = std::clamp(v, kBrightnessMin, kBrightnessMax);
    m_copy.brightness = v;
    m_view.Refresh();
}

void CCopyDlg::OnHScroll(int code, int position) {
    switch (code) {
        case kLineUp:
        case kLineDown:
        case kPageUp:
        case kPageDown:
        case kThumbTrack:
        case kEndTrack: SetBrightness(position); break;
        default: break;
    }
}

void CCopyDlg::OnChangeBrightness(const std::string& text) {
    m_copy.brightnessText = text;
    // The slider follows the typing at once, but the text is left alone and m_copy.brightness
    // keeps the last good value. A lone "-" on the way to "-20" puts the slider at 0 for the
    // moment.
    m_copy.sliderPos = std::clamp(LeadingNumber(text), kBrightnessMin, kBrightnessMax);
    m_view.Refresh();
    m_view.SetTimer(kBrightnessTimer, kValidationDelayMs);
}

void CCopyDlg::OnChangeCopies(const std::string& text) {
    m_copy.copies = text;
    m_view.SetTimer(kCopiesTimer, kValidationDelayMs);
}

void CCopyDlg::OnTimer(int id) {
    // Stopped first, so that one change is checked once.
    m_view.KillTimer(id);
    if (id == kBrightnessTimer) {
        // A text that is no number leaves the last good value.
        if (const auto v = WholeNumber(m_copy.brightnessText)) {
            // Limited before the cast, since a long may not fit into an int. The range check below
            // uses the full number, so it still sees how far out it was.
            m_copy.brightness = int(std::clamp<long>(*v, -1000000, 1000000));
            if (*v < kBrightnessMin || *v > kBrightnessMax) {
                std::string text = LoadPanelString(PS_COPY_RANGE);
                text.replace(text.find("%1"), 2, std::to_string(kBrightnessMin));
                text.replace(text.find("%2"), 2, std::to_string(kBrightnessMax));
                ctx_.sink.show(text, LoadPanelString(PS_PROGRAM_NAME), platform::MsgButtons::Ok,
                               platform::MsgIcon::Warning);
            }
        }
        // After the warning the nearest limit is taken. Text and slider are then rewritten from
        // the value, which also restores the old number when the text was not one.
        m_copy.brightness = std::clamp(m_copy.brightness, kBrightnessMin, kBrightnessMax);
        m_copy.brightnessText = std::to_string(m_copy.brightness);
        m_copy.sliderPos = m_copy.brightness;
    } else if (id == kCopiesTimer) {
        // "", "abc" and "0" become "1". The upper limit is left to OnScan.
        if (LeadingNumber(m_copy.copies) <= 0) m_copy.copies = "1";
    }
    m_view.Refresh();
}

void CCopyDlg::OnScan() {
    // Checked again here, because Scan can be pressed before the timer has looked at the text.
    const int copies = LeadingNumber(m_copy.copies);
    if (copies < kCopiesMin || copies > kCopiesMax) {
        Message(PS_COPY_INVALID_COPIES);
        return;
    }
    if (m_copy.printer < 0 || m_printers.empty()) {
        Message(PS_COPY_INSTALL_DRIVER);
        return;
    }
    SaveSettings();
    // The dialog stays disabled while scanning and printing, so each way out below this line has
    // to enable it again.
    view_.SetDialogEnabled(false);
    if (!Acquire()) {
        view_.SetDialogEnabled(true);
        return;
    }
    bool printed = false;
    try {
        // One slider step is ten units of the image control: 25 gives 250. At 0 the image is not
        // touched at all.
        const short v = short(m_copy.sliderPos * 10);
        if (v != 0) {
            auto& c = ctx_.control;
            // Redrawing is held back until the brightness is applied, then switched on again.
            c.setFlag(im::kIdAutoRefresh, false);
            c.adjustBrightness(v);
            c.applyPending();
            c.setFlag(im::kIdAutoRefresh, true);
        }
        printed = PrintImage();
    } catch (const std::exception&) {
        printed = false;
    }
    if (!printed) Message(PS_COPY_PRINT_FAILED);
    // Set even when printing failed, because the page itself was scanned; a failed Acquire leaves
    // before this.
    m_bScanDone = true;
    view_.SetDialogEnabled(true);
}

bool CCopyDlg::PrintImage() {
    auto& c = ctx_.control;
    const bool fit = m_copy.fitToPaper == 1;
    std::optional<int> paperId;
    // The chosen paper matters only when fitting to it. Otherwise the id stays empty, both for the
    // metrics and for the print job, so that the size is computed for the same setup that prints.
    if (fit && m_copy.paper >= 0 && size_t(m_copy.paper) < m_papers.size()) paperId = m_papers[size_t(m_copy.paper)].id;
    const std::optional<print::DeviceMetrics> device = m_backend.Metrics(m_printerInUse, paperId);
    if (!device) {
        Message(PS_COPY_NOT_READY);
        return false;
    }
    // No image is not an error: nothing is printed and no failure is reported. The printer is
    // asked first, so one that is not ready is reported even then.
    if (!c.hasImage()) return true;
    print::PrintSizeInput in;
    in.width = c.width();
    in.height = c.height();
    in.xResolution = c.xResolution();
    in.yResolution = c.yResolution();
    in.fitToPaper = fit;
    in.distillerCase = print::IsDistillerCase(ctx_.panel.systemVersion.major, m_printerInUse, m_settings.scanMode);
    in.device = *device;
    const std::optional<print::PrintSize> size = print::ComputePrintSize(in);
    if (!size) return false;
    print::PrintJob job;
    job.printer = m_printerInUse;
    job.paperId = paperId;
    job.copies = LeadingNumber(m_copy.copies);
    job.quality = QualityFor(m_copy.quality);
    // Only entry 1 prints without colour; no selection, -1, prints in colour.
    job.color = m_copy.printMode != 1;
    job.documentName = LoadPanelString(PS_COPY_DOCUMENT_NAME);
    job.page = &c;
    job.target = {1, 1, size->width, size->height};
    switch (m_backend.Print(job)) {
        case print::PrintResult::Printed: return true;
        case print::PrintResult::PrinterGone: Message(PS_COPY_NOT_READY); return false;
        default: return false;
    }
}

void CCopyDlg::OnDefault() {
    m_settings.scanMode = 0;
    m_settings.imageQuality = 4;
    m_settings.paperSize = 0;
    m_copy.fitToPaper = 0;
    m_copy.copies = "1";
    m_copy.quality = 0;
    m_copy.printMode = 0;
    m_copy.sliderPos = 0;
    m_copy.brightness = 0;
    m_copy.brightnessText = "0";
    // The default printer with its own papers, so that what is shown is what prints.
    if (!m_printers.empty()) {
        m_copy.printer = m_nDefaultPrinter;
        // Forgets the old paper, so that FillPaperList does not search for it. The line after the
        // call then takes the first entry even where A4 was found: for "Letter", "A4" the
        // selection goes from 1 to 0.
        m_copy.paper = -1;
        FillPaperList();
        m_copy.paper = m_papers.empty() ? -1 : 0;
    }
    m_view.Refresh();
    // The defaults are stored at once, without waiting for Apply or a scan.
    SaveSettings();
}

// Stores the settings and closes without scanning.
void CCopyDlg::OnApply() {
    SaveSettings();
    m_view.EndDialog(IDCANCEL_SCANTO);
}

}  // namespace k470::panel
