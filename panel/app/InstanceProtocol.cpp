/*
 * Turns button numbers and replies into newline-ended lines and back; the parsers accept only
 * exact, case-sensitive text and give nothing otherwise.
 */
#include "panel/app/InstanceProtocol.h"

namespace k470::panel {

std::string ButtonRequestLine(int button) { return "BUTTON " + std::to_string(button) + "\n"; }

std::optional<int> ParseButtonRequest(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view kPrefix = "BUTTON ";
    // Exactly one character may follow the prefix: "BUTTON 3" is 7 + 1 = 8 long, while "BUTTON 12"
    // is 9 and fails. "BUTTON 7" passes here and fails the range test below.
    if (line.size() != kPrefix.size() + 1 || line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    const char d = line.back();
    if (d < '0' || d > '4') return std::nullopt;
    return d - '0';
}

std::string ReplyLine(InstanceReply reply) { return reply == InstanceReply::Ok ? "OK\n" : "BUSY\n"; }

std::optional<InstanceReply> ParseReply(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "OK") return InstanceReply::Ok;
    if (line == "BUSY") return InstanceReply::Busy;
    return std::nullopt;
}

}  // namespace k470::panel
