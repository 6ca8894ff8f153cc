#pragma once
// The descriptor table the skin pictures are drawn from: one row per picture,
//
//     id  width  height  kind  palette  ["label"]  [key=value ...]
//
// '#' starts a comment; a quoted string may hold \n, \" and \\. Options: text=x,y,"..." (a line of
// text with its top-left corner at x, y; repeatable), title="..." (the caption in the drag band),
// band=N (height of the drag band, 0 for none), frame=x,y,w,h (a sunken frame; repeatable),
// box=x,y,w,h (a white area), wheel=x,y,d (a colour wheel: hue 0 right, counter-clockwise).

#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace k470::skingen {

struct SkinRow {
    int id = 0;
    int width = 0, height = 0;
    std::string kind;
    std::string palette;
    std::string label;
    std::vector<std::pair<std::string, std::string>> options;
    int line = 0;

    std::vector<std::string> all(const std::string& key) const;
    std::optional<std::string> first(const std::string& key) const;
};

class SkinTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the whole table; a bad row, an unknown kind or palette, or an id given twice is an error
// naming the line.
std::vector<SkinRow> parseSkinTable(std::istream& in);

bool isKnownKind(const std::string& kind);
bool isKnownPalette(const std::string& palette);

// "x,y,\"text\"" -> x, y, text (the text unquoted); throws on a malformed value.
struct TextItem {
    int x = 0, y = 0;
    std::string text;
};
TextItem parseTextItem(const std::string& value);
// Comma-separated integers.
std::vector<int> parseInts(const std::string& value);

}  // namespace k470::skingen
