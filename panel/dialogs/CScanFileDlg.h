#pragma once
// Scan-to-File: stores the page only. Ten types, a one-page PDF among them, and its own dated names
// (no "Sorry" box: a day folder that cannot be made is reported as a file that cannot be opened).

#include "panel/dialogs/ScanFlow.h"

namespace k470::panel {

class CScanFileDlg : public ScanFlow {
public:
    CScanFileDlg(ScanFlowContext context, IScanToView& view);

protected:
    std::optional<std::filesystem::path> DatedName(const std::string& folder, const FileTypeSpec& type) override;
    bool WriteOutput(const std::filesystem::path& out, const FileTypeSpec& type) override;

private:
    bool WritePdf(const std::filesystem::path& out);
};

}  // namespace k470::panel
