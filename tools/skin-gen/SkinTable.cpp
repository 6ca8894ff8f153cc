/*
 * Reads the descriptor table line by line into SkinRow values and throws SkinTableError, with the
 * line number, at the first row it cannot accept. Each line goes through tokenize, then the five
 * fixed fields are converted and checked, then the label and the options. Option values are parsed
 * here only to check them and are stored as strings; the painter parses them again with the same
 * parseInts and parseTextItem, so a change to either format affects both sides.
 */
#include "tools/skin-gen/SkinTable.h"

#include <array>
#include <charconv>
#include <set>
#include <sstream>

namespace k470::skingen {

namespace {

// A new kind needs an entry here and a branch in paintSkinPicture: without the first its rows are
// refused, without the second they give an empty picture.
constexpr std::array kKinds = {"button.normal", "button.down",    "button.hover", "button.disabled", "check.empty",
                               "check.ticked",  "slider.channel", "slider.thumb", "background",      "mask.circle",
                               "cursor.hand",   "cursor.zoom",    "glyph.tick",   "glyph.cross"};
// "accent" and "dark" have branches in paletteOf; "skin" is its default, so a name added only here
// would be drawn in the skin colours.
constexpr std::array kPalettes = {"skin", "accent", "dark"};

// Marked noreturn so that callers can use it as the end of a path without returning a value.
[[noreturn]] void fail(int line, const std::string& what) {
    throw SkinTableError("skin table line " + std::to_string(line) + ": " + what);
}

// Splits a row into tokens; quoted parts are unescaped and their quotes removed, but a token keeps a
// marker of whether it began with a quote (a bare label).
struct Token {
    std::string text;
    bool quoted = false;
};

std::vector<Token> tokenize(const std::string& s, int line) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
        // A # starts a comment only where a token would begin; inside a token it is an ordinary
        // character.
        if (i >= s.size() || s[i] == '#') break;
        Token t;
        t.quoted = s[i] == '"';
        // Blanks end a token only outside quotes, because the inner loop consumes those inside:
        // key="a b" stays one token.
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') {
            if (s[i] != '"') {
                t.text += s[i++];
                continue;
            }
            // A quoted part: kept with its quotes inside key=value tokens (parseTextItem reads them),
            // unquoted for a bare label.
            if (!t.quoted) t.text += '"';
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (i >= s.size()) fail(line, "a backslash ends the line");
                    const char e = s[i++];
                    // \n becomes a line break; any other escaped character stands for itself.
                    c = e == 'n' ? '\n' : e;
                    // Inside key=value the backslash before a quote or backslash is put back,
                    // because parseTextItem unescapes once more. Dropping it here would make that
                    // second pass lose a real backslash.
                    if (!t.quoted && (e == '"' || e == '\\')) t.text += '\\';
                }
                t.text += c;
            }
            if (!closed) fail(line, "a quoted string is not closed");
            if (!t.quoted) t.text += '"';
        }
        out.push_back(std::move(t));
    }
    return out;
}

int toInt(const std::string& s, int line, const char* what) {
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole token has to be used up: "12px" stops at the p and fails, as do an empty token and
    // a number too large for int.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) fail(line, std::string("bad ") + what + " '" + s + "'");
    return v;
}

}  // namespace

// Values come back in table order, which is also the order in which the painter layers repeated
// options.
std::vector<std::string> SkinRow::all(const std::string& key) const {
    std::vector<std::string> v;
    for (const auto& [k, val] : options)
        if (k == key) v.push_back(val);
    return v;
}

// If a key is repeated, the earliest value counts.
std::optional<std::string> SkinRow::first(const std::string& key) const {
    for (const auto& [k, val] : options)
        if (k == key) return val;
    return std::nullopt;
}

bool isKnownKind(const std::string& kind) {
    for (const char* k : kKinds)
        if (kind == k) return true;
    return false;
}

bool isKnownPalette(const std::string& palette) {
    for (const char* p : kPalettes)
        if (palette == p) return true;
    return false;
}

// An empty value gives an empty list rather than an error, so callers have to check the count
// themselves. An empty part between commas, as in 1,,2, does throw.
std::vector<int> parseInts(const std::string& value) {
    std::vector<int> v;
    std::stringstream ss(value);
    std::string part;
    while (std::getline(ss, part, ',')) {
        int n = 0;
        const auto r = std::from_chars(part.data(), part.data() + part.size(), n);
        if (r.ec != std::errc() || r.ptr != part.data() + part.size() || part.empty())
            throw SkinTableError("bad number '" + part + "'");
        v.push_back(n);
    }
    return v;
}

