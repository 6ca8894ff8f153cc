/*
 * Binds shared libraries through the dynamic loader and finds which file a piece of loaded code
 * came from. A Module owns its dlopen handle from a successful load until its destructor, so
 * addresses taken from symbol() must not be used after the object is gone.
 */
#include "platform/module/Module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace k470::platform {

std::unique_ptr<Module> Module::load(const std::filesystem::path& path, std::string& error) {
    dlerror();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        error = e ? e : ("cannot load " + path.string());
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<Module>(new Module(h, path));
}

Module::~Module() {
    if (handle_) dlclose(handle_);
}

// lastError_ is written only when a lookup fails; after a success it may still hold an older
// message, so test the pointer.
void* Module::symbol(const char* name) {
    dlerror();
    void* p = dlsym(handle_, name);
    if (!p) {
        const char* e = dlerror();
        lastError_ = e ? e : (std::string("symbol not found: ") + name);
    }
    return p;
}

std::filesystem::path moduleFileOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
    std::filesystem::path p(info.dli_fname);
    // The main program reports its name as it was started; resolve it through /proc.
    std::error_code ec;
    // The /proc answer is taken only when both file names match, so a library of another name is
    // not reported as the program.
    if (p.is_relative() || !std::filesystem::exists(p, ec)) {
        const auto exe = executableFile();
        if (!exe.empty() && p.filename() == exe.filename()) return exe;
    }
    auto canon = std::filesystem::weakly_canonical(p, ec);
    return ec ? p : canon;
}

std::filesystem::path moduleFolderOf(const void* address) { return moduleFileOf(address).parent_path(); }

std::filesystem::path executableFile() {
    char buf[PATH_MAX + 1];
    // readlink adds no terminator; the buffer's extra byte leaves room for it.
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    buf[n] = 0;
    return std::filesystem::path(buf);
}

}  // namespace k470::platform
