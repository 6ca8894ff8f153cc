#pragma once
// Handing a new mail to the user's mail program: the six steps the panel has always taken (make a
// message, log on, attach, send through the program's own compose window, free, log off) over one of
// two backends:
//   - a composer program started with an argument vector in xdg-email's form
//     (--subject S --body B --attach PATH ...), never through a shell, waited for;
//   - an ".eml" folder: the message is written there as an unsent draft (X-Unsent: 1) and opened
//     with the desktop's handler.
// Which one follows a setting: an absolute program path, "eml:<folder>", or nothing (xdg-email
// found along PATH).

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace k470::platform::mail {

class IMailBackend {
public:
    virtual ~IMailBackend() = default;
    // The program exists and may be run, or the folder may be written.
    virtual bool Available() const = 0;
    // Opens the compose step with the attachments; true when the mail program took the mail.
    virtual bool Compose(const std::string& subject, const std::string& text,
                         const std::vector<std::string>& attachments) = 0;
};

class ComposerProgramBackend final : public IMailBackend {
public:
    explicit ComposerProgramBackend(std::string program) : program_(std::move(program)) {}
    bool Available() const override;
    // True when the program started and ended with status 0.
    bool Compose(const std::string& subject, const std::string& text,
                 const std::vector<std::string>& attachments) override;
    const std::string& Program() const { return program_; }
    // The argument vector (without the program itself).
    static std::vector<std::string> Arguments(const std::string& subject, const std::string& text,
                                              const std::vector<std::string>& attachments);

private:
    std::string program_;
};

class EmlFolderBackend final : public IMailBackend {
public:
    explicit EmlFolderBackend(std::string folder) : folder_(std::move(folder)) {}
    bool Available() const override;
    // True when the draft was written and the desktop's opener started.
    bool Compose(const std::string& subject, const std::string& text,
                 const std::vector<std::string>& attachments) override;
    const std::string& Folder() const { return folder_; }
    // The draft the last Compose wrote (empty when none).
    const std::string& LastDraft() const { return lastDraft_; }

private:
    std::string folder_;
    std::string lastDraft_;
};

// The absolute path of an executable `name` along PATH, or empty.
std::string FindInPath(const std::string& name);

// The backend a setting names (see above); a relative program name or "eml:" without an absolute
// folder gives a backend that is never available.
std::unique_ptr<IMailBackend> MakeMailBackend(const std::optional<std::string>& setting);

class MailComposer {
public:
    explicit MailComposer(std::unique_ptr<IMailBackend> backend);

    // Each answers 1 on success and 0 on failure, as the panel expects of its mail interface.
    int InitMessage();
    int Logon();
    // Only after Logon and with at least one path; the paths are kept in order.
    int AddAttachments(const std::vector<std::string>& paths);
    // Only after Logon: the mail program's compose step with the subject, text and attachments.
    int Send();
    void FreeMessage();
    void Logoff();

    void SetSubject(std::string s) { subject_ = std::move(s); }
    void SetNoteText(std::string s) { text_ = std::move(s); }
    const std::vector<std::string>& Attachments() const { return attachments_; }
    bool LoggedOn() const { return loggedOn_; }

private:
    std::unique_ptr<IMailBackend> backend_;
    bool hasMessage_ = false;
    bool loggedOn_ = false;
    std::string subject_, text_;
    std::vector<std::string> attachments_;
};

}  // namespace k470::platform::mail
