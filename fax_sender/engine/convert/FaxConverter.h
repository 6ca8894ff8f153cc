#pragma once
// The fax converter engine: codes one-bit raster lines as T.4 Modified Huffman line records and
// drives a whole conversion, asking an input reader for the lines of each page and handing every
// coded line and every end of page to an output routine (the APF writer for file conversions).

#include "fax_sender/engine/apf/ApfFormat.h"
#include "fax_sender/engine/apf/BufferedFile.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace k470::kelvane {

inline constexpr std::size_t kRasterLineSize = 4096;
inline constexpr std::size_t kCodedLineSize = 4096;

// Option flags of the converter record; the same bits as the component's TFaxCvtOptions.
inline constexpr uint32_t fcDoubleWidth = 0x01;
inline constexpr uint32_t fcHalfHeight = 0x02;
inline constexpr uint32_t fcCenterImage = 0x04;
inline constexpr uint32_t fcYield = 0x08;
inline constexpr uint32_t fcYieldOften = 0x10;

inline constexpr uint32_t kStandardWidth = 1728;
inline constexpr uint32_t kWideWidth = 2048;

// Status report flags.
inline constexpr unsigned csStarting = 1;
inline constexpr unsigned csEnding = 2;

struct TAbsFaxCvt;

// An input reader's own state, owned by the converter record.
struct TFaxInputState {
    virtual ~TFaxInputState() = default;
};

// (record, raster line, out byte count, out end of page, out more pages) -> 0 or an error.
using TGetLineFunc = int (*)(TAbsFaxCvt&, uint8_t* raster, int& byteCount, bool& endOfPage, bool& morePages);
using TOpenFileFunc = int (*)(TAbsFaxCvt&, const std::string& name);
using TCloseFileFunc = void (*)(TAbsFaxCvt&);
// (record, flags, bytes read, bytes to read) -> non-zero asks to abort.
using TStatusFunc = std::function<int(TAbsFaxCvt&, unsigned flags, int32_t bytesRead, int32_t bytesToRead)>;
// (record, data, byte count, end of page, more pages) -> 0 or an error.
using TOutputFunc = int (*)(TAbsFaxCvt&, const uint8_t* data, unsigned n, bool endOfPage, bool morePages);
// Lets the application handle one pending event. Answers true when the application was asked to
// quit; that request stays pending so the application still ends after the conversion stops.
using TYieldFunc = std::function<bool()>;

struct TAbsFaxCvt {
    bool highRes = false;
    bool doubleWidth = false;
    bool halfHeight = false;
    uint32_t flags = 0;
    uint32_t byteOfs = 0;  // whole bytes of code; after a line, the record length
    uint32_t bitOfs = 0;
    uint32_t lineWidth = kStandardWidth;
    uint32_t leftMargin = 50;
    // The left margin the current picture leaves room for: a picture too wide for the whole
    // margin gets what is left of the line, so the margin never pushes its right edge off.
    uint32_t fitMargin = UINT32_MAX;
    uint32_t topMargin = 0;
    uint32_t currPage = 0;
    uint32_t currLine = 0;
    uint32_t lastPageStarted = 0;
    int64_t pageHeaderPos = 0;
    uint32_t centerOfs = 0;
    std::unique_ptr<TFaxInputState> inputState;
    void* owner = nullptr;
    int32_t bytesRead = 0;
    int32_t bytesToRead = 0;
    // Eight bytes of slack behind each buffer: the coder stores and loads whole 64-bit words.
    std::array<uint8_t, kCodedLineSize + 8> codedLine{};
    std::array<uint8_t, kRasterLineSize + 8> rasterLine{};
    TGetLineFunc getLine = nullptr;
    TOpenFileFunc openFile = nullptr;
    TCloseFileFunc closeFile = nullptr;
    TStatusFunc status;
    std::string defaultExt;
    std::string inFileName;
    std::string outFileName;
    bool outputFailed = false;  // the error came from creating outFileName, not from the input
    std::string stationId;
    TFaxHeaderRec faxHeader;
    TPageHeaderRec pageHeader;
    BufferedFilePtr outFile;
    bool padPage = false;
    TYieldFunc yield;
};

using FaxCvtPtr = std::unique_ptr<TAbsFaxCvt>;

int acInitFaxConverter(FaxCvtPtr& rec, std::unique_ptr<TFaxInputState> inputState, TGetLineFunc getLine,
                       TOpenFileFunc openFile, TCloseFileFunc closeFile, const std::string& defaultExt);
void acDoneFaxConverter(FaxCvtPtr& rec);
void acInitDataLine(TAbsFaxCvt& rec);
void acSetOtherData(TAbsFaxCvt& rec, void* owner);
void acOptionsOn(TAbsFaxCvt& rec, uint16_t mask);
void acOptionsOff(TAbsFaxCvt& rec, uint16_t mask);
void acSetMargins(TAbsFaxCvt& rec, uint32_t left, uint32_t top);
void acSetResolutionMode(TAbsFaxCvt& rec, bool fine);
void acSetResolutionWidth(TAbsFaxCvt& rec, uint32_t widthCode);
void acSetStationID(TAbsFaxCvt& rec, const std::string& id);
void acSetStatusCallback(TAbsFaxCvt& rec, TStatusFunc status);

// Codes one raster line (at least kRasterLineSize bytes, MSB first, set = black) into the coded
// line buffer; afterwards rec.byteOfs is the length of the line record.
void acCompressRasterLine(TAbsFaxCvt& rec, const uint8_t* raster);
// Puts the 12-byte end-of-page code into dest (12 bytes); len := 12.
void acMakeEndOfPage(TAbsFaxCvt& rec, uint8_t* dest, int& len);

int acOpenFile(TAbsFaxCvt& rec, const std::string& name);
void acCloseFile(TAbsFaxCvt& rec);
int acGetRasterLine(TAbsFaxCvt& rec, uint8_t* raster, int& byteCount, bool& endOfPage, bool& morePages);
int acConvert(TAbsFaxCvt& rec, const std::string& inName, TOutputFunc output);
// A whole conversion into an APF file (written with the APF writer, beside which it is defined).
int acConvertToFile(TAbsFaxCvt& rec, const std::string& inName, const std::string& outName);

}  // namespace k470::kelvane
