// k470-imgtool OP [ARGS] IN OUT: one image operation on a BMP or TIFF file, through the same codecs
// and operations the data source uses, so results can be set beside other imaging tools' on the
// same files. The input's kind is taken from its first bytes, the output's from its name (.bmp,
// .tif, .tiff). Exit code 0 done, 1 the file or the operation failed, 2 a wrong command line (OUT
// naming IN among them). The output is written beside OUT once the operation succeeded and put in its
// place only when complete, so a failure leaves whatever OUT was untouched.

#include "common/image/CImageFileCodec.h"
#include "common/image/CImageProcessor.h"
#include "platform/args/NumberArg.h"
#include "platform/filemap/FileReader.h"
#include "platform/paths/PendingFile.h"
#include "platform/process/RunGuarded.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using k470::image::CImageBuffer;
using k470::image::CImageFileCodec;
using k470::image::CImageProcessor;
using k470::image::CLookupTable;

using ImagePtr = std::unique_ptr<CImageBuffer>;

// A wrong command line (exit 2) as against a failed file or operation (exit 1).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Not caught in main()'s lambda: it passes through to runGuarded, while UsageError is turned into
// exit code 2 there.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The shared strict reading of numbers, refused as a usage error.
long IntArg(const std::string& text, const char* what, long low, long high) {
    try {
        return static_cast<long>(k470::platform::args::WholeNumber(text, what, low, high));
    } catch (const k470::platform::args::ArgError& e) {
        throw UsageError(e.what());
    }
}

// Limits are given as doubles and the value is narrowed to float only after Number() has accepted
// it.
float FloatArg(const std::string& text, const char* what, double low, double high) {
    try {
        return static_cast<float>(k470::platform::args::Number(text, what, low, high));
    } catch (const k470::platform::args::ArgError& e) {
        throw UsageError(e.what());
    }
}

// GetFormat() serves as the bits per pixel, so a colour image with 8-bit samples reads as "24-bit
// 640x480".
std::string Describe(const CImageBuffer& image) {
    return std::to_string(image.GetFormat()) + "-bit " + std::to_string(image.GetWidth()) + "x" +
           std::to_string(image.GetHeight());
}

// The image operations return 0 when they refuse, the reverse of the file codec, where 0 means
// success. Passing a codec result through here would turn each success into a failure.
void Check(int result, const std::string& op, const CImageBuffer& image) {
    if (!result) throw Failure(op + " was refused for this " + Describe(image) + " image");
}

// The lookup tables are built for 8- or 16-bit samples, one table per channel, so formats of 8,
// 16, 24 and 48 bits pass and a 1-bit page is refused.
void NeedTones(const CImageBuffer& image, const std::string& op) {
    const int bits = image.GetBitsPerChannel();
    const int ch = image.GetChannels();
    if ((bits != 8 && bits != 16) || (ch != 1 && ch != 3))
        throw Failure(op + " needs an 8- or 16-bit grey or colour image, not " + Describe(image));
}

// Three channels of 8 or 16 bits are the 24- and 48-bit formats; grey images are refused even at
// 16 bits.
void NeedColour(const CImageBuffer& image, const std::string& op) {
    if (image.GetChannels() != 3 || (image.GetBitsPerChannel() != 8 && image.GetBitsPerChannel() != 16))
        throw Failure(op + " needs a 24- or 48-bit colour image, not " + Describe(image));
}

// Below 8 bits several pixels share a byte; the operations that move pixels about are offered only
// where each pixel has whole bytes.
void NeedWholeBytes(const CImageBuffer& image, const std::string& op) {
    if (image.GetFormat() < 8)
        throw Failure(op + " needs an image of 8 bits or more per pixel, not " + Describe(image));
}

// Builds a table of the image's depth and applies it to every colour (or the grey).
void ApplyTone(CImageBuffer& image, const std::string& op,
               const std::function<int(CImageProcessor&, CLookupTable&)>& build) {
    // Comes first because the table below takes its depth from the image.
    NeedTones(image, op);
    CImageProcessor p;
    CLookupTable table(image.GetBitsPerChannel());
    // The table is finished before any pixel changes, so a builder may measure the very image it
    // is meant for, as contrast does.
    Check(build(p, table), op, image);
    if (image.GetChannels() == 3)
        Check(p.ApplyLutsRgb(&image, &table, &table, &table), op, image);
    else
        Check(p.ApplyLutGrey(&image, &table), op, image);
}

