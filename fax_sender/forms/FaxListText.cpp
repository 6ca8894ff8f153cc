#include "fax_sender/forms/FaxListText.h"

#include <cstdio>

namespace k470::kelvane::faxlist {
namespace {

// The complete lines (without their line feeds); the tail after the last line feed is dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Rewrites the text line by line, giving the pair number of each line; `keep` answers the lines to
// write for it. What follows the last line feed goes on unchanged.
template <typename F>
std::string rewrite(const std::string& text, F&& replace) {
    std::string out;
    std::size_t start = 0, lineNo = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            out += replace(lineNo / 2, lineNo % 2, text.substr(start, i + 1 - start));
            start = i + 1;
            ++lineNo;
        }
    out += text.substr(start);
    return out;
}

}  // namespace

std::vector<Recipient> parse(const std::string& text) {
    const auto ls = lines(text);
    std::vector<Recipient> out;
    for (std::size_t i = 0; i + 1 < ls.size(); i += 2) out.push_back({ls[i], ls[i + 1]});
    return out;
}

std::string entryOf(const std::string& phone, const std::string& name) {
    return name.empty() ? phone : phone + "^" + name;
}

Recipient splitEntry(const std::string& entry) {
    const std::size_t caret = entry.find('^');
    if (caret == std::string::npos) return {entry, ""};
    return {entry.substr(0, caret), entry.substr(caret + 1, 255)};
}

std::string TruncateText(const std::string& s, std::size_t n) { return s.substr(0, n); }

std::string rowOf(const std::string& phone, const std::string& name) {
    auto pad = [](const std::string& s) { return s.size() >= 20 ? s : s + std::string(20 - s.size(), ' '); };
    return pad(phone) + " " + pad(name);
}

std::string appendPair(const std::string& text, const std::string& phone, const std::string& name) {
    return text + phone + "\n" + name + "\n";
}

std::string replacePair(const std::string& text, std::size_t index, const std::string& phone, const std::string& name) {
    return rewrite(text, [&](std::size_t pair, std::size_t half, const std::string& line) {
        if (pair != index) return line;
        return (half == 0 ? phone : name) + "\n";
    });
}

std::string removePair(const std::string& text, std::size_t index) {
    return rewrite(text, [&](std::size_t pair, std::size_t, const std::string& line) {
        return pair == index ? std::string() : line;
    });
}

}  // namespace k470::kelvane::faxlist
