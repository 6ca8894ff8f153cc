#include "panel/dialogs/CScanEmailDlg.h"

#include "platform/registry/Registry.h"

namespace k470::panel {

namespace {

std::optional<std::string> ReadMachineString(const char* key) {
    try {
        return platform::registry().getString(platform::Hive::LocalMachine, key, "");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

CMapiMailer::CMapiMailer() : MailComposer(platform::mail::MakeMailBackend(ReadMachineString(kMailAppPathKey))) {}

CScanEmailDlg::CScanEmailDlg(ScanFlowContext context, IScanToView& view)
    : ScanFlow(EmailConfig(), std::move(context), view) {}

void CScanEmailDlg::OnScan() {
    bool registered = false;
    try {
        registered = platform::registry().keyExists(platform::Hive::LocalMachine, kMailAppPathKey);
    } catch (const std::exception&) {}
    if (!registered) {
        Message(PS_ST_INSTALL_MAIL_PROGRAM);
        return;
    }
    ScanFlow::OnScan();
}

bool CScanEmailDlg::HandOverToMailtoHandler(const std::filesystem::path& out) {
    const std::optional<std::string> icon = ReadMachineString(kMailtoIconKey);
    if (!icon || icon->size() < 3) return false;
    // The value is "<program>,<icon index>"-like: the last three characters are not the program's.
    const std::string program = icon->substr(0, icon->size() - 3);
    const std::string suffix = "MSIMN.EXE";
    if (program.size() < suffix.size() || program.compare(program.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    ctx_.start(program, {out.string()});
    return true;
}

bool CScanEmailDlg::HandOver(const std::filesystem::path& out) {
    m_bMailSent = false;
    // That family's branch ends as the main one: the scan counts done.
    if (!ctx_.panel.systemVersion.ntFamily && HandOverToMailtoHandler(out)) return true;
    CMapiMailer mailer;
    mailer.InitMessage();
    mailer.Logon();
    mailer.AddAttachments({out.string()});
    m_bMailSent = mailer.Send() == 1;
    mailer.FreeMessage();
    mailer.Logoff();
    // Sent, cancelled or no mail program: the file is saved, so the scan is done either way.
    return true;
}

}  // namespace k470::panel
