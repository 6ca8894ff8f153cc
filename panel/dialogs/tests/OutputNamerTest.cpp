// Dated names over an in-memory file system and a fixed date.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "panel/dialogs/COutputNamer.h"

namespace k470::panel {
namespace {

// Two sets of path strings are the whole disk. Paths are compared letter by letter, so "/x/scans"
// and "/x/scans/" are different entries and a test must list a path in the form the namer asks
// for.
struct MemoryFs : IScanFileSystem {
    std::set<std::string> dirs, files;
    bool mkdirFails = false;
    bool claimFails = false;
    bool isDirectory(const std::filesystem::path& p) override { return dirs.count(p.string()) > 0; }
    bool exists(const std::filesystem::path& p) override { return files.count(p.string()) || dirs.count(p.string()); }
    bool readable(const std::filesystem::path& p) override { return files.count(p.string()) > 0; }
    // Adds the one path asked for and no parent, so the set shows just what was requested.
    bool makeDirectory(const std::filesystem::path& p) override {
        if (mkdirFails) return false;
        dirs.insert(p.string());
        return true;
    }
    // The insert tests and takes the name in one step: the first claim gets Created, a repeat gets
    // Exists. Failed is kept apart, since it means that no file can be made, not that the number
    // is taken.
    ClaimResult claim(const std::filesystem::path& p) override {
        if (claimFails) return ClaimResult::Failed;
        return files.insert(p.string()).second ? ClaimResult::Created : ClaimResult::Exists;
    }
    // The comma drops the insert's result, so an existing file counts as success too.
    bool createEmpty(const std::filesystem::path& p) override { return files.insert(p.string()), true; }
    void remove(const std::filesystem::path& p) override { files.erase(p.string()); }
};

constexpr DateStamp kDay{2005, 8, 22};

TEST(COutputNamer, DatedNameWithAndWithoutTheSeparator) {
    for (const char* folder : {"/x/scans", "/x/scans/"}) {
        MemoryFs fs;
        fs.dirs = {"/x/scans"};
        platform::RecordingMessageSink sink;
        COutputNamer namer(fs, sink, kDay);
        namer.SetFolder(folder);
        namer.SetName("Email");
        namer.SetExtension("Jpg");
        // The counter holds the last number used: from 0 the name becomes 0001.
        namer.SetCounter(0);
        EXPECT_EQ(namer.NextName(), "/x/scans/2005_08_22/Email0001.Jpg") << folder;
        EXPECT_TRUE(fs.dirs.count("/x/scans/2005_08_22")) << "the day folder is made, one level";
        EXPECT_TRUE(sink.boxes().empty());
    }
}

TEST(COutputNamer, ExistingDayFolderAndCounters) {
    MemoryFs fs;
    fs.dirs = {"/s", "/s/2005_08_22"};
    fs.files = {"/s/2005_08_22/File0001.Bmp", "/s/2005_08_22/File0002.Bmp"};
    platform::RecordingMessageSink sink;
    COutputNamer namer(fs, sink, kDay);
    namer.SetFolder("/s/");
    namer.SetName("File");
    namer.SetExtension("Bmp");
    namer.SetCounter(1);
    // Counter 1 meets File0001 and goes to 2; File0002 exists as well, but NextName does not look
    // again.
    EXPECT_EQ(namer.NextName(), "/s/2005_08_22/File0002.Bmp") << "an existing file of the counter moves it on once";
    // The caller's advance claims the first free number.
    EXPECT_EQ(ClaimNumbered(fs, namer.DateFolder(), "File", "Bmp", namer.Counter())->string(),
              "/s/2005_08_22/File0003.Bmp");
    EXPECT_TRUE(fs.files.count("/s/2005_08_22/File0003.Bmp")) << "claimed, so no other scan gets it";
}

TEST(COutputNamer, DayFolderThatCannotBeMade) {
    MemoryFs fs;
    fs.mkdirFails = true;
    platform::RecordingMessageSink sink;
    COutputNamer namer(fs, sink, kDay);
    namer.SetFolder("/ro");
    namer.SetName("Ocr");
    namer.SetExtension("Tif");
    namer.SetCounter(0);
    // The empty string is how the caller learns of the failure; the user gets the box.
    EXPECT_EQ(namer.NextName(), "");
    ASSERT_EQ(sink.boxes().size(), 1u);
    EXPECT_EQ(sink.boxes()[0].text, "Sorry, the folder is not created!");
    EXPECT_EQ(sink.boxes()[0].caption, "Quintaven");
}

TEST(COutputNamer, NumbersRunOutAfter9999AndRefusedFolders) {
    MemoryFs fs;
    fs.dirs = {"/f/2005_08_22"};
    // Takes all four-digit numbers, so a search from 1 finds none free.
    for (int n = 1; n <= 9999; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/f/2005_08_22/File%04d.Png", n);
        fs.files.insert(name);
    }
    EXPECT_FALSE(ClaimNumbered(fs, "/f/2005_08_22", "File", "Png", 1)) << "never a fifth digit or a cut name";
    // With the last number free again, the search has to pass 9998 taken ones and still try 9999.
    fs.files.erase("/f/2005_08_22/File9999.Png");
    EXPECT_EQ(ClaimNumbered(fs, "/f/2005_08_22", "File", "Png", 1)->string(), "/f/2005_08_22/File9999.Png");
    // Here every number is free but each claim fails, which must end without a name too.
    MemoryFs refusing;
    refusing.claimFails = true;
    EXPECT_FALSE(ClaimNumbered(refusing, "/f/2005_08_22", "File", "Png", 1));
}

TEST(COutputNamer, DayFolderName) {
    // Month and day are padded to two digits: 8 becomes 08.
    EXPECT_EQ(DayFolderName({2005, 8, 22}), "2005_08_22");
    EXPECT_EQ(DayFolderName({1999, 12, 1}), "1999_12_01");
}

}  // namespace
}  // namespace k470::panel
