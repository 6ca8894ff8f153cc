#pragma once
// The values of the 42 capabilities: listed values, default and current, in the source's internal
// forms (16-bit integers for INT16, UINT16 and BOOL; floats for FIX32; four floats top, left, right,
// bottom for a FRAME; 34-byte strings for STR32). The store is module storage: what a host or the
// window set stays until the module is unloaded or a MSG_RESET puts the default back.

#include <cstdint>
#include <map>
#include <vector>

#include "platform/twain/TwainTypes.h"

namespace k470::ds {

// The source's own capabilities: the bit depth kept for each pixel type (TWPT_BW, TWPT_GRAY, TWPT_RGB),
// numbered from the first custom capability on by the pixel type.
inline constexpr TW_UINT16 kCapBitDepthBw = 0x9000;
inline constexpr TW_UINT16 kCapBitDepthGrey = 0x9001;
inline constexpr TW_UINT16 kCapBitDepthColour = 0x9002;
constexpr TW_UINT16 BitDepthCapOf(int pixelType) { return static_cast<TW_UINT16>(kCapBitDepthBw + pixelType); }

struct CapValues {
    TW_UINT16 itemType = 0;
    uint32_t listedCount = 0, defCount = 0, curCount = 0;
    std::vector<uint8_t> listed, def, cur;
};

// How the source offers one capability: its code, item type, GET container and allowed messages.
struct CapSpec {
    TW_UINT16 id;
    TW_UINT16 itemType;
    TW_UINT16 getCon;
    TW_UINT32 mask;  // 0x01 GET, 0x02 SET, 0x04 GETDEFAULT, 0x08 GETCURRENT, 0x10 RESET
};

// The 42 capabilities in table order.
const std::vector<CapSpec>& CapabilitySpecs();
// The 40 codes CAP_SUPPORTEDCAPS lists.
const std::vector<TW_UINT16>& SupportedCapCodes();

// Bytes of one item in the internal form and in containers.
uint32_t ItemSize(TW_UINT16 itemType);

class CapabilityStore {
public:
    CapabilityStore();
    // The values behind a capability code (ICAP_YSCALING shares ICAP_XSCALING's); nullptr if none.
    CapValues* values(TW_UINT16 cap);

    double getNumber(TW_UINT16 cap) const;  // the first current item as a number
    void setNumber(TW_UINT16 cap, double v);
    // The current frame as top, left, right, bottom in inches.
    void getFrame(float out[4]) const;
    void setFrame(const float in[4]);

private:
    std::map<TW_UINT16, CapValues> byCode_;
};

}  // namespace k470::ds
