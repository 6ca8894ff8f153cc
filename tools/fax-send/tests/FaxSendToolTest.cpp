// fax-send as a user runs it: a three-page file to a number over the simulated line, the class
// detected from each modem's list; the pages the modem received are written out, decode through
// libtiff without a warning and end with the file's rows.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace k470::kelvane {
namespace {

class FaxSendTool : public ::testing::TestWithParam<const char*> {};

TEST_P(FaxSendTool, ThreePagesDetectedAndReceived) {
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    std::vector<std::vector<std::vector<uint8_t>>> content(3);
    for (std::size_t p = 0; p < 3; ++p)
        for (std::size_t y = 0; y < 30; ++y) {
            std::vector<uint8_t> row(kRasterLineSize, 0);
            row[5 + y + 20 * p] = 0xF0;
            content[p].push_back(row);
        }
    FaxCvtPtr cvt = test::makeLinesConverter(content);
    const std::string apf = (root.path() / "three.apf").string();
    ASSERT_EQ(acConvertToFile(*cvt, "input", apf), ecOK);
    const auto pages = root.path() / "rx";
    std::filesystem::create_directories(pages);
    const std::string transcript = (root.path() / "transcript.txt").string();

    platform::SpawnOptions opt;
    opt.wait = true;
    const auto run =
        platform::startProgram(K470_FAX_SEND,
                               {"--line", "sim", "--class", "detect", "--number", "5551234", "--sim-fclass", GetParam(),
                                "--pages", pages.string(), "--transcript", transcript, apf},
                               opt);
    ASSERT_TRUE(run.started) << run.error;
    std::stringstream tr;
    tr << std::ifstream(transcript).rdbuf();
    ASSERT_EQ(run.exitCode, 0) << tr.str();
    EXPECT_EQ(tr.str().find("\n! "), std::string::npos) << "violations:\n" << tr.str();

    const test::Decoded want = test::decodeApf(apf);
    ASSERT_EQ(want.pages.size(), 3u);
    for (int p = 1; p <= 3; ++p) {
        const test::Decoded got = test::decodeTiff(pages / ("page-" + std::to_string(p) + ".tif"));
        ASSERT_EQ(got.pages.size(), 1u) << "page " << p << ": " << got.messages;
        EXPECT_EQ(got.warnings + got.errors, 0) << got.messages;
        const auto& rows = got.pages[0].rows;
        const auto& wantRows = want.pages[static_cast<std::size_t>(p - 1)].rows;
        ASSERT_GT(rows.size(), wantRows.size() + 8);
        const std::size_t off = rows.size() - wantRows.size();
        for (std::size_t y = 0; y < wantRows.size(); ++y)
            ASSERT_EQ(test::mismatches(rows[off + y], wantRows[y]), 0u) << "page " << p << " row " << y;
        EXPECT_TRUE(std::filesystem::exists(pages / ("page-" + std::to_string(p) + ".pbm")));
    }
}

INSTANTIATE_TEST_SUITE_P(ModemLists, FaxSendTool, ::testing::Values("0,1", "0,1,2", "0,1,2.0"));

}  // namespace
}  // namespace k470::kelvane
