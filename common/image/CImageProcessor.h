#pragma once
// The engine of all image arithmetic: tone-table builders and their application, geometry and pixel
// conversions, 3x3 sharpen/descreen filters, hue/saturation/lightness, histograms, automatic levels
// and film colour balance. It holds no data: make one on the stack around a use. Operations change
// images and tables in place and answer 1 for done, 0 for refused; a refusal changes nothing.
//
// Arithmetic is pinned (tests compare against independently generated tables), so this code builds
// with -ffp-contract=off and never with -ffast-math.

#include "common/image/CImageBuffer.h"
#include "common/image/CLookupTable.h"

#include <array>
#include <cstdint>
#include <vector>

namespace k470::image {

// Running sums of the double nearest 1/255 and 1/65535 (entry i is i/255 but for the last bits).
const std::array<double, 256>& NormTable255();
const std::vector<double>& NormTable65535();

// Result of ResizeParams, passed by value.
struct ResizeRecord {
    int one = 1;
    int width = 0;
    int height = 0;
    int zero = 0;
    double hScale = 100.0;  // percent
    double vScale = 100.0;
};

// Counts filled by ComputeHistogram and used as working storage by Percentiles. Columns per value:
// 0 luminance (or grey), 1 red, 2 green, 3 blue. Counts are 64-bit: scans exceed 2^31 pixels.
struct ImageStatistics {
    int64_t pixelCount = 0;
    std::vector<std::array<int64_t, 4>> counts = std::vector<std::array<int64_t, 4>>(256);
    std::vector<std::array<int64_t, 4>> fineCounts = std::vector<std::array<int64_t, 4>>(65536);
};

// The red, green and blue film colour-balance gains of one frame.
struct FrameGains {
    float gain[3] = {1.0f, 1.0f, 1.0f};
};

struct FilmBalanceParams {
    uint8_t filmFlag = 0;           // 1 negative film, 0 not negative
    int one = 1;                    // callers pass 1; not read
    CImageBuffer* image = nullptr;  // 48-bit RGB frame
    ImageRect rect;                 // frame area, right and bottom exclusive
    FrameGains* gains = nullptr;
    CLookupTable* tables[3] = {nullptr, nullptr, nullptr};  // R, G, B, depth 16
    int restretch = 1;                                      // not read: negative film is always re-stretched
    int apply = 0;                                          // nonzero: apply the finished tables to the image
};

// AutoFilmBalance's answer when it was handed tables that are not 16-bit (after telling the user);
// distinct from 0, which callers take for a memory shortage.
inline constexpr int kFilmBalanceTablesNot16Bit = 2;
inline constexpr const char* kGammaMust16BitsText = "Gamma must be 16bits";
inline constexpr const char* kGammaMust16BitsCaption = "REVuva";

class CImageProcessor {
public:
    CImageProcessor();
    virtual ~CImageProcessor();

    // ---- tone tables ------------------------------------------------------------------------------
    int LutBrightness(int offset, CLookupTable* table);
    int LutContrast(const CImageBuffer* image, int amount, CLookupTable* table);
    // LutContrast in two parts, for tables that share an image: the mean it reads of the image (a
    // `depth`-bit RGB image; 0 when it cannot be read), and the step about a mean already taken.
    int ContrastMean(const CImageBuffer* image, int depth, int* mean);
    int LutContrastAbout(int mean, int amount, CLookupTable* table);
    int LutGamma(float gamma, CLookupTable* table);
    int LutInputShadow(int level, CLookupTable* table);
    int LutInputHighlight(int level, CLookupTable* table);
    int LutOutputShadow(int level, CLookupTable* table);
    int LutOutputHighlight(int level, CLookupTable* table);
    int LutStretch(int low, int high, CLookupTable* table);
    int LutScale(CLookupTable* table, float factor);
    int LutInvert(CLookupTable* table);
    int LutThreshold(int threshold, CLookupTable* table);
    int LutFromCurve(CLookupTable* table, const int curve[256]);
    int Lut16To8(CLookupTable* dst8, const CLookupTable* src16);
    int Lut8To16(const CLookupTable* src8, CLookupTable* dst16);
    int ComposeLut16(const CLookupTable* outer, const CLookupTable* inner, CLookupTable* dst);
    int ApplyLutRgb(CImageBuffer* image, int channel, const CLookupTable* table);
    // One pass applying a table per colour (any may be null to leave that colour).
    int ApplyLutsRgb(CImageBuffer* image, const CLookupTable* red, const CLookupTable* green, const CLookupTable* blue);
    int ApplyLutGrey(CImageBuffer* image, const CLookupTable* table);

