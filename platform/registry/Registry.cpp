/*
 * Reads go through readOp and changes through writeOp. Both take the process mutex, then a file
 * lock on the hive's lock file, and then call Impl::load, which answers from the cache while the
 * file's stamp is unchanged. A change is made on a copy and stored only if the callback reports
 * one. When a reader under the shared lock meets damage, NeedsRepair sends it round again with the
 * exclusive lock, where recover may act. The repair leaves a notice in Impl, which tell shows
 * after both locks are released.
 */
#include "platform/registry/Registry.h"

#include "platform/filemap/FileReader.h"
#include "platform/paths/Paths.h"
#include "platform/paths/PendingFile.h"
#include "platform/registry/HiveFormat.h"
#include "platform/ui/MessageSink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace k470::platform {

namespace {

// Brings a key path to one form: both slashes separate, and empty parts vanish, so
// "/Software//App\" becomes "Software\App". A path of separators alone becomes empty, which stands
// for the root.
std::string normalizeKey(const std::string& key) {
    std::string out, part;
    auto flush = [&] {
        if (part.empty()) return;
        if (!out.empty()) out.push_back('\\');
        out += part;
        part.clear();
    };
    for (char c : key) {
        if (c == '\\' || c == '/')
            flush();
        else
            part.push_back(c);
    }
    flush();
    return out;
}

std::string sysError(const std::string& what, const fs::path& p) {
    return what + " " + p.string() + ": " + std::strerror(errno);
}

// Holds an flock on a hive's lock file for the lifetime of the object.
class FileLock {
public:
    FileLock(const fs::path& file, bool exclusive) {
        // O_CLOEXEC keeps the descriptor, and the lock tied to it, from passing to a program this
        // process starts.
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw RegistryError(sysError("cannot open registry lock", file));
        // Blocks until the lock is granted; a wait broken by a signal is resumed.
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                // The text is built before close, which could change errno.
                const std::string e = sysError("cannot lock registry", file);
                ::close(fd_);
                throw RegistryError(e);
            }
        }
    }
    ~FileLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // A copy would unlock and close the same descriptor a second time.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// Tells whether a path still holds the file that was loaded. Device and inode are compared too, so
// a replacement can be noticed even when its size and time match.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stampOf(const fs::path& p) {
    struct stat st {};
    FileStamp s;
    // A missing file gives the default stamp. Two such stamps are equal, so the empty hive of a
    // missing file can be served from the cache as well.
    if (::stat(p.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    return s;
}

}  // namespace

// Larger than any hive the system writes by far; a bigger file is not one of ours.
constexpr uint64_t kMaxHiveBytes = 64u << 20;

// The hive as it was before the last change: what a damaged hive falls back to.
fs::path previousOf(const fs::path& file) {
    // += extends the file name itself, giving for example "HKEY_CURRENT_USER.hive.previous"; /
    // would add a path component.
    fs::path p = file;
    p += ".previous";
    return p;
}

struct Registry::Impl {
    struct Cached {
        FileStamp stamp;
        hive::Hive hive;
        bool valid = false;
    };
    // A reader under a shared lock met a damaged hive: repairing it needs the exclusive lock.
    struct NeedsRepair {};

    // Guards cache and notice. The file lock alone would not do, since readers share it and yet
    // fill the cache in load.
    std::mutex mutex;  // one operation at a time within the process
    Cached cache[2];
    std::string notice;  // what the user is told once the locks are released

    static int index(Hive h) { return h == Hive::LocalMachine ? 0 : 1; }

