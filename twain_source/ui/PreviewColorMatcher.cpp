#include "twain_source/ui/PreviewColorMatcher.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {
namespace {

uint8_t* g_previewLine = nullptr;
void NoOpCallback() {}

// The descreen selection turns the block's mode and its two descreen bytes.
void setDescreen(platform::ColorMatchParams& p, uint32_t plainMode, int descreen) {
    const bool on = descreen >= 1 && descreen <= 3;
    p.mode = on ? (plainMode | platform::kCmsModeDescreen) : plainMode;
    p.descreenScale = on ? 1 : 0;
    p.descreenLevel = on ? static_cast<uint8_t>(descreen) : 0;
}

}  // namespace

uint8_t* GetColorMatchLine() { return g_previewLine; }

PreviewColorMatcher::PreviewColorMatcher(std::filesystem::path dsFolder) : dsFolder_(std::move(dsFolder)) {
    folder_ = GetProfileFolder();
}

void PreviewColorMatcher::SetColorStyle(int vivid) {
    style_ = vivid ? 1 : 0;
    folder_ = GetProfileFolder();
}

std::string PreviewColorMatcher::GetProfileFolder() const {
    return (dsFolder_ / (style_ ? "ColorICM" : "OriginalICM")).string() + "/";
}

void PreviewColorMatcher::pass(platform::ColorMatchParams& p, int lines, int block,
                               const std::function<uint8_t*(int)>& lineAt, const std::function<void(int)>& after) {
    p.lineCallback = GetColorMatchLine;
    p.callback2 = NoOpCallback;
    p.callback3 = NoOpCallback;
    p.constant1 = p.constant2 = 1;
    p.profileFolder = folder_.c_str();
    g_previewLine = lines > 0 ? lineAt(0) : nullptr;
    if (BeginPass(&p) != platform::kCmsOk && !folderShown_) {
        folderShown_ = true;
        platform::messageBox(folder_, LoadDsString(IDS_CAPTION));
    }
    for (int y = 0; y < lines; y += block) {
        g_previewLine = lineAt(y);
        const bool matched = MatchLine(g_previewLine, std::min(block, lines - y), y) >= 0;
        if (after) after(y);
        if (!matched) break;  // no pass is open: nothing more to match
    }
    EndPass();
    g_previewLine = nullptr;
}

void PreviewColorMatcher::ColorMatchPreview(const ColorMatchContext& ctx, image::CImageBuffer& img) {
    if (ctx.filmSource) return;
    const bool grey = ctx.basicDepthHost ? ctx.colourMode == 1 : (ctx.colourMode == 1 || ctx.colourMode == 2);
    if (!grey || img.GetFormat() != image::kFormat24 || !img.GetPixels()) return;
    // The grey is the green sample. Each line is matched as grey in a one-line buffer and written
    // back as red, green and blue, so nothing but the preview's own rows is written.
    const int w = img.GetWidth(), h = img.GetHeight();
    const size_t row = static_cast<size_t>(w) * 3;
    std::vector<uint8_t> line(static_cast<size_t>(w));
    uint8_t* px = img.GetPixels();
    platform::ColorMatchParams p;
    setDescreen(p, 0, ctx.descreen);
    p.width = static_cast<uint32_t>(w);
    p.inFormat = p.outFormat = platform::kCmsGrey8;
    p.sourceType = platform::kCmsSourceReflective;
    pass(
        p, h, 1,
        [&](int y) {
            const uint8_t* s = px + static_cast<size_t>(y) * row;
            for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = s[3 * x + 1];
            return line.data();
        },
        [&](int y) {
            uint8_t* d = px + static_cast<size_t>(y) * row;
            for (int x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = line[static_cast<size_t>(x)];
        });
}

void PreviewColorMatcher::colourPass(const ColorMatchContext& ctx, image::CImageBuffer& img, bool applyGamma) {
    const int bits = img.GetBitsPerChannel();
    if (img.GetChannels() != 3 || (bits != 8 && bits != 16) || !img.GetPixels()) return;
    image::CImageProcessor ip;
    if (applyGamma) {
        // A gamma of 1 comes out as the identity table: a sweep over the preview for nothing.
        image::CLookupTable t(bits);
        ip.LutGamma(1.0f, &t);
        if (!t.IsIdentity()) ip.ApplyLutsRgb(&img, &t, &t, &t);
    }
    platform::ColorMatchParams p;
    setDescreen(p, platform::kCmsModeColour, ctx.descreen);
    p.width = static_cast<uint32_t>(img.GetWidth());
    p.inFormat = p.outFormat = bits == 8 ? platform::kCmsRgb8 : platform::kCmsRgb16;
    p.sourceType = ctx.sourceSelection != 0 ? platform::kCmsSourceFilm : platform::kCmsSourceReflective;
    uint8_t* px = img.GetPixels();
    const size_t row = static_cast<size_t>(img.GetWidth()) * 3 * static_cast<size_t>(bits / 8);
    // The rows lie one after the other: the whole preview goes to the library as one block.
    pass(p, img.GetHeight(), img.GetHeight(), [&](int y) { return px + static_cast<size_t>(y) * row; }, {});
}

void PreviewColorMatcher::ColorMatchAdvanced(const ColorMatchContext& ctx, image::CImageBuffer& img) {
    if (ctx.filmSource && ctx.negativeFilm) return;
    const int m = ctx.colourMode + (ctx.filmSource ? 1 : 0);
    if (m < (ctx.basicDepthHost ? 2 : 3)) return;
    // The gamma 1.0 table is left out for positive film while the host takes every depth.
    colourPass(ctx, img, !(ctx.filmSource && !ctx.basicDepthHost));
}

void PreviewColorMatcher::ColorMatchSimple(const ColorMatchContext& ctx, image::CImageBuffer& img) {
    if ((ctx.filmSource && ctx.negativeFilm) || !ctx.simpleMode) return;
    colourPass(ctx, img, true);
}

}  // namespace k470::ds
