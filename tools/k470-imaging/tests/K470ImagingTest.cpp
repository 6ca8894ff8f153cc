// k470-imaging as a user runs it: acquiring the simulated chart through our source manager, and
// drawing a page into a PDF.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "OracleTools.h"
#include "platform/testsupport/OutputPolicy.h"
#include "platform/testsupport/TestRoot.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using k470::panel::test::runTool;
using k470::test::TempRoot;

std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the tool in a fresh root on the simulated scanner (virtual time), through env(1) so the root is
// the child's alone.
k470::panel::test::ToolRun Imaging(const TempRoot& root, std::vector<std::string> args) {
    std::vector<std::string> env = {"K470_ROOT=" + root.path().string(),
                                    "K470_TWAIN_DIR=" + (root.path() / "windows" / "twain_32").string(),
                                    "K470_CLOCK=virtual",
                                    "K470_UI_SCRIPT=",
                                    "TWAINDSM_LOG=" + (root.path() / "dsm.log").string(),
                                    K470_IMAGING_TOOL};
    env.insert(env.end(), args.begin(), args.end());
    return runTool("env", env);
}

struct PillowInfo {
    std::string mode;
    int width = 0, height = 0;
};

PillowInfo Pillow(const fs::path& file) {
    const auto r = runTool("/usr/bin/python3", {"-c",
                                                "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\n"
                                                "print(im.mode, im.size[0], im.size[1])",
                                                file.string()});
    PillowInfo info;
    std::istringstream(r.out) >> info.mode >> info.width >> info.height;
    return info;
}

