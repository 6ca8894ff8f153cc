/*
 * Runs all the passes in place on one fresh copy of the source preview, so repeated refreshes
 * never stack an adjustment on its own earlier result.
 */
#include "twain_source/adjust/PreviewRefresh.h"

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "twain_source/adjust/BasicAdjustModel.h"

namespace k470::ds {

using image::CImageBuffer;

void RefreshPreview(AdjustEnv& env, const IPanelValues& panels, BasicAdjustModel& basic) {
    if (!env.HasAnyPreview()) return;
    IPreviewPasses& preview = env.preview;
    CImageBuffer* img = CopySourcePreview(preview, preview.GetDocSizeIndex());
    if (!img) return;
    preview.ApplyFilmBalance(img);
    const ModeKind kind = env.Kind();
    image::CImageProcessor ip;
    if (!preview.IsSimpleMode()) {
        switch (kind) {
            case ModeKind::BlackAndWhite:
                preview.ApplyColorMatchAndAdjustments(img);
                // The threshold comes after the adjustments, so it cuts the adjusted values rather
                // than the source's.
                ip.ThresholdRgb(img, panels.GetThreshold());
                break;
            case ModeKind::Grey:
                preview.ApplyColorMatchAndAdjustments(img);
                ip.GreyFromGreen(img);
                break;
            case ModeKind::Colour: preview.ApplyImageAdjustments(img); break;
        }
    }
    // Lightness is held with an offset of 128: a stored 128 passes 0 and a stored 100 passes -28.
    // This step runs in simple mode too.
    ip.AdjustHsl(img, panels.GetHue(0), panels.GetSaturation(0), panels.GetLightness(0) - 128,
                 kind == ModeKind::Grey ? 1 : 0);
    if (kind != ModeKind::BlackAndWhite) basic.ApplySharpness(img);
    preview.ShowImage(img);
}

}  // namespace k470::ds
