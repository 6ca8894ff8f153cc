#include "twain_source/adjust/PreviewRefresh.h"

#include <cstring>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "twain_source/adjust/BasicAdjustModel.h"

namespace k470::ds {

using image::CImageBuffer;

CImageBuffer* CopySourcePreview(IMainScanDlg& main, int sizeIndex) {
    CImageBuffer* src = main.GetWorkingPreview(sizeIndex);
    CImageBuffer* dst = main.GetOriginalPreview(sizeIndex);
    if (!src || !dst || !src->GetPixels()) return nullptr;
    const bool sameLayout = dst->GetPixels() && dst->GetChannels() == src->GetChannels() &&
                            dst->GetBitsPerChannel() == src->GetBitsPerChannel() &&
                            dst->GetWidth() == src->GetWidth() && dst->GetHeight() == src->GetHeight();
    if (!sameLayout &&
        !dst->Create(src->GetChannels(), src->GetBitsPerChannel(), src->GetWidth(), src->GetHeight(),
                     src->GetXResolution(), src->GetYResolution()))
        return nullptr;
    std::memcpy(dst->GetPixels(), src->GetPixels(), src->GetPixelBytes());
    return dst;
}

void RefreshPreview(AdjustEnv& env, const IPanelValues& panels, BasicAdjustModel& basic) {
    if (!env.HasAnyPreview()) return;
    IMainScanDlg& main = env.main;
    CImageBuffer* img = CopySourcePreview(main, main.GetDocSizeIndex());
    if (!img) return;
    main.ApplyFilmBalance(img);
    const ModeKind kind = env.Kind();
    image::CImageProcessor ip;
    if (!main.IsSimpleMode()) {
        switch (kind) {
            case ModeKind::BlackAndWhite:
                main.ApplyColorMatchAndAdjustments(img);
                ip.ThresholdRgb(img, panels.GetThreshold());
                break;
            case ModeKind::Grey:
                main.ApplyColorMatchAndAdjustments(img);
                ip.GreyFromGreen(img);
                break;
            case ModeKind::Colour: main.ApplyImageAdjustments(img); break;
        }
    }
    ip.AdjustHsl(img, panels.GetHue(0), panels.GetSaturation(0), panels.GetLightness(0) - 128,
                 kind == ModeKind::Grey ? 1 : 0);
    if (kind != ModeKind::BlackAndWhite) basic.ApplySharpness(img);
    main.ShowImage(img);
}

}  // namespace k470::ds
