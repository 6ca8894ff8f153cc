/*
 * Turns typed fields into a little-endian byte stream and back, converts text between UTF-8 and
 * Windows-1252, and moves such a stream to and from a file as a whole. Writers append to out_;
 * readers advance pos_ through a borrowed span by way of Take, which checks direction and bounds
 * first. Nothing in the stream names or types a field, so a reader must ask for the same fields in
 * the order they were written. The file functions know nothing of fields: they carry only the
 * bytes a loading archive is later built on.
 */
#include "common/archive/CArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/image/ByteOrder.h"
#include "platform/filemap/FileReader.h"
#include "platform/paths/PendingFile.h"

namespace k470::archive {

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same number, as
// the system's conversion does, so every byte survives a round trip.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Does no validation: a surrogate would be encoded as it stands, so callers replace those first.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The next code point of UTF-8 text; malformed input gives U+FFFD and moves on by one byte.
uint32_t nextCodePoint(const std::string& s, size_t& i) {
    const auto b0 = uint8_t(s[i]);
    // Tests the bound before the byte, so a sequence cut off by the end of the text counts as
    // malformed and is never read past.
    auto cont = [&](size_t k) { return i + k < s.size() && (uint8_t(s[i + k]) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && cont(1)) {
        const uint32_t cp = ((b0 & 0x1Fu) << 6) | (uint8_t(s[i + 1]) & 0x3Fu);
        // Refuses overlong forms, which would give one character several spellings: C0 80 decodes
        // to 0, below 0x80, and falls through to the replacement.
        if (cp >= 0x80) {
            i += 2;
            return cp;
        }
    } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        const uint32_t cp = ((b0 & 0x0Fu) << 12) | ((uint8_t(s[i + 1]) & 0x3Fu) << 6) | (uint8_t(s[i + 2]) & 0x3Fu);
        // Besides overlong forms this refuses encoded surrogates, such as ED A0 80 for U+D800.
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
            i += 3;
            return cp;
        }
    } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        const uint32_t cp = ((b0 & 0x07u) << 18) | ((uint8_t(s[i + 1]) & 0x3Fu) << 12) |
                            ((uint8_t(s[i + 2]) & 0x3Fu) << 6) | (uint8_t(s[i + 3]) & 0x3Fu);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            i += 4;
            return cp;
        }
    }
    // One byte, not the whole claimed sequence, so a good character after a bad lead byte
    // survives: C3 41 gives U+FFFD and then 'A'. It also guarantees that the caller's loop ends.
    ++i;
    return 0xFFFD;
}

// Each marker is taken out of the range of the length field it sits in, so a length equal to a
// marker has to use the next longer form.
constexpr uint8_t kLongLength = 0xFF;
constexpr uint16_t kWideMarker = 0xFFFE;
constexpr uint16_t kLongerLength = 0xFFFF;

}  // namespace

std::string Cp1252ToUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Only 0x80..0x9F needs the table; the other bytes equal their Unicode code points.
    for (uint8_t b : bytes) appendUtf8(out, (b >= 0x80 && b < 0xA0) ? uint32_t(kHigh[b - 0x80]) : uint32_t(b));
    return out;
}

std::vector<uint8_t> Utf8ToCp1252(const std::string& utf8) {
    std::vector<uint8_t> out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = nextCodePoint(utf8, i);
        // Code points 0x80..0x9F must not pass straight through, since those bytes mean other
        // characters. U+0081 is found in the table, while U+0085 is not, because byte 0x85 stands
        // for U+2026.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(uint8_t(cp));
            continue;
        }
        // Stays '?' unless the table has the character; the U+FFFD of malformed input ends here
        // too.
        uint8_t b = '?';
        for (size_t k = 0; k < kHigh.size(); ++k)
            if (kHigh[k] == cp) b = uint8_t(0x80 + k);
        out.push_back(b);
    }
    return out;
}

CArchive::CArchive() : storing_(true) {}

CArchive::CArchive(std::span<const uint8_t> data) : storing_(false), in_(data) {}

void CArchive::WriteI32(int32_t v) { image::LeWriter(out_).u32(uint32_t(v)); }

void CArchive::WriteU8(uint8_t v) { out_.push_back(v); }

void CArchive::WriteU16(uint16_t v) { image::LeWriter(out_).u16(v); }

void CArchive::WriteF32(float v) { image::LeWriter(out_).u32(std::bit_cast<uint32_t>(v)); }

void CArchive::WriteF64(double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    image::LeWriter w(out_);
    // Low word first, which makes the two halves one little-endian 64-bit value.
    w.u32(uint32_t(bits));
    w.u32(uint32_t(bits >> 32));
}

void CArchive::WriteRect(const ui::IRect& r) {
    WriteI32(r.left);
    WriteI32(r.top);
    WriteI32(r.right);
    WriteI32(r.bottom);
}

void CArchive::WritePoint(const ui::IPoint& p) {
    WriteI32(p.x);
    WriteI32(p.y);
}

