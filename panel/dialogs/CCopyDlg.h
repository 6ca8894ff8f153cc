#pragma once
// The copy dialog: scans one page, optionally brightens or darkens it, and prints it on a chosen
// printer with a number of copies, a paper, a quality level and colour or black-and-white, fitted to
// the paper or at its scanned size. No file is written. Scanning, the lists of the scan side, the
// settings mechanism and the button's auto-scan are the scan-to family's.

#include <memory>

#include "panel/dialogs/ScanFlow.h"
#include "panel/print/PrintBackend.h"

namespace k470::panel {

enum CopyId : int {
    IDC_COPY_SPIN = 1036,
    IDC_COPY_PRINTER = 1037,
    IDC_COPY_PAPER = 1038,
    IDC_COPY_COPIES = 1039,
    IDC_COPY_BRIGHTNESS = 1041,
    IDC_COPY_FIT = 1042,
    IDC_COPY_ACTUAL = 1043,
    IDC_COPY_QUALITY = 1044,
    IDC_COPY_MODE = 1045,
    IDC_COPY_BRIGHTNESS_EDIT = 1054,
};

inline constexpr int kSizeChosenBitmap = 225, kSizeOtherBitmap = 226;
inline constexpr int kBrightnessMin = -100, kBrightnessMax = 100, kBrightnessPage = 20;
inline constexpr int kCopiesMin = 1, kCopiesMax = 99;
inline constexpr unsigned kValidationDelayMs = 1000;
inline constexpr int kBrightnessTimer = 0, kCopiesTimer = 1;
// The slider's notification codes that move the brightness (not thumb position, top or bottom).
enum SliderCode : int {
    kLineUp = 0,
    kLineDown,
    kPageUp,
    kPageDown,
    kThumbPosition,
    kThumbTrack,
    kTop,
    kBottom,
    kEndTrack
};

// What the copy dialog asks of its window beyond the family's: the two validation timers.
class ICopyView : public IScanToView {
public:
    // Starts (or restarts) timer id to fire once after ms.
    virtual void SetTimer(int id, unsigned ms) = 0;
    virtual void KillTimer(int id) = 0;
};

struct CopySettings {
    uint32_t fitToPaper = 0;
    std::string copies = "1";  // the copies edit's text
    int brightness = 0;        // the brightness edit's value
    int sliderPos = 0;         // the slider, which is what a scan uses
    std::string brightnessText = "0";
    int printer = -1;   // selection in the printer list
    int paper = -1;     // selection in the paper list
    int quality = 0;    // Best, Better, Normal, Quick
    int printMode = 0;  // Color, B/W
};

const ScanToConfig& CopyConfig();
inline const std::vector<std::string> kQualityEntries = {"Best", "Better", "Normal", "Quick"};
inline const std::vector<std::string> kPrintModeEntries = {"Color", "B/W"};

class CCopyDlg : public ScanFlow {
public:
    CCopyDlg(ScanFlowContext context, ICopyView& view, print::PrintBackend& printers);

    // The lists, the stored values, the printers and papers; false when the printer or paper list
    // could not be filled (the dialog then shows without them). Then the button's auto-scan.
    bool InitCopy();
    bool OnInitDialog();

    void OnScan() override;
    void OnDefault() override;
    void OnApply() override;
    void SaveSettings() override;

    void OnFitToPaper();
    void OnActualSize();
    void OnSelchangePrinter(int index);
    void OnSelchangePaper(int index) { m_copy.paper = index; }
    void OnHScroll(int code, int position);
    // The edits changed: the slider follows the brightness at once; both are checked a second after
    // the last change.
    void OnChangeBrightness(const std::string& text);
    void OnChangeCopies(const std::string& text);
    void OnTimer(int id);

    CopySettings& Copy() { return m_copy; }
    const CopySettings& Copy() const { return m_copy; }
    const std::vector<std::string>& PrinterList() const { return m_printers; }
    const std::vector<print::PaperEntry>& PaperList() const { return m_papers; }
    const std::string& PrinterInUse() const { return m_printerInUse; }
    int FitBitmap() const { return m_copy.fitToPaper ? kSizeChosenBitmap : kSizeOtherBitmap; }
    int ActualBitmap() const { return m_copy.fitToPaper ? kSizeOtherBitmap : kSizeChosenBitmap; }

    bool FillPrinterList();
    bool FillPaperList();
    // Prints the held page; false when it could not be printed.
    bool PrintImage();

private:
    void LoadCopySettings();
    void SetBrightness(int v);
    void ShowSystemError(const std::string& text);

    ICopyView& m_view;
    print::PrintBackend& m_backend;
    CopySettings m_copy;
    uint32_t m_storedPaper = 0;
    uint32_t m_storedPrinter = 0;
    std::vector<std::string> m_printers;
    std::vector<print::PaperEntry> m_papers;
    int m_nDefaultPrinter = -1;
    std::string m_printerInUse;
};

}  // namespace k470::panel
