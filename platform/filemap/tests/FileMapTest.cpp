/*
 * Checks mapped views, reads at offsets, whole-file reads and large-block hints against real
 * files, pipes and heap blocks. WriteFile puts a known pattern on disk and returns the same bytes,
 * so a test compares what comes back with what went in; PipeHolding supplies a stream that cannot
 * be read at an offset. The file tests work in a temporary root of their own and share no state.
 * The large-block tests look at alignment, content and which pages stay resident.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <unistd.h>
#include <vector>

#include "platform/filemap/FileMap.h"
#include "platform/filemap/FileReader.h"
#include "platform/filemap/LargeFill.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::platform {
namespace {

std::vector<uint8_t> WriteFile(const std::filesystem::path& path, size_t size) {
    std::vector<uint8_t> bytes(size);
    // The i / 251 term keeps 256-byte blocks from repeating, so a read from the wrong page shows:
    // byte 0 is 0, but byte 4096 is 28672 + 16, cut to 16.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // caller opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
    return bytes;
}

std::vector<uint8_t> Copy(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// A stream on a pipe that holds `bytes` and then ends.
std::FILE* PipeHolding(const std::string& bytes) {
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    // Nothing reads the pipe yet, so the bytes must fit its buffer or this write blocks forever.
    const bool written = ::write(fds[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fds[1]);
    std::FILE* f = written ? ::fdopen(fds[0], "rb") : nullptr;
    // After a successful fdopen the stream owns the read end and fclose closes it; without a
    // stream it is closed here.
    if (!f) ::close(fds[0]);
    return f;
}

TEST(FileMap, ViewsWholeFilesByPathAndByStreamFromTheirStart) {
    test::TempRoot root;
    // The sizes surround a 4096-byte page: empty, which mmap refuses as a length, one byte short
    // of a page, exactly one, and 73 pages plus 993 bytes.
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(300001)}) {
        SCOPED_TRACE(size);
        const auto path = root.path() / "f.bin";
        const auto bytes = WriteFile(path, size);
        FileMap byPath;
        std::string error;
        ASSERT_TRUE(byPath.Open(path, &error)) << error;
        EXPECT_EQ(Copy(byPath.Bytes()), bytes);

        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        if (size > 10) std::fseek(f, 10, SEEK_SET);  // the stream's position does not matter
        FileMap byStream;
        ASSERT_TRUE(byStream.Open(f, &error)) << error;
        std::fclose(f);  // the view stays valid without the stream
        EXPECT_EQ(Copy(byStream.Bytes()), bytes);

        FileMap moved(std::move(byStream));
        EXPECT_EQ(Copy(moved.Bytes()), bytes);
        // A move must leave the source empty, so that two objects never claim one view.
        EXPECT_EQ(byStream.Size(), 0u);
    }
}

TEST(FileMap, StreamStillBufferingItsWritesIsSeenWhole) {
    test::TempRoot root;
    const auto path = root.path() / "w.bin";
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    // These 11 bytes still sit in the stream's buffer and the file's length is 0, so Open must
    // flush before it takes the size.
    std::fputs("header+body", f);
    FileMap map;
    ASSERT_TRUE(map.Open(f));
    std::fclose(f);
    EXPECT_EQ(std::string(map.Bytes().begin(), map.Bytes().end()), "header+body");
}

TEST(FileMap, PipesAreReadIntoMemory) {
    std::FILE* f = PipeHolding("piped");
    ASSERT_NE(f, nullptr);
    FileMap map;
    ASSERT_TRUE(map.Open(f));
    std::fclose(f);
    EXPECT_EQ(std::string(map.Bytes().begin(), map.Bytes().end()), "piped");
    FileMap moved;
    moved = std::move(map);
    EXPECT_EQ(std::string(moved.Bytes().begin(), moved.Bytes().end()), "piped");
}

TEST(FileMap, MissingFileAndNullStreamFailWithText) {
    test::TempRoot root;
    FileMap map;
    std::string error;
    EXPECT_FALSE(map.Open(root.path() / "absent.bin", &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    EXPECT_EQ(map.Size(), 0u);
    // Cleared so that the text of the first failure cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(map.Open(static_cast<std::FILE*>(nullptr), &error));
    EXPECT_FALSE(error.empty());
}

TEST(FileMap, LargeFillAdviceKeepsTheBlock) {
    const size_t bytes = size_t(9) << 20;
    auto* block = static_cast<uint8_t*>(std::calloc(bytes, 1));
    ASSERT_NE(block, nullptr);
    AdviseLargeFill(block, bytes);
    // 100 bytes is below kLargeFillMinimum, so the call returns before any address is rounded.
    AdviseLargeFill(block + 1, 100);  // small and unaligned: nothing to do
    AdviseLargeFill(nullptr, bytes);
    // The bytes are unsigned and 9 MiB of 255 still fits 32 bits, so a zero sum means each byte is
    // still zero.
    EXPECT_EQ(std::accumulate(block, block + bytes, 0u), 0u);
    std::fill(block, block + bytes, uint8_t(3));
    EXPECT_EQ(block[bytes - 1], 3);
    std::free(block);
}

TEST(FileMap, LargeFillBlocksStartOnALargePageAndAreFreedWithFree) {
    // Zero bytes still gives a block, as malloc is asked for one byte; the last size takes the
    // aligned path and does not end on a page boundary.
    for (const size_t bytes : {size_t(0), size_t(100), (size_t(9) << 20) + 123}) {
        auto* block = static_cast<uint8_t*>(AllocateLargeFill(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        if (bytes >= kLargeFillMinimum) EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeFillAlignment, 0u);
        std::fill(block, block + bytes, uint8_t(5));
        EXPECT_EQ(std::accumulate(block, block + bytes, size_t(0)), 5 * bytes);
        std::free(block);
    }
}

TEST(FileMap, LargePageReleaseGivesBackOnlyTheWholeLargePagesOfAPart) {
    // An 8 MiB block on large pages, written whole, then a part given back: what stays resident is
    // every large page that holds a byte outside the part.
    constexpr size_t kMiB = size_t(1) << 20;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    struct Case {
        size_t from, bytes;           // the part given back
        size_t keptBelow, keptAbove;  // resident from the start and up to the end, all else gone
    };
    // The part's start rounds up and its end down to 2 MiB. From 1 to 7 MiB, 2 to 6 goes and 2 MiB
    // stays at each side; from 3 to 5 both round to 4, so nothing goes.
    for (const Case c : {Case{kMiB, 6 * kMiB, 2 * kMiB, 2 * kMiB}, Case{0, 4 * kMiB, 0, 4 * kMiB},
                         Case{2 * kMiB, 6 * kMiB, 2 * kMiB, 0}, Case{3 * kMiB, 2 * kMiB, 8 * kMiB, 0}}) {
        SCOPED_TRACE(c.from);
        const size_t bytes = 8 * kMiB;
        auto* block = static_cast<uint8_t*>(AllocateLargeFill(bytes));
        ASSERT_NE(block, nullptr);
        // Writing makes each page resident; an untouched page would look the same as one given
        // back.
        std::fill(block, block + bytes, uint8_t(7));
        ReleaseFilledLargePages(block + c.from, c.bytes);
        std::vector<unsigned char> in(bytes / page);
        ASSERT_EQ(::mincore(block, bytes, in.data()), 0);
        for (size_t i = 0; i < in.size(); ++i) {
            const size_t at = i * page;
            const bool kept = at < c.keptBelow || at >= bytes - c.keptAbove;
            // Bit 0 of mincore's byte for a page tells whether it is resident; the other bits are
            // not defined.
            ASSERT_EQ((in[i] & 1) != 0, kept) << "page at " << at;
        }
        // What stays keeps its bytes.
        EXPECT_EQ(block[c.from == 0 ? bytes - 1 : 0], 7);
        std::free(block);
    }
}

}  // namespace
// Pieces read at offsets equal the file's bytes there, by path and by stream (whatever its position,
// with its unwritten bytes flushed), and from pipes, which are read into memory.
TEST(FileReader, ReadsPiecesAtOffsetsFromFilesStreamsAndPipes) {
    test::TempRoot root;
    const auto path = root.path() / "f.bin";
    const auto bytes = WriteFile(path, 300001);
    auto check = [&](const FileReader& reader, const std::vector<uint8_t>& want) {
        ASSERT_EQ(reader.Size(), want.size());
        for (auto [offset, count] : std::vector<std::pair<size_t, size_t>>{
                 {0, 0}, {0, 1}, {4095, 2}, {1000, 200000}, {want.size() - 7, 7}, {want.size(), 0}}) {
            // Skips pieces the content is too short for: the 11 piped bytes leave (0, 0), (0, 1),
            // (4, 7) and (11, 0).
            if (offset + count > want.size()) continue;
            std::vector<uint8_t> got(count);
            std::string error;
            ASSERT_TRUE(reader.ReadAt(offset, got.data(), count, &error)) << offset << ": " << error;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin() + std::ptrdiff_t(offset))) << offset;
        }
    };
    FileReader byPath;
    std::string error;
    ASSERT_TRUE(byPath.Open(path, &error)) << error;
    check(byPath, bytes);

    // "r+b" allows writing without emptying the file, which "w+b" would do.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    std::fputs("tail", f);  // still in the stream's buffer
    FileReader byStream;
    ASSERT_TRUE(byStream.Open(f, &error)) << error;
    auto longer = bytes;
    longer.insert(longer.end(), {'t', 'a', 'i', 'l'});
    // Checked before fclose, because the reader needs the stream open; the pipe below can be
    // closed first, as its bytes are already in memory.
    check(byStream, longer);
    std::fclose(f);

    std::FILE* pipe = PipeHolding("piped bytes");
    ASSERT_NE(pipe, nullptr);
    FileReader byPipe;
    ASSERT_TRUE(byPipe.Open(pipe, &error)) << error;
    std::fclose(pipe);
    check(byPipe, {'p', 'i', 'p', 'e', 'd', ' ', 'b', 'y', 't', 'e', 's'});
}

// Reads beyond the end -- asked for, or because the file shrank after it was opened -- fail with a
// reason and do not touch bytes past what was there; a missing file does not open.
TEST(FileReader, ReadsPastTheEndAndMissingFilesFailWithText) {
    test::TempRoot root;
    const auto path = root.path() / "f.bin";
    WriteFile(path, 5000);
    FileReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::vector<uint8_t> got(100, 0xEE);
    std::string error;
    EXPECT_FALSE(reader.ReadAt(4950, got.data(), 100, &error));
    EXPECT_FALSE(error.empty());
    // Index 60 would be file offset 5010, beyond the 5000 bytes.
    EXPECT_EQ(got[60], 0xEE);
    // The offset is 2^64 - 10, so offset plus 20 wraps to 10; a bounds check on that sum would let
    // it through.
    EXPECT_FALSE(reader.ReadAt(uint64_t(-10), got.data(), 20));
    std::filesystem::resize_file(path, 4000);
    error.clear();
    // 3950 + 100 is within the 5000 bytes seen at Open, so the failure has to come from the read
    // itself.
    EXPECT_FALSE(reader.ReadAt(3950, got.data(), 100, &error));
    EXPECT_FALSE(error.empty());
    // Ends exactly at the new end, 4000, and so still succeeds.
    EXPECT_TRUE(reader.ReadAt(3900, got.data(), 100));

    error.clear();
    // Reuses a reader that has a file open: the failed Open must drop it, which the zero size and
    // refused read below confirm.
    EXPECT_FALSE(reader.Open(root.path() / "absent.bin", &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_FALSE(reader.ReadAt(0, got.data(), 1));
    EXPECT_FALSE(reader.Open(static_cast<std::FILE*>(nullptr), &error));
}

TEST(FileReader, WholeFilesOfEverySizeAreReadAsTheyAre) {
    test::TempRoot root;
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(1) << 20}) {
        const auto path = root.path() / ("whole" + std::to_string(size) + ".bin");
        const auto want = WriteFile(path, size);
        // Old content shows that the result replaces the vector, even for an empty file, and does
        // not append.
        std::vector<uint8_t> got{1, 2, 3};
        ASSERT_TRUE(ReadWholeFile(path, got)) << size;
        EXPECT_EQ(got, want) << size;
    }
    std::vector<uint8_t> got{1, 2, 3};
    std::string error;
    EXPECT_FALSE(ReadWholeFile(root.path() / "absent.bin", got, &error));
    EXPECT_TRUE(got.empty());
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
}

}  // namespace k470::platform
