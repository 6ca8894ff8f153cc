#pragma once
// A file written under a temporary name beside its target and renamed over it when complete, so a
// failed write leaves neither a partial file nor a damaged older one. The temporary is created with
// the usual permissions (0666 less the umask) and removed again unless committed.

#include <cstdio>
#include <filesystem>
#include <string>

namespace k470::platform::codecs {

class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False (and error() tells why) when no temporary could be made beside the target.
    bool ok() const { return !temp_.empty(); }
    const std::string& error() const { return error_; }
    const std::filesystem::path& tempPath() const { return temp_; }
    const std::filesystem::path& target() const { return target_; }

    // The temporary opened for writing (owned by this object; closed by commit or the destructor).
    std::FILE* stream();
    // Writes bytes through stream(); false on an I/O error.
    bool write(const void* data, size_t size);

    // Flushes and closes the stream (if open), then renames the temporary to the target.
    bool commit();

private:
    bool fail(const std::string& why);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::FILE* stream_ = nullptr;
    std::string error_;
    bool committed_ = false;
};

}  // namespace k470::platform::codecs
