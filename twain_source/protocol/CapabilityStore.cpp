/*
 * Holds the fixed tables of the TWAIN capabilities and the values behind them. Each value is kept
 * as raw bytes in its internal form; putNumber and readNumber turn these into doubles and back, so
 * callers need not know the item type. The constructor fills the map through numbers, frames and
 * strings, and later access by code goes through values(). What a host may do with a capability
 * stands apart from its values, in CapabilitySpecs.
 */
#include "twain_source/protocol/CapabilityStore.h"

#include <cstring>
#include <string>

namespace k470::ds {

namespace {

// 0x01 + 0x04 + 0x08: GET, GETDEFAULT and GETCURRENT, without SET and RESET.
constexpr TW_UINT32 kReadOnly = 13;
// All five message bits, 0x1F.
constexpr TW_UINT32 kAll = 31;

// Writes 2 bytes, or 4 for FIX32, so p needs that much room. Fractions are cut off for the integer
// types (2.9 becomes 2), and the value must fit the type, since converting a double outside its
// range is undefined. memcpy is used because p points into a byte array with no promised
// alignment.
void putNumber(uint8_t* p, TW_UINT16 type, double v) {
    switch (type) {
        // The signed case keeps the -1 of CAP_XFERCOUNT intact.
        case TWTY_INT16: {
            const int16_t x = static_cast<int16_t>(v);
            std::memcpy(p, &x, 2);
            break;
        }
        case TWTY_FIX32: {
            const float x = static_cast<float>(v);
            std::memcpy(p, &x, 4);
            break;
        }
        default: {
            const uint16_t x = static_cast<uint16_t>(v);
            std::memcpy(p, &x, 2);
            break;
        }
    }
}

// The reverse of putNumber, and it must be given the same type: the bytes FF FF are -1 as INT16
// but 65535 as UINT16. A double holds each of these forms exactly, so reading loses nothing.
double readNumber(const uint8_t* p, TW_UINT16 type) {
    switch (type) {
        case TWTY_INT16: {
            int16_t x;
            std::memcpy(&x, p, 2);
            return x;
        }
        case TWTY_FIX32: {
            float x;
            std::memcpy(&x, p, 4);
            return x;
        }
        default: {
            uint16_t x;
            std::memcpy(&x, p, 2);
            return x;
        }
    }
}

// Packs the items back to back, item i at i * size: three FIX32 values take 12 bytes, at offsets
// 0, 4 and 8. The counts are items, not bytes. The type must be FIX32 or a 2-byte one, because
// putNumber writes at least 2 bytes while ItemSize gives 1 for the 8-bit types.
CapValues numbers(TW_UINT16 type, const std::vector<double>& listed, const std::vector<double>& def) {
    CapValues v;
    v.itemType = type;
    const uint32_t size = ItemSize(type);
    v.listedCount = static_cast<uint32_t>(listed.size());
    v.defCount = v.curCount = static_cast<uint32_t>(def.size());
    v.listed.resize(size * listed.size());
    v.def.resize(size * def.size());
    for (size_t i = 0; i < listed.size(); ++i) putNumber(&v.listed[i * size], type, listed[i]);
    for (size_t i = 0; i < def.size(); ++i) putNumber(&v.def[i * size], type, def[i]);
    v.cur = v.def;
    return v;
}

// Needs at least one frame, and four floats in each, because the first 16 bytes are taken as the
// default.
CapValues frames(const std::vector<std::vector<float>>& listed) {
    CapValues v;
    v.itemType = TWTY_FRAME;
    v.listedCount = static_cast<uint32_t>(listed.size());
    v.defCount = v.curCount = 1;
    for (const auto& f : listed)
        for (float x : f) {
            // The float's bytes go in unchanged, so getFrame can copy them straight back into
            // floats.
            const auto* b = reinterpret_cast<const uint8_t*>(&x);
            v.listed.insert(v.listed.end(), b, b + 4);
        }
    v.def.assign(v.listed.begin(), v.listed.begin() + 16);
    v.cur = v.def;
    return v;
}

// Gives each string a zeroed 34-byte slot and copies at most 33 bytes, so a terminating zero
// always remains. "FLOYD/STEINBURG" fills bytes 0 to 14 and the next string starts at 34. The
// first string becomes the default, so the list must not be empty.
CapValues strings(const std::vector<std::string>& listed) {
    CapValues v;
    v.itemType = TWTY_STR32;
    v.listedCount = static_cast<uint32_t>(listed.size());
    v.defCount = v.curCount = 1;
    v.listed.assign(34 * listed.size(), 0);
    for (size_t i = 0; i < listed.size(); ++i)
        std::memcpy(&v.listed[i * 34], listed[i].data(), std::min<size_t>(listed[i].size(), 33));
    v.def.assign(v.listed.begin(), v.listed.begin() + 34);
    v.cur = v.def;
    return v;
}

}  // namespace

uint32_t ItemSize(TW_UINT16 itemType) {
    switch (itemType) {
        case TWTY_INT8:
        case TWTY_UINT8: return 1;
        case TWTY_INT32:
        case TWTY_UINT32:
        case TWTY_FIX32: return 4;
        // Four floats; frames, getFrame and setFrame count on these 16 bytes.
        case TWTY_FRAME: return 16;
        case TWTY_STR32:
        case TWTY_STR64:
        case TWTY_STR128:
        case TWTY_STR255: return 34;
        // INT16, UINT16 and BOOL end here, but so does an unknown type: it gets 2, not an error.
        default: return 2;
    }
}

// Built on the first call and shared from then on. ICAP_YSCALING has a row of its own here
// although its values are those of ICAP_XSCALING.
const std::vector<CapSpec>& CapabilitySpecs() {
    static const std::vector<CapSpec> specs = {
        {CAP_SUPPORTEDCAPS, TWTY_UINT16, TWON_ARRAY, kReadOnly},
        {CAP_FEEDERENABLED, TWTY_BOOL, TWON_ONEVALUE, kAll},
        {ICAP_PIXELFLAVOR, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_XFERMECH, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_PLANARCHUNKY, TWTY_UINT16, TWON_ENUMERATION, kReadOnly},
        {ICAP_COMPRESSION, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_MINIMUMWIDTH, TWTY_FIX32, TWON_ONEVALUE, kReadOnly},
        {ICAP_MINIMUMHEIGHT, TWTY_FIX32, TWON_ONEVALUE, kReadOnly},
        {ICAP_PHYSICALWIDTH, TWTY_FIX32, TWON_ONEVALUE, kReadOnly},
        {ICAP_PHYSICALHEIGHT, TWTY_FIX32, TWON_ONEVALUE, kReadOnly},
        {ICAP_UNITS, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {CAP_DEVICEONLINE, TWTY_BOOL, TWON_ONEVALUE, kReadOnly},
        {CAP_AUTOFEED, TWTY_BOOL, TWON_ONEVALUE, kReadOnly},
        {CAP_FEEDERLOADED, TWTY_BOOL, TWON_ONEVALUE, kReadOnly},
        {ICAP_AUTOBRIGHT, TWTY_BOOL, TWON_ONEVALUE, kAll},
        {ICAP_BRIGHTNESS, TWTY_FIX32, TWON_RANGE, kAll},
        {ICAP_CONTRAST, TWTY_FIX32, TWON_RANGE, kAll},
        {ICAP_HIGHLIGHT, TWTY_FIX32, TWON_RANGE, kAll},
        {ICAP_ORIENTATION, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_SHADOW, TWTY_FIX32, TWON_RANGE, kAll},
        {ICAP_XSCALING, TWTY_FIX32, TWON_ENUMERATION, kAll},
        {ICAP_YSCALING, TWTY_FIX32, TWON_ENUMERATION, kAll},
        {kCapBitDepthBw, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {kCapBitDepthGrey, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {kCapBitDepthColour, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_PIXELTYPE, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_BITDEPTHREDUCTION, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_BITORDER, TWTY_UINT16, TWON_ENUMERATION, kReadOnly},
        {ICAP_THRESHOLD, TWTY_FIX32, TWON_RANGE, kAll},
        {ICAP_HALFTONES, TWTY_STR32, TWON_ENUMERATION, kAll},
        {ICAP_FRAMES, TWTY_FRAME, TWON_ONEVALUE, kAll},
        {ICAP_MAXFRAMES, TWTY_UINT16, TWON_ONEVALUE, kReadOnly},
        {ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_XNATIVERESOLUTION, TWTY_FIX32, TWON_ONEVALUE, kReadOnly},
        {ICAP_YNATIVERESOLUTION, TWTY_FIX32, TWON_ONEVALUE, kReadOnly},
        {ICAP_XRESOLUTION, TWTY_FIX32, TWON_ENUMERATION, kAll},
        {ICAP_YRESOLUTION, TWTY_FIX32, TWON_ENUMERATION, kAll},
        {CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, kAll},
        {ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWON_ENUMERATION, kAll},
        {ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, TWON_ONEVALUE, kAll},
        {CAP_INDICATORS, TWTY_BOOL, TWON_ONEVALUE, kAll},
        {CAP_UICONTROLLABLE, TWTY_BOOL, TWON_ONEVALUE, kReadOnly},
    };
    return specs;
}

// The constructor copies this list, in this order, into the values of CAP_SUPPORTEDCAPS. The three
// bit-depth codes from 0x9000 on are not in it, though they have specs and values.
const std::vector<TW_UINT16>& SupportedCapCodes() {
    static const std::vector<TW_UINT16> codes = {
        0x1005, 0x1002, 0x0103, 0x111F, 0x1120, 0x0100, 0x1111, 0x1112, 0x1130, 0x1131, 0x0102, 0x100F, 0x1007, 0x1003,
        0x1100, 0x1101, 0x1103, 0x110A, 0x1110, 0x1113, 0x1124, 0x1125, 0x0101, 0x112B, 0x112C, 0x111C, 0x1109, 0x1123,
        0x1114, 0x111A, 0x1122, 0x1116, 0x1117, 0x1118, 0x1119, 0x0001, 0x110C, 0x112D, 0x100B, 0x100E};
    return codes;
}

// In each call the first list is what is offered and the second the default, which also becomes
// the current value.
CapabilityStore::CapabilityStore() {
    std::vector<double> supported(SupportedCapCodes().begin(), SupportedCapCodes().end());
    const std::vector<double> resolutions = {50, 100, 150, 200, 300, 400, 600, 800, 1200, 1600, 2400, 3200, 4800, 6400};
    // -1, which in TWAIN means as many images as there are, comes first, then 1 to 25: 26 items in
    // all.
    std::vector<double> xferCounts = {-1};
    for (int i = 1; i <= 25; ++i) xferCounts.push_back(i);

    byCode_[CAP_SUPPORTEDCAPS] = numbers(TWTY_UINT16, supported, supported);
    byCode_[CAP_FEEDERENABLED] = numbers(TWTY_BOOL, {1}, {0});
    byCode_[ICAP_PIXELFLAVOR] = numbers(TWTY_UINT16, {0, 1}, {0});
    byCode_[ICAP_XFERMECH] = numbers(TWTY_UINT16, {0, 1, 2}, {TWSX_MEMORY});
    byCode_[ICAP_PLANARCHUNKY] = numbers(TWTY_UINT16, {0, 1}, {0});
    byCode_[ICAP_COMPRESSION] = numbers(TWTY_UINT16, {0}, {0});
    byCode_[ICAP_MINIMUMWIDTH] = numbers(TWTY_FIX32, {1.0}, {1.0});
    byCode_[ICAP_MINIMUMHEIGHT] = numbers(TWTY_FIX32, {1.0}, {1.0});
    byCode_[ICAP_PHYSICALWIDTH] = numbers(TWTY_FIX32, {8.5}, {8.5});
    byCode_[ICAP_PHYSICALHEIGHT] = numbers(TWTY_FIX32, {11.0}, {11.0});
    byCode_[ICAP_UNITS] = numbers(TWTY_UINT16, {0, 1, 5}, {TWUN_INCHES});
    byCode_[CAP_DEVICEONLINE] = numbers(TWTY_BOOL, {1, 0}, {1});
    byCode_[CAP_AUTOFEED] = numbers(TWTY_BOOL, {1, 0}, {0});
    byCode_[CAP_FEEDERLOADED] = numbers(TWTY_BOOL, {0, 1}, {0});
    byCode_[ICAP_AUTOBRIGHT] = numbers(TWTY_BOOL, {1, 0}, {0});
    // For a capability offered as a range the list is not a set of choices but minimum, maximum
    // and step: this one allows -1000, 0 and 1000.
    byCode_[ICAP_BRIGHTNESS] = numbers(TWTY_FIX32, {-1000, 1000, 1000}, {0});
    byCode_[ICAP_CONTRAST] = numbers(TWTY_FIX32, {-1000, 1000, 1000}, {0});
    byCode_[ICAP_HIGHLIGHT] = numbers(TWTY_FIX32, {0, 255, 1}, {128});
    byCode_[ICAP_ORIENTATION] = numbers(TWTY_UINT16, {0, 1, 2, 3}, {0});
    byCode_[ICAP_SHADOW] = numbers(TWTY_FIX32, {0, 255, 1}, {128});
    // The only entry for both scalings; values() sends ICAP_YSCALING here.
    byCode_[ICAP_XSCALING] = numbers(TWTY_FIX32, {100.0}, {100.0});
    byCode_[kCapBitDepthBw] = numbers(TWTY_UINT16, {1}, {1});
    byCode_[kCapBitDepthGrey] = numbers(TWTY_UINT16, {8, 16}, {8});
    byCode_[kCapBitDepthColour] = numbers(TWTY_UINT16, {24, 48}, {24});
    byCode_[ICAP_PIXELTYPE] = numbers(TWTY_UINT16, {0, 1, 2}, {TWPT_RGB});
    byCode_[ICAP_BITDEPTHREDUCTION] = numbers(TWTY_UINT16, {0, 1, 3}, {0});
    byCode_[ICAP_BITORDER] = numbers(TWTY_UINT16, {1, 0}, {TWBO_MSBFIRST});
    byCode_[ICAP_THRESHOLD] = numbers(TWTY_FIX32, {0, 255, 1, 0, 0}, {128});
    byCode_[ICAP_HALFTONES] = strings({"FLOYD/STEINBURG", "ORDERED"});
    std::vector<std::vector<float>> frameList = {{0.0f, 0.0f, 8.5f, 11.69f}};
    // Fills the list up to eight frames, 128 bytes; the first, the one with an area, is the
    // default.
    for (int i = 0; i < 7; ++i) frameList.push_back({0, 0, 0, 0});
    byCode_[ICAP_FRAMES] = frames(frameList);
    byCode_[ICAP_MAXFRAMES] = numbers(TWTY_UINT16, {1, 0, 0, 0, 0, 0, 0, 0}, {1});
    byCode_[ICAP_SUPPORTEDSIZES] = numbers(TWTY_UINT16, {TWSS_USLETTER}, {TWSS_USLETTER});
    byCode_[ICAP_XNATIVERESOLUTION] = numbers(TWTY_FIX32, {100.0}, {100.0});
    byCode_[ICAP_YNATIVERESOLUTION] = numbers(TWTY_FIX32, {100.0}, {100.0});
    byCode_[ICAP_XRESOLUTION] = numbers(TWTY_FIX32, resolutions, {50});
    byCode_[ICAP_YRESOLUTION] = numbers(TWTY_FIX32, resolutions, {50});
    byCode_[CAP_XFERCOUNT] = numbers(TWTY_INT16, xferCounts, {1});
    byCode_[ICAP_IMAGEFILEFORMAT] = numbers(TWTY_UINT16, {0, 2}, {TWFF_BMP});
    byCode_[ICAP_UNDEFINEDIMAGESIZE] = numbers(TWTY_BOOL, {0, 1}, {0});
    byCode_[CAP_INDICATORS] = numbers(TWTY_BOOL, {1, 0}, {1});
    byCode_[CAP_UICONTROLLABLE] = numbers(TWTY_BOOL, {1, 0}, {1});
}

// The caller gets the stored values themselves and may change them. The pointer stays good while
// the store lives, as map entries do not move and none is removed. An unknown code is looked up
// without creating an entry.
CapValues* CapabilityStore::values(TW_UINT16 cap) {
    if (cap == ICAP_YSCALING) cap = ICAP_XSCALING;  // one storage: setting one scaling sets both
    auto it = byCode_.find(cap);
    return it == byCode_.end() ? nullptr : &it->second;
}

// The cast only borrows the lookup, which changes nothing. An unknown code reads as 0.0, just like
// a stored zero.
double CapabilityStore::getNumber(TW_UINT16 cap) const {
    auto* v = const_cast<CapabilityStore*>(this)->values(cap);
    return v && !v->cur.empty() ? readNumber(v->cur.data(), v->itemType) : 0.0;
}

// Replaces the first current item only; the default, the list and the counts stay, and the number
// is not checked against the list. An unknown code is ignored. Setting ICAP_YSCALING to 50 makes
// ICAP_XSCALING read 50 too.
void CapabilityStore::setNumber(TW_UINT16 cap, double x) {
    if (auto* v = values(cap); v && !v->cur.empty()) putNumber(v->cur.data(), v->itemType, x);
}

// Relies on the constructor's ICAP_FRAMES entry: whoever changes its current value through
// values() must leave at least 16 bytes there.
void CapabilityStore::getFrame(float out[4]) const {
    auto* v = const_cast<CapabilityStore*>(this)->values(ICAP_FRAMES);
    std::memcpy(out, v->cur.data(), 16);
}

// Has the same need of 16 bytes as getFrame, and takes the four floats as they come.
void CapabilityStore::setFrame(const float in[4]) { std::memcpy(values(ICAP_FRAMES)->cur.data(), in, 16); }

}  // namespace k470::ds
