// The profile file reader over arbitrary bytes: the first line names the section, the second the key,
// the rest is the file. A read never gives more than the value cap; once a found key is deleted, it
// reads as missing. The file lives in the process's private temporary folder.
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"

#include <cstdint>
#include <fstream>
#include <string>

using k470::platform::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t a = in.find('\n');
    const size_t b = a == std::string::npos ? a : in.find('\n', a + 1);
    if (b == std::string::npos) return 0;
    const std::string section = in.substr(0, a), key = in.substr(a + 1, b - a - 1);
    static const std::filesystem::path file = k470::platform::paths::tempDir() / "KELVANE.INI";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(in.data() + b + 1, std::streamsize(size - b - 1));
    IniFile ini(file);
    const std::string none = "\x01none";
    const std::string value = ini.GetString(section, key, none);
    if (value.size() > IniFile::kMaxValue) __builtin_trap();
    // Deleting rewrites the file (and flushes it): only when there is something to delete.
    if (value == none) return 0;
    if (!ini.DeleteKey(section, key)) __builtin_trap();
    if (ini.GetString(section, key, none) != none) __builtin_trap();
    return 0;
}
