#pragma once
// Scan-to-OCR: saves the page as Tif, Bmp or Jpg and starts the registered OCR program with it.

#include "panel/dialogs/ScanFlow.h"

namespace k470::panel {

inline constexpr const char* kOcrAppPathKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Winocr32.exe";

class CScanOcrDlg : public ScanFlow {
public:
    CScanOcrDlg(ScanFlowContext context, IScanToView& view);

    // The registered OCR program by absolute path, or empty when none is registered.
    static std::string GetOcrProgramPath();

protected:
    bool CheckBeforeFolder() override;
    bool HandOver(const std::filesystem::path& out) override;

private:
    std::string m_ocrProgram;
};

}  // namespace k470::panel
