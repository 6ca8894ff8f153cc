#pragma once
// A mail message as the desktop's mail programs read it: RFC 5322 headers, a multipart/mixed body with
// one text part and the attached files in base64. A file's name in the message is its basename
// (RFC 2231 form when it is not plain printable ASCII); its Content-Type follows its extension.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace k470::platform::mail {

struct MimeAttachment {
    std::string fileName;     // the name the receiver sees
    std::string contentType;  // e.g. "image/jpeg"
    std::vector<uint8_t> data;
};

// "image/jpeg" for "x.Jpg" ...; application/octet-stream for anything unknown.
std::string ContentTypeForName(std::string_view name);
// The part after the last '/' (the whole text when there is none).
std::string BaseName(std::string_view path);
// Base64 in lines of 76 characters, each ended by CRLF.
std::string EncodeBase64Lines(const uint8_t* data, size_t size);

class MimeMessage {
public:
    void SetSubject(std::string subject) { subject_ = std::move(subject); }
    void SetText(std::string text) { text_ = std::move(text); }
    // Headers of the unsent draft a mail program opens for editing (X-Unsent: 1).
    void SetDraft(bool draft) { draft_ = draft; }
    void SetDate(std::time_t when) { date_ = when; }
    void SetBoundary(std::string boundary) { boundary_ = std::move(boundary); }
    void Attach(MimeAttachment attachment) { attachments_.push_back(std::move(attachment)); }
    // Reads the file; throws std::runtime_error naming it when it cannot be read.
    void AttachFile(const std::filesystem::path& path);

    const std::vector<MimeAttachment>& Attachments() const { return attachments_; }
    // The whole message, lines ended by CRLF.
    std::string Render() const;

private:
    std::string subject_;
    std::string text_;
    bool draft_ = false;
    std::time_t date_ = 0;  // 0: now
    std::string boundary_;  // empty: made from the time and a counter
    std::vector<MimeAttachment> attachments_;
};

}  // namespace k470::platform::mail
