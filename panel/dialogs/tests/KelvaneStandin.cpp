// kelvane-standin: takes the fax sender's place in tests of the panel's fax hand-over. It records how
// it was started (its arguments, working folder and the checksum of the page it found) and converts
// that page into the fax file the sender makes before it dials, with the same converter settings.
//
// The record is appended to K470_STANDIN_RECORD, or to "kelvane-standin.log" in the fax folder.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/convert/FaxConverterComponent.h"
#include "platform/paths/Paths.h"

using namespace k470::kelvane;
namespace fs = std::filesystem;

namespace {

// FNV-1a over the file's bytes: enough to tell the page the panel wrote from any other.
std::string Checksum(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "missing";
    uint64_t h = 1469598103934665603ull;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        h ^= uint8_t(*it);
        h *= 1099511628211ull;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path bmp = k470::platform::paths::faxDir() / "fax.bmp";
    const char* recordEnv = std::getenv("K470_STANDIN_RECORD");
    const fs::path record = recordEnv && *recordEnv ? fs::path(recordEnv) : bmp.parent_path() / "kelvane-standin.log";
    std::string line = "start args=" + std::to_string(argc - 1);
    for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
    std::error_code ec;
    line += " cwd=" + fs::current_path(ec).string() + " bmp=" + Checksum(bmp);

    TFxFaxConverter converter;
    converter.InputDocumentType = idBmp;
    converter.optionByte() = optionBit(coHalfHeight);
    converter.Resolution = frNormal;
    converter.Width = fwNormal;
    converter.setDocumentFile(bmp.string());
    int status = 0;
    try {
        converter.ConvertToFile();
        line += " apf=" + converter.converter()->outFileName;
    } catch (const std::exception& e) {
        line += std::string(" error=") + e.what();
        status = 1;
    }
    std::ofstream(record, std::ios::app) << line << "\n";
    return status;
}
