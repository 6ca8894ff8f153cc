#pragma once
// The scan window's pages as a loaded task reaches them. A frame's or a film cell's record is
// assigned to the window's task value whole (FromTaskRecord); the pages then show that value anew,
// with the controls its mode asks for.

namespace k470::ds {

// What the record forms ask of the scan window.
struct TaskContext {
    bool filmMode = false;
    bool autoCrop = false;        // film mode: the frame cells are shown
    bool autoLevel = false;       // the window's automatic levels are on
    bool basicDepthHost = false;  // the host takes only black and white, grey 8 and colour 24
    bool filmCell = false;        // a film frame cell's form of the record, not a preview frame's
};

// The controls that follow a loaded task's mode.
struct TaskShowState {
    bool descreenEnabled = true;  // the general page's descreen list
    int colourStyle = -1;         // the window's colour-style buttons on (1) or off (0); -1 leaves them
    bool thresholdShown = false;  // the basic page's threshold row in place of the sharpness list
    bool adjustControls = true;   // the window's contrast controls usable
    bool curveDisabled = false;
    bool render = true;  // the preview is rendered anew
};

// The adjustment panels as the settings files reach them; their values are the window's task value.
class IAdjustPages {
public:
    virtual ~IAdjustPages() = default;
    virtual int SelectedChannel() const = 0;
    virtual void UpdateChannelCombo(int channel) = 0;
    // The panels show the task value's channel `channel`.
    virtual void ShowChannel(int channel) = 0;
    // Black and white: the basic page shows the threshold, its other values neutral.
    virtual void ShowThreshold() = 0;
};

class ITaskPages {
public:
    virtual ~ITaskPages() = default;
    // Every page shows the window's task value as it now is.
    virtual void ShowTask(const TaskShowState& state) = 0;
};

}  // namespace k470::ds
