/*
 * Looks up what the demo should show and in which state. A caller takes an entry from the table by
 * its name and calls its maker with the DemoArgs, and the maker reads its options back through
 * has(), value() and number(). The last two work in a chain: number() gets its text from value()
 * and then has it parsed and range-checked. The table is built once and shared, while each call of
 * a maker hands a new window to the caller.
 */
#include "tools/k470-ui-demo/DemoWindows.h"

#include "platform/args/NumberArg.h"

namespace k470::demo {

// Compares the whole text, so has("standby") is true for "standby" but false for "standby=1".
bool DemoArgs::has(const std::string& s) const {
    for (const auto& st : states)
        if (st == s) return true;
    return false;
}

std::string DemoArgs::value(const std::string& name, const std::string& fallback) const {
    // Searching back from position 0 makes rfind a plain prefix test. The first match wins, and
    // "page=" yields an empty text, not the fallback. With the "=" in the prefix, "page" does not
    // match "pages=2".
    for (const auto& st : states)
        if (st.rfind(name + "=", 0) == 0) return st.substr(name.size() + 1);
    return fallback;
}

int DemoArgs::number(const std::string& name, int fallback, int low, int high) const {
    // The fallback is turned into text and takes the same path as a given number, so it must
    // itself lie in [low, high].
    const std::string text = value(name, std::to_string(fallback));
    return platform::args::WholeNumberAs<int>(text, "--state " + name, low, high);
}

const std::vector<DemoWindow>& demoWindows() {
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    // The help texts repeat option names that the makers read, so a renamed option has to be
    // changed in both places.
    static const std::vector<DemoWindow> windows = {
        {"controls", "skinned buttons, check box and slider (--state slider=N)", makeControlsDemo},
        {"confirm", "large-scan confirmation (--state flag=0|1)", makeConfirmDemo},
        {"resolution", "custom resolution dialog (--state value=N)", makeResolutionDemo},
        {"about", "about page", makeAboutDemo},
        {"info", "information window (--state standby)", makeInfoDemo},
        {"adjust",
         "image adjustment page (--state page=basic|curve|levels|hsb, mode=color|grey|bw, film=neg|pos, "
         "multitask, channel=N, curve=x1,y1,x2,y2)",
         makeAdjustDemo},
        {"main", "main scan window (--state mode=simple|advanced, page=general|adjust|about, preview=1)", makeMainDemo},
        {"tasks", "task buttons dialog over Settings.dat's defaults (--state hc=1 for a three-mode host)",
         makeTasksDemo},
        {"batch", "batch scan dialog (--jobs N, --select I)", makeBatchDemo},
        {"preview",
         "preview view with rulers (--image F.bmp --zoom I --turns T --frames L:T:R:B,... --units in|cm "
         "--scroll max)",
         makePreviewDemo},
        {"film", "film frame cells over the simulated film strip (--film neg|pos --cells N --select I --highlight I)",
         makeFilmDemo},
        {"panel", "the button panel strip", makePanelDemo},
        {"buttonsetup", "the button panel's button setup dialog", makeButtonSetupDemo},
        {"file", "the Scan-to-File dialog (--type N, --usedate 1)", makeScanFileDemo},
        {"app", "the Scan-to-Application dialog (--type N, --usedate 1)", makeScanAppDemo},
        {"ocr", "the Scan-to-OCR dialog (--type N, --usedate 1)", makeScanOcrDemo},
        {"email", "the Scan-to-Email dialog (--type N, --usedate 1)", makeScanEmailDemo},
        {"fax", "the Scan-to-Fax dialog (--usedate 1)", makeScanFaxDemo},
        {"copy", "the Copy dialog, printing into a PDF folder (--fit 1)", makeCopyDemo},
    };
    return windows;
}

}  // namespace k470::demo
