#pragma once
// String tables keyed by the numeric resource ids of the original design: an English table and room
// for other languages; a text missing from the chosen language falls back to English.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace k470::platform {

enum class Language { English = 0, TraditionalChinese = 1, SimplifiedChinese = 2 };

class StringTable {
public:
    StringTable() = default;
    StringTable(std::initializer_list<std::pair<const uint32_t, std::string>> english);

    void add(uint32_t id, std::string text, Language lang = Language::English);
    bool has(uint32_t id) const;
    // The text of id in the current language (English when that has none); empty when unknown.
    std::string load(uint32_t id) const;
    void setLanguage(Language lang) { lang_ = lang; }
    Language language() const { return lang_; }

private:
    std::map<std::pair<int, uint32_t>, std::string> texts_;
    Language lang_ = Language::English;
};

}  // namespace k470::platform
