#pragma once
// Scan-to-Application: saves like Scan-to-File (no PDF; Emf by the control) and opens the file with
// the linked program, started with the file as its one argument.

#include "panel/dialogs/ScanFlow.h"

namespace k470::panel {

// The program that opens a file with the desktop's handler.
inline constexpr const char* kDefaultLink = "xdg-open";

class CScanAppDlg : public ScanFlow {
public:
    CScanAppDlg(ScanFlowContext context, IScanToView& view);

    const std::string& LinkPath() const { return m_strLinkPath; }
    // The program the user picked; only an executable file is taken.
    void OnLink(const std::optional<std::string>& chosen);
    void OnDeleteLink();

protected:
    void LoadExtra(CRegSection& reg) override;
    void SaveExtra(CRegSection& reg) override;
    void DefaultExtra() override;
    bool HandOver(const std::filesystem::path& out) override;

private:
    std::string m_strDefaultLink = kDefaultLink;
    std::string m_strLinkPath;
};

}  // namespace k470::panel
