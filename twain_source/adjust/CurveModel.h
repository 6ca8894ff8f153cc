#pragma once
// The tone-curve page's model: per channel a cubic through (0,0), two user points P1 and P2 and
// (255,255), kept as a 256-entry curve. The user drags the points in the curve box or types them;
// every accepted change refits the curve, stores it and asks for a preview refresh 250 ms later
// (at once when a drag ends or a typed point is accepted).

#include <array>
#include <string>

#include "common/ui/IRect.h"
#include "twain_source/adjust/AdjustPorts.h"
#include "twain_source/adjust/PanelHost.h"
#include "twain_source/engine/TaskSettings.h"

namespace k470::ds {

class CurveModel {
public:
    static constexpr ui::IRect kCurveBox{38, 14, 167, 142};
    static constexpr ui::IPoint kDefaultP1{80, 80};
    static constexpr ui::IPoint kDefaultP2{180, 180};
    enum Timer { kPreviewTimer = 1, kEditTimer = 3 };
    enum Selection { kNone = 0, kP1 = 1, kP2 = 2 };

    // Curve value (0..255 both ways) to a client pixel of the curve box, and back. They are not
    // inverses: a dragged point is drawn a little farther from the box's corner than the pointer.
    static ui::IPoint ValueToClient(ui::IPoint value);
    static ui::IPoint ClientToValue(ui::IPoint client);
    // The cubic through (0,0), p1, p2, (255,255) into `curve`, entries truncated and clamped to
    // 0..255. False (curve untouched) when p1.x >= p2.x or the system is too ill-conditioned.
    static bool FitCurve(ui::IPoint p1, ui::IPoint p2, Curve256& curve);

    // The curves, points and fitted flag are the window's task value `task`.
    CurveModel(IPanelHost& host, TaskSettings& task);

    // ---- the panel value interface and the task record ---------------------------------------
    const Curve256& GetCurve(int channel) const { return at(channel).curve; }
    void SetCurve(int channel, const Curve256& curve);
    void GetCurveInto(int channel, Curve256& out) const;
    int GetPoint1X(int channel) const { return at(channel).point1.x; }
    int GetPoint1Y(int channel) const { return at(channel).point1.y; }
    int GetPoint2X(int channel) const { return at(channel).point2.x; }
    int GetPoint2Y(int channel) const { return at(channel).point2.y; }
    void SetPoints(int channel, int p1x, int p1y, int p2x, int p2y);
    int IsFitted() const { return task_.curveFitted; }
    void SetFitted(int v) { task_.curveFitted = v; }

    // ---- calls of the host page, the general panel and the resets --------------------------------
    void SelectChannel(int channel);
    void LoadChannelCurve(int channel);
    void LoadChannelPoints(int channel);
    void SetDisabled(int flag);
    void ResetToDefaults();

    // ---- user input -------------------------------------------------------------------------------
    void OnButtonDown(ui::IPoint client);
    void OnMouseMove(ui::IPoint client, bool buttonDown);
    void OnButtonUp();
    // Either edit's text changed (by the user or by the page itself).
    void OnEditChange(const std::string& xText, const std::string& yText);
    void OnTimer(int id);

    // ---- what the page paints ---------------------------------------------------------------------
    const Curve256& Working() const { return working_; }
    ui::IPoint P1() const { return p1_; }
    ui::IPoint P2() const { return p2_; }
    int GetSelection() const { return selection_; }
    bool IsDragging() const { return dragging_; }
    bool IsDisabled() const { return disabled_ != 0; }
    int Channel() const { return channel_; }
    bool EditsEnabled() const { return disabled_ == 0 && selection_ != kNone; }
    // What the x and y edits show.
    const std::string& XText() const { return xText_; }
    const std::string& YText() const { return yText_; }
    // The 127 client points of the drawn polyline (inputs 0, 2, ..., 252).
    std::array<ui::IPoint, 127> Polyline() const;

private:
    static int clampChannel(int c) { return c >= 0 && c < 4 ? c : 0; }
    ChannelAdjust& at(int c) const { return task_.channel[size_t(clampChannel(c))]; }
    void fit();
    void commit();
    void storePoints();
    void showInEdits(int x, int y);

    IPanelHost& host_;
    TaskSettings& task_;
    Curve256 working_{};
    ui::IPoint p1_ = kDefaultP1, p2_ = kDefaultP2;
    int channel_ = 0;
    int selection_ = kNone;
    bool dragging_ = false;
    int disabled_ = 0;
    int xValue_ = 0, yValue_ = 0;
    std::string xText_ = "0", yText_ = "0";
};

}  // namespace k470::ds
