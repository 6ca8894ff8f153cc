#include "twain_source/adjust/PreviewRefresh.h"

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "twain_source/adjust/BasicAdjustModel.h"

namespace k470::ds {

using image::CImageBuffer;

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
