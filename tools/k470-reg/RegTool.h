#pragma once
// k470-reg: reads and changes the registry hives every program of the system shares, through the
// registry layer (its file lock and its atomic replacement of the hive), so settings such as the OCR
// program, the mail program or the fax line can be set without writing code.
//
//   k470-reg list KEY                   the key's subkeys (ending in \) and its values, one a line
//   k470-reg get KEY NAME               the value alone
//   k470-reg set KEY NAME TYPE VALUE    TYPE SZ, DWORD (a whole decimal number; a negative one is
//                                       kept as its 32 bits) or BINARY (hexadecimal bytes)
//   k470-reg delete KEY [NAME]          the value, or without NAME the key with all below it
//
// KEY begins with its hive: HKLM or HKEY_LOCAL_MACHINE, HKCU or HKEY_CURRENT_USER, then the path with
// backslashes (or slashes). An empty NAME ('') is the key's default value.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace k470::regtool {

// Exit status: 0 done, 1 the key or value is not there or the registry failed, 2 a usage error.
int Run(const std::vector<std::string>& args, platform::Registry& registry, std::ostream& out, std::ostream& err);

// A DWORD as written on the command line, read by the tools' strict number reader (the whole text is
// the number); throws platform::args::ArgError naming the value otherwise.
uint32_t ParseDword(const std::string& text);

}  // namespace k470::regtool
