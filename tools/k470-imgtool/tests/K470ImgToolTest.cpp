// The tool end to end: small generated files through each operation, the output checked against a
// direct computation of the operation (or, for the operations whose arithmetic is the library's own
// business, against the library call on the same image), and the refusals of bad command lines.

#include <gtest/gtest.h>

#include "common/image/CImageFileCodec.h"
#include "common/image/CImageProcessor.h"
#include "platform/testsupport/OutputPolicy.h"
#include "platform/testsupport/TestRoot.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace k470::image {
namespace {

using ImagePtr = std::unique_ptr<CImageBuffer>;

// exit stays -1 when the shell could not be started or the tool ended by a signal, so neither can
// pass for one of the exit codes 0, 1 and 2 the tests expect.
struct ToolResult {
    int exit = -1;
    // Holds standard output as well as standard error, because the command ends in 2>&1.
    std::string err;
};

// Joins the arguments into one shell command and collects the output and the exit code. An
// argument must not contain a single quote itself, since that would end its quoting.
ToolResult RunTool(const std::vector<std::string>& args) {
    // Arguments are the tests' own words and temporary paths; each is single-quoted.
    std::string cmd = std::string("'") + K470_IMGTOOL + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " 2>&1";
    ToolResult r;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.err.append(buf, n);
    // The pipe has been read to its end by now. Closing it earlier could break off a tool that is
    // still writing, and its exit code would no longer be its own.
    const int status = ::pclose(p);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Builds a repeatable test image whose neighbouring samples differ, so a shifted, swapped or
// mirrored pixel shows up in a byte comparison. Sample 1 is 37 and sample 7 is 259 + 11 = 270,
// which wraps to 14.
ImagePtr Pattern(uint16_t ch, uint16_t bits, int w, int h) {
    auto img = std::make_unique<CImageBuffer>();
    EXPECT_TRUE(img->Create(ch, bits, w, h, 200, 200));
    uint8_t* p = img->GetPixels();
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) p[i] = uint8_t((i * 37 + i / 5 * 11) & 0xFF);
    // An 8-bit single-channel image carries a palette. Making entry i the grey (i, i, i) lets the
    // sample value and the shown shade agree.
    if (bits == 8 && ch == 1)
        for (int i = 0; i < 256; ++i)
            img->GetPalette()[3 * i] = img->GetPalette()[3 * i + 1] = img->GetPalette()[3 * i + 2] = uint8_t(i);
    return img;
}

// Copies the samples into a vector so that EXPECT_EQ compares contents and length rather than two
// pointers.
std::vector<uint8_t> Bytes(const CImageBuffer& img) { return {img.GetPixels(), img.GetPixels() + img.GetPixelBytes()}; }

// The extension picks the decoder. ReadBmp hands back an image through the pointer, while ReadTiff
// fills a buffer that must already exist. A failed read is recorded but does not stop the test, so
// the caller has to check the BMP result for null before using it.
ImagePtr Read(const std::filesystem::path& path) {
    CImageFileCodec codec;
    if (path.extension() == ".bmp") {
        ImagePtr img;
        EXPECT_EQ(codec.ReadBmp(path, &img), 0) << codec.GetLastError();
        return img;
    }
    auto img = std::make_unique<CImageBuffer>();
    EXPECT_EQ(codec.ReadTiff(path, img.get()), 0) << codec.GetLastError();
    return img;
}

// ASSERT_EQ leaves just this helper when it fails. The calling test carries on, and the missing
// file then shows up in its later checks too.
void Write(const CImageBuffer& img, const std::filesystem::path& path) {
    CImageFileCodec codec;
    const int rc = path.extension() == ".bmp" ? codec.WriteBmp(&img, path) : codec.WriteTiff(&img, path);
    ASSERT_EQ(rc, 0) << codec.GetLastError();
}

// Each sample through a function of its value (8-bit images).
ImagePtr PerSample(const CImageBuffer& src, const std::function<int(int)>& f) {
    // The clone supplies the size and format, and its samples are then overwritten from src. The
    // cast wraps modulo 256, so f must keep its result within 0 to 255 itself.
    auto out = src.Clone();
    for (size_t i = 0; i < out->GetPixelBytes(); ++i) out->GetPixels()[i] = uint8_t(f(src.GetPixels()[i]));
    return out;
}

// The negated comparison also sends NaN to 0, before the conversion to int, which is undefined for
// NaN. Fractions are cut off, not rounded: 118.575 gives 118.
int Clamp255(double v) { return !(v >= 0) ? 0 : v > 255 ? 255 : int(v); }

// A geometry change as "destination pixel (x, y) comes from source pixel from(x, y)".
ImagePtr Remap(const CImageBuffer& src, int w, int h, const std::function<std::pair<int, int>(int, int)>& from) {
    auto out = std::make_unique<CImageBuffer>();
    out->Create(src.GetChannels(), src.GetBitsPerChannel(), w, h, 200, 200);
    // GetFormat is the number of bits per pixel, so 24 gives 3 bytes and 48 gives 6. Whole pixels
    // are copied, which rules out formats below 8 bits.
    const size_t px = size_t(src.GetFormat() / 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The pair must lie inside the source, as nothing checks it here. For the crop case,
            // destination (0, 0) comes from (1, 2), which is pixel 2 * 7 + 1 = 15 and so byte 45
            // of a 24-bit image.
            const auto [sx, sy] = from(x, y);
            std::memcpy(out->GetPixels() + (size_t(y) * size_t(w) + size_t(x)) * px,
                        src.GetPixels() + (size_t(sy) * size_t(src.GetWidth()) + size_t(sx)) * px, px);
        }
    return out;
}

// One run of the tool: the extensions choose the file formats on both sides, and expected computes
// the wanted image from the source in memory, not from the file written for the tool.
struct Case {
    std::string name;
    std::vector<std::string> args;  // between OP and IN
    uint16_t channels, bits;
    const char* inExt;
    const char* outExt;
    std::function<ImagePtr(const CImageBuffer&)> expected;
};

TEST(K470ImgTool, EachOperationGivesTheExpectedPixels) {
    test::TempRoot root;
    const auto curveFile = root.path() / "invert.txt";
    {
        std::ofstream c(curveFile);
        // Writes the inverting curve as 16 values to a line, so the tool has to accept both commas
        // and line breaks as separators. Entry 15 is 240, followed by a line break.
        for (int i = 0; i < 256; ++i) c << 255 - i << (i % 16 == 15 ? "\n" : ", ");
    }
    // Turns an operation that changes an image in place into an expected function working on a
    // clone, so the source stays intact for the later comparisons. The operation is captured by
    // copy because the returned lambda outlives this call.
    auto byLibrary = [](std::function<void(CImageProcessor&, CImageBuffer&)> op) {
        return [op](const CImageBuffer& src) {
            auto out = src.Clone();
            CImageProcessor p;
            op(p, *out);
            return out;
        };
    };
    // Different sides reveal a swapped width and height. A 24-bit row is 21 bytes, which a BMP
    // file pads to 24, so the padding is exercised as well. Both must stay constants, because the
    // lambdas below use them without capturing them.
    const int W = 7, H = 5;
    const std::vector<Case> cases = {
        {"gamma",
         {"2.2"},
         3,
         8,
         ".bmp",
         ".bmp",
         [](const CImageBuffer& s) {
             // The float 2.2f widened to double is not quite 2.2. The pixels are compared exactly,
             // so the expected value has to start from the same number.
             const double inv = 1.0 / double(2.2f);
             // Rounds up: a sample of 1 gives about 20.54 and becomes 21, while 0 and 255 stay as
             // they are.
             return PerSample(s, [inv](int v) { return Clamp255(std::ceil(std::pow(v / 255.0, inv) * 255.0)); });
         }},
        {"brightness",
         {"-40"},
         1,
         8,
         ".tif",
         ".bmp",
         [](const CImageBuffer& s) { return PerSample(s, [](int v) { return std::max(0, v - 40); }); }},
        {"levels",
         {"10", "200"},
         3,
         8,
         ".tif",
         ".tif",
         [](const CImageBuffer& s) {
             return PerSample(s, [](int v) {
                 // The two input levels are applied one after the other, with a truncation between
                 // them. 100 becomes 93 (from 93.67) and then 118 (from 118.575), whereas a single
                 // stretch from 10 to 200 would give 120.
                 const int u = Clamp255((v - 10) * 255.0 / 245.0);
                 return Clamp255(u * 255.0 / 200.0);
             });
         }},
        {"levels",
         {"0", "255", "20", "230"},
         3,
         8,
         ".bmp",
         ".tif",
         [](const CImageBuffer& s) {
             return PerSample(s, [](int v) {
                 // The output levels are also two steps, the lift first and the scaling second. 0
                 // is raised to 20 and then scaled to 18, so the darkest result is not 20. 255
                 // ends at 230.
                 const int u = Clamp255(v + (255.0 - v) / 255.0 * 20);
                 return Clamp255(230.0 * u / 255.0);
             });
         }},
        {"curve",
         {curveFile.string()},
         3,
         8,
         ".bmp",
         ".bmp",
         [](const CImageBuffer& s) { return PerSample(s, [](int v) { return 255 - v; }); }},
        {"threshold",
         {"100"},
         3,
         8,
         ".bmp",
         ".bmp",
         [](const CImageBuffer& s) {
             auto out = s.Clone();
             for (size_t i = 0; i < out->GetPixelBytes(); i += 3) {
                 const uint8_t* p = s.GetPixels() + i;
                 // The weights add up to 64, so a pixel with three equal samples keeps that value.
                 // The first pattern pixel (0, 37, 74) gives 1924 / 64 = 30 and turns black. A
                 // result of exactly 100 is black too, as the comparison is strict.
                 const int l = (19 * p[0] + 38 * p[1] + 7 * p[2]) / 64;
                 std::memset(out->GetPixels() + i, l > 100 ? 255 : 0, 3);
             }
             return out;
         }},
        {"threshold",
         {"100"},
         1,
         8,
         ".tif",
         ".tif",
         [](const CImageBuffer& s) { return PerSample(s, [](int v) { return v > 100 ? 255 : 0; }); }},
        {"rotate90",
         {},
         3,
         8,
         ".bmp",
         ".tif",
         [](const CImageBuffer& s) { return Remap(s, H, W, [](int x, int y) {
                                         // The result is 5 wide and 7 high. Source (0, 0) lands at
                                         // (4, 0), the far end of the first row, and destination
                                         // (0, 0) is taken from (0, 4).
                                         return std::pair{y, H - 1 - x};
                                     }); }},
        {"rotate180",
         {},
         3,
         16,
         ".tif",
         ".tif",
         [](const CImageBuffer& s) {
             return Remap(s, W, H, [](int x, int y) { return std::pair{W - 1 - x, H - 1 - y}; });
         }},
        {"mirror",
         {},
         1,
         8,
         ".bmp",
         ".bmp",
         [](const CImageBuffer& s) { return Remap(s, W, H, [](int x, int y) {
                                         return std::pair{W - 1 - x, y};
                                     }); }},
        {"crop",
         {"1", "2", "5", "5"},
         3,
         8,
         ".tif",
         ".bmp",
         [](const CImageBuffer& s) { return Remap(s, 4, 3, [](int x, int y) {
                                         // The arguments 1 2 5 5 are two corners, the second one
                                         // exclusive: 5 - 1 = 4 wide and 5 - 2 = 3 high. The last
                                         // destination pixel (3, 2) comes from (4, 4).
                                         return std::pair{x + 1, y + 2};
                                     }); }},
        {"grey",
         {},
         3,
         8,
         ".bmp",
         ".tif",
         [](const CImageBuffer& s) {
             auto out = std::make_unique<CImageBuffer>();
             out->Create(1, 8, W, H, 200, 200);
             // A 24-bit pixel is reduced to its middle sample, not to a weighted mean: pixel 1
             // takes byte 4.
             for (size_t i = 0; i < size_t(W * H); ++i) out->GetPixels()[i] = s.GetPixels()[3 * i + 1];
             return out;
         }},
        {"grey",
         {},
         3,
         16,
         ".tif",
         ".tif",
         [](const CImageBuffer& s) {
             auto out = std::make_unique<CImageBuffer>();
             out->Create(1, 16, W, H, 200, 200);
             // At 48 bits the first sample of each pixel is kept, unlike the 24-bit case above,
             // which keeps the second. The steps are 6 bytes in and 2 bytes out.
             for (size_t i = 0; i < size_t(W * H); ++i) std::memcpy(out->GetPixels() + 2 * i, s.GetPixels() + 6 * i, 2);
             return out;
         }},
        // The rest against the library call itself: the tool must hand it the right arguments.
        {"contrast", {"30"}, 3, 8, ".bmp", ".bmp", byLibrary([](CImageProcessor& p, CImageBuffer& img) {
             CLookupTable t(8);
             p.LutContrast(&img, 30, &t);
             p.ApplyLutsRgb(&img, &t, &t, &t);
         })},
        {"hsl", {"30", "20", "-10"}, 3, 8, ".bmp", ".bmp", byLibrary([](CImageProcessor& p, CImageBuffer& img) {
             p.AdjustHslAny(&img, 30, 20, -10);
         })},
        {"sharpen", {"1"}, 3, 16, ".tif", ".tif", byLibrary([](CImageProcessor& p, CImageBuffer& img) {
             float k[9], scale;
             p.GetSharpenKernel(1, k, &scale);
             p.Filter3x3(&img, k, scale);
         })},
        {"descreen", {"2"}, 1, 8, ".bmp", ".bmp", byLibrary([](CImageProcessor& p, CImageBuffer& img) {
             float k[9], scale;
             p.GetDescreenKernel(2, k, &scale);
             p.Filter3x3(&img, k, scale);
         })},
        {"autolevel", {}, 3, 8, ".tif", ".bmp", byLibrary([](CImageProcessor& p, CImageBuffer& img) {
             CLookupTable t[3] = {CLookupTable(8), CLookupTable(8), CLookupTable(8)};
             // All three tables are made from the untouched image before any is applied. Each
             // channel gets its own, where the contrast case shares one table.
             for (int c = 0; c < 3; ++c) p.LutAutoLevel(&img, &t[c], c);
             p.ApplyLutsRgb(&img, &t[0], &t[1], &t[2]);
         })},
        {"resize",
         {"4", "3"},
         3,
         8,
         ".bmp",
         ".bmp",
         [](const CImageBuffer& s) {
             auto out = std::make_unique<CImageBuffer>();
             CImageProcessor().Resize(out.get(), &s, 4, 3);
             return out;
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.channels * c.bits) + "-bit " + c.inExt + " -> " + c.outExt);
        const auto in = root.path() / ("in" + std::to_string(n) + c.inExt);
        // The counter moves on here, after the input name has used it, so both files of a case
        // share a number and no case overwrites another's files.
        const auto out = root.path() / ("out" + std::to_string(n++) + c.outExt);
        const auto src = Pattern(c.channels, c.bits, W, H);
        Write(*src, in);
        std::vector<std::string> args{c.name};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(in.string());
        args.push_back(out.string());
        const auto r = RunTool(args);
        // A failed run ends the whole test, so the cases after it are not tried.
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto got = Read(out);
        ASSERT_TRUE(got);
        const auto want = c.expected(*src);
        EXPECT_EQ(got->GetFormat(), want->GetFormat());
        EXPECT_EQ(got->GetWidth(), want->GetWidth());
        EXPECT_EQ(got->GetHeight(), want->GetHeight());
        EXPECT_EQ(Bytes(*got), Bytes(*want));
        // Where the format is unchanged, the output must also differ from the input, so an
        // operation that merely copied its input could not pass. The grey cases change the format
        // and are left out.
        if (c.expected(*src)->GetFormat() == c.channels * c.bits) {
            EXPECT_NE(Bytes(*got), Bytes(*src));
        }
    }
}

TEST(K470ImgTool, BadCommandLinesAndFilesAreRefusedWithoutOutput) {
    test::TempRoot root;
    const auto rgb = root.path() / "rgb.bmp";
    const auto grey = root.path() / "grey.tif";
    Write(*Pattern(3, 8, 6, 4), rgb);
    Write(*Pattern(1, 8, 6, 4), grey);
    const auto junk = root.path() / "junk.bmp";
    std::ofstream(junk) << "not an image at all";
    const auto shortBmp = root.path() / "short.bmp";
    {
        std::ifstream f(rgb, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Drops the last 10 bytes, which leaves the header promising more pixel data than the file
        // holds.
        std::ofstream(shortBmp, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - 10));
    }
    const auto shortCurve = root.path() / "short.txt";
    std::ofstream(shortCurve) << "0 1 2 3";
    const auto out = root.path() / "out.bmp";
    const std::string missing = (root.path() / "missing.bmp").string();
    struct Bad {
        // The paths in the table below turn into strings through the implicit conversion of
        // std::filesystem::path.
        std::vector<std::string> args;
        int exit;
        const char* text;
    };
    // Exit code 2 stands for a fault in the arguments, including a crop box wider than the 6-pixel
    // image and a curve file with 4 values. Exit code 1 stands for a file that can not be read,
    // written or used by the operation. The text need only occur somewhere in the output.
    const std::vector<Bad> bad = {
        {{}, 2, "usage: k470-imgtool OP"},
        {{"blur", rgb, out}, 2, "unknown operation \"blur\""},
        {{"gamma", rgb}, 2, "needs an input and an output file"},
        {{"brightness", rgb, out}, 2, "usage: k470-imgtool brightness N IN OUT"},
        {{"gamma", "abc", rgb, out}, 2, "gamma must be a number, not \"abc\""},
        {{"gamma", "20", rgb, out}, 2, "gamma must be between 0.1 and 10"},
        {{"brightness", "3.5", rgb, out}, 2, "must be a whole number"},
        {{"hsl", "400", "0", "0", rgb, out}, 2, "hue must be between 0 and 360"},
        {{"levels", "1", "2", "3", rgb, out}, 2, "levels takes two input levels"},
        {{"crop", "0", "0", "7", "2", rgb, out}, 2, "inside the 24-bit 6x4 image"},
        {{"curve", shortCurve, rgb, out}, 2, "256 values"},
        {{"mirror", rgb, (root.path() / "out.png").string()}, 2, "must end in .bmp, .tif or .tiff"},
        {{"mirror", missing, out}, 1, "cannot open"},
        {{"mirror", junk, out}, 1, "neither a BMP nor a TIFF file"},
        {{"mirror", shortBmp, out}, 1, "The BMP file is shorter than its image."},
        {{"resize", "3", "2", grey, out}, 1, "resize needs a 24-bit colour image, not 8-bit 6x4"},
        {{"contrast", "10", grey, out}, 1, "contrast needs a 24- or 48-bit colour image"},
        {{"mirror", rgb, (root.path() / "no-such-folder" / "out.bmp").string()}, 1, "no-such-folder"},
    };
    for (const auto& b : bad) {
        std::string line;
        for (const auto& a : b.args) line += a + " ";
        SCOPED_TRACE(line);
        const auto r = RunTool(b.args);
        EXPECT_EQ(r.exit, b.exit) << r.err;
        EXPECT_NE(r.err.find(b.text), std::string::npos) << r.err;
        // The cases share this path, so one stray output would also fail the cases after it.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The tool never destroys what it did not make: an output naming the input (directly or through a
// link) is refused before anything is opened, and a write that fails leaves the output path as it was.
TEST(K470ImgTool, InputsAndWhatSitsAtTheOutputSurviveAFailure) {
    test::TempRoot root;
    const auto in = root.path() / "in.bmp";
    Write(*Pattern(3, 8, 6, 4), in);
    const auto bytes = [](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    };
    const std::string original = bytes(in);
    std::filesystem::create_symlink(in, root.path() / "link.bmp");
    // A directory can not be replaced by a file, which makes the write itself fail. Its name ends
    // in .bmp to get past the check of the extension.
    const auto folder = root.path() / "folder.bmp";
    std::filesystem::create_directory(folder);
    // The link and the path through "." are spelled differently from the input but lead to the
    // same file, so comparing the path texts would not be enough to refuse them.
    const struct {
        std::filesystem::path out;
        int exit;
        const char* text;
    } cases[] = {
        {in, 2, "the output can not be the input"},
        {root.path() / "link.bmp", 2, "the output can not be the input"},
        {root.path() / "." / "in.bmp", 2, "the output can not be the input"},
        {folder, 1, "folder.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out.string());
        const auto r = RunTool({"mirror", in.string(), c.out.string()});
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(bytes(in), original);
    }
    // The contents would read the same through a copy, so the link itself is checked: it must not
    // have been replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(root.path() / "link.bmp"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Runs after all the cases, so it also covers the temporary file of the write that failed on
    // the folder.
    for (const auto& e : std::filesystem::directory_iterator(root.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".k470-") && e.path().extension() == ".tmp")
            << "left behind: " << e.path();
}

TEST(K470ImgTool, KeepsTheOutputPolicy) {
    k470::test::TempRoot root;
    const auto in = root.path() / "in.bmp";
    Write(*Pattern(3, 8, 16, 8), in);
    // The helper chooses the output path and the limits, so the tool is started through
    // runProgram, which takes limits, rather than through RunTool. The last argument is 384, the
    // pixel bytes of the 16x8 24-bit image.
    k470::test::expectOutputPolicy(
        [&](const std::filesystem::path& out, const k470::test::Limits& limits) {
            return k470::test::runProgram({K470_IMGTOOL, "mirror", in.string(), out.string()}, limits);
        },
        root.path(), ".bmp", 16 * 8 * 3);
}

}  // namespace
}  // namespace k470::image
