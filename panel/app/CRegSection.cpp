/*
 * Reads and writes the values of one registry key for the panel. Open composes the path, makes the
 * key if needed and remembers only the hive and the path; each read and write then passes both to
 * the platform registry again, so this class holds no handle between calls. An engaged m_hKey is
 * the sole sign of an open section, and the reads and writes test it first. Standard exceptions
 * from the registry stop here: writes log them, reads turn them into a default or an error code.
 */
#include "panel/app/CRegSection.h"

#include <cstring>
#include <iostream>

#include "panel/app/PanelStrings.h"
#include "platform/ui/MessageSink.h"

namespace k470::panel {

namespace {
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorMoreData = 234;
// The settings' strings were read into a zeroed buffer of this size, terminator included.
constexpr size_t kStringBuffer = 255;
}  // namespace

// Virtual dispatch stops at this class during destruction, so a derived Close is not run from
// here.
CRegSection::~CRegSection() { Close(); }

bool CRegSection::Open(platform::Hive root, const std::string& part1, const std::string& part2,
                       const std::string& part3, const std::string& part4) {
    // Closing first means a failed reopen leaves the section shut, not the old hive paired with
    // the new path.
    Close();
    m_strPath = part1 + "\\" + part2 + "\\" + part3 + "\\" + part4;
    try {
        auto& reg = platform::registry();
        if (!reg.keyExists(root, m_strPath)) reg.createKey(root, m_strPath);
        m_hKey = root;
        return true;
    } catch (const std::exception& e) {
        std::cerr << LoadPanelString(PS_PROGRAM_NAME) << ": cannot open " << m_strPath << ": " << e.what() << '\n';
    }
    platform::messageBox(LoadPanelString(PS_SYSTEM_ERROR), LoadPanelString(PS_PROGRAM_NAME), platform::MsgButtons::Ok,
                         platform::MsgIcon::Error);
    return false;
}

void CRegSection::Close() { m_hKey.reset(); }

void CRegSection::LogWriteFailure(const std::string& name, const std::string& why) const {
    std::cerr << LoadPanelString(PS_PROGRAM_NAME) << ": the setting " << m_strPath << "\\" << name
              << " was not saved: " << why << '\n';
}

void CRegSection::WriteBinary(const std::string& name, const void* data, uint32_t size) {
    if (!m_hKey || name.empty()) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    try {
        // A null data pointer stores an empty value whatever size says, so no range is built from
        // null.
        platform::registry().setBinary(*m_hKey, m_strPath, name,
                                       std::vector<uint8_t>(bytes, bytes + (bytes ? size : 0)));
    } catch (const std::exception& e) {
        LogWriteFailure(name, e.what());
    }
}

void CRegSection::WriteString(const std::string& name, const std::string& value) {
    if (!m_hKey || name.empty()) return;
    try {
        platform::registry().setString(*m_hKey, m_strPath, name, value);
    } catch (const std::exception& e) {
        LogWriteFailure(name, e.what());
    }
}

void CRegSection::WriteDWORD(const std::string& name, uint32_t value) {
    if (!m_hKey || name.empty()) return;
    try {
        platform::registry().setDword(*m_hKey, m_strPath, name, value);
    } catch (const std::exception& e) {
        LogWriteFailure(name, e.what());
    }
}

long CRegSection::ReadBinary(const std::string& name, void* buffer, uint32_t size) {
    if (!m_hKey || name.empty()) return 0;
    std::optional<platform::RegValue> v;
    try {
        v = platform::registry().getValue(*m_hKey, m_strPath, name);
    } catch (const std::exception&) {
        return kErrorFileNotFound;
    }
    if (!v) return kErrorFileNotFound;
    // Nothing is copied unless the whole value fits. A shorter value also gives 0 and leaves the
    // rest of buffer untouched: 4 stored bytes with size 16 change only the first 4, and the
    // caller is not told the length.
    if (v->data.size() > size || (!buffer && !v->data.empty())) return kErrorMoreData;
    if (!v->data.empty()) std::memcpy(buffer, v->data.data(), v->data.size());
    return 0;
}

void CRegSection::ReadString(const std::string& name, std::string& out, const std::string& def) {
    if (!m_hKey || name.empty()) return;
    std::optional<std::string> v;
    try {
        v = platform::registry().getString(*m_hKey, m_strPath, name);
    } catch (const std::exception&) {}
    // 254 characters pass, since with the terminator they fill the 255 bytes; 255 give the
    // default. After an exception v is still empty, so def is used then too.
    out = v && v->size() < kStringBuffer ? *v : def;
}

void CRegSection::ReadDWORD(const std::string& name, uint32_t& out, uint32_t def) {
    if (!m_hKey || name.empty()) return;
    std::optional<uint32_t> v;
    try {
        v = platform::registry().getDword(*m_hKey, m_strPath, name);
    } catch (const std::exception&) {}
    out = v.value_or(def);
}

bool OpenPanelSection(CRegSection& reg, const std::string& section) {
    return reg.Open(platform::Hive::LocalMachine, kPanelKeyPart1, kPanelKeyPart2, kPanelKeyPart3, section);
}

}  // namespace k470::panel
