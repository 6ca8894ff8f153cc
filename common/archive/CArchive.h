#pragma once
// The archive streams the settings files, the scan settings files and the panel's image objects are
// written in: fields back to back, little-endian, no header, no padding, no field names.
//
//   int32 4 bytes, uint8 1, uint16 2, float 4 (IEEE single), double 8, rectangle 16 (left, top, right,
//   bottom), point 8 (x, y);
//   string: a length prefix, then the characters in the Windows-1252 code page, no terminator. Below
//   255 one byte; 255..65533 byte 0xFF and a 16-bit length; longer 0xFF, 0xFFFF and a 32-bit length.
//   A reader also takes 0xFF 0xFFFE: the length prefix follows again and the characters are UTF-16.
//
// In memory strings are UTF-8; the one conversion to and from the archive's code page is here. A
// character the code page lacks is stored as '?'.
//
// A loading archive checks every read against what is left, so a short or damaged archive throws
// ArchiveError instead of reading past its end, and a string longer than its reader allows is refused
// before anything is allocated for it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ui/IRect.h"

namespace k470::archive {

class ArchiveError : public std::runtime_error {
public:
    enum class Kind { EndOfArchive, StringTooLong, BadValue, WrongDirection };
    ArchiveError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class CArchive {
public:
    // Strings longer than this are refused unless the reader asks for more.
    static constexpr size_t kDefaultMaxString = 64 * 1024;

    // A storing archive that collects the bytes written.
    CArchive();
    // A loading archive over bytes the caller keeps alive.
    explicit CArchive(std::span<const uint8_t> data);

    bool IsStoring() const { return storing_; }
    bool IsLoading() const { return !storing_; }
    const std::vector<uint8_t>& Data() const { return out_; }
    size_t Remaining() const { return in_.size() - pos_; }

    void WriteI32(int32_t v);
    void WriteU8(uint8_t v);
    void WriteU16(uint16_t v);
    void WriteF32(float v);
    void WriteF64(double v);
    void WriteRect(const ui::IRect& r);
    void WritePoint(const ui::IPoint& p);
    void WriteString(const std::string& utf8);
    void WriteBytes(const uint8_t* p, size_t n);

    int32_t ReadI32();
    uint8_t ReadU8();
    uint16_t ReadU16();
    float ReadF32();
    double ReadF64();
    ui::IRect ReadRect();
    ui::IPoint ReadPoint();
    // maxChars: the longest string this field may hold.
    std::string ReadString(size_t maxChars = kDefaultMaxString);
    void ReadBytes(uint8_t* p, size_t n);

private:
    const uint8_t* Take(size_t n);

    bool storing_;
    std::vector<uint8_t> out_;
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
};

// The archive's code page, both ways (exposed for the tests and for file names in archives).
std::string Cp1252ToUtf8(std::span<const uint8_t> bytes);
std::vector<uint8_t> Utf8ToCp1252(const std::string& utf8);

// Whole files. A reader parses the bytes into a value and applies it only when that succeeded, so a
// damaged file never leaves half its fields applied.
struct ArchiveFile {
    enum class Status { Ok, Missing, Failed };
    Status status = Status::Missing;
    std::vector<uint8_t> bytes;
    std::string error;  // why it failed
};
ArchiveFile ReadArchiveFile(const std::filesystem::path& path, size_t maxBytes = 64u << 20);
// Writes the file through the paths layer's pending file (a temporary beside it, flushed to the disk
// and renamed over it), so a crash leaves the old file or the new one, never half of one, and a name
// that holds no regular file is refused. Empty on success, else what went wrong, and then the old
// file is as it was.
std::string WriteArchiveFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace k470::archive
