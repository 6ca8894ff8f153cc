#pragma once
// Read-only views of whole files. Readers of big image
// files look at the file's bytes where the page cache already holds them instead of copying them into
// a second image-sized buffer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace k470::platform {

// The steps every whole-file reader here starts with. A descriptor opened read-only, or -1 with a
// reason; anything but a regular file (a folder, a device, a pipe) is refused, without waiting on it.
int OpenForReading(const std::filesystem::path& path, std::string* error);
// The descriptor under a stream, after the bytes the stream still buffers for writing have reached the
// file; -1 with a reason when there is no stream or it has no file.
int StreamDescriptor(std::FILE* file, std::string* error);

class FileMap {
public:
    FileMap() = default;
    ~FileMap();
    FileMap(FileMap&& other) noexcept;
    FileMap& operator=(FileMap&& other) noexcept;
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;

    // The whole file, from its first byte. False (and nothing open) when it cannot be opened or read, or
    // is no regular file.
    bool Open(const std::filesystem::path& path, std::string* error = nullptr);
    // The whole of an open stream's file, from its first byte whatever the stream's position. Streams
    // that cannot be mapped (pipes, special files) are read into memory instead.
    bool Open(std::FILE* file, std::string* error = nullptr);
    void Close();

    std::span<const uint8_t> Bytes() const { return {data_, size_}; }
    size_t Size() const { return size_; }

private:
    bool MapDescriptor(int fd, std::string* error);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> copy_;  // the bytes of a stream that could not be mapped
};

}  // namespace k470::platform
