// k470-reg over a test root's registry: each command, what it prints, and that a refused command
// changes nothing.
#include "tools/k470-reg/RegTool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/args/NumberArg.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::regtool {
namespace {

using platform::Hive;

struct Result {
    int status;
    std::string out, err;
};

// Calls Run in-process with string streams, so status and both outputs can be compared without
// starting the program. It uses the process-wide registry, so a test that gets as far as the
// registry creates its TempRoot first.
Result run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = Run(args, platform::registry(), out, err);
    return {status, out.str(), err.str()};
}

TEST(RegTool, DwordsAreWholeNumbersOf32Bits) {
    struct Case {
        const char* text;
        // Empty means that ParseDword must throw.
        std::optional<uint32_t> value;
    };
    // The accepted values include both ends of the range, and 4294967296 and -2147483649 lie one
    // step outside. The rest check that the whole text must be the number: no blanks, plus sign,
    // hexadecimal prefix, fraction or trailing letters.
    for (const Case c :
         {Case{"0", 0u}, Case{"4", 4u}, Case{"4294967295", 0xFFFFFFFFu}, Case{"-20", 0xFFFFFFECu},
          Case{"-2147483648", 0x80000000u}, Case{"4294967296", std::nullopt}, Case{"-2147483649", std::nullopt},
          Case{"", std::nullopt}, Case{"-", std::nullopt}, Case{"0x1F", std::nullopt}, Case{"12abc", std::nullopt},
          Case{" 1", std::nullopt}, Case{"1 ", std::nullopt}, Case{"+1", std::nullopt}, Case{"1.5", std::nullopt}}) {
        // Stays empty when ParseDword throws, so the one comparison below covers accepted and
        // refused texts alike.
        std::optional<uint32_t> read;
        try {
            read = ParseDword(c.text);
        } catch (const platform::args::ArgError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        EXPECT_EQ(read, c.value) << '"' << c.text << '"';
    }
}

TEST(RegTool, SetGetListAndDelete) {
    // Declared before the first command so that the commands work on the temporary root until the
    // test ends.
    k470::test::TempRoot root;
    const std::string key = "HKLM\\Software\\K470\\Quintaven\\Ocr";
    EXPECT_EQ(run({"set", key, "Filepath", "SZ", "/home/u/Scans with blanks/"}).status, 0);
    EXPECT_EQ(run({"set", key, "Imagequality", "DWORD", "5"}).status, 0);
    // Exercises the tolerant spellings together: the long hive name, slashes as separators, and a
    // lower-case type with its REG_ prefix.
    EXPECT_EQ(run({"set", "HKEY_LOCAL_MACHINE/Software/K470/Quintaven/Copy", "Brightness", "reg_dword", "-20"}).status,
              0);
    EXPECT_EQ(run({"set", key, "Blob", "BINARY", "00 7f FF"}).status, 0);
    EXPECT_EQ(run({"set", key + "\\Sub", "", "SZ", "default text"}).status, 0);

    // What the programs read.
    auto& reg = platform::registry();
    // Asks for "filepath" although "Filepath" was set: value names are found whatever their case.
    EXPECT_EQ(reg.getString(Hive::LocalMachine, "Software\\K470\\Quintaven\\Ocr", "filepath"),
              "/home/u/Scans with blanks/");
    // The reads below go to the registry directly, so a mistake that set and get shared could not
    // hide itself.
    EXPECT_EQ(reg.getDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\Ocr", "Imagequality"), 5u);
    EXPECT_EQ(reg.getDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\Copy", "Brightness"), 0xFFFFFFECu);
    EXPECT_EQ(reg.getBinary(Hive::LocalMachine, "Software\\K470\\Quintaven\\Ocr", "Blob"),
              (std::vector<uint8_t>{0, 0x7F, 0xFF}));
    EXPECT_EQ(reg.getString(Hive::LocalMachine, "Software\\K470\\Quintaven\\Ocr\\Sub", ""), "default text");

    // A get prints the value and a newline, without name or type.
    EXPECT_EQ(run({"get", key, "FILEPATH"}).out, "/home/u/Scans with blanks/\n");
    EXPECT_EQ(run({"get", key, "Imagequality"}).out, "5\n");
    EXPECT_EQ(run({"get", key, "Blob"}).out, "00 7f ff\n");
    EXPECT_EQ(run({"get", key + "\\Sub", ""}).out, "default text\n");
    const Result list = run({"list", key});
    EXPECT_EQ(list.status, 0);
    // Subkeys come first, marked by a trailing backslash, then values as name, type and data
    // separated by tabs. Blob was set last yet is listed first, so the expected order is by name,
    // not by time of creation.
    EXPECT_EQ(list.out,
              "Sub\\\nBlob\tBINARY\t00 7f ff\nFilepath\tSZ\t/home/u/Scans with blanks/\nImagequality\tDWORD\t5\n");
    // The hive's top.
    EXPECT_EQ(run({"list", "HKLM"}).out, "Software\\\n");
    // An empty name is shown as "(default)", which keeps the first column from being blank.
    EXPECT_EQ(run({"list", key + "\\Sub"}).out, "(default)\tSZ\tdefault text\n");
    // The current user's hive is another hive.
    EXPECT_EQ(run({"get", "HKCU\\Software\\K470\\Quintaven\\Ocr", "Filepath"}).status, 1);

    EXPECT_EQ(run({"delete", key, "Blob"}).status, 0);
    EXPECT_FALSE(reg.getValue(Hive::LocalMachine, "Software\\K470\\Quintaven\\Ocr", "Blob"));
    // Deleting the key must take Sub with it and leave the sibling Copy, which the two checks
    // below confirm.
    EXPECT_EQ(run({"delete", key}).status, 0);
    EXPECT_FALSE(reg.keyExists(Hive::LocalMachine, "Software\\K470\\Quintaven\\Ocr\\Sub"));
    EXPECT_TRUE(reg.keyExists(Hive::LocalMachine, "Software\\K470\\Quintaven\\Copy"));
}

TEST(RegTool, RefusedCommandsSayWhyAndChangeNothing) {
    k470::test::TempRoot root;
    const std::string key = "HKLM\\Software\\K470\\Quintaven\\File";
    // Creates the hive file, whose time and size are taken next, and gives the refused commands an
    // existing value they could damage.
    ASSERT_EQ(run({"set", key, "Usedate", "DWORD", "1"}).status, 0);
    const auto hive = platform::registry().hiveFile(Hive::LocalMachine);
    // Taken after the set above, as that write changes the file itself.
    const auto before = std::filesystem::last_write_time(hive);
    const auto size = std::filesystem::file_size(hive);
    struct Case {
        std::vector<std::string> args;
        int status;
        // A part of the expected message, searched for anywhere in the error text.
        const char* says;
    };
    // Status 2 marks a command that is malformed, status 1 a well-formed one whose key or value is
    // absent. Several cases name Usedate, so accepting one by mistake would replace the stored 1.
    // "0g" fails on its digit and "123" on its odd length.
    const std::vector<Case> cases = {
        {{}, 2, "usage:"},
        {{"set", key, "Usedate", "DWORD", "1g"}, 2, "a DWORD value must be a whole number, not \"1g\""},
        {{"set", key, "Usedate", "DWORD", "99999999999"},
         2,
         "a DWORD value must be between -2147483648 and 4294967295"},
        {{"set", key, "Usedate", "QWORD", "1"}, 2, "the type is SZ, DWORD or BINARY"},
        {{"set", key, "Blob", "BINARY", "0g"}, 2, "not hexadecimal bytes"},
        {{"set", key, "Blob", "BINARY", "123"}, 2, "not hexadecimal bytes"},
        {{"set", "Software\\K470", "x", "SZ", "y"}, 2, "must begin with HKLM"},
        {{"set", key, "Usedate", "SZ"}, 2, "usage:"},
        {{"frobnicate", key}, 2, "usage:"},
        {{"get", key, "Nothing"}, 1, "no value Nothing in"},
        {{"get", key, ""}, 1, "no value (default) in"},
        {{"list", key + "\\Missing"}, 1, "no key"},
        {{"delete", key, "Nothing"}, 1, "nothing to delete"},
        {{"delete", key + "\\Missing"}, 1, "nothing to delete"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refused command must leave standard output empty, so a caller never takes an error for
        // a value.
        EXPECT_EQ(r.out, "");
    }
    // An unchanged time and size show that the hive was not written again; the final read shows
    // that the value itself survived.
    EXPECT_EQ(std::filesystem::last_write_time(hive), before);
    EXPECT_EQ(std::filesystem::file_size(hive), size);
    EXPECT_EQ(platform::registry().getDword(Hive::LocalMachine, "Software\\K470\\Quintaven\\File", "Usedate"), 1u);
}

// A damaged hive is an error with the registry's reason, not an empty answer; the registry keeps the
// damaged file aside.
TEST(RegTool, ADamagedHiveIsReportedNotReadAsEmpty) {
    k470::test::TempRoot root;
    const std::string key = "HKLM\\Software\\K470\\Quintaven\\File";
    ASSERT_EQ(run({"set", key, "Usedate", "DWORD", "1"}).status, 0);
    const auto hive = platform::registry().hiveFile(Hive::LocalMachine);
    // Cuts the last three bytes, which leaves a file that exists but is incomplete. The get below
    // must notice this even though the same process wrote the hive.
    std::filesystem::resize_file(hive, std::filesystem::file_size(hive) - 3);
    const Result r = run({"get", key, "Usedate"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 returns 0 only if the text starts with the prefix.
    EXPECT_EQ(r.err.rfind("k470-reg: ", 0), 0u) << r.err;
    // The prefix and newline alone are 11 characters, so anything longer contains a reason.
    EXPECT_GT(r.err.size(), std::string("k470-reg: \n").size()) << "says why";
}

}  // namespace
}  // namespace k470::regtool
