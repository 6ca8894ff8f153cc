/*
 * Gathers small writes in memory and passes them on to the descriptor of a PendingFile's
 * temporary. BufferedWrite fills the buffer and BufferedFlush empties it; seeking and closing
 * flush first, so that buffered bytes land at the position they were written for. The owning
 * pointer is passed by reference because a failure resets it, after which writes, flushes, seeks
 * and closes return ecFileNotOpen. BufferedClose is the one path that commits the temporary.
 */
#include "fax_sender/engine/apf/BufferedFile.h"

#include "fax_sender/engine/FaxErrors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace k470::kelvane {

namespace {

bool parentMissing(const std::string& name) {
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    std::error_code ec;
    return !parent.empty() && !std::filesystem::is_directory(parent, ec);
}

int failAndDiscard(BufferedFilePtr& f, int err) {
    DiscardBufferedFile(f);
    return ioErrorFromErrno(err);
}

// Writes all n bytes or reports the errno that stopped it.
int writeAll(int fd, const uint8_t* p, std::size_t n) {
    // A write may take only part of the bytes, so the pointer moves on by what was taken and the
    // rest is tried again.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing would repeat for ever; it is reported as a full disk.
        if (w == 0) return ENOSPC;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

}  // namespace

TBufferedFile::~TBufferedFile() {
    if (fd >= 0) ::close(fd);
}

int OpenBufferedFile(BufferedFilePtr& f, const std::string& name) {
    f.reset();
    if (name.empty()) return ecFileNotFound;
    // Only regular files are replaced: a device node, fifo or folder under the name stays as it is.
    struct stat before {};
    if (::stat(name.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) return ecAccessDenied;
    auto pending = std::make_unique<platform::paths::PendingFile>(name);
    if (!pending->ok()) {
        const int err = pending->errorNumber() ? pending->errorNumber() : EACCES;
        // The flag separates a missing folder from other ENOENT causes; a bare name has no parent
        // and leaves it false.
        return ioErrorFromErrno(err, err == ENOENT && parentMissing(name));
    }
    const int fd = ::open(pending->path().c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ioErrorFromErrno(errno);
    auto file = std::make_unique<TBufferedFile>();
    file->fd = fd;
    file->name = name;
    file->pending = std::move(pending);
    f = std::move(file);
    return ecOK;
}

int BufferedFlush(BufferedFilePtr& f) {
    if (!f) return ecFileNotOpen;
    if (f->count == 0) return ecOK;
    if (const int err = writeAll(f->fd, f->buffer.data(), f->count)) return failAndDiscard(f, err);
    f->count = 0;
    return ecOK;
}

int BufferedWrite(BufferedFilePtr& f, const void* data, std::size_t n) {
    if (!f) return ecFileNotOpen;
    auto* p = static_cast<const uint8_t*>(data);
    // Strictly less, so the buffer is never left full. With count 4000 and n 5000, 96 bytes
    // complete the buffer, 4096 go directly to the file and 808 stay buffered.
    if (f->count + n < kBufferedFileSize) {
        std::memcpy(f->buffer.data() + f->count, p, n);
        f->count = static_cast<uint16_t>(f->count + n);
        return ecOK;
    }
    if (f->count > 0) {
        const std::size_t fill = kBufferedFileSize - f->count;
        std::memcpy(f->buffer.data() + f->count, p, fill);
        f->count = kBufferedFileSize;
        if (const int rc = BufferedFlush(f)) return rc;
        p += fill;
        n -= fill;
    }
    const std::size_t direct = n - n % kBufferedFileSize;
    if (direct > 0) {
        if (const int err = writeAll(f->fd, p, direct)) return failAndDiscard(f, err);
        p += direct;
        n -= direct;
    }
    std::memcpy(f->buffer.data(), p, n);
    f->count = static_cast<uint16_t>(n);
    return ecOK;
}

int BufferedSeek(BufferedFilePtr& f, int64_t position) {
    // The flush also rejects a null handle before f->fd is used.
    if (const int rc = BufferedFlush(f)) return rc;
    if (::lseek(f->fd, position, SEEK_SET) < 0) return failAndDiscard(f, errno);
    return ecOK;
}

int64_t BufferedPosition(const BufferedFilePtr& f) {
    if (!f) return -1;
    const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    // The descriptor's own offset lags behind by the bytes still buffered.
    return pos < 0 ? -1 : int64_t(pos) + f->count;
}

int BufferedClose(BufferedFilePtr& f) {
    if (const int rc = BufferedFlush(f)) return rc;
    const int fd = f->fd;
    // Cleared before closing, so the destructor cannot close the same descriptor a second time.
    f->fd = -1;
    if (::close(fd) != 0) {
        f->fd = -1;
        const int err = errno;
        DiscardBufferedFile(f);
        return ioErrorFromErrno(err);
    }
    if (!f->pending->commit()) {
        // Read before the reset, which destroys the pending file along with its error number.
        const int err = f->pending->errorNumber();
        f.reset();
        return ioErrorFromErrno(err ? err : EIO);
    }
    f.reset();
    return ecOK;
}

void DiscardBufferedFile(BufferedFilePtr& f) {
    // Only the temporary is ours to delete; its owner removes it.
    f.reset();
}

}  // namespace k470::kelvane
