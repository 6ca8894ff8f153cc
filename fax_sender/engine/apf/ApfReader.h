#pragma once
// Reading APF files: the file header, page n's header (found by walking the page headers from the
// first page offset) and the page's line records one by one. Every size in the file is checked
// against the file and the page before it is used; a bad file is rejected, never resynchronised.

#include "fax_sender/engine/apf/ApfFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k470::kelvane {

class TApfReader {
public:
    TApfReader() = default;
    TApfReader(const TApfReader&) = delete;
    TApfReader& operator=(const TApfReader&) = delete;
    ~TApfReader();

    // Opens the file read-only (adding the default extension when the name has none) and reads
    // its header: 0, -8001 for a wrong signature, or a negated I/O result. On failure nothing
    // stays open and the previous state is kept.
    int OpenFaxFile(const std::string& name, const std::string& defaultExt = "APF");
    void Close();
    bool isOpen() const { return fd_ >= 0; }
    const TFaxHeaderRec& header() const { return header_; }

    // Positions at page n (from 1) and reads its header: 0, -100 for a page outside the file, or
    // a negated I/O result.
    int SeekPage(unsigned n, TPageHeaderRec& pageHeader);

    // The next piece of the current page into buf (kMaxLineRecord bytes): a line record's code
    // bytes, or with flag 0x0004 clear a raw block of up to 4096 bytes. At the end of the page n is
    // 0 and endOfPage true. A count word above 4096 gives -8001; a record running past the page
    // or the file gives -100.
    int ReadPageLine(uint8_t* buf, uint16_t& n, bool& endOfPage);

private:
    // Up to n bytes at offset (fewer at the end of the file).
    int readUpTo(uint64_t offset, uint8_t* dest, std::size_t n, std::size_t& got);
    int readAt(uint64_t offset, void* dest, std::size_t n);
    // n bytes of the current page at offset, through the read-ahead buffer.
    int readPage(uint64_t offset, uint8_t* dest, std::size_t n);

    int fd_ = -1;
    uint64_t fileSize_ = 0;
    TFaxHeaderRec header_{};
    uint64_t pos_ = 0;        // next byte of the current page's data
    uint64_t remaining_ = 0;  // data bytes of the current page not yet read
    uint64_t pageEnd_ = 0;    // just past the current page's data
    uint16_t pageFlags_ = 0;
    // The page's bytes from aheadAt_ on, read ahead: a page is thousands of small records.
    std::vector<uint8_t> ahead_;
    uint64_t aheadAt_ = 0;
};

}  // namespace k470::kelvane
