#include "platform/paths/PendingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace k470::platform::paths {

namespace fs = std::filesystem;

namespace {
std::atomic<unsigned> g_serial{0};
}

PendingFile::PendingFile(fs::path target) : target_(std::move(target)) {
    // A dot-name in the target's own folder, so the rename never crosses file systems.
    const fs::path dir = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = dir / ("." + target_.filename().string() + ".part-" + std::to_string(::getpid()) +
                                          "-" + std::to_string(g_serial++));
        // 0666 less the umask, as the file would have had when written directly.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp_ = candidate;
            return;
        }
        if (errno != EEXIST) {
            errno_ = errno;
            error_ = "can not create a file in " + dir.string() + ": " + std::strerror(errno);
            return;
        }
    }
    errno_ = EEXIST;
    error_ = "can not create a file in " + dir.string();
}

PendingFile::~PendingFile() {
    if (!committed_) discard();
}

void PendingFile::discard() {
    if (temp_.empty() || committed_) return;
    ::unlink(temp_.c_str());
    temp_.clear();
}

bool PendingFile::commit() {
    if (!ok()) return false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        errno_ = errno;
        error_ = "can not replace " + target_.string() + ": " + std::strerror(errno);
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return ca == cb;
}

}  // namespace k470::platform::paths
