#pragma once
// The few file operations the scan-to dialogs make, behind a port so tests can fail any of them.
// Names are claimed with an exclusive create: two scans can never be given the same numbered file.

#include <filesystem>
#include <string>

namespace k470::panel {

enum class ClaimResult { Created, Exists, Failed };

class IScanFileSystem {
public:
    virtual ~IScanFileSystem() = default;
    virtual bool isDirectory(const std::filesystem::path& p) = 0;
    virtual bool exists(const std::filesystem::path& p) = 0;
    // True when the file exists and can be opened for reading.
    virtual bool readable(const std::filesystem::path& p) = 0;
    // Makes one level; true when the folder exists afterwards.
    virtual bool makeDirectory(const std::filesystem::path& p) = 0;
    // Creates an empty file only when no entry of that name exists (O_CREAT|O_EXCL).
    virtual ClaimResult claim(const std::filesystem::path& p) = 0;
    // Creates or empties the file (the user agreed to overwrite it).
    virtual bool createEmpty(const std::filesystem::path& p) = 0;
    virtual void remove(const std::filesystem::path& p) = 0;
};

class PosixScanFileSystem : public IScanFileSystem {
public:
    bool isDirectory(const std::filesystem::path& p) override;
    bool exists(const std::filesystem::path& p) override;
    bool readable(const std::filesystem::path& p) override;
    bool makeDirectory(const std::filesystem::path& p) override;
    ClaimResult claim(const std::filesystem::path& p) override;
    bool createEmpty(const std::filesystem::path& p) override;
    void remove(const std::filesystem::path& p) override;
};

}  // namespace k470::panel
