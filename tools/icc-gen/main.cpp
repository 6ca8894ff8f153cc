// k470-icc-gen MODEL_DIR: writes the colour profiles of the data source into MODEL_DIR/ColorICM/ and
// MODEL_DIR/OriginalICM/.
#include <cstdio>
#include <string>

#include "tools/icc-gen/ProfileWriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: k470-icc-gen MODEL_DIR\n");
        return 2;
    }
    std::string error;
    if (!k470::iccgen::writeProfileFolders(argv[1], error)) {
        std::fprintf(stderr, "k470-icc-gen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
