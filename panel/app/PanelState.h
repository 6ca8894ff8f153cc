#pragma once
// The button panel program's process-wide values, in one object the program owns and hands to its
// windows by reference (each test makes a fresh one): the UI font and scanner button of the
// application, the panel's six auto-scan flags, whether a function dialog is open, and the version of
// the system the dialogs ask about.

#include <array>
#include <cstdint>
#include <string>

namespace k470::panel {

// The six functions of the panel, in the order of the first scanner button's list.
enum class PanelFunction { File, Application, Fax, Email, Copy, Ocr };
inline constexpr std::array<PanelFunction, 6> kAllFunctions = {PanelFunction::File, PanelFunction::Application,
                                                               PanelFunction::Fax,  PanelFunction::Email,
                                                               PanelFunction::Copy, PanelFunction::Ocr};

// "File", "Application", ...: the function's name in the setup lists and its registry section.
const char* FunctionName(PanelFunction f);
// "TBFile", "TBApplication", ...: the title of the function's dialog.
std::string FunctionDialogTitle(PanelFunction f);

struct UiFont {
    std::string face = "MS Sans Serif";
    int height = -10;  // character height in logical units
    int weight = 400;
    uint8_t pitchAndFamily = 0x20;  // swiss
};

struct SystemVersion {
    int major = 5;
    bool ntFamily = true;
};

struct PanelState {
    UiFont m_font;
    // The scanner button that started the program (1..4), 0 when the user started it.
    int32_t m_nButton = 0;

    int32_t m_bAutoScanEmail = 0;
    int32_t m_bAutoScanFile = 0;
    int32_t m_bAutoScanApp = 0;
    int32_t m_bAutoScanFax = 0;
    int32_t m_bAutoScanCopy = 0;
    int32_t m_bAutoScanOcr = 0;

    // A function dialog runs: a second start's button is dropped meanwhile.
    bool functionDialogOpen = false;
    SystemVersion systemVersion;

    // The auto-scan flag of a function. Its dialog reads it, clears it and scans at once when set.
    int32_t& AutoScanFlag(PanelFunction f);
};

}  // namespace k470::panel
