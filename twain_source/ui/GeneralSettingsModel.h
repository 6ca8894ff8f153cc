#pragma once
// The general settings page's model: source, colour mode, resolution, descreen, document size, auto
// level and auto crop, the lists each combo offers for the host and the source, the rules that turn
// descreening off, the custom resolution's item text, and the eight per-slot presets the multi-area
// job builder reads. The page asks and renders through the window; this class holds the choices as
// the general part of the current task's value.

#include <array>
#include <string>
#include <vector>

#include "twain_source/ui/WindowSettings.h"

namespace k470::ds {

struct SlotPreset {
    int colourMode = 3, resolution = 0, descreen = 0, size = 0;
    friend bool operator==(const SlotPreset&, const SlotPreset&) = default;
};

// Which presets a change goes to: the current task's when the preview holds several frames.
struct PresetTarget {
    bool multiTaskWithFrames = false;
    int currentTask = -1;
};

class GeneralSettingsModel {
public:
    // Construction: the file's task (auto level always starts off) as a task value of its own.
    GeneralSettingsModel(const MainSettings& file, bool basicDepthHost);
    // The same over the window's task value `task`: the file's choices are its general part; the
    // frame and the adjustment panels' values in it stay.
    GeneralSettingsModel(const MainSettings& file, bool basicDepthHost, TaskSettings& task);
    GeneralSettingsModel(const GeneralSettingsModel&) = delete;
    GeneralSettingsModel& operator=(const GeneralSettingsModel&) = delete;
    // The page opens (film: the film lists, auto level on, A4 fixed, no descreening).
    void Init(bool film);

    // Combo contents as string ids.
    std::vector<int> ColourModeItems() const;
    static std::vector<int> SourceItems();
    // Item 10 of the resolution list: "Custom" or, once chosen, "Custom600dpi".
    std::string CustomItemText() const;

    // The mode m the index names (0 black and white .. 4 colour 48 bit; short list 0..2).
    int Mode() const { return task_.colourIndex + (task_.source > 0 ? 1 : 0); }
    bool DescreenEnabled() const { return descreenEnabled_; }
    bool SizeEnabled() const { return !film_; }

    void SetColourMode(int index, const PresetTarget& t);
    void SetDescreen(int index, const PresetTarget& t);
    // A loaded task switches descreening on or off for its mode and resolution (off selects none).
    void EnableDescreen(bool on);
    // Index 10 asks for the custom value first: ok = the dialog's OK, dpi its value.
    void SetResolution(int index, const PresetTarget& t, bool customOk = true, int customDpi = 0);
    void SetSize(int index) { task_.sizeIndex = index; }
    void SwitchToPlaten();
    void SwitchToFilm(int source);
    void ToggleAutoLevel();
    void ToggleAutoCrop();
    // Sets the toggle whatever the source (the clicks above do nothing in film mode).
    void SetAutoCrop(int on) { task_.autoCrop = on ? 1 : 0; }
    void ResetToDefaults();

    // The task value the page edits: its general part (source, colour mode, resolution, descreen,
    // size, auto level, auto crop, custom value) is the page's, the rest the other pages'.
    const TaskSettings& Task() const { return task_; }
    TaskSettings& Task() { return task_; }
    int Source() const { return task_.source; }
    int ColourMode() const { return task_.colourIndex; }
    int Resolution() const { return ResolutionIndexOf(task_); }
    int Descreen() const { return task_.descreen; }
    int Size() const { return task_.sizeIndex; }
    int AutoLevel() const { return task_.autoLevel; }
    int AutoCrop() const { return task_.autoCrop; }
    int CustomDpi() const { return task_.customDpi; }
    int ConfirmFlag() const { return confirmFlag_; }
    void SetConfirmFlag(int v) { confirmFlag_ = v; }
    const std::array<SlotPreset, 8>& Presets() const { return presets_; }
    // A frame's task copied into its slot: mode, resolution and descreen (the size stays).
    void SetSlotPreset(int slot, int colourMode, int resolution, int descreen);
    // The file's values as the window saves them.
    MainSettings ToFile() const;

private:
    void fromFile();
    void updateDescreen();
    void store(int SlotPreset::*field, int value, const PresetTarget& t);

    bool basic_;
    bool film_ = false;
    TaskSettings own_;
    TaskSettings& task_;
    int rememberedHost_, confirmFlag_;
    bool descreenEnabled_ = true;
    std::array<SlotPreset, 8> presets_{};
};

}  // namespace k470::ds
