/*
 * Routes TWAIN calls between applications, the manager itself and sources loaded with dlopen.
 * DSM_Entry hands each call to the one SourceManager; entry() tracks nesting, and dispatch()
 * chooses between a source's notification, the manager's own work and forwarding to an open
 * source. An application must open the manager to get an id, then open a source, before anything
 * can be forwarded. The mutex guards the tables but is released before a source or host callback
 * runs, because either may call back in. Failures found by the manager leave a condition code that
 * a later DAT_STATUS reads and clears.
 */
#include "platform/twain/SourceManager.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/paths/Paths.h"
#include "platform/twain/TwMem.h"

namespace fs = std::filesystem;

namespace k470::platform::twain {

namespace {

// Depth of calls into the manager on this thread, and the callbacks that wait for the outermost
// call to return: a host's callback must never run inside the source's own DS_Entry.
struct PendingCallback {
    DSMENTRYPROC callback;
    // Identities are held by value, so a queued callback stays deliverable after the application's
    // or source's table entry is gone.
    TW_IDENTITY source;
    TW_IDENTITY app;
    TW_UINT16 msg;
};
// Being per thread, the depth says nothing about other threads: a notification sent from a
// source's own worker thread enters at depth 1 and is delivered at once on that thread.
thread_local int t_depth = 0;
thread_local std::vector<PendingCallback> t_pending;

// The length limit stops the comparison at the end of the array when a name fills it without a
// terminator.
bool sameName(const char* a, const char* b) { return std::strncmp(a, b, sizeof(TW_STR32)) == 0; }

// These four are handed out by address in TW_ENTRYPOINT, so sources and hosts that use the table
// share one set of memory functions.
TW_HANDLE dsmMemAllocate(TW_UINT32 size) { return memAllocate(size); }
void dsmMemFree(TW_HANDLE h) { memFree(h); }
TW_MEMREF dsmMemLock(TW_HANDLE h) { return memLock(h); }
void dsmMemUnlock(TW_HANDLE h) { memUnlock(h); }

}  // namespace

SourceManager& sourceManager() {
    static SourceManager manager;
    return manager;
}

// Example: a host's request enters at depth 1 and the source announces MSG_XFERREADY from inside
// it, at depth 2. The notification is queued, the depth falls back to 1 and then to 0, and only
// then does the host's callback run. The request's return code is already fixed by that time.
TW_UINT16 SourceManager::entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                               TW_MEMREF data) {
    ++t_depth;
    const TW_UINT16 rc = dispatch(origin, dest, dg, dat, msg, data);
    log(origin, dest, dg, dat, msg, rc);
    if (--t_depth == 0) {
        while (!t_pending.empty()) {
            // The item is copied and removed before the call. A callback that calls the manager
            // again starts at depth 1 and drains the rest of the queue when that call ends, so an
            // item left in place would be delivered twice.
            PendingCallback p = t_pending.front();
            t_pending.erase(t_pending.begin());
            p.callback(&p.source, &p.app, DG_CONTROL, DAT_NULL, p.msg, nullptr);
        }
    }
    return rc;
}

// A caller that never opened the manager; the caller of this holds the lock.
TW_UINT16 SourceManager::unknownApp() {
    condition_ = TWCC_SEQERROR;
    return TWRC_FAILURE;
}

// Takes the lock itself, and std::mutex is not recursive: code that already holds m_ must set the
// condition directly instead of calling this.
TW_UINT16 SourceManager::fail(TW_UINT32 appId, TW_UINT16 condition) {
    std::lock_guard lock(m_);
    auto it = apps_.find(appId);
    if (it != apps_.end())
        it->second.condition = condition;
    else
        condition_ = condition;
    return TWRC_FAILURE;
}

