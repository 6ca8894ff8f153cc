// fax-convert names the file at fault and never loses a fax file the name held before.
#include "panel/imagefiles/tests/OracleTools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using k470::panel::test::runTool;
using k470::panel::test::TempFolder;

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
        std::string named;  // the file the message must name
        std::string notNamed;
    } cases[] = {
        {page, dir / "no-such-folder" / "x.apf", (dir / "no-such-folder" / "x.apf").string() + ": the output file can not be created",
         page.string()},
        {dir / "junk.bmp", dir / "old.apf", (dir / "junk.bmp").string() + ": Error:", "old.apf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out.string());
        const auto run = runTool(K470_FAX_CONVERT, {c.in.string(), "--out", c.out.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.notNamed), std::string::npos) << run.err;
    }
    EXPECT_EQ(text(dir / "old.apf"), "an earlier fax");
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << "left behind: " << e.path();

    // A good page replaces the earlier file whole.
    ASSERT_EQ(runTool(K470_FAX_CONVERT, {page.string(), "--out", (dir / "old.apf").string()}).exitCode, 0);
    EXPECT_EQ(text(dir / "old.apf").substr(0, 3), "APF");
}

}  // namespace
