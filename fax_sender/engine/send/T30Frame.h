#pragma once
// The octets of the HDLC frames a class 1 send exchanges, as the modem hands them over: address,
// control, the frame's control field (FCF), and the bits of DIS and DCS the sender reads or sets.
// An FCF's lowest bit only tells who called, so received ones are compared with it cleared.

#include <cstdint>

namespace k470::kelvane::t30 {

inline constexpr uint8_t kAddress = 0xFF;
inline constexpr uint8_t kControlMore = 0x03;   // another frame follows
inline constexpr uint8_t kControlFinal = 0x13;  // the last frame before the line turns round
inline constexpr uint8_t kFinalBit = 0x10;

inline constexpr uint8_t kCallerBit = 0x01;
// From the receiver.
inline constexpr uint8_t kFcfCsi = 0x40;  // called station's id
inline constexpr uint8_t kFcfDis = 0x80;  // what the receiver can do
inline constexpr uint8_t kFcfCfr = 0x84;  // training confirmed
inline constexpr uint8_t kFcfFtt = 0x44;  // failure to train
inline constexpr uint8_t kFcfMcf = 0x8C;  // page good
inline constexpr uint8_t kFcfRtn = 0x4C;  // page bad: retrain
inline constexpr uint8_t kFcfRtp = 0xCC;  // page good, but retrain
// From the sender (with the caller's bit).
inline constexpr uint8_t kFcfTsi = 0x42;  // our station id
inline constexpr uint8_t kFcfDcs = 0x82;  // the settings we send with
inline constexpr uint8_t kFcfMps = 0x4E;  // end of page, more follow
inline constexpr uint8_t kFcfEop = 0x2E;  // end of the last page
inline constexpr uint8_t kFcfDcn = 0xFA;  // disconnect (either side)

// DIS and DCS: octet 2 (the fourth of the frame).
inline constexpr uint8_t kReceiveFax = 0x02;  // DCS: the receiver is to take a fax
inline constexpr uint8_t kRateBits = 0x0C;    // V.27 ter / V.29 rates
inline constexpr uint8_t kRateV29 = 0x04;     // DIS: V.29; DCS: 9600
inline constexpr uint8_t kRateV27 = 0x08;     // DCS: 4800
inline constexpr uint8_t kRateBoth = 0x0C;    // DIS: V.27 ter and V.29; DCS: 7200
inline constexpr uint8_t kRateV17 = 0x20;     // V.17 rates (with kRateV27 in a DCS: 12000)
inline constexpr uint8_t kFine = 0x40;        // 7.7 lines per mm
// Octet 3.
inline constexpr uint8_t kWidthBits = 0x03;
inline constexpr uint8_t kWidthWide = 0x01;     // 255 mm lines
inline constexpr uint8_t kScanTimeBits = 0x70;  // minimum scan line time code
inline constexpr int kScanTimeShift = 4;
inline constexpr uint8_t kDcsOctet3Fixed = 0x88;  // extend bit and the recording length a DCS always states

// Modem data mode: DLE ETX ends the data the program sends, a DLE in the data is sent twice, and
// the modem's XON says it is ready for page data.
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kDleEtx[2] = {kDle, kEtx};
inline constexpr uint8_t kXon = 0x11;

}  // namespace k470::kelvane::t30
