#include "panel/dialogs/CScanOcrDlg.h"

#include "platform/registry/Registry.h"

namespace k470::panel {

CScanOcrDlg::CScanOcrDlg(ScanFlowContext context, IScanToView& view)
    : ScanFlow(OcrConfig(), std::move(context), view) {}

std::string CScanOcrDlg::GetOcrProgramPath() {
    try {
        const auto value = platform::registry().getString(platform::Hive::LocalMachine, kOcrAppPathKey, "");
        // A relative name would be looked up along PATH: only a program named by its full path is taken.
        if (!value || value->size() > 512 || value->empty() || value->front() != '/') return {};
        return *value;
    } catch (const std::exception&) {
        return {};
    }
}

bool CScanOcrDlg::CheckBeforeFolder() {
    m_ocrProgram = GetOcrProgramPath();
    if (!m_ocrProgram.empty()) return true;
    Message(kInstallOcr);
    return false;
}

bool CScanOcrDlg::HandOver(const std::filesystem::path& out) {
    // Whether the OCR program starts is not the scan's concern: the file is in place either way.
    ctx_.start(m_ocrProgram, {out.string()});
    return true;
}

}  // namespace k470::panel
