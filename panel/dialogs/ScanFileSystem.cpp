/*
 * Answers file questions for the scan-to dialogs with POSIX calls and the error_code forms of
 * std::filesystem, so a missing or denied path comes back as a result, not as a filesystem error
 * thrown. No state is kept between calls. Descriptors are closed at once, because callers work
 * with the path.
 */
#include "panel/dialogs/ScanFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k470::panel {

namespace fs = std::filesystem;

bool PosixScanFileSystem::isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool PosixScanFileSystem::exists(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing, just as the
    // exclusive create in claim refuses it.
    return fs::exists(fs::symlink_status(p, ec));
}

bool PosixScanFileSystem::readable(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool PosixScanFileSystem::makeDirectory(const fs::path& p) {
    if (::mkdir(p.c_str(), 0777) == 0) return true;
    // A folder made by someone else in the meantime is success; a plain file of that name is not.
    return errno == EEXIST && isDirectory(p);
}

ClaimResult PosixScanFileSystem::claim(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return ClaimResult::Created;
    }
    return errno == EEXIST ? ClaimResult::Exists : ClaimResult::Failed;
}

bool PosixScanFileSystem::createEmpty(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void PosixScanFileSystem::remove(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace k470::panel
