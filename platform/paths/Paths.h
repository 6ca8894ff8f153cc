#pragma once
// The folders the system names, all below one run-time root laid out as the installed system:
//   <root>/windows/                       the Windows folder
//   <root>/windows/twain_32/              the TWAIN folder (data sources are found below it)
//   <root>/windows/twain_32/K470/         the model folder: data source, driver libraries, help, profiles
//   <root>/windows/twain_32/K470/fax/     the fax hand-over folder
//   <root>/registry/                      the registry hives
//   <root>/documents/                     the documents folder of a user without a home folder
//
// The root is K470_ROOT when set; otherwise the nearest folder marked as a root (a ".k470-root" file)
// above the running program or above this module, or a "root" folder beside them (build/bin next to
// build/root); otherwise $XDG_DATA_HOME/k470.

#include <filesystem>
#include <string>
#include <string_view>

namespace k470::platform::paths {

std::filesystem::path root();
// Tests: use this root instead of the discovered one (empty path: back to discovery).
void setRootOverride(const std::filesystem::path& root);

std::filesystem::path windowsDir();
std::filesystem::path twainDir();  // K470_TWAIN_DIR overrides
std::filesystem::path modelDir();  // twain_32/K470
std::filesystem::path faxDir();    // twain_32/K470/fax
std::filesystem::path registryDir();
// The user's documents folder as the desktop names it (what `xdg-user-dir DOCUMENTS` answers): the
// XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else of the environment, else $HOME.
std::filesystem::path documentsDir();
// A private temporary folder of this process (mkdtemp), made on first use and removed with all it holds
// when the process exits normally. Throws when it cannot be made (there is no falling back to the shared one).
std::filesystem::path tempDir();

// Maps a Windows-style name relative to the Windows folder ("twain_32\\K470\\", "KELVANE.INI") to
// its path: backslashes become separators, and each component matches an existing entry
// case-insensitively when one exists.
std::filesystem::path fromWindows(std::string_view relative);
// Same mapping for a Windows-style path relative to any folder.
std::filesystem::path resolveUnder(const std::filesystem::path& base, std::string_view relative);

// Makes sure a folder exists; returns it.
std::filesystem::path ensureDir(const std::filesystem::path& dir);

}  // namespace k470::platform::paths
