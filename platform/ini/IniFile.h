#pragma once
// A profile file of the Windows kind: "[Section]" lines and "key=value" lines below them. Sections
// and keys match without regard to case. Reading never changes the file; deleting a key rewrites it
// with every other byte as it was (line ends, comments, blank lines, unknown lines), replaced
// atomically under a lock shared by every process that edits the same file.

#include <filesystem>
#include <string>

namespace k470::platform {

class IniFile {
public:
    // The longest value a read answers; longer values are cut (a 256-byte buffer with its terminator).
    static constexpr std::size_t kMaxValue = 255;

    explicit IniFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // The value of key in section, blanks around it removed and one pair of enclosing quotes taken
    // off; def when the file, the section or the key is missing, or the file can not be read (no regular
    // file, or larger than a profile file can be). Cut to kMaxValue characters.
    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const;

    // Removes every "key=" line of the section. False when there was nothing to remove; throws
    // std::runtime_error, naming the file, when it could not be read or rewritten (it is then unchanged).
    bool DeleteKey(const std::string& section, const std::string& key);

private:
    std::filesystem::path file_;
};

}  // namespace k470::platform
