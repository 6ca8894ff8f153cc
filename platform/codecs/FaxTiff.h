#pragma once
// Group 3 fax pages in TIFF files on libtiff: one-dimensional coding, fill order 2, EOLs byte-aligned,
// min-is-white, 204 dpi across and 98 (standard) or 196 (fine) lines per inch, each page in one strip.
// Pages already coded are stored as they are (the file shows exactly what a receiver would get);
// the decoder reads every page back for people and for the tests' oracle.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace k470::platform::codecs::faxtiff {

struct FaxPageFormat {
    uint32_t width = 0;
    uint32_t rows = 0;
    bool fine = false;
};

class FaxTiffWriter {
public:
    // Nothing when the file cannot be created (or the name may not be replaced); error says why. The
    // file is written beside the name and takes it at Close, so a writer given up leaves what was there.
    static std::unique_ptr<FaxTiffWriter> Create(const std::string& path, std::string& error);
    ~FaxTiffWriter();
    FaxTiffWriter(const FaxTiffWriter&) = delete;
    FaxTiffWriter& operator=(const FaxTiffWriter&) = delete;

    // One page of the file from its code bytes as they are; pageIndex counts from 0.
    bool WriteCodedPage(const FaxPageFormat& format, uint16_t pageIndex, uint16_t pageCount,
                        std::span<const uint8_t> codes);
    // One page coded by the library from 1-bit rows (width / 8 bytes each, 1 = black); row(y, line)
    // fills row y. The line buffer is the coder's own, so it may change the bytes.
    bool WriteRasterPage(const FaxPageFormat& format, const std::function<void(uint32_t y, uint8_t* line)>& row);
    // Finishes the file and puts it in place; false, with the reason in `error`, when that failed (the
    // name then holds what it held before). A writer destroyed without Close writes nothing.
    bool Close(std::string* error = nullptr);

private:
    struct Impl;
    explicit FaxTiffWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A decoded page: rows of `width` pixels, true = black.
struct DecodedFaxPage {
    uint32_t width = 0;
    float yResolution = 0;
    std::vector<std::vector<bool>> rows;
};

// Every page of a TIFF with the library's warnings and errors counted (and their texts).
struct DecodedFaxTiff {
    int warnings = 0;
    int errors = 0;
    std::string messages;
    std::vector<DecodedFaxPage> pages;
};

DecodedFaxTiff DecodeFaxTiff(const std::string& path);

}  // namespace k470::platform::codecs::faxtiff
