/*
 * Works out where the program's folders are and maps Windows-style names onto them. Most folders
 * are built from root(), which returns the override if one is set and otherwise searches again on
 * each call, so a changed environment takes effect at once. The documents folder comes from the
 * desktop's settings first and uses root() last. The temporary folder is separate: it is made
 * once, remembered, and removed by an exit handler. One mutex guards the override and the
 * temporary folder's state.
 */
#include "platform/paths/Paths.h"

#include "platform/module/Module.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace k470::platform::paths {
namespace {

std::mutex g_mutex;
fs::path g_override;
fs::path g_temp;

bool isRoot(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / ".k470-root", ec);
}

// Walks up from start looking for a marked root, or a marked "root" folder beside a folder on the way.
fs::path findRootAbove(fs::path start) {
    // The parent of "/" is "/" itself, so the check at the end of the body stops an absolute path;
    // a relative one runs out to an empty path and ends the loop.
    for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
        if (isRoot(dir)) return dir;
        if (isRoot(dir / "root")) return dir / "root";
        if (dir == dir.parent_path()) break;
    }
    return {};
}

// A variable set to an empty string counts as unset, so callers only test for an empty path.
fs::path envPath(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? fs::path(v) : fs::path();
}

fs::path discoverRoot() {
    // The variable is taken as given: no marker file is looked for, unlike in the two searches
    // below.
    if (auto env = envPath("K470_ROOT"); !env.empty()) return env;
    if (auto r = findRootAbove(executableFile().parent_path()); !r.empty()) return r;
    // Its address lies in whichever binary this code is linked into, so when that is a shared
    // library the search starts from the library's folder instead of the program's.
    static const int anchor = 0;
    if (auto r = findRootAbove(moduleFolderOf(&anchor)); !r.empty()) return r;
    fs::path data = envPath("XDG_DATA_HOME");
    if (data.empty()) {
        fs::path home = envPath("HOME");
        data = home.empty() ? fs::temp_directory_path() : home / ".local" / "share";
    }
    return data / "k470";
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

fs::path root() {
    {
        // The lock covers only the read of the override; discovery touches the file system and
        // runs without it.
        std::lock_guard<std::mutex> g(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    return discoverRoot();
}

void setRootOverride(const fs::path& r) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_override = r;
}

fs::path windowsDir() { return root() / "windows"; }

fs::path twainDir() {
    if (auto env = envPath("K470_TWAIN_DIR"); !env.empty()) return env;
    return windowsDir() / "twain_32";
}

fs::path modelDir() { return windowsDir() / "twain_32" / "K470"; }
fs::path faxDir() { return modelDir() / "fax"; }
fs::path registryDir() { return root() / "registry"; }

namespace {
// One folder of the user's user-dirs.dirs, as the desktop names it. The file is shell syntax but is
// read here, never run: its values are "$HOME/..." or an absolute path in double quotes.
fs::path userDirFromFile(const fs::path& file, const std::string& name, const fs::path& home) {
    std::ifstream in(file);
    fs::path found;
    // Reads to the end without stopping at a match, so the last valid assignment wins, as it would
    // in a shell.
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(" \t");
        // The two extra characters are the equals sign and the opening quote: XDG_DOCUMENTS_DIR
        // has 17 characters, so 19 are compared. Commented-out lines fail here too.
        if (start == std::string::npos || line.compare(start, name.size() + 2, name + "=\"") != 0) continue;
        std::string value;
        size_t i = start + name.size() + 2;
        for (; i < line.size() && line[i] != '"'; ++i) {
            // A backslash is dropped and the character after it kept, so an escaped quote does not
            // end the value.
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        // No closing quote was found, so the line is ignored.
        if (i >= line.size()) continue;
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            if (home.empty()) continue;
            // "$HOME/Docs" loses its first 6 characters and gives "Docs". Plain "$HOME" has only
            // 5, and substr(6) would throw, hence the min.
            found = home / value.substr(std::min<size_t>(value.size(), 6));
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    return found.lexically_normal();
}
}  // namespace

fs::path documentsDir() {
    const fs::path home = envPath("HOME");
    fs::path config = envPath("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = home / ".config";
    if (!config.empty())
        if (auto named = userDirFromFile(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR", home); !named.empty())
            return named;
    if (auto env = envPath("XDG_DOCUMENTS_DIR"); !env.empty()) return env;
    if (!home.empty()) return home;
    return root() / "documents";
}

namespace {
// The private folder belongs to the process that made it: a forked child leaving must not take it along.
pid_t g_tempOwner = 0;

void removeTempDir() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_tempOwner != ::getpid() || g_temp.empty()) return;
    std::error_code ec;
    fs::remove_all(g_temp, ec);
    g_temp.clear();
}
}  // namespace

fs::path tempDir() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_temp.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "k470-XXXXXX").string();
        // mkdtemp replaces the X characters inside tmpl, which then holds the real folder name.
        if (mkdtemp(tmpl.data())) {
            g_temp = tmpl;
            if (!g_tempOwner) std::atexit(removeTempDir);
            g_tempOwner = ::getpid();
        } else {
            // Never the shared folder itself: a name there can be planted by anyone on the machine.
            throw std::runtime_error("can not make a private temporary folder in " +
                                     fs::temp_directory_path().string() + ": " + std::strerror(errno));
        }
    }
    return g_temp;
}

// Builds the path one component at a time, since each lookup needs the folder chosen before it.
// With "twain_32\K470\" flush runs after twain_32, after K470, and once more on an empty part,
// which adds nothing.
fs::path resolveUnder(const fs::path& base, std::string_view relative) {
    fs::path out = base;
    std::string part;
    auto flush = [&] {
        if (part.empty() || part == ".") {
            part.clear();
            return;
        }
        if (part == "..") {
            out = out.parent_path();
            part.clear();
            return;
        }
        fs::path chosen = out / part;
        std::error_code ec;
        // An exact name wins, and the folder is scanned only without one. If nothing matches in
        // any case, the name stays as written, so a path to a file yet to be created still comes
        // out.
        if (!fs::exists(chosen, ec) && fs::is_directory(out, ec)) {
            const std::string want = lower(part);
            for (const auto& e : fs::directory_iterator(out, ec)) {
                if (lower(e.path().filename().string()) == want) {
                    chosen = e.path();
                    break;
                }
            }
        }
        out = chosen;
        part.clear();
    };
    for (char c : relative) {
        if (c == '\\' || c == '/')
            flush();
        else
            part.push_back(c);
    }
    // The last component has no separator after it and is still waiting in part.
    flush();
    return out;
}

fs::path fromWindows(std::string_view relative) { return resolveUnder(windowsDir(), relative); }

fs::path ensureDir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

}  // namespace k470::platform::paths