    static std::vector<uint8_t> readHive(const fs::path& file) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadWholeFile(file, bytes, &why, kMaxHiveBytes))
            throw RegistryError("cannot read registry hive " + file.string() + ": " + why);
        return bytes;
    }

    // Loads the hive under the caller's file lock, from the cache when the file did not change. A
    // damaged file is moved aside, kept for inspection, and the previous generation takes its place
    // (the user is told); with no good previous generation the call fails with the reason.
    hive::Hive& load(const fs::path& file, Hive h, bool exclusive) {
        Cached& c = cache[index(h)];
        const FileStamp st = stampOf(file);
        if (c.valid && c.stamp == st) return c.hive;
        // Cleared before anything can throw, so a failed load is never taken for a cached hive.
        c.valid = false;
        if (!st.exists) {
            c.hive = hive::Hive{};
        } else {
            // Read outside the try: a file that cannot be read raises an error to the caller and
            // is not treated as damaged or moved aside.
            const std::vector<uint8_t> bytes = readHive(file);
            try {
                c.hive = hive::parse(bytes.data(), bytes.size());
            } catch (const RegistryError& e) {
                // Other readers may hold the shared lock now, so the file must not be moved under
                // them.
                if (!exclusive) throw NeedsRepair{};
                c.hive = recover(file, e.what());
            }
        }
        // Stamped again because recover may have put a different file in place.
        c.stamp = stampOf(file);
        c.valid = true;
        return c.hive;
    }

    // Needs the exclusive lock. Moves the damaged file aside, checks the previous generation by
    // parsing it, writes it back under the hive's name and returns its contents. Each step that
    // fails throws, with the damage and what became of the file in the message.
    hive::Hive recover(const fs::path& file, const std::string& damage) {
        fs::path aside = file;
        aside += ".damaged-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(::getpid());
        std::error_code ec;
        fs::rename(file, aside, ec);
        const std::string kept =
            ec ? "it could not be moved aside: " + ec.message() : "it was kept as " + aside.string();
        const std::string what = "registry hive " + file.string() + " is damaged (" + damage + "); " + kept;
        const fs::path previous = previousOf(file);
        std::error_code exists;
        // A failed rename stops here too: going on would overwrite the damaged file that is meant
        // to be kept.
        if (ec || !fs::exists(previous, exists)) throw RegistryError(what);
        hive::Hive restored;
        std::vector<uint8_t> bytes;
        try {
            bytes = readHive(previous);
            // Parsing proves the bytes good; the same bytes are then written back as they are,
            // without serializing again.
            restored = hive::parse(bytes.data(), bytes.size());
        } catch (const RegistryError& e) {
            throw RegistryError(what + "; the previous generation " + previous.string() + " is no help either (" +
                                e.what() + ")");
        }
        paths::PendingFile back(file);
        if (!back.write(bytes.data(), bytes.size()) || !back.commit())
            throw RegistryError(what + "; the previous generation could not be put back: " + back.error());
        // Only stored here, because the caller still holds the mutex and the file lock.
        notice = "The settings file " + file.string() + " was damaged (" + damage +
                 "). The settings as they were before their last change were restored; the damaged file was kept as " +
                 aside.string() + ".";
        return restored;
    }

    // The file on the disk, good (it was loaded under this lock), becomes the previous generation: a
    // second name for the same bytes, so nothing is written twice.
    static void keepPrevious(const fs::path& file) {
        // Before the first save there is no hive file, and so nothing to keep.
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) return;
        // No save depends on it: without one, the next damage has nothing to fall back to.
        paths::PendingFile previous(previousOf(file));
        previous.commitAsLinkTo(file);
    }

    // The order matters. Serializing and writing the pending file come first, so a name that is
    // too long or a failed write leaves the hive and its previous generation alone. The current
    // file is then linked as the previous one, and only after that does commit replace it.
    void store(const fs::path& file, Hive h, const hive::Hive& data) {
        const std::vector<uint8_t> bytes = hive::serialize(data);
        paths::PendingFile pending(file);
        if (!pending.write(bytes.data(), bytes.size())) throw RegistryError(pending.error());
        keepPrevious(file);
        if (!pending.commit()) throw RegistryError(pending.error());
        Cached& c = cache[index(h)];
        c.hive = data;
        // Taken after commit, so the next load in this process recognises its own file and need
        // not read it again.
        c.stamp = stampOf(file);
        c.valid = true;
    }
};

Registry::Registry(fs::path dir) : dir_(std::move(dir)), impl_(std::make_shared<Impl>()) {
    std::error_code ec;
    // An error is not reported here; if the directory is missing, opening the lock file in it
    // fails with RegistryError.
    fs::create_directories(dir_, ec);
}

