// The main window's settings files and Settings.dat: exact bytes, defaults, every truncation and
// implausible values, and the builder reading what the dialog wrote.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/testsupport/TestRoot.h"
#include "twain_source/engine/TaskPresetsFile.h"
#include "twain_source/ui/WindowSettings.h"

namespace k470::ds {
namespace {

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// vector.
std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
// Opening for output truncates, so a short prefix fully replaces a longer earlier file. The stream
// closes on return, before the reader under test opens the path.
void Put(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Lays each word out low byte first, whatever the machine's byte order: 600 is 0x258 and becomes
// 58 02 00 00. The cast to unsigned makes -1 four FF bytes.
std::vector<uint8_t> LE(std::initializer_list<int32_t> words) {
    std::vector<uint8_t> out;
    for (int32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(w) >> (8 * i)));
    return out;
}

TEST(WindowSettings, MainSettingsAreTenWordsAndEveryShortOrOddFileReadsAsTheDefaults) {
    test::TempRoot root;
    const auto file = root.path() / "MainSettings.dat";
    MainSettings s;
    s.task.source = 1, s.task.colourIndex = 4, s.task.customDpi = 600;
    SetResolutionIndex(s.task, 10);
    s.task.descreen = 2, s.task.sizeIndex = 1, s.task.autoLevel = 0, s.task.autoCrop = 1;
    s.hostFlagAtWriting = 1, s.confirmFlag = 0;
    ASSERT_EQ(WriteMainSettings(file, s), "");
    const auto bytes = Bytes(file);
    // The word order is source, colour, resolution, descreen, size, auto level, auto crop, custom
    // dpi, host flag, confirm flag.
    EXPECT_EQ(bytes, LE({1, 4, 10, 2, 1, 0, 1, 600, 1, 0}));
    EXPECT_EQ(ReadMainSettings(file, false), s);
    EXPECT_EQ(ReadMainSettings(root.path() / "missing", true), DefaultMainSettings(true));
    EXPECT_EQ(DefaultMainSettings(true).task.colourIndex, 2);
    // Tries lengths 0 to 39. The full 40 bytes are left out because they are valid.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Put(file, {bytes.begin(), bytes.begin() + long(n)});
        ASSERT_EQ(ReadMainSettings(file, false), DefaultMainSettings(false)) << n;
    }
    // Each set spoils one value and leaves the rest plausible: source 5, resolution index 11,
    // custom dpi 25000 under index 10, size index 3, colour index -1. One bad word rejects the
    // whole file, not just its own field.
    for (auto bad : {LE({5, 3, 0, 0, 0, 1, 0, 50, 0, 1}), LE({0, 3, 11, 0, 0, 1, 0, 50, 0, 1}),
                     LE({0, 3, 10, 0, 0, 1, 0, 25000, 0, 1}), LE({0, 3, 0, 0, 3, 1, 0, 50, 0, 1}),
                     LE({0, -1, 0, 0, 0, 1, 0, 50, 0, 1})}) {
        Put(file, bad);
        EXPECT_EQ(ReadMainSettings(file, false), DefaultMainSettings(false));
    }
}

TEST(WindowSettings, SimpleSettingsAreTwoWordsAndTheFrame) {
    test::TempRoot root;
    const auto file = root.path() / "SimpleSettings.dat";
    EXPECT_EQ(ReadSimpleSettings(file), SimpleSettings{});
    // The two leading words and the frame differ from each other, so a swapped field would show in
    // the byte comparison.
    const SimpleSettings s{0, 2, {10, 20, 200, 300}};
    ASSERT_EQ(WriteSimpleSettings(file, s), "");
    EXPECT_EQ(Bytes(file), LE({0, 2, 10, 20, 200, 300}));
    EXPECT_EQ(ReadSimpleSettings(file), s);
    const auto bytes = Bytes(file);
    for (size_t n = 0; n < bytes.size(); ++n) {
        Put(file, {bytes.begin(), bytes.begin() + long(n)});
        ASSERT_EQ(ReadSimpleSettings(file), SimpleSettings{}) << n;
    }
    Put(file, LE({1, 0, 0, 0, 300, 364}));  // a frame wider than the preview
    EXPECT_EQ(ReadSimpleSettings(file), SimpleSettings{});
    // This frame just fits the 266 x 364 preview, so it is the second word that is refused: 3 is
    // out of range, while 2 was read back above.
    Put(file, LE({1, 3, 0, 0, 266, 364}));
    EXPECT_EQ(ReadSimpleSettings(file), SimpleSettings{});
}

TEST(TaskPresetsFile, SeventyBytesThatTheBuilderReadsBack) {
    test::TempRoot root;
    const auto file = root.path() / "Settings.dat";
    TaskPresets t = DefaultTaskPresets(false);
    // The current task, default mode, default extras and one preset are set before writing, so the
    // read-back comparison covers each of these parts.
    t.currentTask = 1;
    t.defaultMode = 3;
    t.defaultExtras = {2, 0, 4};
    t.presets[1] = {1, 3, 2, 7};
    ASSERT_EQ(WriteTaskPresets(file, t), "");
    const auto bytes = Bytes(file);
    ASSERT_EQ(bytes.size(), kTaskPresetsFileBytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 20), LE({1}));
    // Preset records take ten bytes each after a 20-byte head, so task 1's starts at byte 30. The
    // 70 bytes leave room for five records.
    EXPECT_EQ(bytes[20 + 10], 1);  // task 1's mode byte
    EXPECT_EQ(ReadTaskPresets(file, false), t);
    // A cut inside the last record also discards the complete ones before it: at 69 bytes the
    // reader still returns the full defaults.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Put(file, {bytes.begin(), bytes.begin() + long(n)});
        ASSERT_EQ(ReadTaskPresets(file, false), DefaultTaskPresets(false)) << n;
    }
}

}  // namespace
}  // namespace k470::ds
