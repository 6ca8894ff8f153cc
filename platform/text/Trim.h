#pragma once
// Trimming blanks off both ends of a piece of text. What counts as blank is the caller's: a modem
// reply drops every control character with the spaces, a settings file only spaces, tabs and line
// ends.

#include <string_view>

namespace k470::platform {

constexpr bool isControlOrSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }
constexpr bool isSpaceOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <class Blank = bool (*)(char)>
constexpr std::string_view trim(std::string_view s, Blank blank = isControlOrSpace) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace k470::platform
