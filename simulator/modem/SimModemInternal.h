#pragma once
// What the simulated modem's source files share: the timer tags, hex dumps and the rate a DCS asks.

#include <cstdint>
#include <span>
#include <string>

namespace k470::sim::modem::modemdetail {

inline constexpr int kTagResponse = 1;
inline constexpr int kTagEscape = 2;
inline constexpr int kTagDial = 3;

std::string hex(std::span<const uint8_t> b);

// The signalling rate (bit/s) that the second octet of a DCS frame asks for.
int rateFromDcs(uint8_t o2);

}  // namespace k470::sim::modem::modemdetail
