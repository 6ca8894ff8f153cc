#pragma once
// A writer's output file: written under a temporary name beside its target (the paths layer's pending
// file) through a stream, and renamed over the target when complete, so a failed write leaves
// neither a partial file nor a damaged older one.

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/paths/PendingFile.h"

namespace k470::platform::codecs {

class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path target) : pending_(std::move(target)) {}
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False (and error() tells why) when no temporary could be made beside the target.
    bool ok() const { return pending_.ok(); }
    const std::string& error() const { return error_.empty() ? pending_.error() : error_; }
    // The temporary, for libraries that open files by name.
    const std::filesystem::path& tempPath() const { return pending_.path(); }

    // The temporary opened for writing (owned by this object; closed by commit or the destructor).
    std::FILE* stream();
    // Writes bytes through stream(); false on an I/O error.
    bool write(const void* data, size_t size);

    // Flushes and closes the stream (if open), then renames the temporary to the target.
    bool commit();

private:
    bool fail(const std::string& why);

    paths::PendingFile pending_;
    std::FILE* stream_ = nullptr;
    std::string error_;
};

}  // namespace k470::platform::codecs
