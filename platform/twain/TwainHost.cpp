#include "platform/twain/TwainHost.h"

#include <malloc.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/twain/TwMem.h"

namespace k470::platform::twain {

namespace {

// The callback carries the application's identity; its Id leads back to the host that registered.
std::mutex g_hostsLock;
std::map<TW_UINT32, TwainHost*>& hosts() {
    static std::map<TW_UINT32, TwainHost*> map;
    return map;
}

std::string tripletText(TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 cc) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "DAT 0x%04X MSG 0x%04X failed with condition code %u", dat, msg, cc);
    return buf;
}

}  // namespace

void HandedBlock::Free::operator()(void* p) const { memFree(p); }

TW_IDENTITY hostIdentity(const char* manufacturer, const char* family, const char* product) {
    TW_IDENTITY id{};
    id.Version.MajorNum = 1;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    copyStr(id.Version.Info, "1.0");
    id.ProtocolMajor = 2;
    id.ProtocolMinor = 4;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    copyStr(id.Manufacturer, manufacturer);
    copyStr(id.ProductFamily, family);
    copyStr(id.ProductName, product);
    return id;
}

TwainHost::TwainHost(const TW_IDENTITY& app, DSMENTRYPROC entry) : entry_(entry), app_(app) {}

TwainHost::~TwainHost() {
    closeAll();
    std::lock_guard lock(g_hostsLock);
    auto it = hosts().find(app_.Id);
    if (it != hosts().end() && it->second == this) hosts().erase(it);
}

TW_UINT16 TwainHost::call(bool toSource, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data,
                          bool mustSucceed) {
    pTW_IDENTITY dest = toSource ? &src_ : nullptr;
    const TW_UINT16 rc = entry_(&app_, dest, dg, dat, msg, data);
    TW_UINT16 cc = TWCC_SUCCESS;
    if (rc == TWRC_FAILURE) {
        TW_STATUS status{};
        if (entry_(&app_, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS) cc = status.ConditionCode;
        lastCc_ = cc;
    }
    if (recorder_) recorder_(TripletCall{toSource, dg, dat, msg, rc, cc});
    if (rc == TWRC_FAILURE && mustSucceed) throw TwainError(tripletText(dat, msg, cc), rc, cc);
    return rc;
}

void TwainHost::openDsm() {
    call(false, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr);
    dsmOpen_ = true;
}

std::vector<TW_IDENTITY> TwainHost::sources() {
    std::vector<TW_IDENTITY> list;
    TW_IDENTITY id{};
    for (TW_UINT16 rc = call(false, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id, false); rc == TWRC_SUCCESS;
         rc = call(false, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id, false))
        list.push_back(id);
    return list;
}

bool TwainHost::openSource(const std::string& productName, bool registerCallback) {
    TW_IDENTITY id{};
    bool found = false;
    // The walk ends at the match: the manager's list position is this application's own.
    for (TW_UINT16 rc = call(false, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id, false); rc == TWRC_SUCCESS;
         rc = call(false, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id, false)) {
        if (productName == id.ProductName) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    src_ = id;
    call(false, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src_);
    srcOpen_ = true;
    if (registerCallback) {
        {
            std::lock_guard lock(g_hostsLock);
            hosts()[app_.Id] = this;
        }
        TW_CALLBACK cb{};
        cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&TwainHost::onCallback);
        call(true, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb);
        registered_ = true;
    }
    return true;
}

TW_UINT16 TwainHost::onCallback(pTW_IDENTITY, pTW_IDENTITY dest, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
    TwainHost* host = nullptr;
    {
        std::lock_guard lock(g_hostsLock);
        auto it = dest ? hosts().find(dest->Id) : hosts().end();
        if (it != hosts().end()) host = it->second;
    }
    if (!host) return TWRC_FAILURE;
    host->heard(msg);
    return TWRC_SUCCESS;
}

void TwainHost::heard(TW_UINT16 msg) {
    heard_ = msg;
    if (listener_) listener_(msg);
}

void TwainHost::setOneValue(TW_UINT16 capCode, TW_UINT16 type, TW_UINT32 item) {
    TW_CAPABILITY cap{};
    cap.Cap = capCode;
    cap.ConType = TWON_ONEVALUE;
    std::unique_ptr<void, HandedBlock::Free> one(memAllocate(sizeof(TW_ONEVALUE)));
    if (!one) throw TwainError("no memory for a capability container");
    auto* value = static_cast<TW_ONEVALUE*>(one.get());
    value->ItemType = type;
    value->Item = item;
    cap.hContainer = one.get();
    call(true, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
}

void TwainHost::setFrame(double left, double top, double right, double bottom) {
    TW_IMAGELAYOUT layout{};
    layout.Frame.Left = toFix32(left);
    layout.Frame.Top = toFix32(top);
    layout.Frame.Right = toFix32(right);
    layout.Frame.Bottom = toFix32(bottom);
    call(true, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
}

void TwainHost::enable(bool showUi, bool modalUi, TW_HANDLE parent) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUi ? 1 : 0;
    ui.ModalUI = modalUi ? 1 : 0;
    ui.hParent = parent;
    heard_ = MSG_NULL;
    call(true, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    enabled_ = true;
}

Notification TwainHost::poll() {
    if (heard_ != MSG_NULL) {
        const Notification n{heard_, true};
        heard_ = MSG_NULL;
        return n;
    }
    TW_EVENT ev{};
    ev.pEvent = nullptr;
    ev.TWMessage = MSG_NULL;
    const TW_UINT16 rc = entry_(&app_, &src_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
    // The event may have run the source's window, which may have notified through the callback.
    if (heard_ != MSG_NULL) {
        const Notification n{heard_, true};
        heard_ = MSG_NULL;
        return n;
    }
    if (rc == TWRC_DSEVENT && (ev.TWMessage == MSG_XFERREADY || ev.TWMessage == MSG_CLOSEDSREQ))
        return Notification{ev.TWMessage, false};
    return {};
}

TW_IMAGEINFO TwainHost::imageInfo() {
    TW_IMAGEINFO info{};
    call(true, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    return info;
}

TW_UINT16 TwainHost::transferNative(HandedBlock* dib) {
    TW_HANDLE handle = nullptr;
    const TW_UINT16 rc = call(true, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle, false);
    // Whatever came back is ours to free, also with a code that says there is no image.
    std::unique_ptr<void, HandedBlock::Free> owned(handle);
    dib->block.reset();
    dib->size = 0;
    if (rc == TWRC_XFERDONE && owned) {
        // Every party allocates with calloc, so the block's usable size bounds what may be read.
        dib->size = malloc_usable_size(owned.get());
        dib->block = std::move(owned);
    }
    return rc;
}

TW_UINT16 TwainHost::endTransfer() {
    TW_PENDINGXFERS px{};
    call(true, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &px);
    return px.Count;
}

void TwainHost::resetPending() {
    TW_PENDINGXFERS px{};
    call(true, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &px);
}

void TwainHost::disable() {
    if (!enabled_) return;
    TW_USERINTERFACE ui{};
    call(true, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui, false);
    enabled_ = false;
}

void TwainHost::closeSource() {
    if (!srcOpen_) return;
    call(false, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src_, false);
    srcOpen_ = false;
    registered_ = false;
}

void TwainHost::closeDsm() {
    if (!dsmOpen_) return;
    call(false, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr, false);
    dsmOpen_ = false;
}

void TwainHost::closeAll() {
    disable();
    closeSource();
    closeDsm();
}

}  // namespace k470::platform::twain