TEST(K470Imaging, AcquiresTheChartAsAColourPngAndDrawsItIntoAPdfPage) {
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = true}};
    const fs::path png = root.path() / "page.png", pdf = root.path() / "page.pdf";
    const auto run = Imaging(root, {"--acquire", "--mode", "color", "--dpi", "150", "--format", "75", "--out",
                                    png.string(), "--page", pdf.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 8.5 x 11.69 in at 150 dpi, as the source rounds its lines.
    const PillowInfo info = Pillow(png);
    EXPECT_EQ(info.mode, "RGB");
    EXPECT_NEAR(info.width, 8.5 * 150, 4);
    EXPECT_NEAR(info.height, 11.69 * 150, 4);
    // The manager saw every capability set and no failed triplet.
    const std::string log = readText(root.path() / "dsm.log");
    size_t sets = 0;
    for (size_t at = log.find("DAT=0x0001 MSG=0x0006 rc=0"); at != std::string::npos;
         at = log.find("DAT=0x0001 MSG=0x0006 rc=0", at + 1))
        ++sets;
    EXPECT_EQ(sets, 6u) << log;
    EXPECT_EQ(log.find(" rc=1\n"), std::string::npos) << log;
    // The PDF holds the page once, at its own size.
    const auto list = runTool("pdfimages", {"-list", pdf.string()});
    std::ostringstream size;
    size << info.width << "  " << info.height;
    EXPECT_NE(list.out.find(size.str()), std::string::npos) << list.out;
}

// A page that fits A4 at its resolution is drawn at its scanned size in the top left corner, without
// loss: rendered at the page's resolution it is the page again.
TEST(K470Imaging, APdfPageRendersAsThePage) {
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = false}};
    const fs::path in = root.path() / "in.png", out = root.path() / "out.tif", pdf = root.path() / "p.pdf";
    auto made = runTool("/usr/bin/python3",
                        {"-c",
                         "import sys\nfrom PIL import Image\nim=Image.new('RGB',(120,80))\n"
                         "im.putdata([((x*2)%256,(y*3)%256,(x*y)%256) for y in range(80) for x in range(120)])\n"
                         "im.save(sys.argv[1],dpi=(60,60))",
                         in.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto run =
        Imaging(root, {"--in", in.string(), "--format", "3", "--out", out.string(), "--page", pdf.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto list = runTool("pdfimages", {"-list", pdf.string()});
    EXPECT_NE(list.out.find("  120    80  rgb"), std::string::npos) << list.out;
    const std::string prefix = (root.path() / "render").string();
    const auto r = runTool("pdftoppm", {"-r", "60", "-singlefile", pdf.string(), prefix});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto page = k470::panel::test::readPnm(prefix + ".ppm");
    ASSERT_EQ(page.channels, 3);
    const auto crop = root.path() / "crop.ppm";
    const auto c = runTool("/usr/bin/python3",
                           {"-c",
                            "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1]).crop((0,0,120,80))\n"
                            "ref=Image.open(sys.argv[2]).convert('RGB')\nprint(int(im.tobytes()==ref.tobytes()))",
                            prefix + ".ppm", in.string()});
    EXPECT_EQ(c.out, "1\n") << c.err;
    // The TIFF is the same page.
    const auto t =
        runTool("/usr/bin/python3",
                {"-c",
                 "import sys\nfrom PIL import Image\n"
                 "print(int(Image.open(sys.argv[1]).tobytes()==Image.open(sys.argv[2]).convert('RGB').tobytes()))",
                 out.string(), in.string()});
    EXPECT_EQ(t.out, "1\n") << t.err;
}

TEST(K470Imaging, BadArgumentsAndFailedAcquisitionsSaySoAndWriteNothing) {
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = false}};
    const fs::path out = root.path() / "x.png";
    EXPECT_EQ(Imaging(root, {"--acquire", "--format", "2", "--out", out.string()}).exitCode, 2);
    EXPECT_EQ(Imaging(root, {"--acquire", "--in", "a.png", "--format", "75", "--out", out.string()}).exitCode, 2);
    // No data source in this root: the acquisition fails with its code.
    const auto run = Imaging(root, {"--acquire", "--format", "75", "--out", out.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("failed with code 2"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
}

// Both outputs (the saved page and the PDF page) keep the policy every writer keeps.
TEST(K470Imaging, KeepsTheOutputPolicy) {
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = false}};
    const std::vector<std::string> env = {"K470_ROOT=" + root.path().string()};
    k470::test::expectOutputPolicy(
        [&](const fs::path& out, const k470::test::Limits& limits) {
            return k470::test::runProgram(
                {K470_IMAGING_TOOL, "--in", K470_BMP_SAMPLE, "--format", "6", "--out", out.string()}, limits, env);
        },
        root.path() / "saved", ".bmp", 62);
    k470::test::expectOutputPolicy(
        [&](const fs::path& out, const k470::test::Limits& limits) {
            return k470::test::runProgram({K470_IMAGING_TOOL, "--in", K470_BMP_SAMPLE, "--format", "6", "--out",
                                           (root.path() / "page.bmp").string(), "--page", out.string()},
                                          limits, env);
        },
        root.path() / "pdf", ".pdf", 1000);  // the saved page (334 bytes) stays under the limit
}

// The page read is never overwritten, and an input that is no file is refused at once, named.
TEST(K470Imaging, InputsSurviveAndInputsThatAreNoFilesAreRefused) {
    TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = false}};
    const fs::path in = root.path() / "in.bmp";
    fs::copy_file(K470_BMP_SAMPLE, in);
    const std::string before = readText(in);
    const fs::path other = root.path() / "other.bmp";
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"--out", in.string()},
          std::vector<std::string>{"--out", other.string(), "--page", in.string()},
          std::vector<std::string>{"--out", other.string(), "--page", other.string()}}) {
        std::vector<std::string> args = {"--in", in.string(), "--format", "6"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const auto run = Imaging(root, args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("can not be the input"), std::string::npos) << run.err;
    }
    EXPECT_EQ(readText(in), before);
    EXPECT_FALSE(fs::exists(other));

    // A picture whose file runs on for megabytes past what its header's image could code is refused.
    const fs::path png = root.path() / "padded.png";
    ASSERT_EQ(Imaging(root, {"--in", in.string(), "--format", "75", "--out", png.string()}).exitCode, 0);
    ASSERT_EQ(::truncate(png.c_str(), 20 << 20), 0);
    const auto padded = Imaging(root, {"--in", png.string(), "--format", "6", "--out", other.string()});
    EXPECT_EQ(padded.exitCode, 1) << padded.err;
    EXPECT_NE(padded.err.find(png.string() + ": "), std::string::npos) << padded.err;
    EXPECT_NE(padded.err.find("more than"), std::string::npos) << padded.err;
    EXPECT_FALSE(fs::exists(other));

    const fs::path fifo = root.path() / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string input : {std::string("/dev/zero"), fifo.string(), root.path().string()}) {
        SCOPED_TRACE(input);
        const auto run = Imaging(root, {"--in", input, "--format", "6", "--out", other.string()});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(input), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(other));
    }
}

}  // namespace
