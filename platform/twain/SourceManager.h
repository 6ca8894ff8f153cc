#pragma once
// Our TWAIN source manager (libtwaindsm.so): finds the sources below the TWAIN folder, loads them with
// dlopen, forwards the hosts' triplets and delivers the sources' notifications.
//
// Sources are regular files whose names contain ".ds" anywhere below the TWAIN folder (K470_TWAIN_DIR
// overrides). At MSG_OPENDSM each is loaded, asked for its identity and unloaded again; MSG_OPENDS
// loads the chosen one for good, MSG_CLOSEDS unloads it. Every forwarded call gives the source a fresh
// copy of the application's identity. A notification from a source (DAT_NULL, MSG_XFERREADY or
// MSG_CLOSEDSREQ) goes to the application's registered callback (after the outermost call into the
// manager has returned, never inside the source's own call), or waits for the application's next
// MSG_PROCESSEVENT. TWAINDSM_LOG=<file> appends a line per triplet with its return code.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/twain/TwainTypes.h"

namespace k470::platform::twain {

class SourceManager {
public:
    TW_UINT16 entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

private:
    struct KnownSource {
        std::filesystem::path file;
        TW_IDENTITY identity{};
    };
    struct OpenSource {
        void* handle = nullptr;
        DSENTRYPROC entry = nullptr;
        TW_IDENTITY identity{};
        // The newest notification waiting for MSG_PROCESSEVENT (MSG_NULL: none). Only the newest counts:
        // a close request from before an enable must not hide the transfer the enable announced.
        TW_UINT16 waiting = MSG_NULL;
        DSMENTRYPROC callback = nullptr;
    };
    struct App {
        TW_IDENTITY identity{};
        std::map<TW_UINT32, OpenSource> open;
        size_t cursor = 0;  // MSG_GETNEXT position
        TW_UINT16 condition = TWCC_SUCCESS;
    };

    TW_UINT16 dispatch(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data);
    TW_UINT16 own(pTW_IDENTITY origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 openDsm(pTW_IDENTITY origin);
    TW_UINT16 closeDsm(pTW_IDENTITY origin);
    TW_UINT16 identity(pTW_IDENTITY origin, TW_UINT16 msg, pTW_IDENTITY data);
    TW_UINT16 openDs(pTW_IDENTITY origin, pTW_IDENTITY data);
    TW_UINT16 closeDs(pTW_IDENTITY origin, pTW_IDENTITY data);
    TW_UINT16 notification(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT16 msg);
    TW_UINT16 forward(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                      TW_MEMREF data);
    void probeSources(const TW_IDENTITY& app);
    TW_UINT16 fail(TW_UINT32 appId, TW_UINT16 condition);
    TW_UINT16 unknownApp();
    void log(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 rc);

    std::mutex m_;
    std::map<TW_UINT32, App> apps_;
    std::vector<KnownSource> sources_;
    TW_UINT32 nextId_ = 1;
    TW_UINT16 condition_ = TWCC_SUCCESS;  // for callers the manager does not know
};

SourceManager& sourceManager();

}  // namespace k470::platform::twain