// The sharpen and descreen kernels run over the whole image (its border rows and columns stay).
void Filter(CImageBuffer& image, const std::string& op, int type) {
    // The operation's name also picks the kernel: "sharpen" takes the sharpening set, any other
    // name the descreening set.
    NeedTones(image, op);
    CImageProcessor p;
    // Starts as the kernel that changes nothing, weight 1 on the centre and 0 on its neighbours
    // with scale 1; the calls below fill in the one for the type.
    float k[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    float scale = 1;
    if (op == "sharpen")
        p.GetSharpenKernel(type, k, &scale);
    else
        p.GetDescreenKernel(type, k, &scale);
    Check(p.Filter3x3(&image, k, scale), op, image);
}

// A file that can't be read is a Failure, exit 1, while wrong contents are a UsageError, exit 2.
std::vector<int> ReadCurve(const std::string& file) {
    // 256 numbers of three digits with their separators; anything much longer is no curve.
    constexpr uint64_t kMaxCurveFileBytes = 64 * 1024;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!k470::platform::ReadWholeFile(file, bytes, &why, kMaxCurveFileBytes))
        throw Failure("the curve file \"" + file + "\" cannot be read: " + why);
    // Commas become blanks, so values may be separated by commas, blanks or line ends in any mix;
    // "0,,5" therefore reads as two values, not three.
    std::string text(bytes.begin(), bytes.end());
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream words(text);
    std::vector<int> curve;
    std::string word;
    while (words >> word) curve.push_back(int(IntArg(word, "a curve value", 0, 255)));
    // The count has to be exact because LutFromCurve gets a bare pointer and no length.
    if (curve.size() != 256)
        throw UsageError("the curve file must hold 256 values, one per input level (it holds " +
                         std::to_string(curve.size()) + ")");
    return curve;
}

// One row per operation, used both to run it and to print the usage text.
struct Operation {
    const char* name;
    const char* args;  // for the usage text
    // Both limits are inclusive and count only the operation's own arguments, without IN and OUT.
    size_t minArgs;
    size_t maxArgs;
    const char* help;
    // Gets the owning pointer by reference, so an operation can change the image in place or put a
    // new one in its stead, as resize and grey do. Run() has checked the argument count by then,
    // so a[0] up to minArgs - 1 exist.
    std::function<void(ImagePtr&, const std::vector<std::string>&)> run;
};

