// fax-convert: turns a BMP page into an APF fax file exactly as the fax sender does before it
// sends, and can wrap the coded pages into a TIFF that any TIFF reader decodes.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/apf/ApfReader.h"
#include "fax_sender/engine/convert/FaxConverterComponent.h"
#include "fax_sender/engine/tiff/ApfTiff.h"
#include "platform/paths/PendingFile.h"
#include "platform/process/RunGuarded.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using namespace k470::kelvane;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: fax-convert IN.bmp [--out OUT.apf] [--fine] [--wide] [--center] [--to-tiff OUT.tif]\n"
                 "  --out      the APF file to write (default: IN with the extension .APF)\n"
                 "  --fine     fine resolution (196 lines per inch; default 98)\n"
                 "  --wide     2048-pixel lines (default 1728)\n"
                 "  --center   centre the picture on the line\n"
                 "  --to-tiff  also write the coded pages as a Group 3 TIFF\n");
    return 2;
}

int run(int argc, char** argv, std::string& in) {
    std::string out, tiff;
    bool fine = false, wide = false, center = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fine")
            fine = true;
        else if (a == "--wide")
            wide = true;
        else if (a == "--center")
            center = true;
        else if ((a == "--out" || a == "--to-tiff") && i + 1 < argc)
            (a == "--out" ? out : tiff) = argv[++i];
        else if (a == "-h" || a == "--help")
            return usage();
        else if (!a.empty() && a[0] != '-' && in.empty())
            in = a;
        else
            return usage();
    }
    if (in.empty()) return usage();

    // The fax sender's settings: no double width, half height at standard resolution, yielding.
    TFxFaxConverter converter;
    converter.InputDocumentType = idBmp;
    converter.optionByte() = optionBit(coHalfHeight) | optionBit(coYield) | optionBit(coYieldOften) |
                             (center ? optionBit(coCenterImage) : 0);
    converter.Resolution = fine ? frHigh : frNormal;
    converter.Width = wide ? fwWide : fwNormal;
    converter.setDocumentFile(in);
    if (!out.empty()) converter.OutFileName = out;
    // The TIFF may overwrite neither the picture read nor the fax file (the converter itself refuses
    // a fax file that is the picture).
    const std::string apfName = defaultExtension(converter.OutFileName, "APF");
    if (!tiff.empty() &&
        (k470::platform::paths::sameFile(tiff, in) || k470::platform::paths::sameFile(tiff, apfName))) {
        std::fprintf(stderr, "fax-convert: %s: the TIFF can not be the input or the fax file\n", tiff.c_str());
        return 2;
    }
    try {
        converter.ConvertToFile();
    } catch (const EFaxError& e) {
        // Say which file the fault is in: the picture read, or the fax file that could not be made.
        const TAbsFaxCvt* rec = converter.converter();
        if (rec && (rec->outputFailed || e.code() == ecDiskFull))
            std::fprintf(stderr, "fax-convert: %s: the output file can not be created: %s (%d)\n",
                         rec->outFileName.c_str(), e.what(), e.code());
        else
            std::fprintf(stderr, "fax-convert: %s: Error: %s (%d)\n", in.c_str(), e.what(), e.code());
        return 1;
    }
    const std::string apf = converter.converter()->outFileName;

    TApfReader reader;
    if (reader.OpenFaxFile(apf) == ecOK) {
        TPageHeaderRec ph;
        for (unsigned p = 1; p <= reader.header().pageCount && reader.SeekPage(p, ph) == ecOK; ++p)
            std::printf("%s: page %u, %s, %u pixels, %u bytes of code\n", apf.c_str(), p,
                        (ph.flags & pfHighRes) ? "fine" : "standard", (ph.flags & pfWideLine) ? 2048u : 1728u,
                        ph.dataLength);
    }
    if (!tiff.empty()) {
        std::string error;
        if (writeApfAsTiff(apf, tiff, error) != ecOK) {
            std::fprintf(stderr, "fax-convert: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: written\n", tiff.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in;
    return k470::platform::runGuarded("fax-convert", in, [&] { return run(argc, argv, in); });
}
