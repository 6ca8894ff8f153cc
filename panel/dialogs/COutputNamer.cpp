/*
 * Builds dated output paths with four-digit numbers in two ways. COutputNamer keeps a counter and
 * works out a name by looking at the disk, making the day's folder but not the file. ClaimNumbered
 * keeps no state and creates the file while it searches. Both format through Numbered, so their
 * names look alike.
 */
#include "panel/dialogs/COutputNamer.h"

#include <cstdio>
#include <ctime>

#include "panel/app/PanelStrings.h"

namespace k470::panel {

DateStamp LocalToday() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string DayFolderName(const DateStamp& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d_%02d_%02d", d.year, d.month, d.day);
    return buf;
}

namespace {
std::string Numbered(const std::string& dayFolder, const std::string& name, const std::string& ext, int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", n);
    return dayFolder + "/" + name + digits + "." + ext;
}
}  // namespace

COutputNamer::COutputNamer(IScanFileSystem& fs, platform::IMessageSink& sink, DateStamp date)
    : fs_(fs), sink_(sink), date_(date) {}

std::string COutputNamer::NameFor(int n) const { return Numbered(m_strDateFolder, m_strName, m_strExtension, n); }

// Recomputes the day's folder first, because NameFor reads it.
std::string COutputNamer::NextName() {
    m_strDateFolder = m_strFolder;
    if (m_strDateFolder.empty() || m_strDateFolder.back() != '/') m_strDateFolder += '/';
    m_strDateFolder += DayFolderName(date_);
    if (fs_.isDirectory(m_strDateFolder)) {
        // Moves on by one number at most: with 0007 readable, the counter becomes 8 and stays
        // there for the next call.
        if (m_nCounter >= 0 && m_nCounter <= kLastFileNumber && fs_.readable(NameFor(m_nCounter))) ++m_nCounter;
        if (m_nCounter == 0) m_nCounter = 1;
    } else {
        // A new folder restarts the numbering, whatever SetCounter was given.
        m_nCounter = 1;
        if (!fs_.makeDirectory(m_strDateFolder)) {
            sink_.show(LoadPanelString(PS_ST_FOLDER_NOT_CREATED), LoadPanelString(PS_PROGRAM_NAME),
                       platform::MsgButtons::Ok, platform::MsgIcon::None);
            return {};
        }
    }
    return NameFor(m_nCounter);
}

std::optional<std::filesystem::path> ClaimNumbered(IScanFileSystem& fs, const std::string& dayFolder,
                                                   const std::string& name, const std::string& ext, int first) {
    // A first below 1 starts at 1. With 0001 and 0002 present, 0003 is claimed; a refusal ends the
    // search at once.
    for (int n = first < 1 ? 1 : first; n <= kLastFileNumber; ++n) {
        const std::string candidate = Numbered(dayFolder, name, ext, n);
        switch (fs.claim(candidate)) {
            case ClaimResult::Created: return std::filesystem::path(candidate);
            case ClaimResult::Exists: continue;
            case ClaimResult::Failed: return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace k470::panel
