/*
 * Runs a writer in a child process under limits and judges it by its exit code, its error text and
 * what is left on disk. runProgram executes a program and inChildProcess calls a function in the
 * fork; both apply the limits after forking, so the test process keeps its own, and both hand over
 * to collectChild for the result. expectOutputPolicy takes one such writer through its cases in a
 * single folder and looks for leftover temporaries at the end. FileSizeLimit, in contrast, changes
 * the calling process itself.
 */
#include "platform/testsupport/OutputPolicy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

extern char** environ;

namespace k470::test {

namespace fs = std::filesystem;

namespace {

// Root writes into any folder; without these capabilities it is held to the permission bits like
// everyone else (its own private folders stay open to it, being its own).
void dropFolderOverrides() {
    if (::geteuid() != 0) return;
    const int caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    // The capabilities are numbers 1, 2 and 3, so the mask becomes 2 + 4 + 8 = 14. All lie below
    // 32, which is why only data[0] is changed further down.
    uint32_t mask = 0;
    for (int c : caps) {
        ::prctl(PR_CAPBSET_DROP, c, 0, 0, 0);  // also gone after exec
        mask |= 1u << c;
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // This version passes 64 bits as two 32-bit halves, so the kernel fills two elements; a pid of
    // 0 means the caller.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // The present sets are read first so that the other capabilities stay as they are.
    if (::syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective &= ~mask;
    data[0].permitted &= ~mask;
    data[0].inheritable &= ~mask;
    ::syscall(SYS_capset, &header, data);
}

void applyLimits(const Limits& limits) {
    // As a user's shell leaves it: an over-limit write ends the process unless the program sees to it.
    ::signal(SIGXFSZ, SIG_DFL);
    if (limits.fileSizeLimit) {
        // Soft and hard limit are set alike, so a child without CAP_SYS_RESOURCE cannot raise its
        // own again.
        const rlimit r{limits.fileSizeLimit, limits.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    if (limits.readOnlyFolders) dropFolderOverrides();
}

// Reads to the end of the stream, which a pipe reaches only when every copy of its write end is
// closed. An interrupted read is tried again; another error ends the loop with what has come so
// far.
std::string slurpFd(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

// Whether a process under `limits` is really kept out of a read-only folder here (a container may
// not let root give up its overrides).
bool readOnlyFoldersHold(const fs::path& readOnly) {
    // The attempt needs a child of its own, because the capabilities given up could not be taken
    // back by the test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        applyLimits({true, 0});
        // Creating a new entry needs write permission on the folder. A refusal is the wanted
        // result and gives exit code 0.
        const int fd = ::open((readOnly / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) ::unlink((readOnly / "probe").c_str());
        ::_exit(fd >= 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Finds names such as ".k470-ab.tmp" directly in the folder, not in those below it. A folder that
// cannot be opened gives an empty list instead of an exception.
std::vector<std::string> temporariesIn(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with(".k470-") && e.path().extension() == ".tmp")
            found.push_back(e.path().string());
    return found;
}

// The parent's side of a child started with an error pipe: what it wrote there and how it ended.
WriterRun collectChild(pid_t pid, const int errPipe[2]) {
    // The parent's copy of the write end is closed first, or the read would never see the end.
    // Reading comes before waiting: a child with more text than the pipe holds would block in its
    // write and never exit.
    WriterRun run;
    ::close(errPipe[1]);
    run.err = slurpFd(errPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    // Only the soft limit moves. The hard one stays, so the destructor can go back up without
    // privileges.
    old_ = r.rlim_cur;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
}

// Each object puts back the value it found, so nested ones have to end in reverse order, as scopes
// do.
FileSizeLimit::~FileSizeLimit() {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = old_;
    ::setrlimit(RLIMIT_FSIZE, &r);
}

WriterRun runProgram(const std::vector<std::string>& argv, const Limits& limits, const std::vector<std::string>& env) {
    WriterRun run;
    int errPipe[2];
    // With no program to start or no pipe, the untouched result goes back: exit code -1 and no
    // text. The close-on-exec flag keeps the pipe's own descriptors out of the program; the copy
    // on descriptor 2 does not carry it.
    if (argv.empty() || ::pipe2(errPipe, O_CLOEXEC) != 0) return run;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    // These hold bare pointers into the strings of argv and environment, so both must be complete
    // by now and stay unchanged until the exec.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errPipe[1], 2);
        // The program finds its input empty and its ordinary output is dropped; standard error
        // alone is collected.
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        applyLimits(limits);
        ::execvpe(args[0], args.data(), envp.data());
        // Reached only when the exec failed. 127 is what shells report for a command not found.
        const std::string why = "cannot start " + argv[0] + ": " + std::strerror(errno) + "\n";
        (void)!::write(2, why.data(), why.size());
        ::_exit(127);
    }
    return collectChild(pid, errPipe);
}

Writer inChildProcess(std::function<std::string(const fs::path& out)> write) {
    return [write](const fs::path& out, const Limits& limits) {
        WriterRun run;
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) return run;
        const pid_t pid = ::fork();
        if (pid == 0) {
            applyLimits(limits);
            std::string why;
            try {
                why = write(out);
            } catch (const std::exception& e) {
                why = e.what();
                // An empty text means success here, so an exception without one would otherwise
                // end as exit code 0.
                if (why.empty()) why = "an exception without text";
            }
            (void)!::write(errPipe[1], why.data(), why.size());
            ::_exit(why.empty() ? 0 : 1);
        }
        return collectChild(pid, errPipe);
    };
}

void expectOutputPolicy(const Writer& write, const fs::path& scratch, const std::string& extension, uint64_t minBytes,
                        bool deviceByName) {
    const fs::path dir = scratch / "output-policy";
    fs::create_directories(dir);
    const auto refused = [&](const std::string& kase, const fs::path& out, const std::function<bool()>& untouched) {
        SCOPED_TRACE(kase + ": " + out.string());
        const WriterRun r = write(out, {});
        // Greater than zero, not merely different from it: -1 stands for a child ended by a
        // signal, which is no clean refusal.
        EXPECT_GT(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(out.string()), std::string::npos) << "the complaint names no output: " << r.err;
        EXPECT_TRUE(untouched());
    };
    const auto written = [&](const std::string& kase, const fs::path& out) {
        SCOPED_TRACE(kase + ": " + out.string());
        const WriterRun r = write(out, {});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::error_code ec;
        EXPECT_GE(fs::file_size(out, ec), minBytes) << ec.message();
    };

    if (deviceByName) refused("a device", "/dev/null", [] { return fs::is_character_file("/dev/null"); });

    const fs::path pipe = dir / ("pipe" + extension);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    refused("a pipe", pipe, [&] { return fs::is_fifo(fs::symlink_status(pipe)); });

    const fs::path deviceLink = dir / ("device-link" + extension);
    fs::create_symlink("/dev/null", deviceLink);
    refused("a link to a device", deviceLink,
            [&] { return fs::is_symlink(deviceLink) && fs::read_symlink(deviceLink) == "/dev/null"; });

    const fs::path dangling = dir / ("dangling" + extension);
    fs::create_symlink(dir / "nowhere", dangling);
    // The link has to survive, and nothing may have been created at the place it points to.
    refused("a link that leads nowhere", dangling,
            [&] { return fs::is_symlink(dangling) && !fs::exists(fs::symlink_status(dir / "nowhere")); });

    const fs::path folder = dir / ("folder" + extension);
    fs::create_directory(folder);
    refused("a folder", folder, [&] { return fs::is_directory(folder) && fs::is_empty(folder); });

    const fs::path real = dir / ("real" + extension);
    std::ofstream(real) << "old";
    const fs::path link = dir / ("link" + extension);
    fs::create_symlink(real, link);
    written("a link to a regular file", link);
    EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";

    // 250 characters with the extension, for example 246 times n and ".pdf". Common file systems
    // allow 255 bytes, so a temporary name made by adding more than five to this one would not
    // fit.
    written("a 250-character name", dir / (std::string(250 - extension.size(), 'n') + extension));

    const fs::path readOnly = dir / "read-only";
    fs::create_directory(readOnly);
    // The owner may list and enter the folder but add nothing; the emptiness check below needs the
    // read permission.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    if (readOnlyFoldersHold(readOnly)) {
        SCOPED_TRACE("a read-only folder");
        const fs::path out = readOnly / ("out" + extension);
        const WriterRun r = write(out, {true, 0});
        EXPECT_GT(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(readOnly.string()), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(readOnly));
    } else {
        std::fprintf(stderr, "note: read-only folders do not hold here; that case was not run\n");
    }
    // Without write permission an ordinary user could not delete anything a writer had left
    // inside.
    fs::permissions(readOnly, fs::perms::owner_all);

    {
        SCOPED_TRACE("the file-size limit");
        const fs::path out = dir / ("limited" + extension);
        std::ofstream(out) << "old";
        // The default of 64 gives a limit of 63 bytes. minBytes has to be at least 2, since 1
        // would give 0, which means no limit.
        const WriterRun r = write(out, {false, minBytes - 1});
        EXPECT_GT(r.exitCode, 0) << "a write over the limit must fail, not end the process: " << r.err;
        EXPECT_NE(r.err.find(out.string()), std::string::npos) << r.err;
        // The old content must survive, so a writer may not empty the existing file before the new
        // bytes are complete.
        EXPECT_EQ(contents(out), "old");
    }
    EXPECT_EQ(temporariesIn(dir), std::vector<std::string>{});
}

}  // namespace k470::test
