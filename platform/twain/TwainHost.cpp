/*
 * Drives a TWAIN source from the application side by sending triplets to the manager's entry
 * function and tracking how far the session has got. Control runs through openDsm, openSource, the
 * value setters, enable, poll, transferNative and endTransfer, then back down through closeAll,
 * where flags for each state reached decide what must be undone. Notifications enter through a
 * static callback, which finds its host in a mutex-guarded table keyed by application Id and
 * leaves the message in an atomic slot that poll empties. Name tables and item formatters turn
 * codes and container contents into text for errors.
 */
#include "platform/twain/TwainHost.h"

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/twain/TwMem.h"

namespace k470::platform::twain {

namespace {

// The callback carries the application's identity; its Id leads back to the host that registered.
std::mutex g_hostsLock;
// Callers hold g_hostsLock for as long as they use the returned reference or an iterator from it.
// The function-local static is built at first use, so the map does not depend on initialization
// order.
std::map<TW_UINT32, TwainHost*>& hosts() {
    static std::map<TW_UINT32, TwainHost*> map;
    return map;
}

// The names this system's constants go by; nullptr for a value it has no name for.
const char* dgName(TW_UINT32 v) {
    // The whole value is compared, not single bits, so a combination such as DG_CONTROL | DG_IMAGE
    // has no name and ends up as 0x0003.
    switch (v) {
        case DG_CONTROL: return "DG_CONTROL";
        case DG_IMAGE: return "DG_IMAGE";
        default: return nullptr;
    }
}

const char* datName(TW_UINT16 v) {
    switch (v) {
        case DAT_NULL: return "DAT_NULL";
        case DAT_CAPABILITY: return "DAT_CAPABILITY";
        case DAT_EVENT: return "DAT_EVENT";
        case DAT_IDENTITY: return "DAT_IDENTITY";
        case DAT_PARENT: return "DAT_PARENT";
        case DAT_PENDINGXFERS: return "DAT_PENDINGXFERS";
        case DAT_SETUPMEMXFER: return "DAT_SETUPMEMXFER";
        case DAT_SETUPFILEXFER: return "DAT_SETUPFILEXFER";
        case DAT_STATUS: return "DAT_STATUS";
        case DAT_USERINTERFACE: return "DAT_USERINTERFACE";
        case DAT_XFERGROUP: return "DAT_XFERGROUP";
        case DAT_CALLBACK: return "DAT_CALLBACK";
        case DAT_IMAGEINFO: return "DAT_IMAGEINFO";
        case DAT_IMAGELAYOUT: return "DAT_IMAGELAYOUT";
        case DAT_IMAGEMEMXFER: return "DAT_IMAGEMEMXFER";
        case DAT_IMAGENATIVEXFER: return "DAT_IMAGENATIVEXFER";
        case DAT_IMAGEFILEXFER: return "DAT_IMAGEFILEXFER";
        case DAT_PALETTE8: return "DAT_PALETTE8";
        case DAT_ENTRYPOINT: return "DAT_ENTRYPOINT";
        default: return nullptr;
    }
}

const char* msgName(TW_UINT16 v) {
    switch (v) {
        case MSG_NULL: return "MSG_NULL";
        case MSG_GET: return "MSG_GET";
        case MSG_GETCURRENT: return "MSG_GETCURRENT";
        case MSG_GETDEFAULT: return "MSG_GETDEFAULT";
        case MSG_GETFIRST: return "MSG_GETFIRST";
        case MSG_GETNEXT: return "MSG_GETNEXT";
        case MSG_SET: return "MSG_SET";
        case MSG_RESET: return "MSG_RESET";
        case MSG_QUERYSUPPORT: return "MSG_QUERYSUPPORT";
        case MSG_XFERREADY: return "MSG_XFERREADY";
        case MSG_CLOSEDSREQ: return "MSG_CLOSEDSREQ";
        case MSG_OPENDSM: return "MSG_OPENDSM";
        case MSG_CLOSEDSM: return "MSG_CLOSEDSM";
        case MSG_OPENDS: return "MSG_OPENDS";
        case MSG_CLOSEDS: return "MSG_CLOSEDS";
        case MSG_USERSELECT: return "MSG_USERSELECT";
        case MSG_DISABLEDS: return "MSG_DISABLEDS";
        case MSG_ENABLEDS: return "MSG_ENABLEDS";
        case MSG_PROCESSEVENT: return "MSG_PROCESSEVENT";
        case MSG_ENDXFER: return "MSG_ENDXFER";
        case MSG_REGISTER_CALLBACK: return "MSG_REGISTER_CALLBACK";
        default: return nullptr;
    }
}

const char* conditionNameOf(TW_UINT16 v) {
    switch (v) {
        case TWCC_SUCCESS: return "TWCC_SUCCESS";
        case TWCC_BUMMER: return "TWCC_BUMMER";
        case TWCC_LOWMEMORY: return "TWCC_LOWMEMORY";
        case TWCC_NODS: return "TWCC_NODS";
        case TWCC_MAXCONNECTIONS: return "TWCC_MAXCONNECTIONS";
        case TWCC_OPERATIONERROR: return "TWCC_OPERATIONERROR";
        case TWCC_BADCAP: return "TWCC_BADCAP";
        case TWCC_BADPROTOCOL: return "TWCC_BADPROTOCOL";
        case TWCC_BADVALUE: return "TWCC_BADVALUE";
        case TWCC_SEQERROR: return "TWCC_SEQERROR";
        case TWCC_BADDEST: return "TWCC_BADDEST";
        case TWCC_CAPUNSUPPORTED: return "TWCC_CAPUNSUPPORTED";
        case TWCC_CAPBADOPERATION: return "TWCC_CAPBADOPERATION";
        case TWCC_CAPSEQERROR: return "TWCC_CAPSEQERROR";
        case TWCC_FILEWRITEERROR: return "TWCC_FILEWRITEERROR";
        default: return nullptr;
    }
}

const char* capNameOf(TW_UINT16 v) {
    switch (v) {
        case CAP_XFERCOUNT: return "CAP_XFERCOUNT";
        case ICAP_COMPRESSION: return "ICAP_COMPRESSION";
        case ICAP_PIXELTYPE: return "ICAP_PIXELTYPE";
        case ICAP_UNITS: return "ICAP_UNITS";
        case ICAP_XFERMECH: return "ICAP_XFERMECH";
        case CAP_FEEDERENABLED: return "CAP_FEEDERENABLED";
        case CAP_FEEDERLOADED: return "CAP_FEEDERLOADED";
        case CAP_SUPPORTEDCAPS: return "CAP_SUPPORTEDCAPS";
        case CAP_AUTOFEED: return "CAP_AUTOFEED";
        case CAP_INDICATORS: return "CAP_INDICATORS";
        case CAP_UICONTROLLABLE: return "CAP_UICONTROLLABLE";
        case CAP_DEVICEONLINE: return "CAP_DEVICEONLINE";
        case ICAP_AUTOBRIGHT: return "ICAP_AUTOBRIGHT";
        case ICAP_BRIGHTNESS: return "ICAP_BRIGHTNESS";
        case ICAP_CONTRAST: return "ICAP_CONTRAST";
        case ICAP_HALFTONES: return "ICAP_HALFTONES";
        case ICAP_HIGHLIGHT: return "ICAP_HIGHLIGHT";
        case ICAP_IMAGEFILEFORMAT: return "ICAP_IMAGEFILEFORMAT";
        case ICAP_ORIENTATION: return "ICAP_ORIENTATION";
        case ICAP_PHYSICALWIDTH: return "ICAP_PHYSICALWIDTH";
        case ICAP_PHYSICALHEIGHT: return "ICAP_PHYSICALHEIGHT";
        case ICAP_SHADOW: return "ICAP_SHADOW";
        case ICAP_FRAMES: return "ICAP_FRAMES";
        case ICAP_XNATIVERESOLUTION: return "ICAP_XNATIVERESOLUTION";
        case ICAP_YNATIVERESOLUTION: return "ICAP_YNATIVERESOLUTION";
        case ICAP_XRESOLUTION: return "ICAP_XRESOLUTION";
        case ICAP_YRESOLUTION: return "ICAP_YRESOLUTION";
        case ICAP_MAXFRAMES: return "ICAP_MAXFRAMES";
        case ICAP_BITORDER: return "ICAP_BITORDER";
        case ICAP_PIXELFLAVOR: return "ICAP_PIXELFLAVOR";
        case ICAP_PLANARCHUNKY: return "ICAP_PLANARCHUNKY";
        case ICAP_SUPPORTEDSIZES: return "ICAP_SUPPORTEDSIZES";
        case ICAP_THRESHOLD: return "ICAP_THRESHOLD";
        case ICAP_XSCALING: return "ICAP_XSCALING";
        case ICAP_YSCALING: return "ICAP_YSCALING";
        case ICAP_BITDEPTH: return "ICAP_BITDEPTH";
        case ICAP_BITDEPTHREDUCTION: return "ICAP_BITDEPTHREDUCTION";
        case ICAP_UNDEFINEDIMAGESIZE: return "ICAP_UNDEFINEDIMAGESIZE";
        case ICAP_MINIMUMHEIGHT: return "ICAP_MINIMUMHEIGHT";
        case ICAP_MINIMUMWIDTH: return "ICAP_MINIMUMWIDTH";
        default: return nullptr;
    }
}
const char* returnName(TW_UINT16 v) {
    switch (v) {
        case TWRC_SUCCESS: return "TWRC_SUCCESS";
        case TWRC_FAILURE: return "TWRC_FAILURE";
        case TWRC_CHECKSTATUS: return "TWRC_CHECKSTATUS";
        case TWRC_CANCEL: return "TWRC_CANCEL";
        case TWRC_DSEVENT: return "TWRC_DSEVENT";
        case TWRC_NOTDSEVENT: return "TWRC_NOTDSEVENT";
        case TWRC_XFERDONE: return "TWRC_XFERDONE";
        case TWRC_ENDOFLIST: return "TWRC_ENDOFLIST";
        default: return nullptr;
    }
}

// Pads to at least four hex digits and lets longer values grow: 0x33 gives "0x0033", while a
// 32-bit 0x10000000 gives ten characters, which still fit the buffer with their terminator.
std::string named(const char* name, unsigned value) {
    if (name) return name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", value);
    return buf;
}

std::string tripletText(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 cc) {
    return tripletName(dg, dat, msg) + " failed with condition code " + conditionName(cc);
}

// Bytes of one item of the numeric types; 0 for the others (frames, strings), which are not shown.
size_t numericSize(TW_UINT16 type) {
    // The sizes are those of items packed in an array or enumeration, and list() in allowedValues
    // steps by them. Zero doubles as the "cannot be shown" answer, so callers test it before they
    // call itemText.
    switch (type) {
        case TWTY_INT8:
        case TWTY_UINT8: return 1;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL: return 2;
        case TWTY_INT32:
        case TWTY_UINT32:
        case TWTY_FIX32: return 4;
        default: return 0;
    }
}

// One item as text; `p` holds at least numericSize(type) bytes (or a whole TW_UINT32 for a one-value).
std::string itemText(TW_UINT16 type, const uint8_t* p) {
    // Starting from zero keeps the bytes above a short item clear, so the default case prints
    // unsigned types correctly. The copy fills the low-order bytes on a little-endian machine, and
    // memcpy also copes with items that are not aligned: an enumeration's list begins at offset
    // 14.
    uint32_t raw = 0;
    std::memcpy(&raw, p, numericSize(type));
    char buf[32];
    switch (type) {
        // Narrowing before printing brings the sign back: a raw 0xFF becomes -1 rather than 255.
        case TWTY_INT8: return std::to_string(static_cast<int8_t>(raw));
        case TWTY_INT16: return std::to_string(static_cast<int16_t>(raw));
        case TWTY_INT32: return std::to_string(static_cast<int32_t>(raw));
        // The low half is the whole part and the high half the fraction, so raw 0x80000008 is
        // Whole 8, Frac 32768 and prints as "8.5". The %g format keeps six significant digits and
        // drops trailing zeros.
        case TWTY_FIX32: std::snprintf(buf, sizeof buf, "%g", fromFix32(fix32FromBits(raw))); return buf;
        default: return std::to_string(raw);
    }
}

}  // namespace

// Defined here so that the header does not need TwMem.h. The release must go through memFree,
// because the blocks held this way were allocated with calloc and not with new.
void HandedBlock::Free::operator()(void* p) const { memFree(p); }

std::string tripletName(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) {
    return named(dgName(dg), dg) + " / " + named(datName(dat), dat) + " / " + named(msgName(msg), msg);
}

std::string conditionName(TW_UINT16 cc) { return named(conditionNameOf(cc), cc); }

std::string returnCodeName(TW_UINT16 rc) { return named(returnName(rc), rc); }

std::string capabilityName(TW_UINT16 cap) { return named(capNameOf(cap), cap); }

// Id stays zero until the manager assigns one. MinorNum is also left at zero, in step with the
// "1.0" text. Names longer than 33 characters are cut by copyStr, since a TW_STR32 has 34 bytes
// including the terminator.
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
    // Closing comes before the table entry is removed, so a notification sent while the source
    // shuts down still finds this host. The recorder and listener can therefore run during
    // destruction, and whatever they capture must live at least that long.
    closeAll();
    std::lock_guard lock(g_hostsLock);
    auto it = hosts().find(app_.Id);
    // Another host registered under the same Id would have replaced the entry, so only an entry
    // that still points here is erased.
    if (it != hosts().end() && it->second == this) hosts().erase(it);
}

