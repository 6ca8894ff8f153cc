// Feeds arbitrary bytes to the APF reader as a file: open, walk every page, read every record.
#include "fax_sender/engine/apf/ApfReader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace k470::kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("apf", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    TApfReader reader;
    // The descriptor's name has no extension: the reader must not add its default one.
    if (reader.OpenFaxFile(path, "") == 0) {
        std::vector<uint8_t> buf(kMaxLineRecord);
        const unsigned pages = reader.header().pageCount < 64 ? reader.header().pageCount : 64;
        for (unsigned p = 0; p <= pages + 1; ++p) {
            TPageHeaderRec ph;
            if (reader.SeekPage(p, ph) != 0) continue;
            for (int i = 0; i < 100000; ++i) {
                uint16_t n = 0;
                bool end = false;
                if (reader.ReadPageLine(buf.data(), n, end) != 0 || end) break;
            }
        }
    }
    close(fd);
    return 0;
}
