#pragma once
// The simulated modem's configuration as JSON, for faxsim and fax-send. Every key is optional and
// named like the SimConfig field ("fclassList", "dialOutcomes": ["Busy", "Fax"], "dis": [0, 78, 0],
// "pageReplies": ["RTN", "MCF"], "frhNoCarrierMs": -1 for never, ...). Unknown keys and wrong types
// are errors, so a typo never passes silently.

#include "simulator/modem/SimModem.h"

#include <string>

namespace k470::sim::modem {

bool loadSimConfig(const std::string& json, SimConfig& cfg, std::string& error);
bool loadSimConfigFile(const std::string& path, SimConfig& cfg, std::string& error);

}  // namespace k470::sim::modem
