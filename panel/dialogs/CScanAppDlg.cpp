#include "panel/dialogs/CScanAppDlg.h"

#include <unistd.h>

namespace k470::panel {

CScanAppDlg::CScanAppDlg(ScanFlowContext context, IScanToView& view) : ScanFlow(AppConfig(), std::move(context), view) {
    // The base read the common values before this member existed.
    LoadExtra(m_reg);
}

void CScanAppDlg::LoadExtra(CRegSection& reg) { reg.ReadString("Linkpath", m_strLinkPath, m_strDefaultLink); }

void CScanAppDlg::SaveExtra(CRegSection& reg) { reg.WriteString("Linkpath", m_strLinkPath); }

void CScanAppDlg::DefaultExtra() { m_strLinkPath = m_strDefaultLink; }

void CScanAppDlg::OnLink(const std::optional<std::string>& chosen) {
    if (!chosen || chosen->empty() || ::access(chosen->c_str(), X_OK) != 0) return;
    m_strLinkPath = *chosen;
    view_.Refresh();
}

void CScanAppDlg::OnDeleteLink() {
    if (m_strLinkPath.empty()) return;
    if (Ask(LoadPanelString(kDeleteLinkQuestion), platform::MsgIcon::Question) != platform::MsgAnswer::Yes) return;
    m_strLinkPath.clear();
    view_.Refresh();
}

bool CScanAppDlg::HandOver(const std::filesystem::path& out) {
    // The scan counts whether the program starts or not: the file is in place either way.
    if (!m_strLinkPath.empty() && !ctx_.start(m_strLinkPath, {out.string()}).started) Message(kOpenFileError);
    return true;
}

}  // namespace k470::panel
