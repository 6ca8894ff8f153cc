// The class 1 road judged by an independent receiver: the engine (detecting the class) sends one
// standard and one fine page to fax-peer, whose T.30 terminal must end in phase E without error and
// whose received TIFF must hold the page's rows pixel for pixel.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "fax_sender/engine/tests/FaxTestSupport.h"
#include "fax_sender/engine/tests/OneFaxJob.h"
#include "platform/serial/TermiosPort.h"
#include "platform/testsupport/TestRoot.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace k470::kelvane {
namespace {

using Jobs = test::OneFaxJob;

// Starts fax-peer with its standard output on a pipe.
struct PeerProcess {
    pid_t pid = -1;
    FILE* out = nullptr;
    bool start(const std::string& tiff)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        const std::string prog = K470_FAX_PEER;
        std::vector<std::string> args = {prog, "--tiff", tiff, "--timeout", "150"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out = fdopen(fds[0], "r");
        return rc == 0;
    }
    std::string line()
    {
        char buf[1024];
        return out && std::fgets(buf, sizeof buf, out) ? std::string(buf) : std::string();
    }
    int wait()
    {
        int st = 0;
        waitpid(pid, &st, 0);
        if (out)
            fclose(out);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

class FaxPeer : public ::testing::TestWithParam<bool> {};

TEST_P(FaxPeer, ClassOnePageArrivesWhole)
{
    const bool fine = GetParam();
    k470::test::TempRoot root(k470::test::TempRoot::Options{false, false});
    std::vector<std::vector<std::vector<uint8_t>>> content(1, std::vector<std::vector<uint8_t>>(60, std::vector<uint8_t>(kRasterLineSize, 0)));
    for (std::size_t y = 0; y < 60; ++y)
        for (std::size_t x = 20 + y; x < 60 + y; x += 3)
            content[0][y][x] = 0xE7;
    FaxCvtPtr cvt = test::makeLinesConverter(content);
    acSetResolutionMode(*cvt, fine);
    const std::string apf = (root.path() / "page.apf").string();
    ASSERT_EQ(acConvertToFile(*cvt, "input", apf), ecOK);
    const std::string tiff = (root.path() / "peer.tif").string();

    PeerProcess peer;
    ASSERT_TRUE(peer.start(tiff));
    std::string path = peer.line();
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    ASSERT_FALSE(path.empty());
    platform::serial::TermiosPort port;
    std::string err;
    ASSERT_TRUE(port.open(path, err)) << err;
    platform::serial::PortDispatcher disp(port);
    Jobs jobs;
    jobs.file = apf;
    TC12Kelvane* rec = nullptr;
    ASSERT_EQ(fInitC12Kelvane(rec, "K470", &disp, &jobs), ecOK);
    rec->headerLine = "$I $P/$N";
    rec->fax->faxClass = ClassType::ctDetect;
    fStartTransmit(*rec);
    ASSERT_TRUE(disp.run([&] { return jobs.finished; }));
    EXPECT_EQ(rec->fax->faxClass, ClassType::ctClass1);
    EXPECT_EQ(rec->c12->cmds.classSelect, "AT+FCLASS=1.0");
    fDoneC12Kelvane(rec);
    port.close();
    const std::string json = peer.line();
    const int exitCode = peer.wait();
    EXPECT_EQ(jobs.code, 0);
    EXPECT_NE(json.find("\"phase_e\": 0,"), std::string::npos) << json;
    EXPECT_EQ(exitCode, 0) << json;

    const test::Decoded got = test::decodeTiff(tiff);
    ASSERT_EQ(got.pages.size(), 1u) << got.messages;
    const test::Decoded want = test::decodeApf(apf);
    const auto& rows = got.pages[0].rows;
    const auto& wantRows = want.pages.at(0).rows;
    ASSERT_GE(rows.size(), wantRows.size() + 8);
    for (std::size_t y = 0; y < 8; ++y)
        EXPECT_EQ(std::count(rows[y].begin(), rows[y].end(), true), 0) << "margin row " << y;
    const std::size_t off = rows.size() - wantRows.size();
    for (std::size_t y = 0; y < wantRows.size(); ++y)
        ASSERT_EQ(test::mismatches(rows[off + y], wantRows[y]), 0u) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FaxPeer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fine" : "Standard"; });

}  // namespace
}  // namespace k470::kelvane
