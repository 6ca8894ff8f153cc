#pragma once
// The registry: file-backed hives (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER) under the run-time root,
// shared by every program of the system. Key and value names are case-insensitive (the case first
// written is kept for enumeration); key paths use backslashes. Each change re-reads the hive,
// applies itself and replaces the file atomically, all under an exclusive file lock, so several
// processes can write at once without losing each other's values. Each save keeps the hive as it was
// before as "<hive>.previous"; a damaged hive is moved aside (never emptied in place) and that previous
// generation takes its place, with a message to the user; with no good previous generation the call
// that met the damage fails with the reason. A hive name that holds no regular file (a device, a pipe)
// is neither read nor replaced.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/RegistryTypes.h"

namespace k470::platform {

class Registry {
public:
    // A registry whose hives live in dir (made when missing).
    explicit Registry(std::filesystem::path dir);

    bool keyExists(Hive hive, const std::string& key);
    void createKey(Hive hive, const std::string& key);
    // Deletes the key with all its subkeys; false when it did not exist.
    bool deleteKey(Hive hive, const std::string& key);

    std::optional<RegValue> getValue(Hive hive, const std::string& key, const std::string& name);
    std::optional<std::string> getString(Hive hive, const std::string& key, const std::string& name);
    std::optional<uint32_t> getDword(Hive hive, const std::string& key, const std::string& name);
    std::optional<std::vector<uint8_t>> getBinary(Hive hive, const std::string& key, const std::string& name);

    // Creates the key when missing.
    void setValue(Hive hive, const std::string& key, const std::string& name, const RegValue& value);
    void setString(Hive hive, const std::string& key, const std::string& name, const std::string& value);
    void setDword(Hive hive, const std::string& key, const std::string& name, uint32_t value);
    void setBinary(Hive hive, const std::string& key, const std::string& name, const std::vector<uint8_t>& value);
    bool deleteValue(Hive hive, const std::string& key, const std::string& name);

    // Direct subkey names and values of a key (empty when the key does not exist).
    std::vector<std::string> enumKeys(Hive hive, const std::string& key);
    std::vector<std::pair<std::string, RegValue>> enumValues(Hive hive, const std::string& key);

    std::filesystem::path hiveFile(Hive hive) const;
    const std::filesystem::path& dir() const { return dir_; }

    struct Impl;  // shared with the implementation's helpers

private:
    std::filesystem::path dir_;
    std::shared_ptr<Impl> impl_;
};

// The registry of the run-time root (paths::registryDir()), made on first use and made anew when the
// root changes (each test root gets its own).
Registry& registry();

}  // namespace k470::platform
