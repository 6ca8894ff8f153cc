#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/ui/MessageSink.h"
#include "platform/ui/StringTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace k470::platform;
namespace fs = std::filesystem;

static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

static SpawnOptions waiting() {
    SpawnOptions o;
    o.wait = true;
    return o;
}

static SpawnOptions inFolderWithEnv(const fs::path& dir, const std::string& env) {
    SpawnOptions o = waiting();
    o.workingDir = dir;
    o.extraEnv.push_back(env);
    return o;
}

TEST(Process, ArgumentsArriveLiterallyAndExitCodesAreReported) {
    k470::test::TempRoot root;
    const fs::path out = root.path() / "out.txt";
    const std::string hostile = "a b; touch " + (root.path() / "pwned").string() + " $(id) `id`";
    auto r = startProgram("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", hostile, out.string()},
                          waiting());
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(slurp(out), hostile);
    EXPECT_FALSE(fs::exists(root.path() / "pwned"));

    auto f = startProgram("false", {}, waiting());
    EXPECT_TRUE(f.started);
    EXPECT_EQ(f.exitCode, 1);

    auto missing = startProgram("/nonexistent/kelvane", {});
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find("/nonexistent/kelvane"), std::string::npos);
}

TEST(Process, WorkingFolderAndEnvironmentAreGiven) {
    k470::test::TempRoot root;
    auto r = startProgram("/bin/sh", {"-c", "pwd > where.txt; printf '%s' \"$K470_X\" >> where.txt"},
                          inFolderWithEnv(root.path(), "K470_X=yes"));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(slurp(root.path() / "where.txt"), fs::canonical(root.path()).string() + "\nyes");
}

TEST(MessageSink, RecordsBoxesAndAnswersFromItsScript) {
    k470::test::TempRoot root;
    root.messages().scriptAnswer(MsgAnswer::No);
    EXPECT_EQ(messageBox("Replace the file?", "Quintaven", MsgButtons::YesNo, MsgIcon::Question), MsgAnswer::No);
    EXPECT_EQ(messageBox("Done", "Quintaven"), MsgAnswer::Ok);
    EXPECT_EQ(messageBox("Again?", "Quintaven", MsgButtons::RetryCancel), MsgAnswer::Retry);
    const auto boxes = root.messages().boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Replace the file?");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
}

TEST(StringTable, FallsBackToEnglish) {
    StringTable t{{100, "Scan"}, {101, "Cancel"}};
    t.add(100, "掃描", Language::TraditionalChinese);
    t.setLanguage(Language::TraditionalChinese);
    EXPECT_EQ(t.load(100), "掃描");
    EXPECT_EQ(t.load(101), "Cancel");
    EXPECT_EQ(t.load(999), "");
}
