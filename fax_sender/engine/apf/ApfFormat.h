#pragma once
// The APF fax file: a 64-byte file header, then the pages back to back from offset 64. Each page is
// a 16-byte page header and its data, a run of line records (u16 count + that many bytes of
// Modified Huffman code) closed by the end-of-page record. All integers little-endian.
// The headers are (de)serialised field by field: the file header has a filler byte at 31 and
// unaligned fields at 32 and 34, so no struct layout may be trusted for it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace k470::kelvane {

inline constexpr std::size_t kFaxHeaderSize = 64;
inline constexpr std::size_t kPageHeaderSize = 16;
inline constexpr uint32_t kFirstPageOffset = 64;
inline constexpr std::size_t kSenderIdMax = 20;
// The coder's line buffer; no record may be longer.
inline constexpr std::size_t kMaxLineRecord = 4096;

inline constexpr std::array<uint8_t, 6> DefAPFSig = {'A', 'P', 'F', '1', '0', 0x1A};

// Page header flags.
inline constexpr uint16_t pfHighRes = 0x0001;      // 196 lines per inch; clear = 98
inline constexpr uint16_t pfWideLine = 0x0002;     // 2048 pixels; clear = 1728
inline constexpr uint16_t pfLineRecords = 0x0004;  // data is counted line records

// End of page: the 16-bit EOL and six whole 12-bit EOLs (return to control), 12 bytes.
inline constexpr std::size_t kEndOfPageLength = 12;
inline constexpr std::array<uint8_t, kEndOfPageLength> kEndOfPageCode = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00,
                                                                         0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

struct TFaxHeaderRec {
    std::array<uint8_t, 6> signature{};
    uint32_t dateTime = 0;  // DOS packed local time of closing
    uint8_t senderIdLength = 0;
    std::array<char, kSenderIdMax> senderId{};
    uint8_t filler = 0;
    uint16_t pageCount = 0;
    uint32_t firstPageOffset = 0;
    std::array<uint8_t, 26> reserved{};

    std::string senderIdText() const;
};

struct TPageHeaderRec {
    uint32_t dataLength = 0;  // bytes after this header: every record, count words included
    uint16_t flags = 0;
    std::array<uint8_t, 10> reserved{};
};

using FaxHeaderBytes = std::array<uint8_t, kFaxHeaderSize>;
using PageHeaderBytes = std::array<uint8_t, kPageHeaderSize>;

FaxHeaderBytes encodeFaxHeader(const TFaxHeaderRec& h);
TFaxHeaderRec decodeFaxHeader(const FaxHeaderBytes& b);
PageHeaderBytes encodePageHeader(const TPageHeaderRec& h);
TPageHeaderRec decodePageHeader(const PageHeaderBytes& b);

// The counted, space-padded sender ID field; longer IDs keep their first 20 characters.
void setSenderId(TFaxHeaderRec& h, std::string_view id);

// DOS packed date and time; years outside 1980..2107 are clamped to the range the field holds.
uint32_t dosPackedTime(const std::tm& local);

inline void putLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// File name helpers. '/' and '\' both separate folders; a name has an extension when it holds a
// '.' that no separator follows.
bool hasExtension(const std::string& name);
std::string forceExtension(const std::string& name, const std::string& ext);    // replaces or adds
std::string defaultExtension(const std::string& name, const std::string& ext);  // adds when missing
// The APF file a conversion of inName writes when no output name is given: same folder, same
// base name, extension ".APF".
std::string apfNameFor(const std::string& inName);

inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t getLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t getLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace k470::kelvane
