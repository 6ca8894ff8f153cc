/*
 * Exercises the registry through its calls and through the bytes on disk. Values are written and
 * read back, also by a second Registry object on the same folder or by another process, and the
 * hive file is damaged or replaced to see what the next access does. Tests that use registry()
 * make a TempRoot before that call. After tampering with a file they build a new Registry, so that
 * the answer has to come from the disk. The HiveFormat test needs no file: it serializes and
 * parses in memory.
 */
#include "platform/registry/HiveFormat.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

using namespace k470::platform;
namespace fs = std::filesystem;

TEST(Registry, TypedValuesCaseInsensitiveNamesAndEnumeration) {
    k470::test::TempRoot root;
    Registry& r = registry();
    r.setDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "Format", 3);
    // Differs from the path above in case only, so both values land in one key; the count of two
    // further down depends on that.
    r.setString(Hive::LocalMachine, "SOFTWARE\\k470\\Quintaven\\File", "Folder", "/home/u/scans");
    r.setBinary(Hive::LocalMachine, "Software\\K470\\Quintaven\\Fax", "Blob", {1, 2, 0, 255});

    EXPECT_EQ(r.getDword(Hive::LocalMachine, "software\\k470\\QUINTAVEN\\file", "FORMAT"), 3u);
    // Backslashes at either end of a path are ignored.
    EXPECT_EQ(r.getString(Hive::LocalMachine, "\\Software\\K470\\Quintaven\\File\\", "folder"), "/home/u/scans");
    EXPECT_EQ(r.getBinary(Hive::LocalMachine, "Software\\K470\\Quintaven\\Fax", "blob"),
              (std::vector<uint8_t>{1, 2, 0, 255}));
    // A value read as the wrong type is absent, not reinterpreted.
    EXPECT_FALSE(r.getDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "Folder"));
    // The other hive is separate.
    EXPECT_FALSE(r.keyExists(Hive::CurrentUser, "Software\\K470"));

    // Direct children only, in sorted order: File was written first, yet Fax comes before it.
    auto keys = r.enumKeys(Hive::LocalMachine, "Software\\K470\\Quintaven");
    EXPECT_EQ(keys, (std::vector<std::string>{"Fax", "File"}));
    // An empty path means the top of the hive. One entry comes back, spelled as in the first write
    // although a later one used SOFTWARE.
    EXPECT_EQ(r.enumKeys(Hive::LocalMachine, ""), (std::vector<std::string>{"Software"}));
    EXPECT_EQ(r.enumValues(Hive::LocalMachine, "Software\\K470\\Quintaven\\File").size(), 2u);

    // A new Registry object (another program) reads what was written.
    Registry other(r.dir());
    EXPECT_EQ(other.getDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "Format"), 3u);

    EXPECT_TRUE(r.deleteValue(Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "format"));
    EXPECT_FALSE(r.getDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "Format"));
    // Deleting a key takes everything below it along, so Fax is gone too, while the parent key
    // stays. A key that does not exist gives false.
    EXPECT_TRUE(r.deleteKey(Hive::LocalMachine, "software\\k470\\quintaven"));
    EXPECT_FALSE(r.keyExists(Hive::LocalMachine, "Software\\K470\\Quintaven\\Fax"));
    EXPECT_TRUE(r.keyExists(Hive::LocalMachine, "Software\\K470"));
    EXPECT_FALSE(r.deleteKey(Hive::LocalMachine, "Software\\Nothing"));
}

TEST(Registry, TwoProcessesWritingTheSameKeyLoseNothing) {
    k470::test::TempRoot root;
    const fs::path dir = registry().dir();
    constexpr int kWrites = 1000;
    // Each process builds its own Registry here, after the fork, so the two writers meet in the
    // hive file and not in a shared object. The prefixes keep their names apart: a lost update
    // then shows as a missing value instead of being hidden by an overwrite.
    auto writer = [&](const char* prefix) {
        Registry r(dir);
        for (int i = 0; i < kWrites; ++i)
            r.setDword(Hive::CurrentUser, "Software\\RIR\\Kelvane", prefix + std::to_string(i),
                       static_cast<uint32_t>(i));
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            writer("child");
        } catch (...) {
            _exit(1);
        }
        // _exit skips destructors and exit handlers. If the child returned from the test instead,
        // it would run the TempRoot's destructor while the parent still works in that folder.
        _exit(0);
    }
    writer("parent");
    int status = 0;
    // The child has to be finished before the count, and its exit code tells a writer that threw
    // from one that lost values.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    Registry r(dir);
    const auto values = r.enumValues(Hive::CurrentUser, "Software\\RIR\\Kelvane");
    // 1000 names from each side make 2000. If a writer loaded the hive, and the other one saved
    // before it stored its own copy, that other change would be lost and the count would fall
    // short.
    EXPECT_EQ(values.size(), 2u * kWrites);
    EXPECT_EQ(r.getDword(Hive::CurrentUser, "Software\\RIR\\Kelvane", "child999"), 999u);
    EXPECT_EQ(r.getDword(Hive::CurrentUser, "Software\\RIR\\Kelvane", "parent0"), 0u);
}