void CArchive::WriteString(const std::string& utf8) {
    // Converted before counting, because the prefix holds the number of code-page bytes: a
    // two-byte UTF-8 é counts as one.
    const std::vector<uint8_t> chars = Utf8ToCp1252(utf8);
    const size_t n = chars.size();
    if (n < kLongLength) {
        WriteU8(uint8_t(n));
    } else if (n < kWideMarker) {
        WriteU8(kLongLength);
        WriteU16(uint16_t(n));
    } else {
        // 0xFFFFFFFF is excluded as well, since ReadString rejects that length as impossible.
        if (n > 0xFFFFFFFEu) throw ArchiveError(ArchiveError::Kind::StringTooLong, "The string is too long to store");
        WriteU8(kLongLength);
        WriteU16(kLongerLength);
        WriteI32(int32_t(uint32_t(n)));
    }
    WriteBytes(chars.data(), n);
}

void CArchive::WriteBytes(const uint8_t* p, size_t n) {
    // An empty vector may hand over a null pointer, so nothing is passed on for zero bytes.
    if (n != 0) image::LeWriter(out_).bytes(p, n);
}

const uint8_t* CArchive::Take(size_t n) {
    if (storing_) throw ArchiveError(ArchiveError::Kind::WrongDirection, "The archive is being stored, not loaded");
    // Compared with what is left rather than by adding n to pos_, which could overflow. A refused
    // read leaves the position where it was.
    if (n > Remaining()) throw ArchiveError(ArchiveError::Kind::EndOfArchive, "The archive ends before its data");
    const uint8_t* p = in_.data() + pos_;
    pos_ += n;
    return p;
}

int32_t CArchive::ReadI32() { return int32_t(image::getU32(Take(4))); }

uint8_t CArchive::ReadU8() { return *Take(1); }

uint16_t CArchive::ReadU16() { return image::getU16(Take(2)); }

float CArchive::ReadF32() { return std::bit_cast<float>(image::getU32(Take(4))); }

double CArchive::ReadF64() {
    // One Take for both halves, so a short archive throws before any part of the value is
    // consumed.
    const uint8_t* p = Take(8);
    const uint64_t bits = uint64_t(image::getU32(p)) | (uint64_t(image::getU32(p + 4)) << 32);
    return std::bit_cast<double>(bits);
}

ui::IRect CArchive::ReadRect() {
    const uint8_t* p = Take(16);
    return {int32_t(image::getU32(p)), int32_t(image::getU32(p + 4)), int32_t(image::getU32(p + 8)),
            int32_t(image::getU32(p + 12))};
}

ui::IPoint CArchive::ReadPoint() {
    const uint8_t* p = Take(8);
    return {int32_t(image::getU32(p)), int32_t(image::getU32(p + 4))};
}

// Reads the prefix, widening its length step by step, then checks the length and only then builds
// the string. When it throws, the prefix bytes already read stay consumed.
std::string CArchive::ReadString(size_t maxChars) {
    bool wide = false;
    uint64_t n = ReadU8();
    if (n == kLongLength) {
        n = ReadU16();
        if (n == kWideMarker) {
            // UTF-16 characters; the length prefix follows again (once).
            wide = true;
            // The second prefix may again escalate to 16 and then 32 bits, but the wide marker is
            // not looked for twice: 0xFFFE here is simply the length 65534.
            n = ReadU8();
            if (n == kLongLength) n = ReadU16();
        }
        // Through uint32_t, so a length with its top bit set is not sign-extended into a huge
        // 64-bit number.
        if (n == kLongerLength) n = uint32_t(ReadI32());
        if (n == 0xFFFFFFFFu)
            throw ArchiveError(ArchiveError::Kind::StringTooLong, "The archive's string has an impossible length");
    }
    // For wide text the limit counts UTF-16 units, so a surrogate pair uses up two.
    if (n > maxChars) throw ArchiveError(ArchiveError::Kind::StringTooLong, "The archive's string is too long");
    const uint64_t bytes = wide ? n * 2 : n;
    // Done in 64 bits, where doubling a 32-bit length cannot overflow; once it passes, the cast to
    // size_t below loses nothing.
    if (bytes > Remaining()) throw ArchiveError(ArchiveError::Kind::EndOfArchive, "The archive ends inside a string");
    const uint8_t* p = Take(size_t(bytes));
    if (!wide) return Cp1252ToUtf8({p, size_t(n)});
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = image::getU16(p + 2 * i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const uint32_t lo = image::getU16(p + 2 * (i + 1));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

void CArchive::ReadBytes(uint8_t* p, size_t n) {
    // Called even for zero bytes, so a storing archive still throws; only the copy is skipped, as
    // p may then be null.
    const uint8_t* src = Take(n);
    if (n != 0) std::memcpy(p, src, n);
}

ArchiveFile ReadArchiveFile(const std::filesystem::path& path, size_t maxBytes) {
    ArchiveFile f;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        f.status = ArchiveFile::Status::Missing;
        return f;
    }
    // Set before the read, so the early return below already carries the right status.
    f.status = ArchiveFile::Status::Failed;
    std::string why;
    if (!platform::ReadWholeFile(path, f.bytes, &why, maxBytes)) {
        f.error = "cannot read " + path.string() + ": " + why;
        return f;
    }
    f.status = ArchiveFile::Status::Ok;
    return f;
}

std::string WriteArchiveFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    platform::paths::PendingFile pending(path);
    // The commit is reached only after a complete write; either failure leaves its reason in the
    // pending file's error.
    if (!pending.write(bytes.data(), bytes.size()) || !pending.commit()) return pending.error();
    return {};
}

}  // namespace k470::archive
