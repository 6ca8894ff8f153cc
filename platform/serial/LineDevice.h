#pragma once
// The fax line's configuration: which line the fax sender opens (K470_FAX_LINE: "sim", the default,
// for the simulated modem, or a device path) and the lines its selection dialog offers.

#include <filesystem>
#include <string>
#include <vector>

namespace k470::platform::serial {

// K470_FAX_LINE, or "sim" when unset or empty.
std::string configuredFaxLine();

// The configured line first, then the serial devices found in devDir (ttyS*, ttyUSB*, ttyACM*) as
// full paths, each once, sorted by kind and then by number.
std::vector<std::string> lineDeviceNames(const std::string& configured,
                                         const std::filesystem::path& devDir = "/dev");

}  // namespace k470::platform::serial
