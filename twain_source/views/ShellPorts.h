#pragma once
// What the main scan window holds of the preview: the view, the image store and the rulers, as the
// window's code calls them. The preview view's core, PreviewStore and the ruler pair implement them;
// the window's tests use fakes.

#include "common/image/CImageBuffer.h"
#include "common/ui/IRect.h"
#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/views/RulerTicks.h"

namespace k470::ds {

class IPrescanView {
public:
    virtual ~IPrescanView() = default;
    // Zoom.
    virtual void SetZoom(int index) = 0;
    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    virtual float GetZoomFactor() const = 0;
    virtual void SetZoomFactor(float f) = 0;
    virtual void UpdateScrollSizes() = 0;
    // Orientation.
    virtual void Rotate(int direction) = 0;  // 0 left, 1 right; then DenormalizeFrames once placed
    virtual void Mirror() = 0;
    virtual int GetRotation() const = 0;
    virtual int GetMirror() const = 0;
    virtual int GetFlip() const = 0;
    virtual void SetQuarterTurns(int t) = 0;
    virtual void SetOrientation(int turns, int mirror, int flip) = 0;
    virtual void ResetOrientation() = 0;
    virtual void UndoOrientationOfFrames() = 0;
    // Frames.
    virtual ui::IRect GetScanRect() const = 0;
    virtual bool GetTaskScanRect(ui::IRect& out, int i) const = 0;
    virtual void SetFrameRect(const ui::IRect& r) = 0;
    virtual ui::IRect GetSelectionRect() const = 0;
    virtual void NormalizeFrames() = 0;
    virtual void DenormalizeFrames() = 0;
    virtual bool GetFramePixelRect(int i, ui::IRect& out) const = 0;
    virtual ui::IRect GetSingleFramePixelRect() const = 0;
    virtual void AddFrameBalance(const ui::IRect& r) = 0;
    virtual void RemoveAllFrames() = 0;
    // Tasks.
    virtual void SetMultiTask(int on) = 0;
    virtual int IsMultiTask() const = 0;
    virtual int GetFrameCount() = 0;
    virtual bool GetTask(ScanTaskParams& out, int i) const = 0;
    virtual ScanTaskParams GetTask(int i) const = 0;
    virtual void ClearTemporaryTaskList(int ignored) = 0;
    virtual void ClearTemporaryTaskList() = 0;
};

class IPreviewStore {
public:
    virtual ~IPreviewStore() = default;
    virtual image::CImageBuffer* GetDisplayImage(int docSize, bool filmStripView) = 0;
    virtual image::CImageBuffer* GetSourceImage(int docSize, bool filmStripView) = 0;
    virtual bool SetFilmImages(const image::CImageBuffer& img) = 0;
    virtual void FillFilmImagesWhite() = 0;
    virtual void SetPreviewAvailable(int on) = 0;
    virtual int IsPreviewAvailable() const = 0;
    virtual void ClearPreviewFlag() = 0;
};

// The two rulers as the window drives them: placement and scale.
class IRulers {
public:
    virtual ~IRulers() = default;
    // Window coordinates of the horizontal and the vertical ruler.
    virtual void Place(const ui::IRect& horz, const ui::IRect& vert) = 0;
    virtual void DrawScale(const RulerScale& s) = 0;
    virtual void Refresh(const RulerScale& s) = 0;
    virtual void MoveMarker(int x, int y) = 0;
};

}  // namespace k470::ds
