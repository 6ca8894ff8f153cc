// The profile file: lookups by section and key without regard to case, the value cap, and a
// delete that leaves every other byte of the file in place.
#include "platform/ini/IniFile.h"
#include "platform/testsupport/TestRoot.h"

#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace k470::platform {
namespace {

class Ini : public ::testing::Test {
protected:
    void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::string read() {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    test::TempRoot root_;
    std::filesystem::path file_ = root_.path() / "KELVANE.INI";
    IniFile ini_{file_};
};

TEST_F(Ini, ReadsKeysOfTheRightSectionWithoutRegardToCase) {
    write(
        "; jobs handed over\r\n[Other]\r\nJob 3=Wrong\r\n[faxjobs]\r\n  JOB 3 =  Smith & Co  \r\nJob 4=\"Quoted\"\r\n"
        "Job 5=\r\n[Next]\nJob 6=x\n");
    struct Case {
        const char* section;
        const char* key;
        const char* want;
    } cases[] = {
        {"FaxJobs", "Job 3", "Smith & Co"}, {"FAXJOBS", "job 3", "Smith & Co"}, {"FaxJobs", "Job 4", "Quoted"},
        {"FaxJobs", "Job 5", ""},           {"FaxJobs", "Job 6", "dflt"},       {"Next", "Job 6", "x"},
        {"Missing", "Job 3", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini_.GetString(c.section, c.key, "dflt"), c.want) << c.section << "/" << c.key;
}

TEST_F(Ini, MissingFileGivesTheDefaultAndLongValuesAreCut) {
    EXPECT_EQ(ini_.GetString("FaxJobs", "Job 1", "none"), "none");
    EXPECT_FALSE(ini_.DeleteKey("FaxJobs", "Job 1"));
    EXPECT_FALSE(std::filesystem::exists(file_));
    write("[FaxJobs]\nJob 1=" + std::string(300, 'n') + "\n");
    EXPECT_EQ(ini_.GetString("FaxJobs", "Job 1", ""), std::string(255, 'n'));
    EXPECT_EQ(ini_.GetString("FaxJobs", "Job 2", std::string(300, 'd')), std::string(255, 'd'));
}

TEST_F(Ini, DeleteRemovesOnlyThatLineAndKeepsEveryOtherByte) {
    const std::string before =
        "; comment\r\n[FaxJobs]\r\nJob 3=Smith\r\njob 30=Jones\r\n\r\n[Other]\nJob 3=stay\n  junk line\nend";
    write(before);
    EXPECT_TRUE(ini_.DeleteKey("faxjobs", "JOB 3"));
    EXPECT_EQ(read(), "; comment\r\n[FaxJobs]\r\njob 30=Jones\r\n\r\n[Other]\nJob 3=stay\n  junk line\nend");
    EXPECT_FALSE(ini_.DeleteKey("FaxJobs", "Job 3"));
    EXPECT_EQ(ini_.GetString("Other", "Job 3", ""), "stay");
    // A last line without its line end goes whole.
    write("[FaxJobs]\nJob 4=Last");
    EXPECT_TRUE(ini_.DeleteKey("FaxJobs", "Job 4"));
    EXPECT_EQ(read(), "[FaxJobs]\n");
}

// A profile file that is a device or a pipe is never read without end: reads give the default, and a
// delete fails naming the file, which stays as it was.
TEST_F(Ini, AFileThatIsNoRegularFileIsRefused) {
    for (const char* target : {"/dev/zero", "fifo"}) {
        SCOPED_TRACE(target);
        std::filesystem::remove(file_);
        if (std::string(target) == "fifo")
            ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink(target, file_);
        EXPECT_EQ(ini_.GetString("FaxJobs", "Job 1", "none"), "none");
        try {
            ini_.DeleteKey("FaxJobs", "Job 1");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file_.string()), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file_)));
    }
}

}  // namespace
}  // namespace k470::platform
