#include "twain_source/ui/GeneralSettingsModel.h"

#include <algorithm>

#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/ResolutionModel.h"

namespace k470::ds {

GeneralSettingsModel::GeneralSettingsModel(const MainSettings& f, bool basic)
    : basic_(basic), source_(f.source), colourMode_(f.colourMode), resolution_(f.resolution), descreen_(f.descreen),
      size_(f.size), autoLevel_(0), autoCrop_(f.autoCrop), customDpi_(f.customDpi),
      rememberedHost_(f.hostFlagAtWriting), confirmFlag_(f.confirmFlag) {
    presets_.fill(SlotPreset{colourMode_, resolution_, descreen_, size_});
}

void GeneralSettingsModel::Init(bool film) {
    film_ = film;
    if (resolution_ != kCustomResolutionIndex) customDpi_ = kCustomResolutionMin;
    // A file written for the other kind of host: 24-bit colour of the list now in use.
    if (rememberedHost_ == 0 && basic_) colourMode_ = 2;
    if (rememberedHost_ == 1 && !basic_) colourMode_ = 3;
    if (basic_) colourMode_ = std::min(colourMode_, film ? 1 : 2);
    const int last = int(ColourModeItems().size()) - 1;
    colourMode_ = std::clamp(colourMode_, 0, last);
    if (film) autoLevel_ = 1;
    updateDescreen();
    if (film) {
        descreenEnabled_ = false;
        descreen_ = 0;
    }
}

std::vector<int> GeneralSettingsModel::ColourModeItems() const {
    std::vector<int> items =
        basic_ ? std::vector<int>{IDS_MODE_BW, IDS_MODE_GREY8, IDS_MODE_COLOR24}
               : std::vector<int>{IDS_MODE_BW, IDS_MODE_GREY8, IDS_MODE_GREY16, IDS_MODE_COLOR24, IDS_MODE_COLOR48};
    if (film_) items.erase(items.begin());  // no black and white for film
    return items;
}

std::vector<int> GeneralSettingsModel::SourceItems() {
    return {IDS_SOURCE_PLATEN, IDS_GENERAL_NEGATIVE_FILM, IDS_GENERAL_POSITIVE_FILM};
}

std::string GeneralSettingsModel::CustomItemText() const {
    if (resolution_ == kCustomResolutionIndex && customDpi_ != 0)
        return LoadDsString(IDS_RES_CUSTOM) + std::to_string(customDpi_) + LoadDsString(IDS_RES_DPI);
    return LoadDsString(IDS_RES_CUSTOM_ITEM);
}

void GeneralSettingsModel::EnableDescreen(bool on) {
    descreenEnabled_ = on && !film_;
    if (!descreenEnabled_) descreen_ = 0;
}

void GeneralSettingsModel::updateDescreen() {
    // Descreening needs grey or colour at 1200 dpi or less.
    const bool off = Mode() == 0 || resolution_ == 8 || resolution_ == 9 ||
                     (resolution_ == kCustomResolutionIndex && customDpi_ > 1200);
    descreenEnabled_ = !off;
    if (off) descreen_ = 0;
}

void GeneralSettingsModel::store(int SlotPreset::*field, int value, const PresetTarget& t) {
    if (t.multiTaskWithFrames) {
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
    colourMode_ = index;
    updateDescreen();
    if (film_) {
        descreenEnabled_ = false;
        descreen_ = 0;
    }
    store(&SlotPreset::colourMode, index, t);
}

void GeneralSettingsModel::SetDescreen(int index, const PresetTarget& t) {
    descreen_ = index;
    store(&SlotPreset::descreen, index, t);
}

void GeneralSettingsModel::SetResolution(int index, const PresetTarget& t, bool customOk, int customDpi) {
    previousResolution_ = resolution_;
    resolution_ = index;
    if (index == kCustomResolutionIndex) {
        if (customOk)
            customDpi_ = std::clamp(customDpi, kCustomResolutionMin, kCustomResolutionMax);
        else
            resolution_ = previousResolution_;
    }
    updateDescreen();
    if (film_) {
        descreenEnabled_ = false;
        descreen_ = 0;
    }
    store(&SlotPreset::resolution, resolution_, t);
}

void GeneralSettingsModel::SwitchToPlaten() {
    film_ = false;
    source_ = 0;
    colourMode_ = basic_ ? 2 : 3;
    updateDescreen();
}

void GeneralSettingsModel::SwitchToFilm(int source) {
    film_ = true;
    source_ = std::clamp(source, 1, 4);
    colourMode_ = basic_ ? 1 : 2;
    size_ = 0;
    autoCrop_ = 1;
    descreenEnabled_ = false;
    descreen_ = 0;
}

void GeneralSettingsModel::ToggleAutoLevel() {
    if (!film_) autoLevel_ = !autoLevel_;
}

void GeneralSettingsModel::ToggleAutoCrop() {
    if (!film_) autoCrop_ = !autoCrop_;
}

void GeneralSettingsModel::ResetToDefaults() {
    if (!film_) autoLevel_ = 0;
    resolution_ = 0;
    size_ = 0;
    descreen_ = 0;
    descreenEnabled_ = true;
    colourMode_ = basic_ ? 2 : 3;
    if (film_) {
        resolution_ = 4;
        colourMode_ -= 1;
        descreenEnabled_ = false;
    }
}

MainSettings GeneralSettingsModel::ToFile() const {
    return {source_,    colourMode_, resolution_, descreen_,      size_,
            autoLevel_, autoCrop_,   customDpi_,  basic_ ? 1 : 0, confirmFlag_};
}

}  // namespace k470::ds
