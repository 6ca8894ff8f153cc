/*
 * Reads byte ranges at chosen offsets without loading a regular file whole. Open keeps a regular
 * file's descriptor for pread; a stream of another kind is read into memory_, and inMemory_
 * selects that source in ReadAt. size_ is fixed at opening and bounds each read. ReadWholeFile is
 * a single ReadAt over a temporary reader.
 */
#include "platform/filemap/FileReader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace k470::platform {

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

FileReader::~FileReader() { Close(); }

void FileReader::Close() {
    // Only a descriptor opened from a path is owned; a stream's is left for the stream to close.
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    size_ = 0;
    memory_.Close();
    inMemory_ = false;
}

// Takes a regular file's descriptor; anything else is left to the in-memory copy (which reports a
// descriptor it cannot examine either).
bool FileReader::TakeRegular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Ownership is left to the caller, since both Open forms come through here.
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

bool FileReader::Open(const std::filesystem::path& path, std::string* error) {
    Close();
    const int fd = OpenForReading(path, error);
    if (fd < 0) return false;
    if (!TakeRegular(fd)) {
        SetError(error, std::string("The file cannot be examined: ") + std::strerror(errno));
        ::close(fd);
        return false;
    }
    ownsFd_ = true;
    return true;
}

bool FileReader::Open(std::FILE* file, std::string* error) {
    Close();
    const int fd = StreamDescriptor(file, error);
    if (fd < 0) return false;
    // The descriptor is borrowed, so the stream must stay open as long as this reader is used.
    if (TakeRegular(fd)) return true;
    if (!memory_.Open(file, error)) return false;
    inMemory_ = true;
    size_ = memory_.Size();
    return true;
}

bool FileReader::ReadAt(uint64_t offset, void* out, size_t bytes, std::string* error) const {
    // Subtracting avoids the overflow that offset + bytes could have. With a size of 100, offset
    // 90 and 20 bytes fail because 20 > 10, while offset 100 with 0 bytes passes.
    if (offset > size_ || bytes > size_ - offset) {
        SetError(error, "The file ends before the bytes to read.");
        return false;
    }
    if (inMemory_) {
        if (bytes) std::memcpy(out, memory_.Bytes().data() + offset, bytes);
        return true;
    }
    if (fd_ < 0) {
        SetError(error, "No file is open.");
        return false;
    }
    auto* to = static_cast<uint8_t*>(out);
    // pread may return fewer bytes than asked, so the loop continues from where it stopped. It
    // does not move the file position, which a borrowed stream shares.
    while (bytes) {
        const ssize_t n = ::pread(fd_, to, bytes, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, std::string("The file cannot be read: ") + std::strerror(errno));
            return false;
        }
        // The range was checked against the size at opening, so reaching the end here means the
        // file has since shrunk.
        if (n == 0) {
            SetError(error, "The file ends before the bytes to read.");
            return false;
        }
        to += n;
        offset += uint64_t(n);
        bytes -= size_t(n);
    }
    return true;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error,
                   uint64_t maxBytes) {
    out.clear();
    FileReader reader;
    if (!reader.Open(path, error)) return false;
    // Checked before the resize, so an oversized file costs no allocation; exactly maxBytes is
    // accepted.
    if (reader.Size() > maxBytes || reader.Size() > SIZE_MAX) {
        SetError(error,
                 "The file is larger than " + std::to_string(maxBytes) + " bytes, more than such a file can hold.");
        return false;
    }
    out.resize(size_t(reader.Size()));
    if (!reader.ReadAt(0, out.data(), out.size(), error)) {
        // A failed read leaves the output empty, not partly filled.
        out.clear();
        return false;
    }
    return true;
}

}  // namespace k470::platform
