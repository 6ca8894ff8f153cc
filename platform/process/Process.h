#pragma once
// Starting other programs: always with an argument vector (posix_spawn, never a shell string), and
// opening a file or address with the desktop's handler (xdg-open).

#include <filesystem>
#include <string>
#include <vector>

namespace k470::platform {

struct SpawnOptions {
    bool wait = false;                  // wait for the program to end
    std::filesystem::path workingDir;   // empty: the caller's
    std::vector<std::string> extraEnv;  // "NAME=value" added to the caller's environment
};

struct SpawnResult {
    bool started = false;
    int pid = -1;
    int exitCode = -1;  // with wait: the exit code, or -1 when killed by a signal
    // With wait: the program's own use of the machine (user and system time, largest resident size).
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    std::string error;  // why it could not start
};

// Starts program (a path, or a name looked up in PATH) with args (not including argv[0]).
SpawnResult startProgram(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options = {});

// Opens a file or URL with the desktop (xdg-open); the command can be replaced for tests with
// K470_OPEN_COMMAND (a program path, given the target as its one argument).
SpawnResult openWithDesktop(const std::string& target);

}  // namespace k470::platform