    // ---- geometry and pixel conversions -----------------------------------------------------------
    int Mirror(CImageBuffer* image);
    int Rotate(CImageBuffer* image, float angle);
    int Crop(CImageBuffer* image, int left, int top, int right, int bottom);
    int GreyFromGreen(CImageBuffer* image);
    int ConvertToGrey(const CImageBuffer* src, CImageBuffer* dst);
    int ThresholdRgb(CImageBuffer* image, int threshold);
    int ThresholdGreen(CImageBuffer* image, int threshold);
    int Rgb24To48(CImageBuffer* dst, const CImageBuffer* src);
    ResizeRecord ResizeParams(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    int Resize(CImageBuffer* dst, const CImageBuffer* src, int width, int height);
    // Writes exactly outWidth x outHeight pixels (3 bytes each); they must be the sizes the record's
    // scales give (refused with 0 otherwise, so the buffer can never be overrun).
    int ResampleBicubic(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight, const ResizeRecord& rec,
                        int outWidth, int outHeight);

    // ---- filters ----------------------------------------------------------------------------------
    int GetSharpenKernel(int type, float kernel[9], float* scale);
    int GetDescreenKernel(int type, float kernel[9], float* scale);
    int Filter3x3(CImageBuffer* image, const float kernel[9], float scale);
    int Filter3x3Plane8(const CImageBuffer* image, uint8_t* plane, const float kernel[9], float scale);
    int Filter3x3Plane16(const CImageBuffer* image, uint16_t* plane, const float kernel[9], float scale);
    // rows[top], rows[(top+1)%3], rows[(top+2)%3] hold the rows above, at and below; each holds
    // count + 2 pixels (the neighbour pixel on both sides). pixelCode is bytes per pixel (1, 2, 3, 6).
    int SharpenLine(uint8_t* out, uint8_t* const rows[3], int count, int top, int pixelCode, int type);
    int DescreenLine(uint8_t* out, uint8_t* const rows[3], int count, int top, int pixelCode, int type);

    // ---- hue, saturation, lightness ---------------------------------------------------------------
    static void RgbToHsl(uint8_t r, uint8_t g, uint8_t b, double* h, double* s, double* l);
    static void RgbToHsl16(uint16_t r, uint16_t g, uint16_t b, double* h, double* s, double* l);
    static void HslToRgb(double h, double s, double l, uint8_t* r, uint8_t* g, uint8_t* b);
    static void HslToRgb16(double h, double s, double l, uint16_t* r, uint16_t* g, uint16_t* b);
    int AdjustHsl(CImageBuffer* image, int hue, int saturation, int lightness, int lightnessOnly);
    int AdjustHslAny(CImageBuffer* image, int hue, int saturation, int lightness);
    // Changes `count` pixels from `pixel` on in place; `unused` is not read. lightness is biased (128
    // neutral). A whole line in one call goes many times faster than pixel by pixel.
    void AdjustHslLine(const uint8_t* unused, uint8_t* pixel, int hue, int saturation, int lightness, int bitsPerPixel,
                       size_t count = 1);

    // ---- statistics -------------------------------------------------------------------------------
    int ComputeHistogram(const CImageBuffer* image, ImageStatistics* stats);
    int Percentiles(const CImageBuffer* image, ImageStatistics* stats, float lowPercent, float highPercent, int low[3],
                    int high[3]);
    // channel 0..2 reads red, green or blue of a 3-channel image; 3 reads the luminance of a 3-channel
    // image or the samples of a 1-channel one.
    int LutAutoLevel(const CImageBuffer* image, CLookupTable* table, int channel);
    // The levels LutAutoLevel stretches between, in 8-bit units; 0 when the image cannot be read.
    int AutoLevelRange(const CImageBuffer* image, int channel, int* low, int* high);
    int AutoFilmBalance(FilmBalanceParams params);
};

}  // namespace k470::image
