/*
 * Turns one command line into one registry operation and an exit status. The key is parsed first,
 * then the command word together with the argument count picks a branch. The helpers above Run
 * convert text to registry types and back, and hold no state. A set converts its whole value
 * before it calls the registry, so text that does not parse never reaches the hive. Results go to
 * `out` and complaints to `err`, so a script can read the output alone.
 */
#include "tools/k470-reg/RegTool.h"

#include "platform/args/NumberArg.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace k470::regtool {

namespace {

using platform::Hive;
using platform::RegType;
using platform::RegValue;

constexpr const char* kUsage =
    "usage: k470-reg list KEY\n"
    "       k470-reg get KEY NAME\n"
    "       k470-reg set KEY NAME SZ|DWORD|BINARY VALUE\n"
    "       k470-reg delete KEY [NAME]\n"
    "KEY: HKLM\\path or HKCU\\path; NAME '' is the key's default value\n";

// A key split at its first separator. An empty path stands for the top of the hive.
struct KeyName {
    Hive hive;
    std::string path;
};

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 0x7F can be.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Only the first separator is consumed; later ones stay in the path for the registry to interpret.
// "hklm/Software/K470" gives LocalMachine and "Software/K470". With no separator the whole text is
// the root and the path is empty.
std::optional<KeyName> parseKey(const std::string& text) {
    const size_t cut = text.find_first_of("\\/");
    const std::string root = upper(text.substr(0, cut));
    const std::string path = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") return KeyName{Hive::LocalMachine, path};
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") return KeyName{Hive::CurrentUser, path};
    return std::nullopt;
}

std::optional<RegType> parseType(const std::string& text) {
    std::string t = upper(text);
    // rfind with start 0 matches only at the beginning, so "reg_dword" becomes "REG_DWORD" and
    // then "DWORD".
    if (t.rfind("REG_", 0) == 0) t = t.substr(4);
    if (t == "SZ") return RegType::Sz;
    if (t == "DWORD") return RegType::Dword;
    if (t == "BINARY") return RegType::Binary;
    return std::nullopt;
}

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit; parseBytes relies on the
// negative value to refuse it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "01 ab ff" or "01abff": pairs of hexadecimal digits, blanks between bytes only.
std::optional<std::vector<uint8_t>> parseBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // The length test comes first so that text[i + 1] is never read past the end. "123" yields
        // 0x12, then finds a lone 3 and is refused. "1 2" is refused too, since a blank is no
        // digit. Empty text passes as zero bytes.
        if (i + 1 >= text.size() || hexDigit(text[i]) < 0 || hexDigit(text[i + 1]) < 0) return std::nullopt;
        bytes.push_back(uint8_t(hexDigit(text[i]) << 4 | hexDigit(text[i + 1])));
        i += 2;
    }
    return bytes;
}

// A DWORD prints as unsigned, so one set as -20 reads back as 4294967276. If asDword gives
// nothing, the break leads to the hexadecimal dump below, so the raw bytes are still shown.
std::string show(const RegValue& v) {
    switch (v.type) {
        case RegType::Sz: return v.asString().value_or("");
        case RegType::Dword:
            if (const auto d = v.asDword()) return std::to_string(*d);
            break;
        case RegType::Binary: break;
    }
    std::string hex;
    for (uint8_t b : v.data) {
        // Room for a blank, two digits and the terminating zero. The first byte gets no blank,
        // which gives "00 7f ff", a form parseBytes accepts again.
        char pair[4];
        std::snprintf(pair, sizeof pair, hex.empty() ? "%02x" : " %02x", b);
        hex += pair;
    }
    return hex;
}

const char* typeName(RegType t) {
    switch (t) {
        case RegType::Sz: return "SZ";
        case RegType::Dword: return "DWORD";
        case RegType::Binary: return "BINARY";
    }
    return "?";
}

std::string displayName(const std::string& name) { return name.empty() ? "(default)" : name; }

}  // namespace

// The conversion wraps modulo 2^32: -20 becomes 4294967276, or 0xFFFFFFEC. The bounds therefore
// span both the signed and the unsigned 32-bit range.
uint32_t ParseDword(const std::string& text) {
    // A negative number is a signed setting (a brightness) stored as its 32 bits.
    return static_cast<uint32_t>(platform::args::WholeNumber(text, "a DWORD value", INT32_MIN, UINT32_MAX));
}

int Run(const std::vector<std::string>& args, platform::Registry& registry, std::ostream& out, std::ostream& err) {
    const auto usage = [&err] {
        err << kUsage;
        return 2;
    };
    // Must precede the reads of args[0] and args[1].
    if (args.size() < 2) return usage();
    const std::string& command = args[0];
    const auto key = parseKey(args[1]);
    if (!key) {
        err << "k470-reg: the key must begin with HKLM\\ or HKCU\\: " << args[1] << '\n';
        return 2;
    }
    try {
        if (command == "list" && args.size() == 2) {
            // A missing key is reported here instead of printing an empty list. The hive's top has
            // no path to look up, so it skips the test.
            if (!key->path.empty() && !registry.keyExists(key->hive, key->path)) {
                err << "k470-reg: no key " << args[1] << '\n';
                return 1;
            }
            for (const auto& sub : registry.enumKeys(key->hive, key->path)) out << sub << "\\\n";
            for (const auto& [name, value] : registry.enumValues(key->hive, key->path))
                out << displayName(name) << '\t' << typeName(value.type) << '\t' << show(value) << '\n';
            return 0;
        }
        if (command == "get" && args.size() == 3) {
            const auto value = registry.getValue(key->hive, key->path, args[2]);
            if (!value) {
                err << "k470-reg: no value " << displayName(args[2]) << " in " << args[1] << '\n';
                return 1;
            }
            out << show(*value) << '\n';
            return 0;
        }
        if (command == "set" && args.size() == 5) {
            const auto type = parseType(args[3]);
            if (!type) {
                err << "k470-reg: the type is SZ, DWORD or BINARY, not " << args[3] << '\n';
                return 2;
            }
            RegValue value;
            if (*type == RegType::Sz) {
                value = RegValue::fromString(args[4]);
            } else if (*type == RegType::Dword) {
                // Caught here so that a malformed number ends with status 2, as other bad
                // arguments do; the outer handler is for registry failures and returns 1.
                try {
                    value = RegValue::fromDword(ParseDword(args[4]));
                } catch (const platform::args::ArgError& e) {
                    err << "k470-reg: " << e.what() << '\n';
                    return 2;
                }
            } else {
                auto bytes = parseBytes(args[4]);
                if (!bytes) {
                    err << "k470-reg: not hexadecimal bytes: " << args[4] << '\n';
                    return 2;
                }
                value = RegValue::fromBinary(std::move(*bytes));
            }
            registry.setValue(key->hive, key->path, args[2], value);
            return 0;
        }
        if (command == "delete" && (args.size() == 2 || args.size() == 3)) {
            // The argument count decides, not whether the name is empty: '' as third argument
            // deletes the default value, while leaving it out deletes the key.
            const bool gone = args.size() == 3 ? registry.deleteValue(key->hive, key->path, args[2])
                                               : registry.deleteKey(key->hive, key->path);
            if (!gone) {
                err << "k470-reg: nothing to delete: " << args[1]
                    << (args.size() == 3 ? " " + displayName(args[2]) : "") << '\n';
                return 1;
            }
            return 0;
        }
    } catch (const platform::RegistryError& e) {
        err << "k470-reg: " << e.what() << '\n';
        return 1;
    }
    // Reached by an unknown command and by a known one with the wrong number of arguments.
    return usage();
}

}  // namespace k470::regtool
