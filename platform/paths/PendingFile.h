#pragma once
// A file written beside its final name and put in place only when complete: a reader never sees half
// of it, a failed write never touches what the name held before, and nothing but the file this
// process made itself is ever removed.

#include <filesystem>
#include <string>

namespace k470::platform::paths {

class PendingFile {
public:
    // Creates an empty temporary beside `target` (exclusively: it never replaces anything). ok() tells
    // whether that worked; error() says why not.
    explicit PendingFile(std::filesystem::path target);
    // Removes the temporary unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool ok() const { return !temp_.empty() && error_.empty(); }
    const std::string& error() const { return error_; }
    int errorNumber() const { return errno_; }  // the system's errno behind error(), 0 when none
    const std::filesystem::path& target() const { return target_; }
    // Where to write: the temporary.
    const std::filesystem::path& path() const { return temp_; }

    // Renames the temporary over the target. On failure the temporary is removed, the target is as it
    // was, and error() says why.
    bool commit();
    // Removes the temporary now (the target is untouched).
    void discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string error_;
    int errno_ = 0;
    bool committed_ = false;
};

// True when the two names reach the same file (the same inode when both exist, else the same path once
// made absolute with symbolic links resolved): a tool refuses an output that would overwrite an input.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace k470::platform::paths
