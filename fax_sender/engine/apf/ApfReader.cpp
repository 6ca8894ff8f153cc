#include "fax_sender/engine/apf/ApfReader.h"

#include "fax_sender/engine/FaxErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k470::kelvane {

namespace {
// One read brings a page or more of line records; two system calls a record (the count word,
// then the codes) cost the sender more than coding the lines.
constexpr uint64_t kReadAhead = 32768;
}  // namespace

TApfReader::~TApfReader() { Close(); }

void TApfReader::Close() {
    if (fd_ >= 0) ::close(fd_);  // also drops the shared lock
    fd_ = -1;
    remaining_ = 0;
    ahead_.clear();
}

int TApfReader::readUpTo(uint64_t offset, uint8_t* dest, std::size_t n, std::size_t& got) {
    got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, dest + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return ioErrorFromErrno(errno);
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return ecOK;
}

int TApfReader::readAt(uint64_t offset, void* dest, std::size_t n) {
    std::size_t got = 0;
    const int rc = readUpTo(offset, static_cast<uint8_t*>(dest), n, got);
    return rc != ecOK ? rc : got < n ? ecReadPastEnd : ecOK;
}

int TApfReader::readPage(uint64_t offset, uint8_t* dest, std::size_t n) {
    if (offset < aheadAt_ || offset - aheadAt_ + n > ahead_.size()) {
        // The page's next bytes, as many as the buffer holds; a file cut short since it was opened
        // still reads past its end below.
        const std::size_t want = static_cast<std::size_t>(
            std::max<uint64_t>(n, std::min(kReadAhead, pageEnd_ - std::min(pageEnd_, offset))));
        ahead_.resize(want);
        aheadAt_ = offset;
        std::size_t got = 0;
        if (const int rc = readUpTo(offset, ahead_.data(), want, got)) {
            ahead_.clear();
            return rc;
        }
        ahead_.resize(got);
        if (got < n) return ecReadPastEnd;
    }
    std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(offset - aheadAt_), n, dest);
    return ecOK;
}

int TApfReader::OpenFaxFile(const std::string& name, const std::string& defaultExt) {
    const std::string path = defaultExtension(name, defaultExt);
    // Without blocking: a pipe under the name is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return ioErrorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ecAccessDenied;
    }
    // Writers are kept out by convention: the converter never writes a file a reader holds.
    ::flock(fd, LOCK_SH | LOCK_NB);

    const int oldFd = fd_;
    fd_ = fd;
    FaxHeaderBytes bytes{};
    int rc = readAt(0, bytes.data(), bytes.size());
    TFaxHeaderRec h{};
    if (rc == ecOK) {
        h = decodeFaxHeader(bytes);
        if (h.signature != DefAPFSig) rc = ecNotAnAPFFile;
    }
    if (rc != ecOK) {
        ::close(fd);
        fd_ = oldFd;
        return rc;
    }
    if (oldFd >= 0) ::close(oldFd);
    fileSize_ = static_cast<uint64_t>(st.st_size);
    header_ = h;
    remaining_ = 0;
    pageFlags_ = 0;
    ahead_.clear();
    return ecOK;
}

int TApfReader::SeekPage(unsigned n, TPageHeaderRec& pageHeader) {
    if (fd_ < 0) return ecFileNotOpen;
    if (n == 0 || n > header_.pageCount) return ecReadPastEnd;
    uint64_t pos = header_.firstPageOffset;
    TPageHeaderRec ph{};
    for (unsigned page = 1;; ++page) {
        if (pos + kPageHeaderSize > fileSize_) return ecReadPastEnd;
        PageHeaderBytes bytes{};
        if (const int rc = readAt(pos, bytes.data(), bytes.size())) return rc;
        ph = decodePageHeader(bytes);
        pos += kPageHeaderSize;
        if (ph.dataLength > fileSize_ - pos) return ecReadPastEnd;
        if (page == n) break;
        pos += ph.dataLength;
    }
    pos_ = pos;
    remaining_ = ph.dataLength;
    pageEnd_ = pos + ph.dataLength;
    ahead_.clear();
    pageFlags_ = ph.flags;
    pageHeader = ph;
    return ecOK;
}

int TApfReader::ReadPageLine(uint8_t* buf, uint16_t& n, bool& endOfPage) {
    n = 0;
    endOfPage = false;
    if (fd_ < 0) return ecFileNotOpen;
    if (remaining_ == 0) {
        endOfPage = true;
        return ecOK;
    }
    uint64_t count = 0;
    uint64_t skip = 0;
    if (pageFlags_ & pfLineRecords) {
        if (remaining_ < 2) return ecReadPastEnd;
        uint8_t word[2];
        if (const int rc = readPage(pos_, word, 2)) return rc;
        count = getLe16(word);
        if (count > kMaxLineRecord) return ecNotAnAPFFile;
        if (count > remaining_ - 2) return ecReadPastEnd;
        skip = 2;
    } else {
        count = std::min<uint64_t>(remaining_, kMaxLineRecord);
    }
    if (const int rc = readPage(pos_ + skip, buf, count)) return rc;
    pos_ += skip + count;
    remaining_ -= skip + count;
    n = static_cast<uint16_t>(count);
    return ecOK;
}

}  // namespace k470::kelvane
