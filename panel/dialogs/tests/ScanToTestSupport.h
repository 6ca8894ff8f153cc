/*
 * Lets the scan-to dialogs run without a scanner, a window or started programs. ScanRig owns the
 * parts and Context ties them together; Open builds a dialog core on that context and initialises
 * it. The core's effects are then read from the recorded view changes, message boxes, program
 * starts and files. The context refers to the rig's own members, so the rig must outlive the
 * dialogs it opens.
 */
#pragma once
// Shared fixture of the scan-to tests: a fresh root (registry), a private output folder, a held page
// handed out by a fake acquirer, a scripted message sink and a recording view.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OracleTools.h"
#include "panel/dialogs/ScanFlow.h"
#include "panel/imaging/FakeAcquirer.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel::test {

inline std::shared_ptr<image::CImageBuffer> Page(int bits, int w = 40, int h = 30) {
    auto img = std::make_shared<image::CImageBuffer>();
    EXPECT_TRUE(img->Create(bits == 24 ? 3 : 1, bits == 24 ? 8 : uint16_t(bits), w, h, 150, 150));
    // A repeating pattern that makes shifted or swapped bytes show: 7, 36, 65 and so on, wrapping
    // at 256, so byte 9 is 268 - 256 = 12.
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = uint8_t(i * 29 + 7);
    // One-bit pages get black and white; deeper palettes get grey level i at entry i, so a 4-bit
    // page uses only levels 0 to 15.
    if (uint8_t* pal = img->GetPalette())
        for (int i = 0; i < image::PaletteEntries(bits); ++i) std::memset(pal + 3 * i, bits == 1 ? i * 255 : i, 3);
    return img;
}

struct RecordingView : IScanToView {
    std::vector<bool> enabled;  // every change, in order
    int ended = 0;
    int refreshed = 0;
    void SetDialogEnabled(bool on) override { enabled.push_back(on); }
    void EndDialog(int r) override { ended = r; }
    void Refresh() override { ++refreshed; }
    // The last change counts; a view that was never told anything is enabled.
    bool isEnabled() const { return enabled.empty() || enabled.back(); }
};

// The real file system, with day folders (or any path holding `refuse`) that cannot be made.
struct RefusingFs : PosixScanFileSystem {
    std::string refuse;
    bool makeDirectory(const std::filesystem::path& p) override {
        // The empty test is needed because find matches an empty string in every path, which would
        // refuse all folders.
        if (!refuse.empty() && p.string().find(refuse) != std::string::npos) return false;
        return PosixScanFileSystem::makeDirectory(p);
    }
};

struct Started {
    std::string program;
    std::vector<std::string> args;
};

struct ScanRig {
    k470::test::TempRoot root;
    TempFolder out;
    std::shared_ptr<image::CImageBuffer> page = Page(24);
    imaging::FakeAcquirer* fake = nullptr;
    std::unique_ptr<imaging::ImagingControl> control;
    RefusingFs fs;
    platform::RecordingMessageSink sink;
    PanelState panel;
    RecordingView view;
    std::vector<Started> started;
    bool startWorks = true;

    explicit ScanRig(std::unique_ptr<imaging::FakeAcquirer> acquirer = nullptr) { SetAcquirer(std::move(acquirer)); }
    void SetAcquirer(std::unique_ptr<imaging::FakeAcquirer> acquirer) {
        if (!acquirer) acquirer = std::make_unique<imaging::FakeAcquirer>(page);
        // Kept before the move, since the control owns the acquirer from then on; the pointer is
        // good until the next SetAcquirer. Call that before Open, because Context takes the
        // control held at that moment.
        fake = acquirer.get();
        control = std::make_unique<imaging::ImagingControl>(std::move(acquirer));
    }
    ScanFlowContext Context() {
        ScanFlowContext c{*control, fs, sink, panel};
        // A fixed day keeps dated folder names the same on every run.
        c.today = [] { return DateStamp{2005, 8, 22}; };
        c.start = [this](const std::string& p, const std::vector<std::string>& a) {
            started.push_back({p, a});
            platform::SpawnResult r;
            r.started = startWorks;
            return r;
        };
        return c;
    }
    template <class Dlg>
    std::unique_ptr<Dlg> Open() {
        auto d = std::make_unique<Dlg>(Context(), view);
        d->OnInitDialog();
        return d;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& b : sink.boxes()) t.push_back(b.text);
        return t;
    }
    std::set<std::string> FilesUnder(const std::filesystem::path& dir) const {
        std::set<std::string> names;
        std::error_code ec;
        // A folder that cannot be opened sets ec and yields the end iterator, so the result is an
        // empty set and not an exception.
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != decltype(it)(); ++it)
            if (it->is_regular_file()) names.insert(std::filesystem::relative(it->path(), dir).string());
        return names;
    }
};

}  // namespace k470::panel::test
