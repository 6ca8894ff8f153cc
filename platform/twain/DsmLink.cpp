#include "platform/twain/DsmLink.h"

#include <dlfcn.h>

#include <atomic>

namespace k470::platform::twain {

namespace {
std::atomic<DSMENTRYPROC> g_override{nullptr};
}

void DsmLink::setOverride(DSMENTRYPROC entry) { g_override = entry; }

DsmLink::DsmLink() {
    if (DSMENTRYPROC o = g_override.load()) {
        entry_ = o;
        return;
    }
    // RTLD_NOLOAD: a source must never be the one that brings a manager into the host.
    handle_ = dlopen(TWAIN_DSM_SONAME, RTLD_NOW | RTLD_NOLOAD);
    void* sym = handle_ ? dlsym(handle_, "DSM_Entry") : nullptr;
    if (!sym) sym = dlsym(RTLD_DEFAULT, "DSM_Entry");
    entry_ = reinterpret_cast<DSMENTRYPROC>(sym);
}

DsmLink::~DsmLink() {
    if (handle_) dlclose(handle_);
}

}  // namespace k470::platform::twain
