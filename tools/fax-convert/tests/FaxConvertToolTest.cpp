// fax-convert names the file at fault and never loses a fax file the name held before.
#include "panel/imagefiles/tests/OracleTools.h"

#include "platform/testsupport/OutputPolicy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using k470::panel::test::runTool;
using k470::panel::test::TempFolder;

// Reads bytes as they stand, so contents compare exactly. A file that can't be opened gives an
// empty string, which then fails the comparison instead of throwing.
std::string text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FaxConvert, TheMessageNamesTheFileAtFaultAndAnEarlierOutputSurvives) {
    TempFolder dir;
    const fs::path page = dir / "page.bmp";
    fs::copy_file(K470_BMP_SAMPLE, page);
    std::ofstream(dir / "junk.bmp") << "not a picture";
    std::ofstream(dir / "old.apf") << "an earlier fax";
    const struct {
        fs::path in, out;
        // Matched as a substring of stderr. The wording tells the two branches of the tool's error
        // handler apart: a failed output is named with its own path, a bad picture with the input
        // path.
        std::string named;  // the file the message must name
        std::string notNamed;
    } cases[] = {
        {page, dir / "no-such-folder" / "x.apf",
         (dir / "no-such-folder" / "x.apf").string() + ": the output file can not be created", page.string()},
        {dir / "junk.bmp", dir / "old.apf", (dir / "junk.bmp").string() + ": Error:", "old.apf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out.string());
        const auto run = runTool(K470_FAX_CONVERT, {c.in.string(), "--out", c.out.string()});
        // Exit code 1 means the conversion itself was tried and failed; bad arguments would give
        // 2.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.notNamed), std::string::npos) << run.err;
    }
    // The junk picture was aimed at this existing file, so a tool that emptied its output before
    // reading the input would lose these 14 characters.
    EXPECT_EQ(text(dir / "old.apf"), "an earlier fax");
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".k470-") && e.path().extension() == ".tmp")
            << "left behind: " << e.path();

    // A good page replaces the earlier file whole.
    ASSERT_EQ(runTool(K470_FAX_CONVERT, {page.string(), "--out", (dir / "old.apf").string()}).exitCode, 0);
    // The old text began with "an ", so these three letters show that the new file took the name.
    EXPECT_EQ(text(dir / "old.apf").substr(0, 3), "APF");
}

// Both of the tool's outputs keep the policy every writer keeps; neither may be the picture read.
TEST(FaxConvert, KeepsTheOutputPolicy) {
    TempFolder dir;
    const fs::path page = dir / "page.bmp";
    fs::copy_file(K470_BMP_SAMPLE, page);
    k470::test::expectOutputPolicy(
        [&](const fs::path& out, const k470::test::Limits& limits) {
            return k470::test::runProgram({K470_FAX_CONVERT, page.string(), "--out", out.string()}, limits);
        },
        dir.path() / "apf", ".apf", 64, false);  // "/dev/null" is written as "/dev/null.APF"
    // The fax file goes to one fixed name here, so the TIFF is the output under test.
    k470::test::expectOutputPolicy(
        [&](const fs::path& out, const k470::test::Limits& limits) {
            return k470::test::runProgram(
                {K470_FAX_CONVERT, page.string(), "--out", (dir / "tiff.apf").string(), "--to-tiff", out.string()},
                limits);
        },
        dir.path() / "tiff", ".tif", 200);  // the fax file (140 bytes) stays under the limit
    const std::string before = text(page);
    // Three collisions: the fax file over the picture, the TIFF over the picture, and the TIFF
    // over the fax file. In the last, "--out x" names no extension and becomes x.APF, so the clash
    // shows up only once the default extension is added.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{page.string(), "--out", page.string()},
          std::vector<std::string>{page.string(), "--out", (dir / "x.apf").string(), "--to-tiff", page.string()},
          std::vector<std::string>{page.string(), "--out", (dir / "x").string(), "--to-tiff",
                                   (dir / "x.APF").string()}}) {
        const auto run = runTool(K470_FAX_CONVERT, args);
        // The code differs by who refuses: the tool's own TIFF check returns 2, an error thrown by
        // the converter ends in 1.
        EXPECT_GT(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("can not be"), std::string::npos) << run.err;
    }
    EXPECT_EQ(text(page), before);
    // The TIFF check comes before the conversion, so a refused run must not leave a fax file under
    // either spelling.
    EXPECT_FALSE(fs::exists(dir / "x.apf"));
    EXPECT_FALSE(fs::exists(dir / "x.APF"));
}

}  // namespace