fs::path Registry::hiveFile(Hive h) const {
    return dir_ / (h == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE.hive" : "HKEY_CURRENT_USER.hive");
}

namespace {

// The lock has a file of its own because saving replaces the hive file. A lock on the hive would
// stay with the replaced file, and a process opening the new one would not see it.
fs::path lockFileOf(const fs::path& hiveFile) {
    fs::path l = hiveFile;
    l += ".lock";
    return l;
}

// The pointer leads into h and holds only while that key stays in the map.
const hive::Key* findKey(const hive::Hive& h, const std::string& key) {
    auto it = h.keys.find(hive::fold(normalizeKey(key)));
    return it == h.keys.end() ? nullptr : &it->second;
}

// For "Software\K\App" the loop visits "Software", "Software\K" and "Software\K\App", creating
// those that are absent, and returns the last. An empty path gives the entry for the root.
hive::Key& makeKey(hive::Hive& h, const std::string& key) {
    const std::string norm = normalizeKey(key);
    // Every parent exists as a key of its own, as in the registry it stands for.
    size_t pos = 0;
    hive::Key* last = nullptr;
    while (true) {
        pos = norm.find('\\', pos);
        const std::string prefix = pos == std::string::npos ? norm : norm.substr(0, pos);
        auto& k = h.keys[hive::fold(prefix)];
        // Only a new entry has an empty path, so an existing key keeps its first spelling.
        if (k.path.empty()) k.path = prefix;
        last = &k;
        if (pos == std::string::npos) break;
        ++pos;
    }
    return *last;
}

}  // namespace

// Tells the user what a repair of the registry did, once no lock is held any more (a box may wait
// for the user, and other processes must not wait with it).
static void tell(Registry::Impl& impl) {
    std::string notice;
    {
        std::lock_guard<std::mutex> g(impl.mutex);
        // Swapping under the mutex gives the notice to one thread only and leaves it empty for the
        // next.
        notice.swap(impl.notice);
    }
    if (!notice.empty()) messageBox(notice, "Settings", MsgButtons::Ok, MsgIcon::Warning);
}

template <typename Fn>
static auto readOp(Registry& r, Registry::Impl& impl, Hive h, Fn fn) {
    // First tries under the shared lock, so that readers in several processes can run together.
    // fn's result is returned by value, since the hive it looks at belongs to the cache and may
    // change once the mutex is free.
    const fs::path file = r.hiveFile(h);
    {
        std::lock_guard<std::mutex> g(impl.mutex);
        try {
            FileLock lock(lockFileOf(file), false);
            return fn(static_cast<const hive::Hive&>(impl.load(file, h, false)));
        } catch (const Registry::Impl::NeedsRepair&) {}
    }
    // Starts over with a fresh load: between the two locks another process may have repaired or
    // replaced the file. The lambda's end releases both locks before tell runs.
    auto result = [&] {
        std::lock_guard<std::mutex> g(impl.mutex);
        FileLock lock(lockFileOf(file), true);
        return fn(static_cast<const hive::Hive&>(impl.load(file, h, true)));
    }();
    tell(impl);
    return result;
}

template <typename Fn>
static auto writeOp(Registry& r, Registry::Impl& impl, Hive h, Fn fn) {
    const fs::path file = r.hiveFile(h);
    auto result = [&] {
        std::lock_guard<std::mutex> g(impl.mutex);
        FileLock lock(lockFileOf(file), true);
        // Working on a copy keeps the cache in step with the disk if fn or store throws.
        hive::Hive copy = impl.load(file, h, true);
        auto changed = fn(copy);
        // When fn answers false the file is not rewritten, and its previous generation stays as it
        // is.
        if (changed) impl.store(file, h, copy);
        return changed;
    }();
    tell(impl);
    return result;
}

bool Registry::keyExists(Hive h, const std::string& key) {
    // The root exists even in an empty hive.
    return readOp(*this, *impl_, h, [&](const hive::Hive& d) { return normalizeKey(key).empty() || findKey(d, key); });
}

void Registry::createKey(Hive h, const std::string& key) {
    if (normalizeKey(key).empty()) return;
    writeOp(*this, *impl_, h, [&](hive::Hive& d) {
        if (findKey(d, key)) return false;
        makeKey(d, key);
        return true;
    });
}

bool Registry::deleteKey(Hive h, const std::string& key) {
    const std::string folded = hive::fold(normalizeKey(key));
    if (folded.empty()) return false;
    return writeOp(*this, *impl_, h, [&](hive::Hive& d) {
        bool any = false;
        for (auto it = d.keys.begin(); it != d.keys.end();) {
            // The added backslash keeps "software\apple" when "software\app" is deleted. The whole
            // map is scanned because subkeys need not follow their key directly: "app-x" sorts
            // between "app" and "app\sub".
            if (it->first == folded || it->first.rfind(folded + "\\", 0) == 0) {
                it = d.keys.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    });
}

std::optional<RegValue> Registry::getValue(Hive h, const std::string& key, const std::string& name) {
    return readOp(*this, *impl_, h, [&](const hive::Hive& d) -> std::optional<RegValue> {
        const hive::Key* k = findKey(d, key);
        if (!k) return std::nullopt;
        auto it = k->values.find(hive::fold(name));
        if (it == k->values.end()) return std::nullopt;
        return it->second.second;
    });
}

std::optional<std::string> Registry::getString(Hive h, const std::string& key, const std::string& name) {
    auto v = getValue(h, key, name);
    return v ? v->asString() : std::nullopt;
}

std::optional<uint32_t> Registry::getDword(Hive h, const std::string& key, const std::string& name) {
    auto v = getValue(h, key, name);
    return v ? v->asDword() : std::nullopt;
}

std::optional<std::vector<uint8_t>> Registry::getBinary(Hive h, const std::string& key, const std::string& name) {
    auto v = getValue(h, key, name);
    if (!v) return std::nullopt;
    // The raw bytes are returned whatever the value's type.
    return v->data;
}

void Registry::setValue(Hive h, const std::string& key, const std::string& name, const RegValue& value) {
    // Checked before any lock is taken. The parents makeKey adds are shorter than the full path,
    // so this covers them too.
    if (name.size() > hive::kMaxNameLength || normalizeKey(key).size() > hive::kMaxNameLength)
        throw RegistryError("registry name too long");
    writeOp(*this, *impl_, h, [&](hive::Hive& d) {
        hive::Key& k = makeKey(d, key);
        auto& slot = k.values[hive::fold(name)];
        // A later write in another case changes the value but not the spelling of its name.
        if (slot.first.empty()) slot.first = name;
        slot.second = value;
        return true;
    });
}

void Registry::setString(Hive h, const std::string& key, const std::string& name, const std::string& value) {
    setValue(h, key, name, RegValue::fromString(value));
}

void Registry::setDword(Hive h, const std::string& key, const std::string& name, uint32_t value) {
    setValue(h, key, name, RegValue::fromDword(value));
}

void Registry::setBinary(Hive h, const std::string& key, const std::string& name, const std::vector<uint8_t>& value) {
    setValue(h, key, name, RegValue::fromBinary(value));
}

bool Registry::deleteValue(Hive h, const std::string& key, const std::string& name) {
    return writeOp(*this, *impl_, h, [&](hive::Hive& d) {
        auto it = d.keys.find(hive::fold(normalizeKey(key)));
        if (it == d.keys.end()) return false;
        // erase returns 0 or 1, and 0 leads to no save. The key stays even when its last value
        // goes.
        return it->second.values.erase(hive::fold(name)) > 0;
    });
}

std::vector<std::string> Registry::enumKeys(Hive h, const std::string& key) {
    const std::string folded = hive::fold(normalizeKey(key));
    const std::string prefix = folded.empty() ? "" : folded + "\\";
    return readOp(*this, *impl_, h, [&](const hive::Hive& d) {
        std::vector<std::string> out;
        for (const auto& [f, k] : d.keys) {
            // Skips the key itself, which is shorter than its own prefix, and the root's entry,
            // whose name is empty.
            if (f.size() <= prefix.size() || f.compare(0, prefix.size(), prefix) != 0) continue;
            // A further backslash marks a deeper level: for "Software", "Software\K" is listed as
            // "K" and "Software\K\App" is passed over.
            if (f.find('\\', prefix.size()) != std::string::npos) continue;
            // Folding keeps the length, so the folded prefix's size also fits the path as written.
            out.push_back(k.path.substr(prefix.size()));
        }
        return out;
    });
}

std::vector<std::pair<std::string, RegValue>> Registry::enumValues(Hive h, const std::string& key) {
    return readOp(*this, *impl_, h, [&](const hive::Hive& d) {
        std::vector<std::pair<std::string, RegValue>> out;
        if (const hive::Key* k = findKey(d, key))
            for (const auto& [f, nv] : k->values) out.push_back(nv);
        return out;
    });
}

Registry& registry() {
    static std::mutex m;
    // Registries of earlier roots stay alive: a caller may still hold one.
    static std::vector<std::unique_ptr<Registry>> all;
    // Held over both search and insertion, so two threads asking for the same new directory get
    // one Registry.
    std::lock_guard<std::mutex> g(m);
    const fs::path dir = paths::registryDir();
    for (auto& r : all)
        if (r->dir() == dir) return *r;
    // The vector owns pointers, so its growth does not move the registries and references handed
    // out earlier remain valid.
    all.push_back(std::make_unique<Registry>(dir));
    return *all.back();
}

}  // namespace k470::platform
