/*
 * Edits the general part of a task value through task_, which refers either to the object's own
 * copy or to the window's value. Construction takes in the file's choices and seeds the eight
 * presets; Init must follow, as it learns the source kind and fits the colour index to the host's
 * list. Most setters then change the task first, re-derive whether descreening is allowed from the
 * new mode and resolution, and copy the choice into the presets. Film overrides that derivation,
 * so film branches come after it.
 */
#include "twain_source/ui/GeneralSettingsModel.h"

#include <algorithm>

#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/ResolutionModel.h"

namespace k470::ds {

GeneralSettingsModel::GeneralSettingsModel(const MainSettings& f, bool basic)
    : basic_(basic), own_(f.task), task_(own_), rememberedHost_(f.hostFlagAtWriting), confirmFlag_(f.confirmFlag) {
    fromFile();
}

// Here own_ stays unused and the caller's task must outlive the model. The file's choices are
// taken over before fromFile, which seeds the presets from task_.
GeneralSettingsModel::GeneralSettingsModel(const MainSettings& f, bool basic, TaskSettings& task)
    : basic_(basic), task_(task), rememberedHost_(f.hostFlagAtWriting), confirmFlag_(f.confirmFlag) {
    TakeGeneralChoices(task_, f.task);
    fromFile();
}

void GeneralSettingsModel::fromFile() {
    task_.autoLevel = 0;
    presets_.fill(SlotPreset{task_.colourIndex, Resolution(), task_.descreen, task_.sizeIndex});
}

// film_ is set first because ColourModeItems reads it for the upper bound of the clamp below.
void GeneralSettingsModel::Init(bool film) {
    film_ = film;
    if (!task_.customResolution) task_.customDpi = kCustomResolutionMin;
    // A file written for the other kind of host: 24-bit colour of the list now in use.
    int& colour = task_.colourIndex;
    // ToFile writes 1 for a basic host and 0 otherwise, so a mismatch means the index counts
    // positions in the other list. 24-bit colour is item 2 of the short list and item 3 of the
    // long one.
    if (rememberedHost_ == 0 && basic_) colour = 2;
    if (rememberedHost_ == 1 && !basic_) colour = 3;
    // Film drops black and white from the list, so on a basic host 24-bit colour moves from index
    // 2 to 1.
    if (basic_) colour = std::min(colour, film ? 1 : 2);
    const int last = int(ColourModeItems().size()) - 1;
    colour = std::clamp(colour, 0, last);
    if (film) task_.autoLevel = 1;
    updateDescreen();
    if (film) {
        descreenEnabled_ = false;
        task_.descreen = 0;
    }
}

std::vector<int> GeneralSettingsModel::ColourModeItems() const {
    std::vector<int> items =
        basic_ ? std::vector<int>{IDS_MODE_BW, IDS_MODE_GREY8, IDS_MODE_COLOR24}
               : std::vector<int>{IDS_MODE_BW, IDS_MODE_GREY8, IDS_MODE_GREY16, IDS_MODE_COLOR24, IDS_MODE_COLOR48};
    // Each later item moves down one index; Mode() adds the one back when the source is not the
    // platen.
    if (film_) items.erase(items.begin());  // no black and white for film
    return items;
}

std::vector<int> GeneralSettingsModel::SourceItems() {
    return {IDS_SOURCE_PLATEN, IDS_GENERAL_NEGATIVE_FILM, IDS_GENERAL_POSITIVE_FILM};
}

std::string GeneralSettingsModel::CustomItemText() const {
    if (task_.customResolution && task_.customDpi != 0)
        return LoadDsString(IDS_RES_CUSTOM) + std::to_string(task_.customDpi) + LoadDsString(IDS_RES_DPI);
    return LoadDsString(IDS_RES_CUSTOM_ITEM);
}

void GeneralSettingsModel::EnableDescreen(bool on) {
    descreenEnabled_ = on && !film_;
    if (!descreenEnabled_) task_.descreen = 0;
}

// Looks only at mode and resolution, not at film_, so callers in film mode must switch descreening
// off afterwards. 1200 dpi still allows it, 1201 does not.
void GeneralSettingsModel::updateDescreen() {
    // Descreening needs grey or colour at 1200 dpi or less.
    const bool off = Mode() == 0 || task_.dpi > 1200;
    descreenEnabled_ = !off;
    if (off) task_.descreen = 0;
}

void GeneralSettingsModel::store(int SlotPreset::*field, int value, const PresetTarget& t) {
    if (t.multiTaskWithFrames) {
        // A current task outside 0..7, such as the default -1, falls back to slot 0.
        const int task = t.currentTask >= 0 && t.currentTask < 8 ? t.currentTask : 0;
        presets_[size_t(task)].*field = value;
    } else {
        for (SlotPreset& p : presets_) p.*field = value;
    }
}

void GeneralSettingsModel::SetSlotPreset(int slot, int colourMode, int resolution, int descreen) {
    if (slot < 0 || slot >= int(presets_.size())) return;
    SlotPreset& p = presets_[size_t(slot)];
    p.colourMode = colourMode, p.resolution = resolution, p.descreen = descreen;
}

void GeneralSettingsModel::SetColourMode(int index, const PresetTarget& t) {
    task_.colourIndex = index;
    updateDescreen();
    if (film_) {
        descreenEnabled_ = false;
        task_.descreen = 0;
    }
    store(&SlotPreset::colourMode, index, t);
}

void GeneralSettingsModel::SetDescreen(int index, const PresetTarget& t) {
    task_.descreen = index;
    store(&SlotPreset::descreen, index, t);
}

// With the default arguments, index 10 counts as confirmed with 0 dpi, which the clamp raises to
// kCustomResolutionMin.
void GeneralSettingsModel::SetResolution(int index, const PresetTarget& t, bool customOk, int customDpi) {
    if (index == kCustomResolutionIndex) {
        // Cancelling the custom value's dialog keeps the entry chosen before.
        if (customOk)
            SetCustomDpi(task_, std::clamp(customDpi, kCustomResolutionMin, kCustomResolutionMax));
        else
            index = Resolution();
    }
    SetResolutionIndex(task_, index);
    updateDescreen();
    if (film_) {
        descreenEnabled_ = false;
        task_.descreen = 0;
    }
    // The preset gets the index read back from the task, after the custom and cancelled cases are
    // settled.
    store(&SlotPreset::resolution, Resolution(), t);
}

void GeneralSettingsModel::SwitchToPlaten() {
    film_ = false;
    task_.source = 0;
    task_.colourIndex = basic_ ? 2 : 3;
    updateDescreen();
}

// Index 1 or 2 is 24-bit colour in the film list. Auto crop is forced on, and ToggleAutoCrop
// leaves it so while film is active.
void GeneralSettingsModel::SwitchToFilm(int source) {
    film_ = true;
    task_.source = std::clamp(source, 1, 4);
    task_.colourIndex = basic_ ? 1 : 2;
    task_.sizeIndex = 0;
    task_.autoCrop = 1;
    descreenEnabled_ = false;
    task_.descreen = 0;
}

void GeneralSettingsModel::ToggleAutoLevel() {
    if (!film_) task_.autoLevel = !task_.autoLevel;
}

void GeneralSettingsModel::ToggleAutoCrop() {
    if (!film_) task_.autoCrop = !task_.autoCrop;
}

void GeneralSettingsModel::ResetToDefaults() {
    if (!film_) task_.autoLevel = 0;
    SetResolutionIndex(task_, film_ ? 4 : 0);
    task_.sizeIndex = 0;
    task_.descreen = 0;
    descreenEnabled_ = true;
    task_.colourIndex = basic_ ? 2 : 3;
    // The index set above fits the platen list; film needs one less, for example 3 becomes 2.
    if (film_) {
        task_.colourIndex -= 1;
        descreenEnabled_ = false;
    }
}

MainSettings GeneralSettingsModel::ToFile() const { return {task_, basic_ ? 1 : 0, confirmFlag_}; }

}  // namespace k470::ds
