/*
 * Builds a complete mail as one string: headers, a quoted-printable text part, then one base64
 * part per attachment, all between lines made from the same boundary. Attachments are held in
 * memory with their name and type, so files are read when they are attached and rendering touches
 * no disk. Header values go through their own encoders, which keep line breaks and non-ASCII bytes
 * from reaching the header raw. Rendering leaves the message unchanged and can be repeated, though
 * a date or boundary that was not set is made anew each time.
 */
#include "platform/mail/MimeMessage.h"

#include "platform/filemap/FileReader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace k470::platform::mail {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
constexpr size_t kLineChars = 76;

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool PlainAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// A header parameter: quoted when it is printable ASCII without quote or backslash, else the
// RFC 2231 form (charset UTF-8, every other byte percent-encoded). A CR or LF can then never end
// the header early.
std::string Parameter(std::string_view name, std::string_view value) {
    if (PlainAscii(value) && value.find_first_of("\"\\") == std::string_view::npos)
        return std::string(name) + "=\"" + std::string(value) + "\"";
    std::string out = std::string(name) + "*=UTF-8''";
    for (unsigned char c : value) {
        if (std::isalnum(c) || std::string_view("!#$&+-.^_`|~").find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            // The bytes of "é", C3 A9, come out as %C3%A9.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// An unstructured header text: as it is when printable ASCII, else one RFC 2047 encoded word per
// chunk of up to 45 bytes (base64 keeps the line short; chunks may split a UTF-8 sequence between
// words, which decoders join again).
std::string HeaderText(std::string_view text) {
    if (PlainAscii(text)) return std::string(text);
    std::string out;
    // 45 bytes give 60 base64 characters; with the 12 of "=?UTF-8?B?" and "?=" a word has 72,
    // within the 75 that RFC 2047 allows.
    for (size_t i = 0; i < text.size(); i += 45) {
        const std::string_view chunk = text.substr(i, 45);
        std::string b64 = EncodeBase64Lines(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
        // The encoder ends its line with CRLF, which must not stand inside an encoded word.
        b64.erase(std::remove(b64.begin(), b64.end(), '\r'), b64.end());
        b64.erase(std::remove(b64.begin(), b64.end(), '\n'), b64.end());
        // The space after the CRLF marks a continued header; without it the next word would be
        // read as a new header line.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + b64 + "?=";
    }
    return out;
}

// The text part as quoted-printable: plain lines stay readable, any byte travels, no line is too long.
std::string QuotedPrintable(std::string_view text) {
    std::string out;
    size_t col = 0;
    auto put = [&](std::string_view piece) {
        // One of the 76 columns is kept for the "=" of a soft break. Escapes arrive here whole, so
        // they are never split: at column 73 an escape would reach 76, above 75, and moves to the
        // next line.
        if (col + piece.size() > kLineChars - 1) {
            out += "=\r\n";
            col = 0;
        }
        out += piece;
        col += piece.size();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        // Both "\n" and "\r\n" become CRLF. A lone "\r" is not a line break here and is escaped as
        // =0D.
        if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r') ++i;
            out += "\r\n";
            col = 0;
            continue;
        }
        // Mail systems may strip a space at the end of a line, so there it is written as =20.
        const bool lineEnd = i + 1 == text.size() || text[i + 1] == '\n' || text[i + 1] == '\r';
        if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && !lineEnd)) {
            put(std::string_view(reinterpret_cast<const char*>(&text[i]), 1));
        } else {
            const char enc[3] = {'=', kHex[c >> 4], kHex[c & 15]};
            put(std::string_view(enc, 3));
        }
    }
    return out;
}

std::string RfcDate(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    // The names are fixed in English as the mail format demands; strftime's own names would follow
    // the locale.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char zone[8] = "+0000";
    std::strftime(zone, sizeof zone, "%z", &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %s", days[tm.tm_wday % 7], tm.tm_mday,
                  months[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
    return buf;
}

}  // namespace

std::string ContentTypeForName(std::string_view name) {
    // Only the last dot counts: "a.jpg.exe" has the extension "exe". Without a dot the extension
    // is empty and matches no entry.
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string_view::npos ? "" : Lower(name.substr(dot + 1));
    static const std::pair<const char*, const char*> table[] = {
        {"bmp", "image/bmp"},   {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"}, {"gif", "image/gif"},  {"pcx", "image/x-pcx"}, {"tga", "image/x-tga"},
        {"png", "image/png"},   {"wmf", "image/wmf"},  {"emf", "image/emf"},   {"pdf", "application/pdf"},
        {"txt", "text/plain"},
    };
    for (const auto& [e, type] : table)
        if (ext == e) return type;
    return "application/octet-stream";
}

std::string BaseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string EncodeBase64Lines(const uint8_t* data, size_t size) {
    const size_t groups = (size + 2) / 3;
    const size_t chars = groups * 4;
    std::string out;
    // The exact length, so the raw pointer below cannot run past the end. 58 bytes make 20 groups
    // and 80 characters on 2 lines, thus 84 with the CRLFs; 0 bytes make 0.
    out.resize(chars + (chars + kLineChars - 1) / kLineChars * 2);
    char* o = out.data();
    size_t col = 0;
    size_t i = 0;
    auto endLine = [&] {
        *o++ = '\r';
        *o++ = '\n';
        col = 0;
    };
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = kBase64[(v >> 6) & 63];
        o[3] = kBase64[v & 63];
        o += 4;
        col += 4;
        // 76 is a multiple of 4, so the column meets it exactly, after 57 input bytes.
        if (col == kLineChars) endLine();
    }
    // One byte left gives two characters and "==", two bytes give three and "=". A single FF
    // becomes "/w==".
    if (i < size) {
        const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < size ? uint32_t(data[i + 1]) << 8 : 0);
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
        col += 4;
    }
    // After exactly 57 bytes the column is already 0, and no empty line is added.
    if (col) endLine();
    out.resize(size_t(o - out.data()));
    return out;
}

void MimeMessage::AttachFile(const std::filesystem::path& path) {
    MimeAttachment a;
    // Thrown before the list is touched, so a failed file leaves the message as it was.
    if (!ReadWholeFile(path, a.data)) throw std::runtime_error("Cannot read " + path.string() + ".");
    a.fileName = BaseName(path.string());
    a.contentType = ContentTypeForName(a.fileName);
    attachments_.push_back(std::move(a));
}

std::string MimeMessage::Render() const {
    static std::atomic<unsigned> counter{0};
    // Taken once, so the Date header and a generated boundary agree. The counter keeps boundaries
    // apart for messages rendered within the same second.
    const std::time_t when = date_ ? date_ : std::time(nullptr);
    // "=_" never occurs in base64 or quoted-printable text, so no part can contain the boundary.
    const std::string boundary =
        boundary_.empty() ? "=_k470_" + std::to_string(when) + "_" + std::to_string(counter++) : boundary_;
    std::string m;
    m += "Date: " + RfcDate(when) + "\r\n";
    m += "Subject: " + HeaderText(subject_) + "\r\n";
    if (draft_) m += "X-Unsent: 1\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    // Text ahead of the first boundary is shown only by readers that do not know MIME.
    m += "\r\nThis is a message in MIME format.\r\n";
    m += "\r\n--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    m += QuotedPrintable(text_);
    for (const auto& a : attachments_) {
        // The leading CRLF belongs to the boundary line, not to the part before it.
        m += "\r\n--" + boundary + "\r\n";
        m += "Content-Type: " + a.contentType + "; " + Parameter("name", a.fileName) + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment; " + Parameter("filename", a.fileName) + "\r\n\r\n";
        m += EncodeBase64Lines(a.data.data(), a.data.size());
    }
    // The two dashes after the boundary mark the end of the last part.
    m += "\r\n--" + boundary + "--\r\n";
    return m;
}

}  // namespace k470::platform::mail
