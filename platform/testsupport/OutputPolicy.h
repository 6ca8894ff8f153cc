#pragma once
// The table every writer of the system is held to: what it does when its output name holds a device,
// a pipe, a folder or a link, when the name is long, the folder read-only or the file-size limit low.
// A writer refuses what it may not replace and leaves it as it was, writes through a link to a regular
// file, fails cleanly (no partial file, no temporary left) when the system refuses the bytes, and names
// the output in every complaint.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace k470::test {

struct Limits {
    bool readOnlyFolders = false;  // folders without write permission are honoured even for root
    uint64_t fileSizeLimit = 0;    // RLIMIT_FSIZE in bytes, 0 for none
};

struct WriterRun {
    int exitCode = -1;  // -1 when the process did not exit by itself (a signal ended it)
    std::string err;    // what it wrote to standard error (or the failure's text for in-process writers)
};

// Holds this process's file-size limit (the soft one) at `bytes` while it lives: a write that would
// make a file larger fails (the pending files of the system see to it that it does not end the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t old_ = 0;
};

// Runs argv[0] (looked up in PATH) with its arguments, never through a shell, under the limits; extra
// environment entries ("NAME=value") are added to this process's.
WriterRun runProgram(const std::vector<std::string>& argv, const Limits& limits = {},
                     const std::vector<std::string>& env = {});

// One write of the writer under test to `out`. Ok runs report exit code 0.
using Writer = std::function<WriterRun(const std::filesystem::path& out, const Limits& limits)>;

// A writer of this process as a Writer: each write runs in a forked child under the limits. `write`
// answers the failure's text, empty when it succeeded.
Writer inChildProcess(std::function<std::string(const std::filesystem::path& out)> write);

// Runs the table for one writer whose outputs carry `extension` (".pdf"), in a fresh folder below
// `scratch`; failures are reported through GoogleTest with the case named. `minBytes` is a size the
// writer's output surely exceeds (the file-size limit is set below it). A writer that adds its
// extension to a name without one never writes to "/dev/null" itself: `deviceByName` false leaves that
// case to the link to a device.
void expectOutputPolicy(const Writer& write, const std::filesystem::path& scratch, const std::string& extension,
                        uint64_t minBytes = 64, bool deviceByName = true);

}  // namespace k470::test