TextItem parseTextItem(const std::string& value) {
    const size_t c1 = value.find(',');
    const size_t c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
    // The length test makes sure the opening and closing quotes are two different characters; a
    // missing first comma carries through as npos and fails here too.
    if (c2 == std::string::npos || value.size() < c2 + 3 || value[c2 + 1] != '"' || value.back() != '"')
        throw SkinTableError("text option must be x,y,\"text\": " + value);
    TextItem t;
    // Only the part before the second comma is split, so the text itself may contain commas.
    const auto xy = parseInts(value.substr(0, c2));
    if (xy.size() != 2) throw SkinTableError("text option must be x,y,\"text\": " + value);
    t.x = xy[0];
    t.y = xy[1];
    // Drops both quotes: in 8,30,"Hi" the second comma is at 4 and the length is 9, so 2
    // characters are taken from position 6.
    const std::string raw = value.substr(c2 + 2, value.size() - c2 - 3);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        t.text += raw[i];
    }
    return t;
}

std::vector<SkinRow> parseSkinTable(std::istream& in) {
    std::vector<SkinRow> rows;
    std::set<int> ids;
    std::string s;
    int line = 0;
    while (std::getline(in, s)) {
        ++line;
        const auto tok = tokenize(s, line);
        // Blank and comment lines are skipped after being counted, so error messages match the
        // line in the file.
        if (tok.empty()) continue;
        if (tok.size() < 5) fail(line, "a row needs id, width, height, kind and palette");
        SkinRow r;
        r.line = line;
        r.id = toInt(tok[0].text, line, "id");
        r.width = toInt(tok[1].text, line, "width");
        r.height = toInt(tok[2].text, line, "height");
        r.kind = tok[3].text;
        r.palette = tok[4].text;
        if (r.id <= 0) fail(line, "the id must be positive");
        // The upper limit also bounds memory: at four bytes a pixel the largest picture takes 64
        // MiB.
        if (r.width <= 0 || r.height <= 0 || r.width > 4096 || r.height > 4096) fail(line, "bad picture size");
        if (!isKnownKind(r.kind)) fail(line, "unknown kind '" + r.kind + "'");
        if (!isKnownPalette(r.palette)) fail(line, "unknown palette '" + r.palette + "'");
        // insert reports false when the id is already in the set, which spans the whole table.
        if (!ids.insert(r.id).second) fail(line, "id " + std::to_string(r.id) + " is given twice");
        for (size_t i = 5; i < tok.size(); ++i) {
            if (tok[i].quoted) {
                // A token that began with a quote is the label wherever it stands among the
                // options; if there are several, the last one wins.
                r.label = tok[i].text;
                continue;
            }
            // Only the first = separates, so a value may contain more of them.
            const size_t eq = tok[i].text.find('=');
            if (eq == std::string::npos || eq == 0) fail(line, "expected key=value, got '" + tok[i].text + "'");
            std::string value = tok[i].text.substr(eq + 1);
            const std::string key = tok[i].text.substr(0, eq);
            // The painter draws a title as stored, so its quotes go now; a text option keeps them
            // because parseTextItem requires them.
            if (key == "title" && value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (key == "text") {
                try {
                    // Called only for its check; the result is dropped. The catch adds the line
                    // number, which parseTextItem does not know.
                    parseTextItem(value);
                } catch (const SkinTableError& e) {
                    fail(line, e.what());
                }
            } else if (key == "frame" || key == "box" || key == "wheel") {
                std::vector<int> v;
                try {
                    // If a number is bad, `v` stays empty, so the count test below reports it
                    // together with a wrong number of values.
                    v = parseInts(value);
                } catch (const SkinTableError&) {}
                if (key == "wheel" ? v.size() != 3 : v.size() != 4)
                    fail(line, key + (key == "wheel" ? " must be x,y,d" : " must be x,y,w,h"));
            } else if (key == "band") {
                // Run for the check alone, so that std::stoi in paintBackground can rely on the
                // stored string.
                toInt(value, line, "band");
            } else if (key != "title") {
                fail(line, "unknown option '" + key + "'");
            }
            // Stored whatever the row's kind, although only the background painter reads options.
            r.options.emplace_back(key, value);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace k470::skingen
