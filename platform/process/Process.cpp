/*
 * Builds an argument array and an environment array, hands both to posix_spawnp, and then deals
 * with the child in one of two ways. With wait set, the caller blocks until the child ends and
 * gets its exit code and resource use; otherwise a detached thread collects it. Failures come back
 * in the result's error text. Opening a target with the desktop is the same path without waiting.
 */
#include "platform/process/Process.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace k470::platform {

SpawnResult startProgram(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options) {
    SpawnResult result;
    if (program.empty()) {
        result.error = "no program to start";
        return result;
    }
    // argv holds bare pointers into these strings, so the store is filled completely before the
    // first pointer is taken; growing it later could move them.
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // An extra variable replaces the caller's of the same name (a program reads only the first).
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // With "LANG=C" in extraEnv, the caller's "LANG=de" is skipped here and "LANG=C" is appended
    // below.
    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(options.extraEnv.begin(), options.extraEnv.end(),
                                          [&](const std::string& x) { return nameOf(x) == nameOf(entry); });
        if (!replaced) envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), options.extraEnv.begin(), options.extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

    pid_t pid = -1;
    // posix_spawnp returns the error number itself, so the message uses rc and not errno.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = "cannot start " + program + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;
    result.pid = pid;
    if (options.wait) {
        int status = 0;
        rusage usage{};
        // A signal can interrupt the wait, which is then repeated. Any other failure returns with
        // started still true and exitCode still -1.
        while (wait4(pid, &status, 0, &usage) < 0) {
            if (errno != EINTR) {
                result.error = std::string("cannot wait for ") + program + ": " + std::strerror(errno);
                return result;
            }
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // For example, 1.5 s user and 0.25 s system time give 1.75.
        result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // Linux reports ru_maxrss in kilobytes.
        result.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    } else {
        // Nobody waits for a started program; reap it when it ends so it leaves no zombie behind.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    }
    return result;
}

SpawnResult openWithDesktop(const std::string& target) {
    const char* custom = std::getenv("K470_OPEN_COMMAND");
    const std::string opener = (custom && *custom) ? custom : "xdg-open";
    // The target is one argument of the opener, so nothing in it is ever read as a command.
    return startProgram(opener, {target});
}

}  // namespace k470::platform
