/*
 * Gives a file's bytes as one contiguous span, through mmap where possible and otherwise by
 * reading them into a vector. Both Open forms call Close() first, get a descriptor from
 * OpenForReading or StreamDescriptor, and pass it to MapDescriptor, which relies on the fields
 * being reset. data_ points at the mapping or into copy_, and mapped_ tells which, so Close and
 * the moves know whether there is something to unmap.
 */
#include "platform/filemap/FileMap.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k470::platform {

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

const char* NotRegularKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return nullptr;
}

}  // namespace

int OpenForReading(const std::filesystem::path& path, std::string* error) {
    // Without blocking: opening a pipe no one writes to would wait for ever before it could be refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        SetError(error, std::string("The file cannot be opened: ") + std::strerror(errno));
        return -1;
    }
    // Examining the descriptor, not the path, ensures that the file checked is the one opened,
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetError(error, std::string("The file cannot be examined: ") + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    // A device or a pipe has no end to read to (/dev/zero gives bytes for ever); only files are read.
    if (!S_ISREG(st.st_mode)) {
        const char* kind = NotRegularKind(st.st_mode);
        SetError(error, kind ? std::string("The file is ") + kind + ", not a regular file."
                             : "The file is not a regular file.");
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int StreamDescriptor(std::FILE* file, std::string* error) {
    if (!file) {
        SetError(error, "No file to read.");
        return -1;
    }
    std::fflush(file);
    const int fd = ::fileno(file);
    // A stream without a descriptor, such as one over memory, gives -1, which is returned as the
    // failure.
    if (fd < 0) SetError(error, "The stream has no file.");
    return fd;
}

FileMap::~FileMap() { Close(); }

// The member defaults apply first, so the Close() inside the assignment finds nothing to release.
FileMap::FileMap(FileMap&& other) noexcept { *this = std::move(other); }

FileMap& FileMap::operator=(FileMap&& other) noexcept {
    if (this != &other) {
        Close();
        data_ = other.data_;
        size_ = other.size_;
        mapped_ = other.mapped_;
        copy_ = std::move(other.copy_);
        // A copied view must point into this object's own vector; a mapped one keeps the address
        // taken over above.
        if (!mapped_) data_ = copy_.data();
        // Without this reset both objects would unmap the same region.
        other.data_ = nullptr;
        other.size_ = 0;
        other.mapped_ = false;
    }
    return *this;
}

void FileMap::Close() {
    if (mapped_) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    copy_.clear();
    // clear() alone keeps the capacity, which may be as large as the file.
    copy_.shrink_to_fit();
}

bool FileMap::MapDescriptor(int fd, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetError(error, std::string("The file cannot be examined: ") + std::strerror(errno));
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // mmap refuses a length of zero, so an empty file succeeds with the null data and zero
        // size left by Close.
        if (st.st_size == 0) return true;  // nothing to map; an empty view
        // Matters only where size_t is narrower than the file size type, as on 32-bit systems.
        if (uint64_t(st.st_size) > SIZE_MAX) {
            SetError(error, "The file is too large to map.");
            return false;
        }
        const size_t size = size_t(st.st_size);
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // A failed mapping is no error yet; the read loop below gets its chance.
        if (p != MAP_FAILED) {
            data_ = static_cast<const uint8_t*>(p);
            size_ = size;
            mapped_ = true;
            return true;
        }
    }
    // Not mappable: read what the descriptor gives from its start (or its current point for pipes).
    if (S_ISREG(st.st_mode)) ::lseek(fd, 0, SEEK_SET);
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, std::string("The file cannot be read: ") + std::strerror(errno));
            copy_.clear();
            return false;
        }
        copy_.insert(copy_.end(), buffer, buffer + n);
    }
    // Set only after the loop, because each insert may move the vector's storage. A failed read
    // therefore leaves the view empty.
    data_ = copy_.data();
    size_ = copy_.size();
    return true;
}

bool FileMap::Open(const std::filesystem::path& path, std::string* error) {
    Close();
    const int fd = OpenForReading(path, error);
    if (fd < 0) return false;
    const bool ok = MapDescriptor(fd, error);
    ::close(fd);  // a mapping outlives its descriptor
    return ok;
}

bool FileMap::Open(std::FILE* file, std::string* error) {
    Close();
    const int fd = StreamDescriptor(file, error);
    // The descriptor belongs to the stream, so it is not closed here.
    return fd >= 0 && MapDescriptor(fd, error);
}

}  // namespace k470::platform
