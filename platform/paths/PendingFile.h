#pragma once
// A file written beside its final name and put in place only when complete: a reader never sees half
// of it, a failed write never touches what the name held before, and nothing but the file this
// process made itself is ever removed.
//
// Every writer of the system goes through it, so they all keep one policy for their outputs:
//  - a name that holds something other than a regular file (a folder, a device, a pipe, a socket, a
//    symbolic link to one of these or to nothing) is refused, never replaced;
//  - a symbolic link to a regular file stays: the file it leads to is replaced;
//  - the temporary has a short name of its own (an output name of any legal length still fits), is
//    locked while this process writes it, and temporaries left by processes that died are removed at
//    the next write into the same folder;
//  - the temporary reaches the disk before it takes the name, so a crash leaves the old file or the
//    new one, never an empty one;
//  - a write over the process's file-size limit fails with an error instead of killing the process.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace k470::platform::paths {

class PendingFile {
public:
    // Creates an empty temporary beside `target` (exclusively: it never replaces anything). ok() tells
    // whether that worked; error() says why not (a target that may not be replaced is named there).
    explicit PendingFile(std::filesystem::path target);
    // Removes the temporary unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool ok() const { return !temp_.empty() && error_.empty(); }
    const std::string& error() const { return error_; }
    int errorNumber() const { return errno_; }  // the system's errno behind error(), 0 when none
    const std::filesystem::path& target() const { return target_; }
    // Where to write: the temporary (writers may open it by name as often as they like).
    const std::filesystem::path& path() const { return temp_; }
    // Appends bytes to the temporary; false (and error() says why, the temporary removed) when the
    // system can not take them all.
    bool write(const void* data, size_t size);

    // Flushes the temporary to the disk and renames it over the target. On failure the temporary is
    // removed, the target is as it was, and error() says why.
    bool commit();
    // Instead of what was written, gives `existing` (a file on the same file system, already on the
    // disk) the target's name as a second name: nothing is copied or flushed. False, with the reason,
    // when the file system has no second names; the target is then as it was.
    bool commitAsLinkTo(const std::filesystem::path& existing);
    // Removes the temporary now (the target is untouched).
    void discard();

private:
    bool fail(const std::string& what, int err);
    // The temporary takes the final name; the file is then committed.
    bool renameIntoPlace();

    std::filesystem::path target_;
    std::filesystem::path final_;  // target_, or the regular file a symbolic link there leads to
    std::filesystem::path temp_;
    int fd_ = -1;
    std::string error_;
    int errno_ = 0;
    bool committed_ = false;
};

// Writes `bytes` as the whole of `target` through a PendingFile: empty when it took the name, else why
// (naming the target or its folder), with what stood at the name left as it was.
std::string writeWholeFile(const std::filesystem::path& target, std::string_view bytes);

// Empty when `target` may be written through a PendingFile (it does not exist, or is a regular file or
// a link to one); else the reason, naming the target. Tools ask before they start long work.
std::string outputProblem(const std::filesystem::path& target);

// True when the two names reach the same file (the same inode when both exist, else the same path once
// made absolute with symbolic links resolved): a tool refuses an output that would overwrite an input.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace k470::platform::paths
