#include "platform/ini/IniFile.h"

#include "platform/filemap/FileReader.h"
#include "platform/lock/NamedLock.h"
#include "platform/paths/PendingFile.h"
#include "platform/text/Trim.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace k470::platform {
namespace {

// Profile files are a few lines of settings; a larger one is not a profile file.
constexpr uint64_t kMaxFileBytes = 1u << 20;

// The whole file; empty with exists false when there is none. A file that can not be read (no regular
// file, too large) reads as empty with the reason in `error`.
std::string readAll(const std::filesystem::path& p, bool& exists, std::string* error = nullptr) {
    std::error_code ec;
    exists = std::filesystem::exists(p, ec);
    std::vector<uint8_t> bytes;
    std::string why;
    if (!exists || !ReadWholeFile(p, bytes, &why, kMaxFileBytes)) {
        if (exists && error) *error = "Cannot read " + p.string() + ": " + why;
        return {};
    }
    return {bytes.begin(), bytes.end()};
}

std::string_view trim(std::string_view s) { return platform::trim(s, isSpaceOrLineEnd); }

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One line of the file: where it starts, how long it is with its line end.
struct Line {
    std::size_t at, length;
};

// Calls visit(line, the key or nullopt) for each line inside the wanted section.
void forEachKeyLine(const std::string& text, const std::string& section,
                    const std::function<void(const Line&, std::string_view key, std::string_view value)>& visit) {
    bool inSection = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view raw(text.data() + at, end - at);
        const std::string_view line = trim(raw);
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            inSection = close != std::string_view::npos && sameName(trim(line.substr(1, close - 1)), trim(section));
        } else if (inSection && !line.empty() && line.front() != ';') {
            const std::size_t eq = line.find('=');
            if (eq != std::string_view::npos)
                visit(Line{at, end - at}, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
        }
        at = end;
    }
}

}  // namespace

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def) const {
    bool exists = false;
    const std::string text = readAll(file_, exists);
    std::optional<std::string> found;
    forEachKeyLine(text, section, [&](const Line&, std::string_view k, std::string_view v) {
        if (found || !sameName(k, trim(key))) return;
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        found = std::string(v);
    });
    std::string value = found ? *found : def;
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    return value;
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
    // One editor at a time, so two programs deleting different keys never lose each other's change.
    NamedLock lock("ini-" + file_.filename().string());
    if (!lock.tryLock(5000)) throw std::runtime_error("Cannot lock " + file_.string() + ": " + lock.lastError());
    bool exists = false;
    std::string error;
    const std::string text = readAll(file_, exists, &error);
    if (!error.empty()) throw std::runtime_error(error);
    if (!exists) return false;
    std::string kept;
    std::size_t copied = 0;
    bool removed = false;
    forEachKeyLine(text, section, [&](const Line& l, std::string_view k, std::string_view) {
        if (!sameName(k, trim(key))) return;
        kept.append(text, copied, l.at - copied);
        copied = l.at + l.length;
        removed = true;
    });
    if (!removed) return false;
    kept.append(text, copied, std::string::npos);
    paths::PendingFile out(file_);
    if (!out.ok()) throw std::runtime_error("Cannot write " + file_.string() + ": " + out.error());
    {
        std::ofstream f(out.path(), std::ios::binary | std::ios::trunc);
        f.write(kept.data(), static_cast<std::streamsize>(kept.size()));
        f.flush();
        if (!f) throw std::runtime_error("Cannot write " + file_.string());
    }
    if (!out.commit()) throw std::runtime_error("Cannot replace " + file_.string() + ": " + out.error());
    return true;
}

}  // namespace k470::platform
