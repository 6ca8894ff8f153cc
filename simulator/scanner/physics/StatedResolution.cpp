/*
 * Finds the horizontal dots per inch written in an image file's headers without decoding its
 * pixels. The first eight bytes choose one of four parsers, which all read through one Reader at
 * absolute offsets, so none depends on where an earlier read ended. Each parser converts its
 * format's unit to dots per inch. Short reads, unknown signatures and values that are not above
 * zero all come back as nullopt.
 */
#include "simulator/scanner/physics/StatedResolution.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace k470::sim {

namespace {

constexpr double kInchesPerMetre = 1.0 / 0.0254;
constexpr double kCentimetresPerInch = 2.54;

class Reader {
public:
    explicit Reader(const std::string& path) : in_(path, std::ios::binary) {}
    bool read(uint64_t at, void* out, size_t n) {
        // A read past the end leaves the stream failed, and seekg does nothing on a failed stream,
        // so the state is cleared before each seek.
        in_.clear();
        in_.seekg(std::streamoff(at));
        return in_.read(static_cast<char*>(out), std::streamsize(n)) && size_t(in_.gcount()) == n;
    }

private:
    std::ifstream in_;
};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

std::optional<double> positive(double dpi) {
    // Besides zero, this drops the negative values that a BMP's signed field can hold.
    if (dpi > 0.0) return dpi;
    return std::nullopt;
}

// Chunks up to the image data: the physical-size chunk counts only in pixels per metre (unit 1).
std::optional<double> fromPng(Reader& r) {
    uint64_t at = 8;
    for (int chunks = 0; chunks < 4096; ++chunks) {
        uint8_t head[8];
        if (!r.read(at, head, 8)) return std::nullopt;
        const uint32_t length = be32(head);
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return std::nullopt;
        if (std::memcmp(head + 4, "pHYs", 4) == 0) {
            uint8_t phys[9];
            if (length != 9 || !r.read(at + 8, phys, 9) || phys[8] != 1) return std::nullopt;
            // For example, 11811 pixels per metre divided by 39.37 gives just under 300 dpi.
            return positive(be32(phys) / kInchesPerMetre);
        }
        // A chunk's length covers its data only; the 12 adds the length field, the type and the
        // checksum. The 64-bit sum cannot wrap on a huge length.
        at += 12ull + length;
    }
    return std::nullopt;
}

// Segments up to the scan: the JFIF header's density counts in units 1 (per inch) and 2 (per cm).
std::optional<double> fromJpeg(Reader& r) {
    uint64_t at = 2;
    for (int segments = 0; segments < 256; ++segments) {
        uint8_t head[4];
        if (!r.read(at, head, 4) || head[0] != 0xFF) return std::nullopt;
        const uint8_t marker = head[1];
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        const uint16_t length = be16(head + 2);
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2) return std::nullopt;
        // 14 is the two length bytes plus the 12 bytes read below.
        if (marker == 0xE0 && length >= 14) {
            uint8_t app[12];
            if (!r.read(at + 4, app, 12) || std::memcmp(app, "JFIF\0", 5) != 0) return std::nullopt;
            const double density = be16(app + 8);
            if (app[7] == 1) return positive(density);
            if (app[7] == 2) return positive(density * kCentimetresPerInch);
            return std::nullopt;
        }
        at += 2ull + length;
    }
    return std::nullopt;
}

std::optional<double> fromBmp(Reader& r) {
    uint8_t ppm[4];
    if (!r.read(38, ppm, 4)) return std::nullopt;
    // The bytes are joined lowest first whatever the host's byte order, then taken as signed.
    const int32_t v =
        int32_t(uint32_t(ppm[0]) | uint32_t(ppm[1]) << 8 | uint32_t(ppm[2]) << 16 | uint32_t(ppm[3]) << 24);
    return positive(v / kInchesPerMetre);
}

// The first directory's horizontal resolution (tag 282) in its unit (tag 296: 2 inch, the default;
// 3 centimetre; 1 none).
std::optional<double> fromTiff(Reader& r, bool bigEndian) {
    const auto u16 = [bigEndian](const uint8_t* p) { return bigEndian ? be16(p) : uint16_t(p[0] | p[1] << 8); };
    const auto u32 = [bigEndian](const uint8_t* p) {
        return bigEndian ? be32(p) : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    uint8_t word[4];
    if (!r.read(4, word, 4)) return std::nullopt;
    const uint32_t directory = u32(word);
    uint8_t countBytes[2];
    if (!r.read(directory, countBytes, 2)) return std::nullopt;
    std::optional<double> resolution;
    uint16_t unit = 2;
    for (uint16_t i = 0, n = u16(countBytes); i < n; ++i) {
        uint8_t entry[12];
        if (!r.read(directory + 2ull + 12ull * i, entry, 12)) return std::nullopt;
        const uint16_t tag = u16(entry), type = u16(entry + 2);
        if (tag == 282 && type == 5) {
            uint8_t rational[8];
            // A rational takes eight bytes and does not fit the entry's four-byte value field,
            // which holds its file offset instead; the unit below is short enough to sit in the
            // field itself.
            if (!r.read(u32(entry + 8), rational, 8)) return std::nullopt;
            const uint32_t num = u32(rational), den = u32(rational + 4);
            if (den != 0) resolution = double(num) / den;
        } else if (tag == 296 && type == 3) {
            unit = u16(entry + 8);
        }
    }
    // Judged only after the whole directory is read, so the unit applies whichever tag comes
    // first.
    if (!resolution || (unit != 2 && unit != 3)) return std::nullopt;
    return positive(unit == 3 ? *resolution * kCentimetresPerInch : *resolution);
}

}  // namespace

std::optional<double> StatedResolution(const std::string& path) {
    Reader r(path);
    std::array<uint8_t, 8> magic{};
    if (!r.read(0, magic.data(), magic.size())) return std::nullopt;
    if (std::memcmp(magic.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return fromPng(r);
    if (magic[0] == 0xFF && magic[1] == 0xD8) return fromJpeg(r);
    if (magic[0] == 'B' && magic[1] == 'M') return fromBmp(r);
    if (std::memcmp(magic.data(), "II*\0", 4) == 0) return fromTiff(r, false);
    if (std::memcmp(magic.data(), "MM\0*", 4) == 0) return fromTiff(r, true);
    return std::nullopt;
}

}  // namespace k470::sim
