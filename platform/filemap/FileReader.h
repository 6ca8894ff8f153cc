#pragma once
// Reads pieces of a file at given offsets into the caller's memory. A reader that goes through a big
// file once, a block at a time into a buffer that stays in the processor's cache, runs at the page
// cache's copy speed whatever pieces the file was written in; a mapping of the same file is only as
// fast as the page cache's blocks are large, and files written in small pieces map in small pages.

#include "platform/filemap/FileMap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace k470::platform {

class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // False (and nothing open) when the file cannot be opened or examined, or is no regular file.
    bool Open(const std::filesystem::path& path, std::string* error = nullptr);
    // The whole of an open stream's file, from its first byte whatever the stream's position; the
    // stream must stay open while this reads. Streams that are no regular file (pipes) are read into
    // memory at once.
    bool Open(std::FILE* file, std::string* error = nullptr);
    void Close();

    uint64_t Size() const { return size_; }
    // `bytes` bytes from `offset` on. False, with a reason, when the file holds fewer bytes there (it
    // may have shrunk since it was opened) or the system fails to read them.
    bool ReadAt(uint64_t offset, void* out, size_t bytes, std::string* error = nullptr) const;

private:
    bool TakeRegular(int fd);

    int fd_ = -1;
    bool ownsFd_ = false;
    uint64_t size_ = 0;
    FileMap memory_;  // what a stream that cannot be read at an offset gave
    bool inMemory_ = false;
};

// The whole file in memory, read in a few large reads (never byte by byte through a stream). False,
// with a reason, when it cannot be opened or read, is no regular file or holds more than maxBytes (each
// reader passes what its kind of file can hold); out is then empty.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error = nullptr,
                   uint64_t maxBytes = UINT64_MAX);

}  // namespace k470::platform