// Built on the first call and kept for the program's life, so the iterator Run() finds in it stays
// valid.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops = {
        {"gamma", "G", 1, 1, "gamma table, G 0.1..10",
         [](ImagePtr& img, const auto& a) {
             // Arguments are parsed once the input has been read, so an unreadable input is
             // reported before a bad number. No output has been started at that point.
             const float g = FloatArg(a[0], "gamma", 0.1, 10.0);
             ApplyTone(*img, "gamma", [g](CImageProcessor& p, CLookupTable& t) { return p.LutGamma(g, &t); });
         }},
        {"brightness", "N", 1, 1, "brightness offset, N -127..127",
         [](ImagePtr& img, const auto& a) {
             const int n = int(IntArg(a[0], "brightness", -127, 127));
             ApplyTone(*img, "brightness", [n](CImageProcessor& p, CLookupTable& t) { return p.LutBrightness(n, &t); });
         }},
        {"contrast", "N", 1, 1, "contrast about the mean luminance, N -127..127 (colour images)",
         [](ImagePtr& img, const auto& a) {
             const int n = int(IntArg(a[0], "contrast", -127, 127));
             NeedColour(*img, "contrast");
             // A plain pointer to the image being changed: the builder reads its luminance while
             // the pixels are still untouched, and ApplyTone applies the table afterwards.
             const CImageBuffer* source = img.get();
             ApplyTone(*img, "contrast",
                       [n, source](CImageProcessor& p, CLookupTable& t) { return p.LutContrast(source, n, &t); });
         }},
        {"levels", "IN_SHADOW IN_HIGHLIGHT [OUT_SHADOW OUT_HIGHLIGHT]", 2, 4,
         "input and output levels, each 0..255 (output 0 255 when left out)",
         [](ImagePtr& img, const auto& a) {
             // The table's limits of 2 to 4 let three arguments through, so that count is refused
             // here.
             if (a.size() == 3) throw UsageError("levels takes two input levels, or two input and two output levels");
             const int inS = int(IntArg(a[0], "the input shadow", 0, 254));
             const int inH = int(IntArg(a[1], "the input highlight", 1, 255));
             const int outS = a.size() == 4 ? int(IntArg(a[2], "the output shadow", 0, 255)) : 0;
             const int outH = a.size() == 4 ? int(IntArg(a[3], "the output highlight", 0, 255)) : 255;
             // The order the adjustment panel builds them in.
             ApplyTone(*img, "levels", [=](CImageProcessor& p, CLookupTable& t) {
                 // The four steps work on one table from left to right; && stops at the first that
                 // returns 0, and Check then reports the whole operation as refused.
                 return p.LutInputShadow(inS, &t) && p.LutInputHighlight(inH, &t) && p.LutOutputShadow(outS, &t) &&
                        p.LutOutputHighlight(outH, &t);
             });
         }},
        {"curve", "FILE", 1, 1, "tone curve: FILE holds 256 output levels 0..255",
         [](ImagePtr& img, const auto& a) {
             // The lambda below holds the curve by reference, which works because ApplyTone has
             // finished with it before this function returns.
             const auto curve = ReadCurve(a[0]);
             ApplyTone(*img, "curve",
                       [&curve](CImageProcessor& p, CLookupTable& t) { return p.LutFromCurve(&t, curve.data()); });
         }},
        {"hsl", "HUE SATURATION LIGHTNESS", 3, 3, "HUE 0..360 degrees, SATURATION and LIGHTNESS -255..255",
         [](ImagePtr& img, const auto& a) {
             const int h = int(IntArg(a[0], "hue", 0, 360));
             const int s = int(IntArg(a[1], "saturation", -255, 255));
             const int l = int(IntArg(a[2], "lightness", -255, 255));
             NeedTones(*img, "hsl");
             Check(CImageProcessor().AdjustHslAny(img.get(), h, s, l), "hsl", *img);
         }},
        {"sharpen", "TYPE", 1, 1, "3x3 sharpen, TYPE 0..2",
         [](ImagePtr& img, const auto& a) { Filter(*img, "sharpen", int(IntArg(a[0], "the sharpen type", 0, 2))); }},
        {"descreen", "TYPE", 1, 1, "3x3 descreen, TYPE 1..4",
         [](ImagePtr& img, const auto& a) { Filter(*img, "descreen", int(IntArg(a[0], "the descreen type", 1, 4))); }},
        {"threshold", "T", 1, 1, "black and white at T 0..255 (luminance for colour images)",
         [](ImagePtr& img, const auto& a) {
             const int t = int(IntArg(a[0], "the threshold", 0, 255));
             NeedTones(*img, "threshold");
             if (img->GetChannels() == 3) {
                 // The colour threshold compares luminance in the image's own sample range.
                 const int scaled = img->GetBitsPerChannel() == 16 ? t * 256 : t;
                 Check(CImageProcessor().ThresholdRgb(img.get(), scaled), "threshold", *img);
             } else {
                 // A grey image goes through a table made for its depth, so the threshold is
                 // passed on unscaled, as 0..255.
                 ApplyTone(*img, "threshold",
                           [t](CImageProcessor& p, CLookupTable& tb) { return p.LutThreshold(t, &tb); });
             }
         }},
        {"autolevel", "", 0, 0, "stretch each colour between its 0.05% and 99.95% points (colour images)",
         [](ImagePtr& img, const auto&) {
             NeedColour(*img, "autolevel");
             CImageProcessor p;
             const int bits = img->GetBitsPerChannel();
             CLookupTable t[3] = {CLookupTable(bits), CLookupTable(bits), CLookupTable(bits)};
             // All three tables are built before the first is applied, so each colour is measured
             // on unchanged pixels; applying them one by one inside this loop would break that.
             for (int c = 0; c < 3; ++c) Check(p.LutAutoLevel(img.get(), &t[c], c), "autolevel", *img);
             Check(p.ApplyLutsRgb(img.get(), &t[0], &t[1], &t[2]), "autolevel", *img);
         }},
        {"rotate90", "", 0, 0, "quarter turn clockwise",
         [](ImagePtr& img, const auto&) {
             NeedWholeBytes(*img, "rotate90");
             Check(CImageProcessor().Rotate(img.get(), 90.0f), "rotate90", *img);
         }},
        {"rotate180", "", 0, 0, "half turn",
         [](ImagePtr& img, const auto&) {
             NeedWholeBytes(*img, "rotate180");
             Check(CImageProcessor().Rotate(img.get(), 180.0f), "rotate180", *img);
         }},
        {"mirror", "", 0, 0, "left-right mirror",
         [](ImagePtr& img, const auto&) {
             NeedWholeBytes(*img, "mirror");
             Check(CImageProcessor().Mirror(img.get()), "mirror", *img);
         }},
        {"crop", "LEFT TOP RIGHT BOTTOM", 4, 4, "keep the rectangle (right and bottom exclusive)",
         [](ImagePtr& img, const auto& a) {
             const int l = int(IntArg(a[0], "left", 0, INT32_MAX));
             const int t = int(IntArg(a[1], "top", 0, INT32_MAX));
             const int r = int(IntArg(a[2], "right", 1, INT32_MAX));
             const int b = int(IntArg(a[3], "bottom", 1, INT32_MAX));
             NeedWholeBytes(*img, "crop");
             // Right and bottom are exclusive, so they may equal the width and height: on an image
             // 100 wide, left 10 and right 100 keep columns 10 to 99, which are 90. A bad
             // rectangle counts as a wrong command line, though it can be judged only with the
             // image loaded.
             if (r <= l || b <= t || r > img->GetWidth() || b > img->GetHeight())
                 throw UsageError("the crop rectangle must be non-empty and inside the " + Describe(*img) + " image");
             Check(CImageProcessor().Crop(img.get(), l, t, r, b), "crop", *img);
         }},
        {"resize", "WIDTH HEIGHT", 2, 2, "bicubic resize (24-bit colour images)",
         [](ImagePtr& img, const auto& a) {
             const int w = int(IntArg(a[0], "width", 1, 1000000));
             const int h = int(IntArg(a[1], "height", 1, 1000000));
             if (img->GetFormat() != k470::image::kFormat24)
                 throw Failure("resize needs a 24-bit colour image, not " + Describe(*img));
             // The result goes into a second buffer because the source is still being read. It
             // replaces the input only after Check has passed, and the move frees the old image.
             auto out = std::make_unique<CImageBuffer>();
             Check(CImageProcessor().Resize(out.get(), img.get(), w, h), "resize", *img);
             img = std::move(out);
         }},
        {"grey", "", 0, 0, "colour to grey (8-bit from green, 16-bit from red)",
         [](ImagePtr& img, const auto&) {
             NeedColour(*img, "grey");
             // As in resize, the converted image takes the input's place only once the conversion
             // has succeeded.
             auto out = std::make_unique<CImageBuffer>();
             Check(CImageProcessor().ConvertToGrey(img.get(), out.get()), "grey", *img);
             img = std::move(out);
         }},
    };
    return ops;
}