// The single route for triplets that are recorded and checked. Only TWRC_FAILURE counts as
// failure; codes such as TWRC_CHECKSTATUS, TWRC_CANCEL or TWRC_ENDOFLIST are returned for the
// caller to judge, even with mustSucceed.
TW_UINT16 TwainHost::call(bool toSource, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, bool mustSucceed) {
    // A null destination addresses the manager itself; the source's identity makes the manager
    // pass the triplet on.
    pTW_IDENTITY dest = toSource ? &src_ : nullptr;
    const TW_UINT16 rc = entry_(&app_, dest, dg, dat, msg, data);
    TW_UINT16 cc = TWCC_SUCCESS;
    if (rc == TWRC_FAILURE) {
        TW_STATUS status{};
        // The condition is asked for right after the failure, of the same destination, before
        // another triplet can replace it. Calling entry_ directly avoids recursion when the status
        // request itself fails, and keeps this request out of the recording. If it does fail, cc
        // stays TWCC_SUCCESS.
        if (entry_(&app_, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS) cc = status.ConditionCode;
        lastCc_ = cc;
    }
    // The recorder runs before the throw, so a failing triplet is in the record as well.
    if (recorder_) recorder_(TripletCall{toSource, dg, dat, msg, rc, cc});
    if (rc == TWRC_FAILURE && mustSucceed) throw TwainError(tripletText(dg, dat, msg, cc), rc, cc);
    return rc;
}

void TwainHost::openDsm() {
    call(false, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr);
    // Reached only when the call did not throw, so closeDsm sends nothing for a manager that
    // refused to open.
    dsmOpen_ = true;
}

std::vector<TW_IDENTITY> TwainHost::sources() {
    std::vector<TW_IDENTITY> list;
    TW_IDENTITY id{};
    // Any code but TWRC_SUCCESS ends the walk, the normal TWRC_ENDOFLIST as well as a failure. A
    // failure therefore gives a short or empty list instead of an exception, with its condition
    // left in lastCc_.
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
        // The comparison is exact and case-sensitive, and the first source with that name wins.
        if (productName == id.ProductName) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    // The identity is copied first because the manager gets a pointer to src_ itself, and that
    // same record is the destination of later calls to the source.
    src_ = id;
    call(false, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src_);
    // Set before the callback is registered: if registration throws, closeSource still knows there
    // is a source to close.
    srcOpen_ = true;
    if (registerCallback) {
        {
            // The table entry is made before the source learns of the callback, so a notification
            // arriving during registration already finds its host. The inner block releases the
            // mutex before the call, since onCallback takes the same one and std::mutex is not
            // recursive.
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
        // The destination is the application's identity, so its Id is the key openSource stored. A
        // null destination is treated like an unknown Id and answered with TWRC_FAILURE.
        auto it = dest ? hosts().find(dest->Id) : hosts().end();
        if (it != hosts().end()) host = it->second;
    }
    if (!host) return TWRC_FAILURE;
    // Runs after the lock is released, so a listener may call code that takes g_hostsLock, such as
    // openSource, without blocking on itself.
    host->heard(msg);
    return TWRC_SUCCESS;
}

void TwainHost::heard(TW_UINT16 msg) {
    // Stored before the listener runs, so a poll made from the listener already finds it. There is
    // one slot only: a second message arriving before a poll replaces the first.
    heard_ = msg;
    if (listener_) listener_(msg);
}

// `item` holds the value as a container stores it, so a TWTY_FIX32 must be passed through
// fix32Bits first. A TWRC_CHECKSTATUS answer counts as accepted, which means the source may have
// settled on a value near the one asked for.
void TwainHost::setOneValue(TW_UINT16 capCode, TW_UINT16 type, TW_UINT32 item) {
    TW_CAPABILITY cap{};
    cap.Cap = capCode;
    cap.ConType = TWON_ONEVALUE;
    std::unique_ptr<void, HandedBlock::Free> one(memAllocate(sizeof(TW_ONEVALUE)));
    if (!one) throw TwainError("no memory for a capability container");
    auto* value = static_cast<TW_ONEVALUE*>(one.get());
    value->ItemType = type;
    value->Item = item;
    // The container is only lent to the source; `one` frees it on every way out, the throw
    // included.
    cap.hContainer = one.get();
    if (call(true, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap, false) != TWRC_FAILURE) return;
    const TW_UINT16 cc = lastCc_;
    // Frames and strings have no numeric size and appear as "?". A refused resolution of 250 could
    // read "the source refused ICAP_XRESOLUTION = 250 (condition code TWCC_BADVALUE); allowed:
    // 100, 200, 300".
    std::string what = "the source refused " + capabilityName(capCode) + " = " +
                       (numericSize(type) ? itemText(type, reinterpret_cast<const uint8_t*>(&item)) : "?") +
                       " (condition code " + conditionName(cc) + ")";
    bool listed = true;
    const std::string allowed = allowedValues(capCode, &listed);
    if (!allowed.empty())
        what += listed ? "; allowed: " + allowed
                       : "; the source lists no allowed values (its current value is " + allowed + ")";
    throw TwainError(what, TWRC_FAILURE, cc);
}

std::string TwainHost::allowedValues(TW_UINT16 capCode, bool* listed) {
    // Set up front, so a caller reads true after an early return with empty text as well; only a
    // one-value answer turns it false.
    if (listed) *listed = true;
    TW_CAPABILITY cap{};
    cap.Cap = capCode;
    // Leaves the choice of container to the source; its answer in ConType selects the case below.
    cap.ConType = TWON_DONTCARE16;
    const TW_UINT16 savedCc = lastCc_;
    const TW_UINT16 rc = call(true, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap, false);
    // A failed query would overwrite lastCc_. Putting the old value back keeps lastCondition() at
    // the refusal that led setOneValue to ask.
    lastCc_ = savedCc;
    if (rc != TWRC_SUCCESS || !cap.hContainer) return {};
    std::unique_ptr<void, HandedBlock::Free> owned(cap.hContainer);
    // Every party allocates with calloc: the usable size bounds what may be read of the source's block.
    const size_t bytes = malloc_usable_size(owned.get());
    const auto* base = static_cast<const uint8_t*>(owned.get());
    std::string text;
    // Stops at the item count or at the end of the block, whichever comes first, so an overstated
    // count is not followed. With 24 usable bytes, offset 14 and 4-byte items, the ends are 18, 22
    // and 26: two items are shown even if the count says five.
    const auto list = [&](TW_UINT16 type, TW_UINT32 count, size_t offset) {
        const size_t size = numericSize(type);
        if (!size) return;
        for (TW_UINT32 i = 0; i < count && offset + (i + 1) * size <= bytes; ++i) {
            // After 64 items the text is closed with ", ...", which keeps an error message
            // readable and appears only when a further item really exists.
            if (i == 64) return void(text += ", ...");
            text += (i ? ", " : "") + itemText(type, base + offset + i * size);
        }
    };
    switch (cap.ConType) {
        case TWON_ONEVALUE:
            if (listed) *listed = false;
            // A block too small for its fixed part leaves the text empty, which setOneValue takes
            // as "nothing to add".
            if (bytes >= sizeof(TW_ONEVALUE)) {
                const auto* v = static_cast<const TW_ONEVALUE*>(owned.get());
                if (numericSize(v->ItemType)) text = itemText(v->ItemType, reinterpret_cast<const uint8_t*>(&v->Item));
            }
            break;
        case TWON_RANGE:
            if (bytes >= sizeof(TW_RANGE)) {
                const auto* r = static_cast<const TW_RANGE*>(owned.get());
                if (numericSize(r->ItemType))
                    text = itemText(r->ItemType, reinterpret_cast<const uint8_t*>(&r->MinValue)) + " to " +
                           itemText(r->ItemType, reinterpret_cast<const uint8_t*>(&r->MaxValue)) + " in steps of " +
                           itemText(r->ItemType, reinterpret_cast<const uint8_t*>(&r->StepSize));
            }
            break;
        case TWON_ENUMERATION:
            // Checked against the offset of the list and not sizeof, because sizeof includes the
            // placeholder item and padding and would turn away a valid header with an empty list.
            if (bytes >= offsetof(TW_ENUMERATION, ItemList)) {
                const auto* e = static_cast<const TW_ENUMERATION*>(owned.get());
                list(e->ItemType, e->NumItems, offsetof(TW_ENUMERATION, ItemList));
            }
            break;
        case TWON_ARRAY:
            if (bytes >= offsetof(TW_ARRAY, ItemList)) {
                const auto* a = static_cast<const TW_ARRAY*>(owned.get());
                list(a->ItemType, a->NumItems, offsetof(TW_ARRAY, ItemList));
            }
            break;
        default: break;
    }
    return text;
}

void TwainHost::setFrame(double left, double top, double right, double bottom) {
    // The edges are in the units the source currently uses for ICAP_UNITS, so those have to be
    // negotiated first. An edge of 8.5 becomes Whole 8, Frac 32768. Values must stay within the
    // 16-bit whole part, roughly -32768 to 32767. The document, page and frame numbers are sent as
    // zero.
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
    // Drops a message left from an earlier session. It has to happen before MSG_ENABLEDS, because
    // a source may report MSG_XFERREADY from inside that call and clearing afterwards would lose
    // it.
    heard_ = MSG_NULL;
    call(true, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    enabled_ = true;
}

Notification TwainHost::poll(bool sendEvent) {
    // The exchange reads and clears in one step, so a message is handed out once even if the
    // callback writes from another thread at that moment.
    if (const TW_UINT16 msg = heard_.exchange(MSG_NULL); msg != MSG_NULL) return Notification{msg, true};
    if (!sendEvent) return {};
    TW_EVENT ev{};
    ev.pEvent = nullptr;
    ev.TWMessage = MSG_NULL;
    // Goes straight to entry_, so the steady polling does not fill the recording and a failure
    // changes neither lastCc_ nor throws. The source must be open, since src_ is the destination.
    const TW_UINT16 rc = entry_(&app_, &src_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
    // The event may have run the source's window, which may have notified through the callback.
    if (const TW_UINT16 msg = heard_.exchange(MSG_NULL); msg != MSG_NULL) return Notification{msg, true};
    // The callback slot was looked at first, so a message that came both ways is reported once, as
    // viaCallback. Other event messages are dropped, and TWRC_DSEVENT with MSG_NULL means the
    // source used the event but has nothing to tell.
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
    // Starting from null matters: a source that leaves the handle alone gives an empty owner, and
    // nothing is freed.
    TW_HANDLE handle = nullptr;
    const TW_UINT16 rc = call(true, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle, false);
    // Whatever came back is ours to free, also with a code that says there is no image.
    std::unique_ptr<void, HandedBlock::Free> owned(handle);
    // The old image is released whatever the result, so after a cancel or failure the caller finds
    // an empty block and not the previous page.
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
    // Needed after each transfer so the source can move on to its next image. The returned count
    // is the loop condition for a caller: at zero nothing is pending. The record starts zeroed, so
    // a source that does not fill it in counts as finished.
    call(true, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &px);
    return px.Count;
}

void TwainHost::resetPending() {
    TW_PENDINGXFERS px{};
    // Discards all images still pending, where MSG_ENDXFER ends just one.
    call(true, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &px);
}

void TwainHost::disable() {
    if (!enabled_) return;
    TW_USERINTERFACE ui{};
    call(true, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui, false);
    // Cleared even when the source refuses, so closing can go on and a second call sends nothing.
    enabled_ = false;
}

void TwainHost::closeSource() {
    if (!srcOpen_) return;
    // Addressed to the manager, with the source's identity as data, because opening and closing
    // sources is the manager's task. The host's table entry stays until the destructor.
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
    // The reverse of the opening order: a source has to be disabled before it is closed, and
    // closed before its manager. Each step returns at once if its state was not reached, so this
    // may be called at any point and more than once.
    disable();
    closeSource();
    closeDsm();
}

}  // namespace k470::platform::twain
