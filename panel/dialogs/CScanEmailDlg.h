#pragma once
// Scan-to-Email: saves like Scan-to-Application, then puts the file into a new mail through the
// user's mail program. It works only while the mail program's App Paths key exists; that key's
// default value names the mail program (a program path, or "eml:<folder>" for drafts the desktop
// opens; none: xdg-email).

#include "panel/dialogs/ScanFlow.h"
#include "platform/mail/MailComposer.h"

namespace k470::panel {

inline constexpr const char* kMailAppPathKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OUTLOOK.exe";
inline constexpr const char* kMailtoIconKey = "SOFTWARE\\Classes\\mailto\\DefaultIcon";

// The panel's mail interface: the mail layer's composer over the program the App Paths key names.
class CMapiMailer : public platform::mail::MailComposer {
public:
    CMapiMailer();
};

class CScanEmailDlg : public ScanFlow {
public:
    CScanEmailDlg(ScanFlowContext context, IScanToView& view);

    // Refuses at once, before the dialog is disabled, without the mail program's key.
    void OnScan() override;
    // Whether the last scan's mail was taken by the mail program.
    bool MailSent() const { return m_bMailSent; }

protected:
    bool HandOver(const std::filesystem::path& out) override;

private:
    // The older system family's mail program, when its mailto handler is one: started with the file.
    bool HandOverToMailtoHandler(const std::filesystem::path& out);
    bool m_bMailSent = false;
};

}  // namespace k470::panel
