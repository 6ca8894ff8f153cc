/*
 * Turns a hive in memory into its byte image and back. serialize builds the payload first, because
 * the header in front of it carries the payload's length and checksum. parse checks size,
 * signature, length and checksum in that order, and only then decodes the fields through Reader,
 * which refuses to step past the end. The folded map keys are not stored; parse derives them again
 * with fold.
 */
#include "platform/registry/HiveFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace k470::platform::hive {
namespace {

// Low byte first: 0x1234 is written as 34 12.
void put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putName(std::vector<uint8_t>& o, const std::string& s) {
    // The length field has 16 bits, so a longer name would be cut by the cast below. The message
    // quotes only its first 64 bytes.
    if (s.size() > kMaxNameLength) throw RegistryError("registry name too long: " + s.substr(0, 64) + "...");
    put16(o, static_cast<uint16_t>(s.size()));
    o.insert(o.end(), s.begin(), s.end());
}

// A cursor over borrowed bytes, which must outlive it. The what argument names the field for the
// error message.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    uint32_t u32(const char* what) {
        need(4, what);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(d_[p_ + i]) << (8 * i);
        p_ += 4;
        return v;
    }
    uint16_t u16(const char* what) {
        need(2, what);
        const uint16_t v = static_cast<uint16_t>(d_[p_] | (d_[p_ + 1] << 8));
        p_ += 2;
        return v;
    }
    std::string str(size_t len, const char* what) {
        need(len, what);
        std::string s(reinterpret_cast<const char*>(d_ + p_), len);
        p_ += len;
        return s;
    }
    std::vector<uint8_t> bytes(size_t len, const char* what) {
        need(len, what);
        std::vector<uint8_t> v(d_ + p_, d_ + p_ + len);
        p_ += len;
        return v;
    }
    bool atEnd() const { return p_ == n_; }

private:
    void need(size_t len, const char* what) {
        // p_ never passes n_, so the subtraction cannot wrap.
        if (len > n_ - p_) throw RegistryError(std::string("registry hive is cut short in ") + what);
    }
    const uint8_t* d_;
    size_t n_;
    size_t p_ = 0;
};

}  // namespace

std::string fold(const std::string& s) {
    std::string o(s);
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF. Folding goes byte by byte, so the length stays the same.
    std::transform(o.begin(), o.end(), o.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return o;
}

std::vector<uint8_t> serialize(const Hive& h) {
    std::vector<uint8_t> payload;
    put32(payload, static_cast<uint32_t>(h.keys.size()));
    // The map is ordered by folded name, so equal hives give equal bytes.
    for (const auto& [folded, key] : h.keys) {
        putName(payload, key.path);
        put32(payload, static_cast<uint32_t>(key.values.size()));
        for (const auto& [fname, nv] : key.values) {
            putName(payload, nv.first);
            put32(payload, static_cast<uint32_t>(nv.second.type));
            put32(payload, static_cast<uint32_t>(nv.second.data.size()));
            payload.insert(payload.end(), nv.second.data.begin(), nv.second.data.end());
        }
    }
    std::vector<uint8_t> out(kMagic, kMagic + 8);
    put32(out, static_cast<uint32_t>(payload.size()));
    put32(out, static_cast<uint32_t>(crc32(0L, payload.data(), static_cast<uInt>(payload.size()))));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Hive parse(const uint8_t* data, size_t size) {
    if (size < kHeaderSize) throw RegistryError("registry hive is shorter than its header");
    if (std::memcmp(data, kMagic, 8) != 0) throw RegistryError("registry hive has a wrong signature");
    Reader head(data + 8, 8);
    const uint32_t length = head.u32("the header");
    const uint32_t crc = head.u32("the header");
    // The size check above keeps this subtraction from wrapping. A file of 100 bytes must state a
    // length of 84.
    if (length != size - kHeaderSize)
        throw RegistryError("registry hive is " + std::to_string(size - kHeaderSize) + " bytes long, its header says " +
                            std::to_string(length));
    const uint8_t* payload = data + kHeaderSize;
    if (crc32(0L, payload, static_cast<uInt>(length)) != crc) throw RegistryError("registry hive fails its checksum");

    Reader r(payload, length);
    Hive h;
    const uint32_t keyCount = r.u32("the key count");
    // Nothing is reserved from the counts, so one that is too large simply runs into Reader's end
    // check.
    for (uint32_t k = 0; k < keyCount; ++k) {
        Key key;
        key.path = r.str(r.u16("a key name"), "a key name");
        const uint32_t valueCount = r.u32("a value count");
        for (uint32_t v = 0; v < valueCount; ++v) {
            std::string name = r.str(r.u16("a value name"), "a value name");
            RegValue value;
            const uint32_t type = r.u32("a value type");
            // Checked as a plain number before the cast, so value.type holds only these three
            // types.
            if (type != static_cast<uint32_t>(RegType::Sz) && type != static_cast<uint32_t>(RegType::Binary) &&
                type != static_cast<uint32_t>(RegType::Dword))
                throw RegistryError("registry hive holds a value of unknown type " + std::to_string(type));
            value.type = static_cast<RegType>(type);
            value.data = r.bytes(r.u32("a value length"), "a value's data");
            // Folded before name is moved from in the next statement. If two names fold alike, the
            // later entry replaces the earlier.
            std::string folded = fold(name);
            key.values[std::move(folded)] = {std::move(name), std::move(value)};
        }
        const std::string folded = fold(key.path);
        h.keys[folded] = std::move(key);
    }
    if (!r.atEnd()) throw RegistryError("registry hive has bytes after its last key");
    return h;
}

}  // namespace k470::platform::hive
