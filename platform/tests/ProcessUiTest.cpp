/*
 * Checks child processes, message boxes and the string table by their visible results: the text a
 * shell wrote to a file, the answers that boxes gave back, the strings looked up. The process
 * tests wait for a child before reading its file, since the read could otherwise come before the
 * write. Tests that start a shell or call the free messageBox function make a TempRoot first, and
 * it has to outlive their checks, because the output files and the recorded boxes are reached
 * through it.
 */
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
    // Parsed by a shell as code, this text would create the pwned file after the semicolon and run
    // id twice.
    const std::string hostile = "a b; touch " + (root.path() / "pwned").string() + " $(id) `id`";
    // The first word after the script becomes $0, so "sh" fills that place and the hostile text
    // arrives as $1, the path as $2. printf '%s' adds no newline, so the file can be compared
    // whole.
    auto r = startProgram("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", hostile, out.string()}, waiting());
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(slurp(out), hostile);
    EXPECT_FALSE(fs::exists(root.path() / "pwned"));

    // A bare name has to be looked up, unlike the full path above. The program starts and then
    // exits with 1, so started and exitCode are separate results.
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
    // pwd ends its line with a newline and printf adds none, hence "\nyes". The root is made
    // canonical because pwd may print it with links resolved.
    EXPECT_EQ(slurp(root.path() / "where.txt"), fs::canonical(root.path()).string() + "\nyes");
}

TEST(MessageSink, RecordsBoxesAndAnswersFromItsScript) {
    k470::test::TempRoot root;
    root.messages().scriptAnswer(MsgAnswer::No);
    EXPECT_EQ(messageBox("Replace the file?", "Quintaven", MsgButtons::YesNo, MsgIcon::Question), MsgAnswer::No);
    // The one scripted answer is used up, so the answer now follows from the buttons: Ok for the
    // default ones, Retry for RetryCancel.
    EXPECT_EQ(messageBox("Done", "Quintaven"), MsgAnswer::Ok);
    EXPECT_EQ(messageBox("Again?", "Quintaven", MsgButtons::RetryCancel), MsgAnswer::Retry);
    const auto boxes = root.messages().boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Replace the file?");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
}

// A window script's answers go to the boxes in the order they come; once they are used up, boxes reach
// the sink behind again (here one that records).
TEST(MessageSink, ScriptedAnswersComeFirstThenTheSinkBehind) {
    auto behind = std::make_shared<RecordingMessageSink>();
    ScriptedAnswerSink sink(behind);
    sink.queue(MsgAnswer::Cancel);
    sink.queue(MsgAnswer::No);
    EXPECT_EQ(sink.show("Delete the preview?", "K470", MsgButtons::OkCancel, MsgIcon::None), MsgAnswer::Cancel);
    EXPECT_EQ(sink.show("Replace?", "K470", MsgButtons::YesNo, MsgIcon::Question), MsgAnswer::No);
    EXPECT_EQ(sink.waiting(), 0u);
    behind->scriptAnswer(MsgAnswer::Retry);
    EXPECT_EQ(sink.show("Again?", "K470", MsgButtons::RetryCancel, MsgIcon::None), MsgAnswer::Retry);
    const auto boxes = behind->boxes();
    // The two boxes answered from the queue never reached the sink behind, so it holds the third
    // one alone.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Again?");

    MsgAnswer a = MsgAnswer::Ok;
    for (const auto& [word, answer] : {std::pair{"cancel", MsgAnswer::Cancel}, {"ignore", MsgAnswer::Ignore}}) {
        EXPECT_TRUE(parseMsgAnswer(word, a)) << word;
        EXPECT_EQ(a, answer);
    }
    // Matching is exact: capitals, extra letters and a trailing space are each refused.
    for (const char* bad : {"", "OK", "okay", "yes "}) EXPECT_FALSE(parseMsgAnswer(bad, a)) << bad;
}

TEST(StringTable, FallsBackToEnglish) {
    StringTable t{{100, "Scan"}, {101, "Cancel"}};
    t.add(100, "掃描", Language::TraditionalChinese);
    t.setLanguage(Language::TraditionalChinese);
    EXPECT_EQ(t.load(100), "掃描");
    // 101 has no Chinese entry and gives the English one; 999 is in neither language and gives an
    // empty string.
    EXPECT_EQ(t.load(101), "Cancel");
    EXPECT_EQ(t.load(999), "");
}