TW_UINT16 SourceManager::dispatch(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                  TW_MEMREF data) {
    // Ids are handed out from 1, so 0 matches no application and the code goes to condition_.
    if (!origin) return fail(0, TWCC_BADVALUE);
    // Must be tested before the routing below: here the origin is the source and the destination
    // the application, the reverse of a host's call, so forward() would look up the wrong ids.
    if (dat == DAT_NULL && (msg == MSG_XFERREADY || msg == MSG_CLOSEDSREQ)) return notification(origin, dest, msg);
    // The manager's own triplets are its own whatever the destination says: some hosts pass a zeroed
    // identity rather than none. A status asked of a zeroed identity is the manager's own as well.
    const bool zeroedDest = dest && dest->Id == 0;
    // For example, DAT_STATUS for a destination with Id 5 is forwarded to that source, while with
    // Id 0 it is answered here; DAT_PARENT is answered here in both cases.
    if (!dest ||
        (dg == DG_CONTROL && (dat == DAT_PARENT || dat == DAT_ENTRYPOINT || (dat == DAT_STATUS && zeroedDest))))
        return own(origin, dat, msg, data);
    return forward(origin, dest, dg, dat, msg, data);
}

TW_UINT16 SourceManager::own(pTW_IDENTITY origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    switch (dat) {
        case DAT_PARENT:
            if (msg == MSG_OPENDSM) return openDsm(origin);
            if (msg == MSG_CLOSEDSM) return closeDsm(origin);
            return fail(origin->Id, TWCC_BADPROTOCOL);
        case DAT_IDENTITY:
            // This is the one null check for the identity: openDs(), closeDs() and identity() use
            // the pointer without testing it again.
            if (!data) return fail(origin->Id, TWCC_BADVALUE);
            if (msg == MSG_OPENDS) return openDs(origin, static_cast<pTW_IDENTITY>(data));
            if (msg == MSG_CLOSEDS) return closeDs(origin, static_cast<pTW_IDENTITY>(data));
            return identity(origin, msg, static_cast<pTW_IDENTITY>(data));
        case DAT_STATUS: {
            if (msg != MSG_GET) return fail(origin->Id, TWCC_BADPROTOCOL);
            if (!data) return fail(origin->Id, TWCC_BADVALUE);
            std::lock_guard lock(m_);
            auto it = apps_.find(origin->Id);
            // A reference, so that the reset below reaches the same record that was read. After a
            // failed open the first status gives TWCC_NODS and the second TWCC_SUCCESS.
            TW_UINT16& cond = it != apps_.end() ? it->second.condition : condition_;
            auto* status = static_cast<TW_STATUS*>(data);
            status->ConditionCode = cond;
            status->Reserved = 0;
            cond = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        case DAT_ENTRYPOINT: {
            if (msg != MSG_GET) return fail(origin->Id, TWCC_BADPROTOCOL);
            auto* ep = static_cast<TW_ENTRYPOINT*>(data);
            // The caller states in Size how much room it has; a smaller structure is refused
            // because the writes below would run past its end.
            if (!ep || ep->Size < sizeof(TW_ENTRYPOINT)) return fail(origin->Id, TWCC_BADVALUE);
            // A lambda without captures converts to a plain function pointer. Calls made through
            // it get the same depth count and logging as calls to DSM_Entry.
            ep->DSM_Entry = [](pTW_IDENTITY o, pTW_IDENTITY d, TW_UINT32 g, TW_UINT16 a, TW_UINT16 m,
                               TW_MEMREF p) -> TW_UINT16 { return sourceManager().entry(o, d, g, a, m, p); };
            ep->DSM_MemAllocate = dsmMemAllocate;
            ep->DSM_MemFree = dsmMemFree;
            ep->DSM_MemLock = dsmMemLock;
            ep->DSM_MemUnlock = dsmMemUnlock;
            return TWRC_SUCCESS;
        }
        default: return fail(origin->Id, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 SourceManager::openDsm(pTW_IDENTITY origin) {
    {
        std::lock_guard lock(m_);
        // Only an id still in the table is an error. A leftover id that is no longer known is
        // simply replaced by a new one.
        if (origin->Id != 0 && apps_.count(origin->Id)) {
            apps_[origin->Id].condition = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        origin->Id = nextId_++;
        // Tells an application that declares DF_APP2 that the manager supports the second protocol
        // generation too. It is set before the identity is stored, so the copies passed to sources
        // carry the flag as well.
        if (origin->SupportedGroups & DF_APP2) origin->SupportedGroups |= DF_DSM2;
        App app;
        app.identity = *origin;
        apps_[origin->Id] = app;
    }
    // Called after the block has released the lock, since probing runs source code and locks m_
    // itself.
    probeSources(*origin);
    return TWRC_SUCCESS;
}

// Builds the new list aside and swaps it in at the end, so other threads see the old list until
// the probe is complete. Files that have disappeared or no longer load drop out.
void SourceManager::probeSources(const TW_IDENTITY& app) {
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::path dir = paths::twainDir();
    // Errors are reported through ec instead of thrown: a missing folder yields no sources, and a
    // failed step ends the walk with the files found so far.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a symbolic link to a source is skipped rather
        // than listed as another source.
        const fs::file_status st = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(st)) continue;
        if (it->path().filename().string().find(".ds") == std::string::npos) continue;
        files.push_back(it->path());
    }
    // Directory order is unspecified. Sorting makes the first source, which serves as the default,
    // the same from run to run.
    std::sort(files.begin(), files.end());

    std::vector<KnownSource> found;
    for (const fs::path& file : files) {
        // RTLD_LOCAL keeps the sources' symbols apart, as they all export the same name, DS_Entry.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) continue;
        auto ds = reinterpret_cast<DSENTRYPROC>(dlsym(handle, "DS_Entry"));
        KnownSource src;
        src.file = file;
        // A fresh copy for each source, so that nothing one source writes into it reaches the
        // next.
        TW_IDENTITY appCopy = app;
        const bool ok = ds && ds(&appCopy, DG_CONTROL, DAT_IDENTITY, MSG_GET, &src.identity) == TWRC_SUCCESS;
        dlclose(handle);
        std::lock_guard lock(m_);
        if (ok) {
            auto old =
                std::find_if(sources_.begin(), sources_.end(), [&](const KnownSource& k) { return k.file == file; });
            // A file seen before keeps its id, so an id that an application got from an earlier
            // listing still selects the same source. The match is by path because the id the
            // source itself filled in is overwritten here.
            src.identity.Id = old != sources_.end() ? old->identity.Id : nextId_++;
            found.push_back(src);
        } else {
            // A source busy with another application of this process refuses strangers; keep what
            // it said before.
            auto old =
                std::find_if(sources_.begin(), sources_.end(), [&](const KnownSource& k) { return k.file == file; });
            if (old != sources_.end()) found.push_back(*old);
        }
    }
    std::lock_guard lock(m_);
    sources_ = std::move(found);
}

TW_UINT16 SourceManager::closeDsm(pTW_IDENTITY origin) {
    std::vector<TW_IDENTITY> open;
    {
        std::lock_guard lock(m_);
        auto it = apps_.find(origin->Id);
        if (it == apps_.end()) return unknownApp();
        // The identities are copied first because closeDs() locks m_ itself and erases from this
        // very map.
        for (auto& [id, src] : it->second.open) open.push_back(src.identity);
    }
    // The results can be ignored, since closeDs() drops the table entry whatever the source
    // answers. The application's own record must outlast this loop, because closeDs() looks it up.
    for (TW_IDENTITY& src : open) closeDs(origin, &src);
    std::lock_guard lock(m_);
    apps_.erase(origin->Id);
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::identity(pTW_IDENTITY origin, TW_UINT16 msg, pTW_IDENTITY data) {
    std::lock_guard lock(m_);
    auto it = apps_.find(origin->Id);
    if (it == apps_.end()) return unknownApp();
    App& app = it->second;
    switch (msg) {
        // With two sources, MSG_GETFIRST returns index 0 and leaves the cursor at 1, MSG_GETNEXT
        // returns index 1 and leaves it at 2, and the next call ends the list. A MSG_GETNEXT with
        // no MSG_GETFIRST before it starts at index 0.
        case MSG_GETFIRST: app.cursor = 0; [[fallthrough]];
        case MSG_GETNEXT:
            if (app.cursor >= sources_.size()) return TWRC_ENDOFLIST;
            *data = sources_[app.cursor++].identity;
            return TWRC_SUCCESS;
        case MSG_GETDEFAULT:
        case MSG_USERSELECT: {
            // There is no selection dialog: a named source when the host names one, else the first.
            if (sources_.empty()) {
                app.condition = TWCC_NODS;
                return TWRC_FAILURE;
            }
            // For MSG_GETDEFAULT the test fails on each source, so the first one is taken. A name
            // that matches nothing also falls back to the first instead of failing.
            auto src = std::find_if(sources_.begin(), sources_.end(), [&](const KnownSource& k) {
                return msg == MSG_USERSELECT && data->ProductName[0] &&
                       sameName(k.identity.ProductName, data->ProductName);
            });
            *data = (src != sources_.end() ? *src : sources_.front()).identity;
            return TWRC_SUCCESS;
        }
        default: app.condition = TWCC_BADPROTOCOL; return TWRC_FAILURE;
    }
}

TW_UINT16 SourceManager::openDs(pTW_IDENTITY origin, pTW_IDENTITY data) {
    KnownSource chosen;
    TW_IDENTITY appCopy;
    {
        std::lock_guard lock(m_);
        auto it = apps_.find(origin->Id);
        if (it == apps_.end()) return unknownApp();
        // A nonzero id decides alone, then a name, and with neither the first source is taken.
        // Unlike in identity(), an id or name without a match is an error.
        auto src = std::find_if(sources_.begin(), sources_.end(), [&](const KnownSource& k) {
            if (data->Id != 0) return k.identity.Id == data->Id;
            if (data->ProductName[0]) return sameName(k.identity.ProductName, data->ProductName);
            return true;
        });
        if (src == sources_.end()) {
            it->second.condition = TWCC_NODS;
            return TWRC_FAILURE;
        }
        // The check covers this application only; whether a second application may connect is left
        // to the source.
        if (it->second.open.count(src->identity.Id)) {
            it->second.condition = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        // Copied out because another thread's probe may replace sources_ once the lock is
        // released.
        chosen = *src;
        appCopy = it->second.identity;
    }
    void* handle = dlopen(chosen.file.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto ds = handle ? reinterpret_cast<DSENTRYPROC>(dlsym(handle, "DS_Entry")) : nullptr;
    if (!ds) {
        if (handle) dlclose(handle);
        return fail(origin->Id, TWCC_NODS);
    }
    *data = chosen.identity;
    // The source may alter the identity it is given, so the copy is refilled from appCopy before
    // each further call.
    TW_IDENTITY copy = appCopy;
    const TW_UINT16 rc = ds(&copy, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, data);
    if (rc != TWRC_SUCCESS) {
        // The source reports why; it refuses even its status to an application it is not connected
        // to, which only happens when another application holds it.
        TW_STATUS status{};
        copy = appCopy;
        // The status has to be read before the close below, and both must come before dlclose,
        // since ds points into the library.
        const bool told = ds(&copy, DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS;
        // A refused open can leave the source in state 4; close it before it is unloaded.
        copy = appCopy;
        ds(&copy, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, data);
        dlclose(handle);
        return fail(origin->Id, told ? status.ConditionCode : TWCC_MAXCONNECTIONS);
    }
    // The source is entered in the table only after it has accepted the open. Until then a
    // notification from it is refused with TWCC_BADDEST.
    std::lock_guard lock(m_);
    OpenSource open;
    open.handle = handle;
    open.entry = ds;
    open.identity = *data;
    apps_[origin->Id].open[data->Id] = open;
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::closeDs(pTW_IDENTITY origin, pTW_IDENTITY data) {
    OpenSource src;
    TW_IDENTITY appCopy;
    {
        std::lock_guard lock(m_);
        auto it = apps_.find(origin->Id);
        if (it == apps_.end()) return unknownApp();
        auto s = it->second.open.find(data->Id);
        if (s == it->second.open.end()) {
            it->second.condition = TWCC_NODS;
            return TWRC_FAILURE;
        }
        src = s->second;
        // Removed before the source is called, so a notification sent while closing is refused and
        // a second close reports TWCC_NODS.
        it->second.open.erase(s);
        appCopy = it->second.identity;
    }
    const TW_UINT16 rc = src.entry(&appCopy, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, data);
    // Only after the call has returned, because the code that was running belongs to this library.
    dlclose(src.handle);
    return rc;
}

TW_UINT16 SourceManager::notification(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT16 msg) {
    PendingCallback call{};
    {
        std::lock_guard lock(m_);
        auto app = dest ? apps_.find(dest->Id) : apps_.end();
        if (app == apps_.end()) {
            condition_ = TWCC_BADDEST;
            return TWRC_FAILURE;
        }
        auto src = app->second.open.find(origin->Id);
        if (src == app->second.open.end()) {
            app->second.condition = TWCC_BADDEST;
            return TWRC_FAILURE;
        }
        // With no callback the message is parked and the source is told it succeeded; forward()
        // hands it over at the next MSG_PROCESSEVENT.
        if (!src->second.callback) {
            src->second.waiting = msg;
            return TWRC_SUCCESS;
        }
        call = {src->second.callback, src->second.identity, app->second.identity, msg};
    }
    // The notification itself is one level deep; anything deeper is a source calling from inside a
    // host's request, and the host hears of it when that request has returned.
    if (t_depth > 1)
        t_pending.push_back(call);
    else
        call.callback(&call.source, &call.app, DG_CONTROL, DAT_NULL, msg, nullptr);
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::forward(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                 TW_MEMREF data) {
    DSENTRYPROC ds = nullptr;
    TW_IDENTITY appCopy;
    {
        std::lock_guard lock(m_);
        auto app = apps_.find(origin->Id);
        if (app == apps_.end()) return unknownApp();
        auto src = app->second.open.find(dest->Id);
        if (src == app->second.open.end()) {
            app->second.condition = TWCC_BADDEST;
            return TWRC_FAILURE;
        }
        // Registration is kept by the manager and does not reach the source. A null CallBackProc
        // removes the callback, and later notifications wait for MSG_PROCESSEVENT again.
        if (dat == DAT_CALLBACK && msg == MSG_REGISTER_CALLBACK) {
            auto* cb = static_cast<TW_CALLBACK*>(data);
            if (!cb) {
                app->second.condition = TWCC_BADVALUE;
                return TWRC_FAILURE;
            }
            src->second.callback = reinterpret_cast<DSMENTRYPROC>(cb->CallBackProc);
            return TWRC_SUCCESS;
        }
        // Only DAT_EVENT's buffer is an event: any other DAT's buffer is never written as one.
        if (msg == MSG_PROCESSEVENT && (dat != DAT_EVENT || dg != DG_CONTROL)) {
            app->second.condition = TWCC_BADPROTOCOL;
            return TWRC_FAILURE;
        }
        // A parked message is answered without asking the source. If MSG_XFERREADY waits, this
        // call returns it in TWMessage and clears it, and the next MSG_PROCESSEVENT goes through
        // to the source.
        if (msg == MSG_PROCESSEVENT && src->second.waiting != MSG_NULL) {
            if (!data) {
                app->second.condition = TWCC_BADVALUE;
                return TWRC_FAILURE;
            }
            static_cast<TW_EVENT*>(data)->TWMessage = src->second.waiting;
            src->second.waiting = MSG_NULL;
            return TWRC_DSEVENT;
        }
        // Enabling or disabling starts afresh: what the source said before is no longer news.
        if (dat == DAT_USERINTERFACE && (msg == MSG_ENABLEDS || msg == MSG_DISABLEDS)) src->second.waiting = MSG_NULL;
        // The parked message was cleared before this point, not after the call, so one that the
        // source raises while it is being enabled is kept.
        ds = src->second.entry;
        appCopy = app->second.identity;
    }
    // No lock while the source runs: it calls back into the manager with its notifications.
    return ds(&appCopy, dg, dat, msg, data);
}

// Runs after dispatch(), so nested calls appear above the call that caused them, and a successful
// MSG_OPENDSM shows the id just assigned. The file is closed after each line, so earlier lines
// survive a crash of the host.
void SourceManager::log(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                        TW_UINT16 rc) {
    const char* file = std::getenv("TWAINDSM_LOG");
    if (!file || !*file) return;
    FILE* f = std::fopen(file, "a");
    if (!f) return;
    std::fprintf(f, "origin=%u dest=%u DG=0x%X DAT=0x%04X MSG=0x%04X rc=%u\n", origin ? origin->Id : 0u,
                 dest ? dest->Id : 0u, dg, dat, msg, rc);
    std::fclose(f);
}

}  // namespace k470::platform::twain

// C linkage keeps the name unmangled for dlsym, and default visibility exports it even when the
// library is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest,
                                                                      TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                                      TW_MEMREF pData) {
    return k470::platform::twain::sourceManager().entry(pOrigin, pDest, DG, DAT, MSG, pData);
}