TEST(Registry, DamagedHiveIsReportedAndKept) {
    k470::test::TempRoot root;
    Registry& r = registry();
    // A single write comes before the damage, against two in the fallback test further down, so
    // there is no earlier content that a read could return in its place.
    r.setString(Hive::LocalMachine, "Software\\Velkaro", "Version", "1.0");
    const fs::path file = r.hiveFile(Hive::LocalMachine);
    std::vector<char> bytes(fs::file_size(file));
    std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    struct Case {
        const char* what;
        std::vector<char> content;
    };
    std::vector<char> flipped = bytes;
    // One bit changes in the last byte. Length and beginning stay right, so only a check over the
    // content can notice it.
    flipped.back() ^= 0x40;
    // Three bytes short, one bit wrong, 16 bytes of something else, and no bytes at all: each has
    // to end in the same kind of error.
    const std::vector<Case> cases = {
        {"truncated", std::vector<char>(bytes.begin(), bytes.end() - 3)},
        {"checksum", flipped},
        {"signature", std::vector<char>{'n', 'o', 't', ' ', 'a', ' ', 'h', 'i', 'v', 'e', 0, 0, 0, 0, 0, 0}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copy kept from the case before, so that the count of one below belongs to
        // this case alone.
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            if (e.path().string().find(".damaged-") != std::string::npos) fs::remove(e.path());
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(c.content.data(), static_cast<std::streamsize>(c.content.size()));
        Registry fresh(r.dir());
        try {
            fresh.getString(Hive::LocalMachine, "Software\\Velkaro", "Version");
            ADD_FAILURE() << "a damaged hive was read without error";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
        // The damaged bytes are kept beside the hive, byte for byte.
        int kept = 0;
        for (const auto& e : fs::directory_iterator(file.parent_path())) {
            if (e.path().string().find(".damaged-") == std::string::npos) continue;
            ++kept;
            EXPECT_EQ(fs::file_size(e.path()), c.content.size());
        }
        EXPECT_EQ(kept, 1);
        // Later writes start a new hive instead of failing forever.
        fresh.setDword(Hive::LocalMachine, "Software\\Velkaro", "Target", 5);
        EXPECT_EQ(fresh.getDword(Hive::LocalMachine, "Software\\Velkaro", "Target"), 5u);
    }
}

TEST(HiveFormat, RoundTripKeepsNamesAsWritten) {
    hive::Hive h;
    // The map is keyed by the folded path, while the spelling as written sits in the path field
    // and in the first half of each value's pair. Both have to be filled: the lookups below ask
    // for "gain" and expect "Gain" back.
    auto& k = h.keys[hive::fold("Software\\ChipMaker\\ScanDriver")];
    k.path = "Software\\ChipMaker\\ScanDriver";
    k.values[hive::fold("Gain")] = {"Gain", RegValue::fromDword(0x12345678)};
    k.values[hive::fold("Empty")] = {"Empty", RegValue::fromString("")};
    const auto bytes = hive::serialize(h);
    const hive::Hive back = hive::parse(bytes.data(), bytes.size());
    ASSERT_EQ(back.keys.size(), 1u);
    const auto& bk = back.keys.begin()->second;
    EXPECT_EQ(bk.path, "Software\\ChipMaker\\ScanDriver");
    EXPECT_EQ(bk.values.at("gain").first, "Gain");
    EXPECT_EQ(bk.values.at("gain").second.asDword(), 0x12345678u);
    EXPECT_EQ(bk.values.at("empty").second.asString(), "");
}

// A damaged hive costs the last change only: the previous generation takes its place, the user is
// told, and the damaged bytes are kept. Reads (under a shared lock) and writes both repair it.
TEST(Registry, ADamagedHiveFallsBackToItsPreviousGeneration) {
    for (const bool firstIsWrite : {false, true}) {
        SCOPED_TRACE(firstIsWrite ? "first a write" : "first a read");
        k470::test::TempRoot root;
        Registry& r = registry();
        // The order of these two writes matters. The second makes the state that holds Copies
        // alone the previous generation, so after the fallback Copies is 3 and Station is absent.
        r.setDword(Hive::CurrentUser, "Software\\Quintaven", "Copies", 3);
        r.setString(Hive::CurrentUser, "Software\\Kelvane", "Station", "Office");
        const fs::path file = r.hiveFile(Hive::CurrentUser);
        {
            // Opening with in and out together keeps the content, so only the last byte changes.
            // The block closes the stream, which puts the byte in the file before the next
            // Registry reads it.
            std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(-1, std::ios::end);
            f.put('\x7f');
        }
        Registry fresh(r.dir());
        // A write has to repair the hive before it adds its value: Copies becomes 4 on top of the
        // previous generation, and Station is still gone.
        if (firstIsWrite) fresh.setDword(Hive::CurrentUser, "Software\\Quintaven", "Copies", 4);
        EXPECT_EQ(fresh.getDword(Hive::CurrentUser, "Software\\Quintaven", "Copies"), firstIsWrite ? 4u : 3u);
        EXPECT_EQ(fresh.getString(Hive::CurrentUser, "Software\\Kelvane", "Station"), std::nullopt);  // the last change
        const auto boxes = root.messages().boxes();
        // One box, although fresh has made two accesses or three by now: the repair is told once.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(file.string() + " was damaged"), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[0].icon, MsgIcon::Warning);
        int kept = 0;
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            kept += e.path().string().find(".damaged-") != std::string::npos;
        EXPECT_EQ(kept, 1);
        // What is on the disk now loads as it is.
        Registry again(r.dir());
        EXPECT_EQ(again.getDword(Hive::CurrentUser, "Software\\Quintaven", "Copies"), firstIsWrite ? 4u : 3u);
        // Still the one box from before, so loading the repaired file raised no new warning.
        EXPECT_EQ(root.messages().boxes().size(), 1u);
    }
}

// A hive name that holds no file of ours is refused at once, with the file named, and stays as it was.
TEST(Registry, AHiveThatIsNoRegularFileIsNeitherReadNorReplaced) {
    k470::test::TempRoot root;
    Registry r(root.path() / "hives");
    // Nothing in this test creates the hives folder, so the cases rely on it being there once the
    // path is known.
    const fs::path file = r.hiveFile(Hive::LocalMachine);
    // make puts the object at the hive's path, and untouched tells afterwards whether it is still
    // the same one. The functions refer to file by reference, so they must not outlive it.
    const struct {
        const char* what;
        std::function<void()> make;
        std::function<bool()> untouched;
    } cases[] = {
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
         [&] { return fs::is_symlink(file) && fs::read_symlink(file) == "/dev/zero"; }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, [&] { return fs::is_fifo(file); }},
        {"a folder", [&] { fs::create_directory(file); }, [&] { return fs::is_directory(file); }},
        {"a file too large to be a hive",
         [&] {
             // An empty file is stretched to 67108865 bytes, one more than 64 MiB, without writing
             // any data.
             std::ofstream{file};
             fs::resize_file(file, (64u << 20) + 1);
         },
         [&] { return fs::file_size(file) == (64u << 20) + 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // First a read, then a write, on the same object. Opening a pipe for reading blocks while
        // it has no writer, and /dev/zero has no end, so code that simply read the path would hang
        // here instead of failing.
        for (int write = 0; write < 2; ++write) {
            try {
                if (write)
                    r.setDword(Hive::LocalMachine, "Software\\Velkaro", "Target", 5);
                else
                    r.getDword(Hive::LocalMachine, "Software\\Velkaro", "Target");
                ADD_FAILURE() << "no error";
            } catch (const RegistryError& e) {
                EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            }
        }
        EXPECT_TRUE(c.untouched());
        // Frees the name for the next case. For the link this removes the link itself, not its
        // target.
        fs::remove(file);
    }
}
