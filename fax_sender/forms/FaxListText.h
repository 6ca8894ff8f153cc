#pragma once
// The recipient list as the registry keeps it ("FaxList"): lines ended by a line feed, in pairs of
// phone number and name (an empty line when there is no name). Text after the last line feed, and a
// phone line without its name line, are not recipients. Rewrites address a recipient by its pair
// number and copy every other line unchanged, so a list edited elsewhere keeps what it holds.

#include <string>
#include <vector>

namespace k470::kelvane::faxlist {

struct Recipient {
    std::string phone;
    std::string name;
};

std::vector<Recipient> parse(const std::string& text);

// "phone^name", or the phone alone when there is no name.
std::string entryOf(const std::string& phone, const std::string& name);
// Back from an entry: the text before the first "^" is the phone, the rest (at most 255) the name.
Recipient splitEntry(const std::string& entry);
// The first n characters.
std::string TruncateText(const std::string& s, std::size_t n);
// The list box row, "%-20s %-20s": each part padded to 20, longer parts kept whole.
std::string rowOf(const std::string& phone, const std::string& name);

std::string appendPair(const std::string& text, const std::string& phone, const std::string& name);
// Replaces the two lines of pair `index`; unchanged text when there is no such pair.
std::string replacePair(const std::string& text, std::size_t index, const std::string& phone, const std::string& name);
std::string removePair(const std::string& text, std::size_t index);

}  // namespace k470::kelvane::faxlist
