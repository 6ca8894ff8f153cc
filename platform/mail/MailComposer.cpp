/*
 * Carries a mail from the caller to the user's mail program. A setting picks the backend once,
 * when it is made; logging on asks that backend whether it can work, and sending passes it the
 * stored subject, text and attachment paths. One backend runs a program with these as arguments
 * and goes by its exit status; the other renders a MIME draft, writes it under a new name and asks
 * the desktop to open it. Sending needs both a started message and a logon, and these two may come
 * in either order.
 */
#include "platform/mail/MailComposer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/mail/MimeMessage.h"
#include "platform/process/Process.h"

namespace k470::platform::mail {

namespace {

constexpr const char* kEmlPrefix = "eml:";
constexpr const char* kDefaultComposer = "xdg-email";

bool IsExecutableFile(const std::string& path) {
    return !path.empty() && path.front() == '/' && ::access(path.c_str(), X_OK) == 0 &&
           ::access(path.c_str(), F_OK) == 0;
}

// The draft's file, claimed so that no other writer can have the same name.
int ClaimDraft(const std::string& folder, std::string& path) {
    const std::string dir = folder.back() == '/' ? folder : folder + "/";
    // With Message0001.eml already there, O_EXCL makes the first open fail with EEXIST and
    // Message0002.eml is tried next. After 9999 taken names the result is -1.
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Message%04d.eml", n);
        path = dir + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // An error other than a taken name, such as a full disk, would meet the next number too,
        // so it ends the search.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (name.empty() || name.find('/') != std::string::npos || !path) return {};
    std::string dirs = path;
    // For "/usr/bin:/bin" the passes start at 0 and 9; the last one sets start to 14, past the
    // size of 13, and ends the loop.
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        // An empty or relative entry would name a program by the current folder: not taken.
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = dir + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool ComposerProgramBackend::Available() const { return IsExecutableFile(program_); }

std::vector<std::string> ComposerProgramBackend::Arguments(const std::string& subject, const std::string& text,
                                                           const std::vector<std::string>& attachments) {
    std::vector<std::string> args;
    if (!subject.empty()) args.insert(args.end(), {"--subject", subject});
    if (!text.empty()) args.insert(args.end(), {"--body", text});
    for (const auto& a : attachments) args.insert(args.end(), {"--attach", a});
    return args;
}

bool ComposerProgramBackend::Compose(const std::string& subject, const std::string& text,
                                     const std::vector<std::string>& attachments) {
    if (!Available()) return false;
    SpawnOptions options;
    options.wait = true;
    const SpawnResult r = startProgram(program_, Arguments(subject, text, attachments), options);
    return r.started && r.exitCode == 0;
}

bool EmlFolderBackend::Available() const {
    return !folder_.empty() && folder_.front() == '/' && ::access(folder_.c_str(), W_OK | X_OK) == 0;
}

bool EmlFolderBackend::Compose(const std::string& subject, const std::string& text,
                               const std::vector<std::string>& attachments) {
    // Cleared ahead of every early return, so a failed attempt does not leave the path of an older
    // draft.
    lastDraft_.clear();
    if (!Available()) return false;
    MimeMessage message;
    message.SetDraft(true);
    message.SetSubject(subject);
    message.SetText(text);
    try {
        for (const auto& a : attachments) message.AttachFile(a);
    } catch (const std::exception&) {
        return false;
    }
    // The whole message is built in memory before a name is claimed: an unreadable attachment has
    // returned by now and leaves no file.
    const std::string bytes = message.Render();
    std::string path;
    const int fd = ClaimDraft(folder_, path);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 also ends the loop, which could otherwise spin; the length check below
        // catches the short file.
        if (n <= 0) break;
        done += size_t(n);
    }
    // close can report a write error that write did not, so its result counts as well.
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
        // Half a draft would open as a broken mail: none is better.
        ::unlink(path.c_str());
        return false;
    }
    lastDraft_ = path;
    // When the opener does not start, the answer is false but the draft stays and LastDraft names
    // it.
    return openWithDesktop(path).started;
}

std::unique_ptr<IMailBackend> MakeMailBackend(const std::optional<std::string>& setting) {
    if (!setting || setting->empty()) return std::make_unique<ComposerProgramBackend>(FindInPath(kDefaultComposer));
    // rfind from position 0 matches only at the start, and 4 is the prefix's length: "eml:/a/b"
    // gives the folder "/a/b".
    if (setting->rfind(kEmlPrefix, 0) == 0) return std::make_unique<EmlFolderBackend>(setting->substr(4));
    // A bare name would be looked up along PATH: only a program named by its full path is taken.
    return std::make_unique<ComposerProgramBackend>(setting->front() == '/' ? *setting : std::string());
}

MailComposer::MailComposer(std::unique_ptr<IMailBackend> backend) : backend_(std::move(backend)) {}

int MailComposer::InitMessage() {
    FreeMessage();
    hasMessage_ = true;
    return 1;
}

int MailComposer::Logon() {
    loggedOn_ = backend_ && backend_->Available();
    return loggedOn_ ? 1 : 0;
}

int MailComposer::AddAttachments(const std::vector<std::string>& paths) {
    if (!loggedOn_ || !hasMessage_ || paths.empty()) return 0;
    // Replaces an earlier list instead of adding to it.
    attachments_ = paths;
    return 1;
}

int MailComposer::Send() {
    if (!loggedOn_ || !hasMessage_) return 0;
    return backend_->Compose(subject_, text_, attachments_) ? 1 : 0;
}

void MailComposer::FreeMessage() {
    hasMessage_ = false;
    attachments_.clear();
}

void MailComposer::Logoff() { loggedOn_ = false; }

}  // namespace k470::platform::mail
