#include "platform/paths/PendingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace k470::platform::paths {

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_serial{0};

// Our temporaries: ".k470-<pid>-<serial>.tmp". Short whatever the target's name, and the process id
// in the name tells a dead writer's leftovers from a live one's.
constexpr std::string_view kTempPrefix = ".k470-";
constexpr std::string_view kTempSuffix = ".tmp";

std::string tempName(pid_t pid, unsigned serial) {
    return std::string(kTempPrefix) + std::to_string(pid) + "-" + std::to_string(serial) + std::string(kTempSuffix);
}

// The writer's process id when `name` is one of our temporaries, else 0.
pid_t tempOwner(std::string_view name) {
    if (name.size() <= kTempPrefix.size() + kTempSuffix.size() || !name.starts_with(kTempPrefix) ||
        !name.ends_with(kTempSuffix))
        return 0;
    name = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return 0;
    long pid = 0;
    unsigned serial = 0;
    const auto [p1, e1] = std::from_chars(name.data(), name.data() + dash, pid);
    const auto [p2, e2] = std::from_chars(name.data() + dash + 1, name.data() + name.size(), serial);
    if (e1 != std::errc() || p1 != name.data() + dash || e2 != std::errc() || p2 != name.data() + name.size() ||
        pid <= 0)
        return 0;
    return pid_t(pid);
}

bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Removes what writers that died left in `dir`: only our own temporaries (by name, owner and kind),
// only of processes that no longer run, and only when no one holds the writer's lock on them (a
// process id the system has since given to another program leaves the file alone).
void removeStaleTemporaries(const fs::path& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return;
    }
    const uid_t me = ::geteuid();
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        const pid_t owner = tempOwner(e->d_name);
        if (owner == 0 || owner == self || processAlive(owner)) continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// A write past the file-size limit ends the process unless the signal is ignored; ignored, the write
// fails with EFBIG and the writer reports it like a full disk. A handler the program set stays. Looked
// at on every write: a child process may have put the default back.
void letOversizeWritesFail() {
    struct sigaction old {};
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

std::string outputProblem(const fs::path& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return {};  // nothing there (or no way to look: the write will say)
    const std::string name = target.string();
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISLNK(st.st_mode)) {
        struct stat to {};
        if (::stat(target.c_str(), &to) != 0)
            return name + " is a symbolic link that leads nowhere; it was left as it is";
        if (S_ISREG(to.st_mode)) return {};
        return name + " leads to " + kindOf(to.st_mode) + ", not a regular file; it was left as it is";
    }
    return name + " is " + kindOf(st.st_mode) + ", not a regular file; it was left as it is";
}

bool PendingFile::fail(const std::string& what, int err) {
    errno_ = err;
    if (error_.empty()) error_ = what;
    discard();
    return false;
}

PendingFile::PendingFile(fs::path target) : target_(std::move(target)), final_(target_) {
    letOversizeWritesFail();
    if (std::string problem = outputProblem(target_); !problem.empty()) {
        errno_ = EEXIST;
        error_ = std::move(problem);
        return;
    }
    std::error_code ec;
    if (fs::is_symlink(target_, ec)) {
        final_ = fs::canonical(target_, ec);
        if (ec) {
            errno_ = ec.value();
            error_ = "can not follow " + target_.string() + ": " + ec.message();
            return;
        }
    }
    // In the final file's own folder, so the rename never crosses file systems.
    const fs::path dir = final_.has_parent_path() ? final_.parent_path() : fs::path(".");
    removeStaleTemporaries(dir);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = dir / tempName(::getpid(), g_serial++);
        // 0666 less the umask, as the file would have had when written directly.
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Held until the temporary is renamed or removed: a later writer sees it is in use.
            ::flock(fd, LOCK_EX | LOCK_NB);
            fd_ = fd;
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
    if (committed_) return;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool PendingFile::write(const void* data, size_t size) {
    if (!ok()) return false;
    const auto* p = static_cast<const char*>(data);
    while (size) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            return fail("can not write " + target_.string() + ": " + std::strerror(err), err);
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

std::string writeWholeFile(const fs::path& target, std::string_view bytes) {
    PendingFile pending(target);
    if (pending.write(bytes.data(), bytes.size()) && pending.commit()) return {};
    return pending.error();
}

bool PendingFile::renameIntoPlace() {
    if (::rename(temp_.c_str(), final_.c_str()) != 0)
        return fail("can not replace " + target_.string() + ": " + std::strerror(errno), errno);
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    return true;
}

bool PendingFile::commit() {
    if (!ok()) return false;
    // Looked at again: something may have taken the name while the file was written.
    if (std::string problem = outputProblem(target_); !problem.empty()) return fail(problem, EEXIST);
    if (::fsync(fd_) != 0) return fail("can not write " + target_.string() + ": " + std::strerror(errno), errno);
    return renameIntoPlace();
}

bool PendingFile::commitAsLinkTo(const fs::path& existing) {
    if (!ok()) return false;
    if (std::string problem = outputProblem(target_); !problem.empty()) return fail(problem, EEXIST);
    // The reserved temporary's name now names the existing file; it is renamed like any temporary.
    if (::unlink(temp_.c_str()) != 0 || ::link(existing.c_str(), temp_.c_str()) != 0)
        return fail("can not link " + existing.string() + " as " + target_.string() + ": " + std::strerror(errno),
                    errno);
    return renameIntoPlace();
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
