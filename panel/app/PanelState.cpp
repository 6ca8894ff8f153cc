/*
 * Maps each panel function to its name, its dialog title and its auto-scan flag.
 */
#include "panel/app/PanelState.h"

namespace k470::panel {

const char* FunctionName(PanelFunction f) {
    switch (f) {
        case PanelFunction::File: return "File";
        case PanelFunction::Application: return "Application";
        case PanelFunction::Fax: return "Fax";
        case PanelFunction::Email: return "Email";
        case PanelFunction::Copy: return "Copy";
        case PanelFunction::Ocr: return "Ocr";
    }
    return "";
}

std::string FunctionDialogTitle(PanelFunction f) { return std::string("TB") + FunctionName(f); }

// Returns a reference so that callers set and clear the flag in place; a value outside the enum
// falls through to the File flag, since a reference must name some object.
int32_t& PanelState::AutoScanFlag(PanelFunction f) {
    switch (f) {
        case PanelFunction::File: return m_bAutoScanFile;
        case PanelFunction::Application: return m_bAutoScanApp;
        case PanelFunction::Fax: return m_bAutoScanFax;
        case PanelFunction::Email: return m_bAutoScanEmail;
        case PanelFunction::Copy: return m_bAutoScanCopy;
        case PanelFunction::Ocr: return m_bAutoScanOcr;
    }
    return m_bAutoScanFile;
}

}  // namespace k470::panel