void PrintUsage(std::ostream& out) {
    out << "usage: k470-imgtool OP [ARGS] IN OUT\n"
           "  IN is a BMP or TIFF file; OUT ends in .bmp, .tif or .tiff (BMP keeps the high bytes of\n"
           "  16-bit samples). Operations:\n";
    for (const auto& op : Operations()) {
        // Operations without arguments have an empty string here, and testing its first character
        // leaves out the blank after the name.
        std::string head = std::string(op.name) + (op.args[0] ? std::string(" ") + op.args : "");
        out << "    " << head << "\n        " << op.help << "\n";
    }
}

enum class Kind { Bmp, Tiff };

Kind OutputKind(const std::filesystem::path& out) {
    std::string ext = out.extension().string();
    // Lower-cased so that OUT.TIF is accepted too. The parameter is an unsigned char because
    // tolower is undefined for the negative values a plain char can hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".bmp") return Kind::Bmp;
    if (ext == ".tif" || ext == ".tiff") return Kind::Tiff;
    throw UsageError("the output name must end in .bmp, .tif or .tiff: " + out.string());
}

ImagePtr ReadImage(const std::filesystem::path& in) {
    k470::platform::FileReader probe;
    std::string why;
    if (!probe.Open(in, &why)) throw Failure("cannot open " + in.string() + ": " + why);
    char magic[4] = {};
    // A file shorter than four bytes is read only as far as it goes, and the view below has that
    // same length, so it can't match a four-byte TIFF signature.
    const size_t got = size_t(std::min<uint64_t>(probe.Size(), sizeof magic));
    if (!probe.ReadAt(0, magic, got, &why)) throw Failure("cannot read " + in.string() + ": " + why);
    const std::string_view m(magic, got);
    CImageFileCodec codec;
    if (m.substr(0, 2) == "BM") {
        ImagePtr img;
        // ReadBmp creates the image itself through the pointer it is given, whereas ReadTiff below
        // fills one made beforehand. Both return 0 on success.
        if (codec.ReadBmp(in, &img) != 0) throw Failure(in.string() + ": " + codec.GetLastError());
        return img;
    }
    // The lengths are written out because both signatures contain a zero byte: taken as a plain C
    // string, "MM\0*" would end after "MM". The two are TIFF's little-endian and big-endian
    // headers.
    if (m == std::string_view("II*\0", 4) || m == std::string_view("MM\0*", 4)) {
        auto img = std::make_unique<CImageBuffer>();
        // Has to be set before ReadTiff, which is the call it is meant for.
        codec.SetAcceptPalette(true);
        if (codec.ReadTiff(in, img.get()) != 0) throw Failure(in.string() + ": " + codec.GetLastError());
        return img;
    }
    throw Failure(in.string() + " is neither a BMP nor a TIFF file");
}

