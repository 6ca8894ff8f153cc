/*
 * Keeps the texts of all languages in one map under the pair of language and id, so adding the
 * same pair again replaces the text.
 */
#include "platform/ui/StringTable.h"

namespace k470::platform {

StringTable::StringTable(std::initializer_list<std::pair<const uint32_t, std::string>> english) {
    for (const auto& [id, text] : english) add(id, text);
}

void StringTable::add(uint32_t id, std::string text, Language lang) {
    texts_[{static_cast<int>(lang), id}] = std::move(text);
}

// Looks at English alone: an id added just for another language reports false here, though load
// finds it once that language is set.
bool StringTable::has(uint32_t id) const { return texts_.count({static_cast<int>(Language::English), id}) > 0; }

std::string StringTable::load(uint32_t id) const {
    if (auto it = texts_.find({static_cast<int>(lang_), id}); it != texts_.end()) return it->second;
    if (auto it = texts_.find({static_cast<int>(Language::English), id}); it != texts_.end()) return it->second;
    return {};
}

}  // namespace k470::platform
