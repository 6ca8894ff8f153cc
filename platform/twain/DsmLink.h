#pragma once
// How a source reaches the source manager that loaded it, for its notifications. A source of the
// first protocol generation is given no entry point, so it finds DSM_Entry itself, anew for each
// notification: the manager's library if it is already loaded, else the process's global symbols.

#include "platform/twain/TwainTypes.h"

namespace k470::platform::twain {

class DsmLink {
public:
    DsmLink();
    ~DsmLink();
    DsmLink(const DsmLink&) = delete;
    DsmLink& operator=(const DsmLink&) = delete;

    // The manager's entry point, or nullptr when no manager is loaded in this process.
    DSMENTRYPROC entry() const { return entry_; }

    // Tests of a source without a manager put a fake entry point here (nullptr: back to lookup).
    static void setOverride(DSMENTRYPROC entry);

private:
    void* handle_ = nullptr;
    DSMENTRYPROC entry_ = nullptr;
};

}  // namespace k470::platform::twain
