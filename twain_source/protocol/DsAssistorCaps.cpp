// Capability negotiation: the descriptor table, the six capability messages and the TWAIN containers.
#include <cmath>
#include <cstring>

#include "platform/twain/TwMem.h"
#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/protocol/TripletDispatcher.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {

namespace tw = platform::twain;

namespace {

// QuerySupport sends a descriptor's mask to the host unchanged, so these bits must keep the values
// TWAIN gives its TWQC_ flags; renumbering them would misreport which operations are allowed.
constexpr TW_UINT32 kMaskGet = 0x01, kMaskSet = 0x02, kMaskGetDefault = 0x04, kMaskGetCurrent = 0x08, kMaskReset = 0x10;
// No capability of this source lists more values than this; a host's enumeration claiming more items
// is refused rather than read past its end.
constexpr TW_UINT32 kMaxHostItems = 1024;

// One internal item written into a container item slot.
void writeItem(TW_UINT16 type, const uint8_t* internal, uint8_t* out) {
    // Internally a FIX32 is a float and a frame is four floats; other types keep their TWAIN
    // bytes. The copies go through memcpy because item slots in a packed container need not be
    // aligned for their type.
    switch (type) {
        case TWTY_FIX32: {
            float v;
            std::memcpy(&v, internal, 4);
            const TW_FIX32 f = CDsAssistor::FloatToFix32(v);
            std::memcpy(out, &f, 4);
            break;
        }
        // The internal order is top, left, right, bottom, while TW_FRAME starts with Left, hence
        // v[1] before v[0]. ReadOneValue makes the opposite swap, and the two must change
        // together.
        case TWTY_FRAME: {
            float v[4];  // top, left, right, bottom
            std::memcpy(v, internal, 16);
            TW_FRAME f;
            f.Left = CDsAssistor::FloatToFix32(v[1]);
            f.Top = CDsAssistor::FloatToFix32(v[0]);
            f.Right = CDsAssistor::FloatToFix32(v[2]);
            f.Bottom = CDsAssistor::FloatToFix32(v[3]);
            std::memcpy(out, &f, 16);
            break;
        }
        // The slot must have room for 34 bytes: 32 characters and two zero bytes, so that a string
        // filling all 32 is still terminated.
        case TWTY_STR32:
            std::memcpy(out, internal, 32);
            out[32] = out[33] = 0;
            break;
        default: std::memcpy(out, internal, ItemSize(type)); break;
    }
}

// A range's item as its 32-bit slot holds it.
TW_UINT32 rangeSlot(TW_UINT16 type, const uint8_t* internal) {
    // Zeroed first so that a 16-bit item leaves the rest of the slot at 0: a TWTY_UINT16 of 300
    // becomes 0x0000012C. Only types of at most four bytes may come here, since writeItem would
    // run past the array with a frame or a string.
    uint8_t bytes[4] = {};
    writeItem(type, internal, bytes);
    TW_UINT32 v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// Gives range checks one arithmetic type. Whatever is neither FIX32 nor INT16 is read as an
// unsigned 16-bit number, so a range capability needs an item type that one of these three
// readings fits.
double numberOf(TW_UINT16 type, const uint8_t* internal) {
    if (type == TWTY_FIX32) {
        float v;
        std::memcpy(&v, internal, 4);
        return v;
    }
    if (type == TWTY_INT16) {
        int16_t v;
        std::memcpy(&v, internal, 2);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, internal, 2);
    return v;
}

// Ranges take any value between minimum and maximum on the step grid.
bool onRangeGrid(const CapValues& v, const uint8_t* internal) {
    // For a range, the listed values are exactly three items in the order minimum, maximum, step.
    const uint32_t size = ItemSize(v.itemType);
    const double min = numberOf(v.itemType, &v.listed[0]), max = numberOf(v.itemType, &v.listed[size]),
                 step = numberOf(v.itemType, &v.listed[2 * size]), x = numberOf(v.itemType, internal);
    // The small tolerance keeps a limit that has been through fixed point and back from being
    // refused over a rounding difference.
    if (x < min - 1e-4 || x > max + 1e-4) return false;
    // A step of zero or less means no grid: any value inside the limits is accepted, and the
    // division below is avoided.
    if (step <= 0) return true;
    // The distance from the minimum, counted in steps, must be nearly whole. With minimum 50 and
    // step 50, 300 gives k = 5 and passes, while 325 gives 5.5 and is refused.
    const double k = (x - min) / step;
    return std::fabs(k - std::round(k)) < 1e-3;
}

}  // namespace

TW_FIX32 CDsAssistor::FloatToFix32(float v) { return tw::toFix32(v); }
float CDsAssistor::Fix32ToFloat(TW_FIX32 f) { return static_cast<float>(tw::fromFix32(f)); }

// Rebuilds the table from CapabilitySpecs(), which may list at most kCapSlots entries. Slots
// beyond the list keep id 0 and no values, so FindCap passes over them.
void CDsAssistor::InitCaps() {
    const auto& specs = CapabilitySpecs();
    for (int i = 0; i < kCapSlots; ++i) m_caps[i] = CapabilityDescriptor{};
    for (size_t i = 0; i < specs.size(); ++i) {
        CapabilityDescriptor& d = m_caps[i];
        d.id = specs[i].id;
        d.itemType = specs[i].itemType;
        d.getCon = specs[i].getCon;
        // This container type serves MSG_GETCURRENT and MSG_GETDEFAULT, while getCon serves
        // MSG_GET. The list of supported capabilities is the one whose current value is itself an
        // array.
        d.curCon = d.id == CAP_SUPPORTEDCAPS ? TWON_ARRAY : TWON_ONEVALUE;
        d.mask = specs[i].mask;
        // The descriptor borrows the store's entry and does not own it. A set or reset through the
        // descriptor is therefore what getNumber returns afterwards.
        d.values = m_session.caps.values(d.id);
    }
}

// Clears the descriptors only; the negotiated values stay in the session's store. Until InitCaps
// runs again FindCap finds nothing and each capability request is answered as unsupported.
void CDsAssistor::ResetCaps() {
    for (auto& d : m_caps) d = CapabilityDescriptor{};
}

CapabilityDescriptor* CDsAssistor::FindCap(TW_UINT16 cap) {
    // Code 0 is no capability: it must not match an empty slot.
    if (cap == 0) return nullptr;
    for (auto& d : m_caps)
        if (d.id == cap && d.values) return &d;
    return nullptr;
}

// Starts from "unsupported", which stands for an unknown capability and for an unknown message.
// Otherwise the handler chosen by the message overwrites the condition, or the mask check sets
// TWCC_CAPBADOPERATION.
TW_UINT16 CDsAssistor::HandleCapability(const TripletRecord* t, TW_UINT16* cc) {
    *cc = TWCC_CAPUNSUPPORTED;
    auto* cap = static_cast<TW_CAPABILITY*>(t->data);
    TW_UINT16 rc = TWRC_FAILURE;
    if (!cap) {
        *cc = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    TW_UINT16 code = cap->Cap;
    // ICAP_BITDEPTH is answered by the depth capability of the current pixel type. The query reads the
    // negotiated pixel type and leaves it as it is.
    if (code == ICAP_BITDEPTH) code = BitDepthCapOf(static_cast<int>(m_session.caps.getNumber(ICAP_PIXELTYPE)));
    CapabilityDescriptor* d = FindCap(code);
    if (d) {
        auto need = [&](TW_UINT32 bit) {
            if (d->mask & bit) return true;
            *cc = TWCC_CAPBADOPERATION;
            return false;
        };
        switch (t->MSG) {
            case MSG_GET:
                if (need(kMaskGet)) rc = CapGet(d, cap, cc);
                break;
            case MSG_GETCURRENT:
                if (need(kMaskGetCurrent)) rc = CapGetCurrent(d, cap, cc);
                break;
            case MSG_GETDEFAULT:
                if (need(kMaskGetDefault)) rc = CapGetDefault(d, cap, cc);
                break;
            case MSG_SET:
                if (need(kMaskSet)) rc = CapSet(d, cap, cc);
                break;
            case MSG_RESET:
                if (need(kMaskReset)) rc = CapReset(d, cap, cc);
                break;
            // Not checked against the mask, because the answer is the mask itself: a host may ask
            // this of any capability in the table.
            case MSG_QUERYSUPPORT: rc = QuerySupport(d, cap, cc); break;
            default: break;
        }
        // Task 0 keeps its own copy of the pixel type, so it is brought in line with the store
        // here. After a refused set this copies the negotiated value that was left in place.
        if (t->MSG == MSG_SET && code == ICAP_PIXELTYPE)
            m_session.g_TaskScan[0].pixelType = static_cast<int16_t>(m_session.caps.getNumber(ICAP_PIXELTYPE));
    }
    // Hosts of protocol 1.5 or lower get the older general code in place of the finer capability
    // codes. A 1.5 host asking for an unknown capability sees TWCC_BADCAP, a 1.9 host
    // TWCC_CAPUNSUPPORTED; lower codes such as TWCC_BADVALUE pass unchanged.
    if (m_appIdentity.ProtocolMajor <= 1 && m_appIdentity.ProtocolMinor <= 5 && *cc >= TWCC_CAPUNSUPPORTED)
        *cc = TWCC_BADCAP;
    return rc;
}

TW_UINT16 CDsAssistor::CapGet(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc) {
    CapValues& v = *d->values;
    // Whether the feeder is loaded depends on the tasks still pending, so the stored value is
    // refreshed before the answer is built from it.
    if (d->id == CAP_FEEDERLOADED) m_session.caps.setNumber(CAP_FEEDERLOADED, HasPendingTasks());
    TW_UINT16 r;
    switch (d->getCon) {
        case TWON_ONEVALUE: r = BuildOneValue(cap, v.itemType, v.cur.data()); break;
        case TWON_ENUMERATION:
            // The host receives positions in the list, counted from 0, and not the current and
            // default values themselves.
            r = BuildEnumeration(cap, v.itemType, v.listed.data(), v.listedCount, IndexOfValue(v, v.cur.data()),
                                 IndexOfValue(v, v.def.data()));
            break;
        case TWON_RANGE: r = BuildRange(cap, v.itemType, v.listed.data(), v.def.data(), v.cur.data()); break;
        // An array answers with all listed values, whereas CapGetCurrent answers with the current
        // ones.
        default: r = BuildArray(cap, v.itemType, v.listed.data(), v.listedCount); break;
    }
    *cc = r;
    return r == TWCC_SUCCESS ? TWRC_SUCCESS : TWRC_FAILURE;
}

TW_UINT16 CDsAssistor::CapGetCurrent(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc) {
    CapValues& v = *d->values;
    const TW_UINT16 r = d->curCon == TWON_ARRAY ? BuildArray(cap, v.itemType, v.cur.data(), v.curCount)
                                                : BuildOneValue(cap, v.itemType, v.cur.data());
    *cc = r;
    return r == TWCC_SUCCESS ? TWRC_SUCCESS : TWRC_FAILURE;
}

TW_UINT16 CDsAssistor::CapGetDefault(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc) {
    CapValues& v = *d->values;
    const TW_UINT16 r = d->curCon == TWON_ARRAY ? BuildArray(cap, v.itemType, v.def.data(), v.defCount)
                                                : BuildOneValue(cap, v.itemType, v.def.data());
    *cc = r;
    return r == TWCC_SUCCESS ? TWRC_SUCCESS : TWRC_FAILURE;
}

// Copies the default and its count together, since an array's current value may differ in length.
// The container returned holds the default, which by then is also the current value. The reset
// stands even if that container cannot be allocated.
TW_UINT16 CDsAssistor::CapReset(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc) {
    CapValues& v = *d->values;
    v.cur = v.def;
    v.curCount = v.defCount;
    return CapGetDefault(d, cap, cc);
}

TW_UINT16 CDsAssistor::QuerySupport(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc) {
    uint8_t item[4];
    std::memcpy(item, &d->mask, 4);
    const TW_UINT16 r = BuildOneValue(cap, TWTY_UINT32, item);
    *cc = r;
    return r == TWCC_SUCCESS ? TWRC_SUCCESS : TWRC_FAILURE;
}

// The condition is preset to TWCC_BADVALUE, so each early return reports it. The current value is
// written only after an item has passed its check, so a refused set leaves the old value in force.
TW_UINT16 CDsAssistor::CapSet(CapabilityDescriptor* d, TW_CAPABILITY* cap, TW_UINT16* cc) {
    *cc = TWCC_BADVALUE;
    CapValues& v = *d->values;
    const uint32_t size = ItemSize(v.itemType);
    const auto* container = static_cast<const uint8_t*>(tw::memLock(cap->hContainer));
    if (!container) return TWRC_FAILURE;
    TW_UINT16 itemType;
    std::memcpy(&itemType, container, 2);
    // No conversion between types is attempted: a host sending a 16-bit integer for a FIX32
    // capability is refused, whatever the number.
    if (itemType != v.itemType) return TWRC_FAILURE;
    std::vector<uint8_t> internal(size);
    if (cap->ConType == TWON_ONEVALUE) {
        ReadOneValue(v.itemType, container + 2, internal.data());
        // A range stores only its limits and step, so it needs the grid test; the other kinds
        // accept only a value found in their list.
        const bool ok = d->getCon == TWON_RANGE ? onRangeGrid(v, internal.data()) : IsListedValue(v, internal.data());
        if (!ok) return TWRC_FAILURE;
        std::memcpy(v.cur.data(), internal.data(), size);
        *cc = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (cap->ConType == TWON_ENUMERATION) {
        TW_UINT32 n;
        std::memcpy(&n, container + 2, 4);
        if (n == 0 || n > kMaxHostItems) return TWRC_FAILURE;
        bool taken = false;
        // The items follow the type, the count and the two indexes. The host's current and default
        // indexes are not read.
        const uint8_t* items = container + offsetof(TW_ENUMERATION, ItemList);
        for (TW_UINT32 i = 0; i < n; ++i) {
            CopyEnumeration(v.itemType, items + i * size, internal.data());
            // The last acceptable item wins and the others are passed over. If the source lists
            // 100 and 300 and the host sends 100, 300, 250, the current value ends as 300.
            if (IsListedValue(v, internal.data())) {
                std::memcpy(v.cur.data(), internal.data(), size);
                taken = true;
            }
        }
        // Answering success for a list of which nothing was taken would tell the host a lie.
        if (!taken) return TWRC_FAILURE;
        *cc = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

// --- containers ---

TW_UINT16 CDsAssistor::BuildOneValue(TW_CAPABILITY* cap, TW_UINT16 type, const uint8_t* item) {
    const uint32_t size = ItemSize(type);
    // Two bytes hold the type and the rest is ample for the 32-bit Item: a 16-bit value gets 2 + 6
    // = 8 bytes, so the upper half of Item still lies inside the block.
    auto* h = static_cast<uint8_t*>(tw::memAllocate(size + 6));
    if (!h) return TWCC_LOWMEMORY;
    std::memcpy(h, &type, 2);
    // 16-bit items fill the 32-bit Item zero-extended (the block is zeroed).
    writeItem(type, item, h + 2);
    // The host's structure is filled in only once the container is complete; when the allocation
    // fails it keeps what it held.
    cap->ConType = TWON_ONEVALUE;
    cap->hContainer = h;
    return TWCC_SUCCESS;
}

TW_UINT16 CDsAssistor::BuildEnumeration(TW_CAPABILITY* cap, TW_UINT16 type, const uint8_t* items, uint32_t count,
                                        uint32_t current, uint32_t def) {
    const uint32_t size = ItemSize(type);
    // The header takes 14 bytes: type at 0, count at 2, current index at 6, default index at 10.
    // Three 16-bit items give 6 + 15 = 21 bytes, and the last item ends at 20.
    auto* h = static_cast<uint8_t*>(tw::memAllocate(size * count + 15));
    if (!h) return TWCC_LOWMEMORY;
    std::memcpy(h, &type, 2);
    std::memcpy(h + 2, &count, 4);
    std::memcpy(h + 6, &current, 4);
    std::memcpy(h + 10, &def, 4);
    // One stride serves source and target, which requires that an item has the same size in
    // internal and in container form, as a float and a FIX32 do.
    for (uint32_t i = 0; i < count; ++i) writeItem(type, items + i * size, h + 14 + i * size);
    cap->ConType = TWON_ENUMERATION;
    cap->hContainer = h;
    return TWCC_SUCCESS;
}

TW_UINT16 CDsAssistor::BuildRange(TW_CAPABILITY* cap, TW_UINT16 type, const uint8_t* minMaxStep, const uint8_t* def,
                                  const uint8_t* current) {
    const uint32_t size = ItemSize(type);
    auto* h = static_cast<uint8_t*>(tw::memAllocate(sizeof(TW_RANGE)));
    if (!h) return TWCC_LOWMEMORY;
    // The source items lie ItemSize apart, but each slot is 32 bits wide, so 16-bit items are
    // widened one by one. The order is the one TW_RANGE prescribes: minimum, maximum, step,
    // default, current.
    const TW_UINT32 slots[5] = {rangeSlot(type, minMaxStep), rangeSlot(type, minMaxStep + size),
                                rangeSlot(type, minMaxStep + 2 * size), rangeSlot(type, def), rangeSlot(type, current)};
    std::memcpy(h, &type, 2);
    std::memcpy(h + 2, slots, sizeof(slots));
    cap->ConType = TWON_RANGE;
    cap->hContainer = h;
    return TWCC_SUCCESS;
}

TW_UINT16 CDsAssistor::BuildArray(TW_CAPABILITY* cap, TW_UINT16 type, const uint8_t* items, uint32_t count) {
    const uint32_t size = ItemSize(type);
    // The items start at 6, after the type and the count. A count of 0 still yields a valid
    // container, just without items.
    auto* h = static_cast<uint8_t*>(tw::memAllocate(size * count + 7));
    if (!h) return TWCC_LOWMEMORY;
    std::memcpy(h, &type, 2);
    std::memcpy(h + 2, &count, 4);
    for (uint32_t i = 0; i < count; ++i) writeItem(type, items + i * size, h + 6 + i * size);
    cap->ConType = TWON_ARRAY;
    cap->hContainer = h;
    return TWCC_SUCCESS;
}

// The reverse of writeItem. The target must hold ItemSize(type) bytes, and for a string the full
// 34 bytes written below.
void CDsAssistor::ReadOneValue(TW_UINT16 type, const uint8_t* item, uint8_t* internal) {
    switch (type) {
        case TWTY_FIX32: {
            TW_FIX32 f;
            std::memcpy(&f, item, 4);
            const float v = Fix32ToFloat(f);
            std::memcpy(internal, &v, 4);
            break;
        }
        case TWTY_FRAME: {
            TW_FRAME f;
            std::memcpy(&f, item, 16);
            const float v[4] = {Fix32ToFloat(f.Top), Fix32ToFloat(f.Left), Fix32ToFloat(f.Right),
                                Fix32ToFloat(f.Bottom)};
            std::memcpy(internal, v, 16);
            break;
        }
        case TWTY_STR32:
            std::memcpy(internal, item, 34);
            // The host's string may lack a terminator, so the last byte is forced to zero.
            internal[33] = 0;
            break;
        default: std::memcpy(internal, item, ItemSize(type)); break;
    }
}

void CDsAssistor::CopyEnumeration(TW_UINT16 type, const uint8_t* item, uint8_t* internal) {
    ReadOneValue(type, item, internal);
    if (type == TWTY_STR32) internal[32] = internal[33] = 0;
}

bool CDsAssistor::IsListedValue(const CapValues& v, const uint8_t* internal) {
    return IndexOfValue(v, internal) < v.listedCount;
}

// Compares bytes without any tolerance, so a float must match a listed one exactly. When nothing
// matches, the result is listedCount, one past the last index, and IsListedValue relies on that.
uint32_t CDsAssistor::IndexOfValue(const CapValues& v, const uint8_t* internal) {
    const uint32_t size = ItemSize(v.itemType);
    for (uint32_t i = 0; i < v.listedCount; ++i)
        if (std::memcmp(&v.listed[i * size], internal, size) == 0) return i;
    return v.listedCount;
}

// --- what the scan reads ---

void CDsAssistor::PutTaskIntoCaps(const TaskScanSettings& t, TaskCapParts parts) {
    CapabilityStore& caps = m_session.caps;
    using Depth = TaskCapParts::Depth;
    if (parts.resolution) {
        caps.setNumber(ICAP_XRESOLUTION, t.xRes);
        caps.setNumber(ICAP_YRESOLUTION, t.yRes);
    }
    if (parts.pixelType) caps.setNumber(ICAP_PIXELTYPE, t.pixelType);
    const bool both = parts.depth == Depth::Both, ofType = parts.depth == Depth::OfType;
    // With OfType only the depth belonging to the record's pixel type is written: an RGB record
    // sets the colour depth and leaves the grey one alone, and a black-and-white record sets
    // neither.
    if (both || (ofType && t.pixelType == TWPT_GRAY)) caps.setNumber(kCapBitDepthGrey, t.greyDepth);
    if (both || (ofType && t.pixelType == TWPT_RGB)) caps.setNumber(kCapBitDepthColour, t.colourDepth);
    if (parts.frame) caps.setFrame(t.frame.data());
}

CDsAssistor::TaskCaps CDsAssistor::TakeTaskIntoCaps(int task) {
    DsGlobals& g = m_session;
    CapabilityStore& caps = g.caps;
    const bool frames = IsMultiTaskWithFrames();
    const bool shown = !g.g_bUiHidden;
    // Must come before PutTaskIntoCaps, so that what is saved is the resolution the host
    // negotiated. The cast drops any fraction.
    if (!shown) {
        g.g_nRequestedXRes = static_cast<int32_t>(caps.getNumber(ICAP_XRESOLUTION));
        g.g_nRequestedYRes = static_cast<int32_t>(caps.getNumber(ICAP_YRESOLUTION));
    }
    TaskCapParts parts;
    // A shown window with frames hands over everything, and one without frames only the pixel
    // type. A hidden window with frames hands over both depths and the frame; without frames,
    // nothing.
    parts.resolution = shown && frames;
    parts.pixelType = shown;
    parts.depth = frames ? TaskCapParts::Depth::Both : TaskCapParts::Depth::None;
    parts.frame = frames;
    // The mask keeps the index within 0 to 7, so a task number of 9 would read record 1.
    PutTaskIntoCaps(g.g_TaskScan[size_t(task & 7)], parts);
    TaskCaps c;
    // Read back from the store and not from the task's record, so parts that were not handed over
    // show their negotiated values.
    c.xResolution = static_cast<float>(caps.getNumber(ICAP_XRESOLUTION));
    c.yResolution = static_cast<float>(caps.getNumber(ICAP_YRESOLUTION));
    c.pixelType = static_cast<TW_UINT16>(caps.getNumber(ICAP_PIXELTYPE));
    // Only pixel types 0 to 2 (black and white, grey, RGB) are looked up; for others the depth
    // stays 0.
    if (c.pixelType <= 2) c.bitDepth = static_cast<TW_UINT16>(caps.getNumber(BitDepthCapOf(c.pixelType)));
    caps.getFrame(c.frame);
    return c;
}

TW_UINT16 CDsAssistor::GetSupportedSize() const {
    return static_cast<TW_UINT16>(m_session.caps.getNumber(ICAP_SUPPORTEDSIZES));
}

}  // namespace k470::ds
