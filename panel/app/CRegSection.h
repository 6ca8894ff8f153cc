#pragma once
// One section of the panel's settings in the registry: the key Software\K470\Quintaven\<section>
// under the local machine. Opening makes the key when it is missing; reads fall back to their
// defaults, so a fresh machine behaves as if every value held its default. Only a failed Open tells
// the user ("System Error"); a failed write is logged on standard error and otherwise ignored.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry/Registry.h"

namespace k470::panel {

class CRegSection {
public:
    CRegSection() = default;
    virtual ~CRegSection();
    CRegSection(const CRegSection&) = delete;
    CRegSection& operator=(const CRegSection&) = delete;

    // Joins the four parts with backslashes and opens (or makes) that key under root. False, after
    // the "System Error" box, when neither works; every later read and write then does nothing.
    virtual bool Open(platform::Hive root, const std::string& part1, const std::string& part2, const std::string& part3,
                      const std::string& part4);
    virtual void Close();

    // Nothing happens without an open key or with an empty name.
    virtual void WriteBinary(const std::string& name, const void* data, uint32_t size);
    virtual void WriteString(const std::string& name, const std::string& value);
    virtual void WriteDWORD(const std::string& name, uint32_t value);

    // 0 when read (and without a key or name, when nothing is read); else the reason: 2 for a missing
    // value, 234 when the value does not fit in size bytes.
    virtual long ReadBinary(const std::string& name, void* buffer, uint32_t size);
    // The value, or the default when it is missing, not text, or 255 characters or longer (it is read
    // into a buffer of 255 bytes). Without a key or name, out is left as it was.
    virtual void ReadString(const std::string& name, std::string& out, const std::string& def);
    // The value, or the default when it is missing or not a DWORD. Without a key or name, out is left
    // as it was.
    virtual void ReadDWORD(const std::string& name, uint32_t& out, uint32_t def);

    bool IsOpen() const { return m_hKey.has_value(); }
    const std::string& Path() const { return m_strPath; }

private:
    void LogWriteFailure(const std::string& name, const std::string& why) const;

    std::optional<platform::Hive> m_hKey;
    std::string m_strPath;
};

// The panel's own key and the section names of its functions and of the button assignment.
inline constexpr const char* kPanelKeyPart1 = "Software";
inline constexpr const char* kPanelKeyPart2 = "K470";
inline constexpr const char* kPanelKeyPart3 = "Quintaven";
inline constexpr const char* kSettingSection = "Setting";

// Opens section of the panel's key under the local machine.
bool OpenPanelSection(CRegSection& reg, const std::string& section);

}  // namespace k470::panel
