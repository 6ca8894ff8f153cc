// fax-send as a user runs it: a three-page file to a number over the simulated line, the class
// detected from each modem's list; the pages the modem received are written out, decode through
// libtiff without a warning and end with the file's rows.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "platform/process/Process.h"
#include "platform/testsupport/OutputPolicy.h"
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

// The call's records are outputs like any other: the transcript and the trace of fax-send, and the
// transcript of faxsim (asked one command on its pseudo-terminal, then ended as a user ends it).
TEST(FaxToolRecords, KeepTheOutputPolicy) {
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    std::vector<std::vector<uint8_t>> rows(20, std::vector<uint8_t>(kRasterLineSize, 0));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y][y] = 0x81;
    FaxCvtPtr cvt = test::makeLinesConverter({rows});
    const std::string apf = (root.path() / "one.apf").string();
    ASSERT_EQ(acConvertToFile(*cvt, "input", apf), ecOK);
    for (const char* option : {"--transcript", "--trace"}) {
        SCOPED_TRACE(option);
        k470::test::expectOutputPolicy(
            [&](const std::filesystem::path& out, const k470::test::Limits& limits) {
                return k470::test::runProgram(
                    {K470_FAX_SEND, "--line", "sim", "--number", "5551234", option, out.string(), apf}, limits);
            },
            root.path() / (option + 2), ".txt", 200);
    }
    SCOPED_TRACE("faxsim --transcript");
    const std::string pty = (root.path() / "pty").string();
    k470::test::expectOutputPolicy(
        [&](const std::filesystem::path& out, const k470::test::Limits& limits) {
            std::filesystem::remove(pty);
            // The shell reads the pty's name from a pipe, asks AT and waits for the answer, then ends
            // faxsim with SIGTERM (its standard input stays open, so it does not end by itself). A
            // faxsim that refused to start prints no name; one that never answers is ended after 60 s.
            return k470::test::runProgram({"/bin/sh", "-c", R"(mkfifo "$2" || exit 9
"$0" --transcript "$1" </dev/zero >"$2" & sim=$!
read dev <"$2" || { wait $sim; exit $?; }
(sleep 60; kill -TERM $sim) </dev/null >/dev/null 2>&1 &
exec 4<>"$dev"
printf 'AT\r' >&4
while read -r line <&4; do case $line in *OK*) break ;; esac; done
kill -TERM $sim
wait $sim)",
                                           K470_FAXSIM, out.string(), pty},
                                          limits);
        },
        root.path() / "faxsim", ".txt", 20);
}

}  // namespace
}  // namespace k470::kelvane
