/*
 * Pins the archive's byte format and its refusals, then the behaviour of whole-file reads and
 * writes. The format tests compare written bytes with hand-built ones and read them back, so an
 * error made alike in writer and reader still shows. Damaged input is checked by the kind of
 * ArchiveError in most cases, because callers can tell a short archive from an overlong string.
 * The file tests work in a temporary root of their own and look at the returned status or error
 * text, as these functions report failures by value.
 */
#include "platform/testsupport/OutputPolicy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/archive/CArchive.h"
#include "platform/testsupport/TestRoot.h"

using namespace k470::archive;
using k470::ui::IPoint;
using k470::ui::IRect;

namespace {

// Takes ints so that hex numbers and character literals mix without casts; each is narrowed to one
// byte.
std::vector<uint8_t> bytesOf(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

}  // namespace

TEST(CArchive, FieldsAreLittleEndianBackToBack) {
    CArchive w;
    w.WriteI32(-2);
    w.WriteU8(0xAB);
    w.WriteU16(0x1234);
    w.WriteF32(1.5f);
    w.WriteF64(-2.0);
    w.WriteRect({1, -1, 266, 364});
    w.WritePoint({7, 0x01020304});
    // Worked values: 1.5f is 0x3FC00000, 266 is 0x10A and 364 is 0x16C, each stored lowest byte
    // first.
    const auto want = bytesOf({0xFE, 0xFF, 0xFF, 0xFF, 0xAB, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F,                    //
                               0,    0,    0,    0,    0,    0,    0x00, 0xC0,                                      //
                               1,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 1,    0,    0, 0x6C, 1, 0, 0,  //
                               7,    0,    0,    0,    4,    3,    2,    1});
    ASSERT_EQ(w.Data(), want);
    CArchive r(w.Data());
    EXPECT_EQ(r.ReadI32(), -2);
    EXPECT_EQ(r.ReadU8(), 0xAB);
    EXPECT_EQ(r.ReadU16(), 0x1234);
    EXPECT_EQ(r.ReadF32(), 1.5f);
    EXPECT_EQ(r.ReadF64(), -2.0);
    EXPECT_EQ(r.ReadRect(), (IRect{1, -1, 266, 364}));
    EXPECT_EQ(r.ReadPoint(), (IPoint{7, 0x01020304}));
    // Nothing left over shows that the readers consumed exactly the widths the writers produced.
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(CArchive, ReadingPastTheEndThrowsAtEveryLength) {
    CArchive w;
    w.WriteI32(5);
    w.WriteRect({1, 2, 3, 4});
    w.WriteString("abc");
    w.WriteF64(1.0);
    const auto& full = w.Data();
    // The full archive is 4 + 16 + 4 + 8 = 32 bytes, so cuts at 0..31 fall inside and between all
    // four fields. Lengths 21..23 keep the string's prefix but lose characters, which reaches
    // ReadString's own check.
    for (size_t n = 0; n < full.size(); ++n) {
        CArchive r(std::span<const uint8_t>(full.data(), n));
        try {
            r.ReadI32();
            r.ReadRect();
            r.ReadString();
            r.ReadF64();
            ADD_FAILURE() << "read " << n << " bytes to the end";
        } catch (const ArchiveError& e) {
            EXPECT_EQ(e.kind(), ArchiveError::Kind::EndOfArchive) << n;
        }
    }
}

TEST(CArchive, StringLengthPrefixForms) {
    // Lengths on both sides of each change of form. 65534 would collide with the wide marker as a
    // 16-bit length, so it already needs the 32-bit form; 70000 is 0x11170.
    struct Case {
        size_t length;
        std::vector<uint8_t> prefix;
    } cases[] = {
        {0, bytesOf({0x00})},
        {254, bytesOf({0xFE})},
        {255, bytesOf({0xFF, 0xFF, 0x00})},
        {65533, bytesOf({0xFF, 0xFD, 0xFF})},
        {65534, bytesOf({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, bytesOf({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        std::string s(c.length, 'x');
        // Letters scattered every 97 characters, so text read back from a shifted position would
        // not compare equal.
        for (size_t i = 0; i < s.size(); i += 97) s[i] = char('a' + i % 26);
        CArchive w;
        w.WriteString(s);
        ASSERT_EQ(w.Data().size(), c.prefix.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), w.Data().begin())) << c.length;
        CArchive r(w.Data());
        // The limit is raised because the default of 65536 would refuse the 70000 case.
        EXPECT_EQ(r.ReadString(100000), s) << c.length;
        EXPECT_EQ(r.Remaining(), 0u);
    }
}

TEST(CArchive, OverlongStringsAreRefusedBeforeAllocating) {
    // The 64-bit escape, a length the reader does not allow, and a length beyond the data.
    const auto impossible = bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'});
    CArchive r1(impossible);
    try {
        r1.ReadString();
        FAIL();
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveError::Kind::StringTooLong);
    }
    // The length 0x7F000000 lies under the limit passed below, so it is the missing data that must
    // stop this read.
    const auto huge = bytesOf({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x7F});
    CArchive r2(huge);
    EXPECT_THROW(r2.ReadString(0x7FFFFFFF), ArchiveError);
    CArchive w;
    w.WriteString(std::string(300, 'q'));
    CArchive r3(w.Data());
    try {
        // One below the stored length, with all the data present, so only the limit can refuse it.
        r3.ReadString(299);
        FAIL();
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveError::Kind::StringTooLong);
    }
}

TEST(CArchive, WideStringsAfterTheMarker) {
    // 0xFF 0xFFFE, then the length again, then UTF-16: "Aé€" and a surrogate pair (U+1F600).
    const auto wide = bytesOf({0xFF, 0xFE, 0xFF, 0x05, 'A', 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 'z'});
    CArchive r(wide);
    EXPECT_EQ(r.ReadString(), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The byte after the string shows that exactly ten bytes were taken for the five units.
    EXPECT_EQ(r.ReadU8(), 'z');
    // A wide string with a long length, and a lone surrogate.
    std::vector<uint8_t> longWide = bytesOf({0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x01});
    for (int i = 0; i < 256; ++i) longWide.insert(longWide.end(), {'w', 0});
    // D800 is the last unit, so there is no partner to look at and U+FFFD comes back, EF BF BD in
    // UTF-8.
    longWide.insert(longWide.end(), {0xFF, 0xFE, 0xFF, 0x01, 0x00, 0xD8});
    CArchive r2(longWide);
    EXPECT_EQ(r2.ReadString(), std::string(256, 'w'));
    EXPECT_EQ(r2.ReadString(), "\xEF\xBF\xBD");
}

TEST(CArchive, CodePageConversionBothWays) {
    // é and € have their code-page bytes; a character the code page lacks becomes '?'.
    CArchive w;
    w.WriteString("Caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD");
    // The prefix is 8 although the UTF-8 text is longer: é, € and the unmappable character shrink
    // to one byte each.
    EXPECT_EQ(w.Data(), bytesOf({8, 'C', 'a', 'f', 0xE9, ' ', 0x80, ' ', '?'}));
    // Every byte survives a round trip through UTF-8.
    std::vector<uint8_t> all(256);
    // Covers the five unassigned bytes too, which survive only because the table maps them to
    // themselves.
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    // FF can never start a character and C3 lacks its second byte; each costs one byte and gives
    // one '?'.
    EXPECT_EQ(Utf8ToCp1252("\xFF\xC3"), bytesOf({'?', '?'}));  // malformed UTF-8
}

TEST(ArchiveFile, WriteReplacesReadReportsMissingAndFailures) {
    k470::test::TempRoot root;
    const auto dir = root.path();
    const auto file = dir / "MainSettings.dat";
    // A file that is not there has a status of its own, so a caller can tell a first run from a
    // damaged file.
    EXPECT_EQ(ReadArchiveFile(file).status, ArchiveFile::Status::Missing);
    const auto longer = bytesOf({1, 2, 3, 4, 5, 6});
    const auto shorter = bytesOf({9, 8});
    ASSERT_EQ(WriteArchiveFile(file, longer), "");
    // The shorter content comes second on purpose: writing in place would leave 3, 4, 5, 6 behind
    // it.
    ASSERT_EQ(WriteArchiveFile(file, shorter), "");  // truncated, not overwritten in place
    const auto back = ReadArchiveFile(file);
    EXPECT_EQ(back.status, ArchiveFile::Status::Ok);
    EXPECT_EQ(back.bytes, shorter);
    // Too large for the reader; a folder where the file should be; a folder that does not exist.
    const auto big = ReadArchiveFile(file, 1);
    EXPECT_EQ(big.status, ArchiveFile::Status::Failed);
    EXPECT_FALSE(big.error.empty());
    std::filesystem::create_directory(dir / "Param.dat");
    EXPECT_EQ(ReadArchiveFile(dir / "Param.dat").status, ArchiveFile::Status::Failed);
    EXPECT_NE(WriteArchiveFile(dir / "Param.dat", shorter), "");
    EXPECT_NE(WriteArchiveFile(dir / "missing" / "x.dat", shorter), "");
    // The failed calls in between have left the good file alone.
    EXPECT_EQ(ReadArchiveFile(file).bytes, shorter);
}

// A settings file that is a device or a pipe is refused at once (never read without end), naming it.
TEST(ArchiveFile, ReadingRefusesWhatIsNoRegularFile) {
    k470::test::TempRoot root;
    const auto dir = root.path();
    // Reached through a link, so the refusal has to judge the target and not the name in the
    // folder.
    std::filesystem::create_symlink("/dev/zero", dir / "MainSettings.dat");
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((dir / "Param.dat").c_str(), 0600), 0);
    for (const char* name : {"MainSettings.dat", "Param.dat"}) {
        const auto f = ReadArchiveFile(dir / name, 1u << 20);
        EXPECT_EQ(f.status, ArchiveFile::Status::Failed) << name;
        // The path must be in the message, since it is what tells the user which settings file is
        // at fault.
        EXPECT_NE(f.error.find((dir / name).string()), std::string::npos) << f.error;
        EXPECT_TRUE(f.bytes.empty());
    }
}

// The settings files keep the output policy of every writer.
TEST(ArchiveFile, WritesKeepTheOutputPolicy) {
    k470::test::TempRoot root;
    const std::vector<uint8_t> bytes(200, 7);
    // The writer is wrapped as a callable that takes only its output path and returns the error
    // text, so the shared check can supply the path itself.
    k470::test::expectOutputPolicy(
        k470::test::inChildProcess([&](const std::filesystem::path& out) { return WriteArchiveFile(out, bytes); }),
        root.path(), ".dat", bytes.size());
}
