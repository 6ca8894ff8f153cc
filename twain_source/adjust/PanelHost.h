#pragma once
// What a panel's model asks of the page it sits on: one-shot timers by id, the range message box,
// an immediate preview refresh and a repaint. The Qt page implements it with one single-shot
// QTimer per id and the message sink; tests record the calls.

namespace k470::ds {

class IPanelHost {
public:
    virtual ~IPanelHost() = default;
    // (Re)starts timer `id` to fire once after `ms`; the page then calls the model's OnTimer(id).
    virtual void StartTimer(int id, int ms) = 0;
    virtual void StopTimer(int id) = 0;
    // "Please input an integer from <lo> to <hi>." under the data source's caption.
    virtual void ShowRangeMessage(int low, int high) = 0;
    // "Please input a value from 0.1 to 9.9."
    virtual void ShowGammaMessage() = 0;
    virtual void RefreshPreview() = 0;
    virtual void Redraw() = 0;
    // "Sharpeness Fail!": the sharpen filter ran out of memory (the preview goes on unsharpened).
    virtual void ShowSharpenFailed() {}
    // The basic page's threshold edit turns the hue/saturation/lightness page off until its tool
    // button is pressed again.
    virtual void SetHsbPageEnabled(bool) {}
};

}  // namespace k470::ds
