/*
 * Moves the file and page headers between structs and fixed byte arrays, and builds the values and
 * file names that go with them. Encoding and decoding share one set of offsets, so a layout change
 * is made once and holds for both directions. Nothing here checks content: TApfReader compares the
 * signature after decoding. The functions touch no files and keep no state.
 */
#include "fax_sender/engine/apf/ApfFormat.h"

#include <algorithm>
#include <cstring>

namespace k470::kelvane {

namespace {
// Field offsets of the file header.
constexpr std::size_t kOffSignature = 0;
constexpr std::size_t kOffDateTime = 6;
// A count byte at 10 and 20 characters at 11 to 30, which is why the filler falls at 31.
constexpr std::size_t kOffSenderId = 10;
constexpr std::size_t kOffFiller = 31;
constexpr std::size_t kOffPageCount = 32;
constexpr std::size_t kOffFirstPage = 34;
// The last field: 38 + 26 bytes ends exactly at the header size of 64.
constexpr std::size_t kOffReserved = 38;
// Field offsets of the page header.
constexpr std::size_t kOffDataLength = 0;
constexpr std::size_t kOffFlags = 4;
// 6 + 10 bytes fills the page header of 16.
constexpr std::size_t kOffPageReserved = 6;
}  // namespace

std::string TFaxHeaderRec::senderIdText() const {
    // The count byte comes from the file and can be as high as 255, so it is capped at the 20
    // characters that the field holds.
    return std::string(senderId.data(), std::min<std::size_t>(senderIdLength, kSenderIdMax));
}

FaxHeaderBytes encodeFaxHeader(const TFaxHeaderRec& h) {
    FaxHeaderBytes b{};
    std::memcpy(&b[kOffSignature], h.signature.data(), h.signature.size());
    putLe32(&b[kOffDateTime], h.dateTime);
    b[kOffSenderId] = h.senderIdLength;
    // Copies all 20 characters whatever the count says, so the padding is written too.
    std::memcpy(&b[kOffSenderId + 1], h.senderId.data(), kSenderIdMax);
    b[kOffFiller] = h.filler;
    putLe16(&b[kOffPageCount], h.pageCount);
    putLe32(&b[kOffFirstPage], h.firstPageOffset);
    std::memcpy(&b[kOffReserved], h.reserved.data(), h.reserved.size());
    return b;
}

TFaxHeaderRec decodeFaxHeader(const FaxHeaderBytes& b) {
    TFaxHeaderRec h;
    std::memcpy(h.signature.data(), &b[kOffSignature], h.signature.size());
    h.dateTime = getLe32(&b[kOffDateTime]);
    h.senderIdLength = b[kOffSenderId];
    std::memcpy(h.senderId.data(), &b[kOffSenderId + 1], kSenderIdMax);
    h.filler = b[kOffFiller];
    h.pageCount = getLe16(&b[kOffPageCount]);
    h.firstPageOffset = getLe32(&b[kOffFirstPage]);
    std::memcpy(h.reserved.data(), &b[kOffReserved], h.reserved.size());
    return h;
}

PageHeaderBytes encodePageHeader(const TPageHeaderRec& h) {
    PageHeaderBytes b{};
    putLe32(&b[kOffDataLength], h.dataLength);
    putLe16(&b[kOffFlags], h.flags);
    std::memcpy(&b[kOffPageReserved], h.reserved.data(), h.reserved.size());
    return b;
}

TPageHeaderRec decodePageHeader(const PageHeaderBytes& b) {
    TPageHeaderRec h;
    h.dataLength = getLe32(&b[kOffDataLength]);
    h.flags = getLe16(&b[kOffFlags]);
    std::memcpy(h.reserved.data(), &b[kOffPageReserved], h.reserved.size());
    return h;
}

void setSenderId(TFaxHeaderRec& h, std::string_view id) {
    const std::size_t n = std::min(id.size(), kSenderIdMax);
    h.senderIdLength = static_cast<uint8_t>(n);
    // The padding goes in before the text: "ID" gives a count of 2 and 18 spaces after it.
    h.senderId.fill(' ');
    std::memcpy(h.senderId.data(), id.data(), n);
}

uint32_t dosPackedTime(const std::tm& t) {
    // The year has seven bits counted from 1980, so 127 is the highest value, for 2107.
    const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
    // 2026-12-17 09:05:00 packs 46, 12, 17, 9, 5 and 0 into 0x5D9148A0. Seconds are stored in
    // steps of two, and a leap second of 60 is taken as 59, giving 29.
    return (uint32_t(year - 1980) << 25) | (uint32_t(t.tm_mon + 1) << 21) | (uint32_t(t.tm_mday) << 16) |
           (uint32_t(t.tm_hour) << 11) | (uint32_t(t.tm_min) << 5) | uint32_t(std::min(t.tm_sec, 59) / 2);
}

namespace {

std::size_t lastSeparator(const std::string& name) { return name.find_last_of("/\\"); }

}  // namespace

bool hasExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::size_t sep = lastSeparator(name);
    // In "a.b/c" the last dot belongs to the folder, so the name has no extension.
    return sep == std::string::npos || sep < dot;
}

std::string forceExtension(const std::string& name, const std::string& ext) {
    std::string base = name;
    // "page.tif" loses its ending and becomes "page.APF", while "a.b/c" is kept whole and becomes
    // "a.b/c.APF".
    if (hasExtension(name)) base.erase(name.rfind('.'));
    return base + "." + ext;
}

std::string defaultExtension(const std::string& name, const std::string& ext) {
    // An empty ext leaves the name alone instead of adding a bare dot.
    return hasExtension(name) || ext.empty() ? name : name + "." + ext;
}

std::string apfNameFor(const std::string& inName) {
    // A name without a folder stays without one: prefixing a separator would put the file at the
    // root of the file system.
    return forceExtension(inName, "APF");
}

}  // namespace k470::kelvane