void WriteImage(const CImageBuffer& img, const std::filesystem::path& out, Kind kind) {
    // The codec writes to the pending path and commit() comes last, so a throw in between never
    // reaches the step that replaces the output. Messages name the path the user gave, not the
    // pending one.
    k470::platform::paths::PendingFile pending(out);
    if (!pending.ok()) throw Failure(out.string() + ": " + pending.error());
    CImageFileCodec codec;
    const int rc = kind == Kind::Bmp ? codec.WriteBmp(&img, pending.path()) : codec.WriteTiff(&img, pending.path());
    if (rc != 0) throw Failure(out.string() + ": " + codec.GetLastError());
    if (!pending.commit()) throw Failure(out.string() + ": " + pending.error());
}

int Run(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        // Help that was asked for goes to standard output with exit code 0; an empty command line
        // gets the same text on standard error with 2.
        PrintUsage(args.empty() ? std::cerr : std::cout);
        return args.empty() ? 2 : 0;
    }
    const auto& ops = Operations();
    const auto op = std::find_if(ops.begin(), ops.end(), [&](const Operation& o) { return args[0] == o.name; });
    if (op == ops.end()) throw UsageError("unknown operation \"" + args[0] + "\" (k470-imgtool --help lists them)");
    // Must stand before the next line: with a single argument, begin() + 1 would lie past end() -
    // 2 and the range would be invalid.
    if (args.size() < 3) throw UsageError(std::string(op->name) + " needs an input and an output file");
    // What lies between the name and the last two words: "levels 10 240 in.bmp out.bmp" leaves
    // "10" and "240".
    const std::vector<std::string> opArgs(args.begin() + 1, args.end() - 2);
    if (opArgs.size() < op->minArgs || opArgs.size() > op->maxArgs)
        throw UsageError(std::string("usage: k470-imgtool ") + op->name + (op->args[0] ? " " : "") + op->args +
                         " IN OUT");
    const std::filesystem::path in = args[args.size() - 2];
    const std::filesystem::path out = args.back();
    // Worked out before the input is read, so a wrong output name is refused before any image
    // work.
    const Kind kind = OutputKind(out);
    if (k470::platform::paths::sameFile(in, out)) throw UsageError("the output can not be the input: " + out.string());
    ImagePtr img = ReadImage(in);
    // May leave img pointing at a different image, so the write below has to go through img again.
    op->run(img, opArgs);
    WriteImage(*img, out, kind);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return k470::platform::runGuarded("k470-imgtool", [&] {
        // Caught inside the guarded call so that a wrong command line gives 2; other exceptions go
        // on to runGuarded.
        try {
            return Run(std::vector<std::string>(argv + 1, argv + argc));
        } catch (const UsageError& e) {
            std::cerr << "k470-imgtool: " << e.what() << "\n";
            return 2;
        }
    });
}
