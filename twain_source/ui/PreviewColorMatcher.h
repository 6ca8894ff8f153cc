#pragma once
// The preview's colour matching through the colour library, line by line over the preview image in
// place. The colour style picks the profile folder: vivid "ColorICM/" or common "OriginalICM/" beside
// the data source. When a pass cannot begin the lines stay as they are and the user is shown the
// folder once per window opening, not at every re-render of a slider drag.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/cms/Cms.h"
#include "twain_source/views/IColorMatcher.h"

namespace k470::ds {

class PreviewColorMatcher final : public IColorMatcher {
public:
    explicit PreviewColorMatcher(std::filesystem::path dsFolder);

    void ColorMatchPreview(const ColorMatchContext& ctx, image::CImageBuffer& img) override;
    void ColorMatchAdvanced(const ColorMatchContext& ctx, image::CImageBuffer& img) override;
    void ColorMatchSimple(const ColorMatchContext& ctx, image::CImageBuffer& img) override;

    // 1 vivid (the default), 0 common.
    int ColorStyle() const { return style_; }
    void SetColorStyle(int vivid);
    // The folder of the current style, ending in a separator.
    std::string GetProfileFolder() const;
    // A new window opening: a failing pass is reported again.
    void ResetFolderNotice() { folderShown_ = false; }

    // The library's calls (the preview's own pass, never the scan's), replaceable by tests.
    int (*BeginPass)(const platform::ColorMatchParams*) = platform::CmsBeginPreviewPass;
    int (*MatchLine)(uint8_t*, int, int) = platform::CmsMatchPreviewLine;
    int (*EndPass)() = platform::CmsEndPreviewPass;

private:
    void colourPass(const ColorMatchContext& ctx, image::CImageBuffer& img, bool applyGamma);
    // One pass over `lines` lines, `block` lines per call: lineAt(y) gives line y (the first of a block,
    // the rest following it in memory) to match, after(y) (if any) takes it back.
    void pass(platform::ColorMatchParams& p, int lines, int block, const std::function<uint8_t*(int)>& lineAt,
              const std::function<void(int)>& after);

    std::filesystem::path dsFolder_;
    int style_ = 1;
    bool folderShown_ = false;
    std::string folder_;
};

// The line callback of the preview passes: the line being matched.
uint8_t* GetColorMatchLine();

}  // namespace k470::ds
