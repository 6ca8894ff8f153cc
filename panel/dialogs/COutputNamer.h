#pragma once
// Dated output names: <folder>/YYYY_MM_DD/<name>NNNN.<ext>. The date is the one of the moment the
// namer was made, so a scan started just before midnight lands in that day's folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "panel/dialogs/ScanFileSystem.h"
#include "platform/ui/MessageSink.h"

namespace k470::panel {

struct DateStamp {
    int year = 1970, month = 1, day = 1;
};
// Today in local time.
DateStamp LocalToday();
// "YYYY_MM_DD".
std::string DayFolderName(const DateStamp& date);

// Four-digit numbers only: a folder holding 9999 files of one name takes no more.
inline constexpr int kLastFileNumber = 9999;

class COutputNamer {
public:
    COutputNamer(IScanFileSystem& fs, platform::IMessageSink& sink, DateStamp date);
    virtual ~COutputNamer() = default;

    void SetFolder(std::string folder) { m_strFolder = std::move(folder); }
    void SetName(std::string name) { m_strName = std::move(name); }
    void SetExtension(std::string ext) { m_strExtension = std::move(ext); }
    void SetCounter(int32_t n) { m_nCounter = n; }
    int32_t Counter() const { return m_nCounter; }
    const std::string& DateFolder() const { return m_strDateFolder; }

    // The file of the current number in the day's folder (made here, one level, when missing), or an
    // empty text after "Sorry, the folder is not created!".
    std::string NextName();
    // The name of number n in the day's folder.
    std::string NameFor(int n) const;

private:
    IScanFileSystem& fs_;
    platform::IMessageSink& sink_;
    DateStamp date_;
    std::string m_strFolder, m_strName, m_strExtension, m_strDateFolder;
    int32_t m_nCounter = 0;
};

// Claims the first free numbered name from `first` on, by exclusive create (the file is left empty).
// Empty when the numbers run out or the folder refuses the file.
std::optional<std::filesystem::path> ClaimNumbered(IScanFileSystem& fs, const std::string& dayFolder,
                                                   const std::string& name, const std::string& ext, int first);

}  // namespace k470::panel
