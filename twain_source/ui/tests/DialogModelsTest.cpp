/*
 * Checks the logic behind the dialogs without creating a widget: the scan size table, the tick box
 * of the large scan warning, the check of a typed resolution, and the texts. The models are driven
 * by plain calls and compared with fixed values, so a changed coordinate, limit or spelling fails
 * here before a dialog is opened. The resolution and text cases are tables, and a failure prints
 * the input or id it belongs to.
 */
#include <gtest/gtest.h>

#include "twain_source/res/DsResources.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/CScanSizeTable.h"
#include "twain_source/ui/ConfirmModel.h"
#include "twain_source/ui/ResolutionModel.h"

using namespace k470::ds;
using k470::ui::IPoint;
using k470::ui::IRect;

TEST(CScanSizeTable, SizesAreasAndLabels) {
    CScanSizeTable t;
    t.InitAreaRects();
    t.InitPaperSizes();
    t.InitLabelPoints();
    EXPECT_EQ(t.GetWidthInches(CScanSizeTable::A4), 8.5);
    EXPECT_EQ(t.GetWidthInches(1), 7.16);
    EXPECT_EQ(t.GetHeightInches(1), 10.12);
    EXPECT_EQ(t.GetHeightInches(2), 11.0);
    EXPECT_EQ(t.GetLabelPoint(1), (IPoint{132, 456}));
    EXPECT_EQ(t.GetStatusRect(), (IRect{30, 456, 296, 480}));
    // Filling again must replace the rectangles, not append to them: after four calls in all there
    // are still 5.
    for (int k = 0; k < 3; ++k) t.InitAreaRects();
    EXPECT_EQ(t.AreaCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.GetAreaRect(i), (IRect{30, 89, 296, 453})) << i;
    // Outside the table: the A4 entry.
    for (int bad : {-1, 3, 1000}) {
        EXPECT_EQ(t.GetWidthInches(bad), 8.5);
        EXPECT_EQ(t.GetHeightInches(bad), 11.69);
        EXPECT_EQ(t.GetLabelPoint(bad), (IPoint{35, 456}));
    }
    // Index 5 is one past the end and still gives a rectangle. The five entries are equal, so this
    // does not show which of them stands in.
    EXPECT_EQ(t.GetAreaRect(5), (IRect{30, 89, 296, 453}));
}

// Flag 1 means the warning is wanted. A tick followed by OK brings it to 0; a tick followed by
// Cancel leaves it at 1 and the box empty, so the next showing starts unticked.
TEST(ConfirmModel, TickOkCancel) {
    ConfirmModel m;
    EXPECT_EQ(m.GetCheckFlag(), 1);
    EXPECT_EQ(m.onCheckClicked(), IDB_CHECK_TICKED);
    m.onOk();
    EXPECT_EQ(m.GetCheckFlag(), 0);  // the next large scan starts without the warning
    m.SetCheckFlag(1);
    m.onCheckClicked();
    m.onCancel();
    EXPECT_EQ(m.GetCheckFlag(), 1);  // abandoned, and the warning comes back
    EXPECT_EQ(m.checkPicture(), IDB_CHECK_EMPTY);
    EXPECT_EQ(m.onCheckClicked(), IDB_CHECK_TICKED);
    EXPECT_EQ(m.onCheckClicked(), IDB_CHECK_EMPTY);
}

TEST(ResolutionModel, ChecksTheTypedText) {
    const auto& s = DsStringTable();
    const std::string range = "Please input an integer from 50 to 24000.";
    EXPECT_EQ(ResolutionModel::rangeMessage(s), range);
    // "before" is the value the model holds, "after" the one it must hold once the text is
    // checked. An integer outside 50 to 24000 is moved to the nearer limit with a message: 30
    // gives 50. Text that is no integer, such as "1.5", keeps the old value with a message, and
    // empty text keeps it silently. The twenty-digit number does not fit in 64 bits and must still
    // count as too large, not as unreadable.
    struct Case {
        const char* text;
        int before, after;
        bool message;
    } cases[] = {
        {"600", 200, 600, false},     {" 24000 ", 200, 24000, false}, {"30", 200, 50, true},
        {"123456", 200, 24000, true}, {"-7", 200, 50, true},          {"99999999999999999999", 200, 24000, true},
        {"", 300, 300, false},        {"12a", 300, 300, true},        {"abc", 300, 300, true},
        {"1.5", 300, 300, true},
    };
    for (const auto& c : cases) {
        ResolutionModel m(c.before);
        const auto r = m.check(c.text, s);
        // The result and the model must agree, because the stored value is what a later unreadable
        // text falls back to.
        EXPECT_EQ(r.value, c.after) << c.text;
        EXPECT_EQ(m.value(), c.after) << c.text;
        EXPECT_EQ(r.message.has_value(), c.message) << c.text;
        if (r.message) {
            EXPECT_EQ(*r.message, range);
        }
    }
    // The delay depends on the length of the text. Two or five characters wait 800 ms so that
    // typing can go on; six are more digits than 24000 has, so waiting could not make the number
    // valid.
    EXPECT_EQ(ResolutionModel::validationDelayMs("30"), 800);
    EXPECT_EQ(ResolutionModel::validationDelayMs("12345"), 800);
    EXPECT_EQ(ResolutionModel::validationDelayMs("123456"), 0);
}

// Unusual spellings, double blanks and blanks at either end are part of the expected texts;
// tidying one in the string table fails this test.
TEST(DsStrings, TextsPinnedAsTheSystemSpellsThem) {
    struct Case {
        uint32_t id;
        const char* text;
    } cases[] = {
        {IDS_SIZE_CHANGED_ASK, "Document size is changed, delete the preview image?"},
        {IDS_SIZE_CHANGED_NOTICE, "Document size is changed, delete the preview image!"},
        {IDS_SOURCE_CHANGED_ASK, "Source type is changed, delete the preview image?"},
        {IDS_SOURCE_CHANGED_NOTICE, "Source type is changed, so delete the preview image!"},
        {IDS_SELECT_FILM, "Please Select  Film !"},
        {IDS_SHARPNESS_FAIL, "Sharpeness Fail!"},
        {IDS_TIP_ROTATE_LEFT, "Rotate Image 90 Degree Counter-Clockwise "},
        {IDS_FILE_NOT_COMPATIBLE, "The file format is not compatible."},
        {IDS_PREVIEW_BEFORE_LOAD, "Please preview the image before loading multi-scan parameters!"},
        {IDS_PREVIEW_FIRST, "Please preview first!"},
        {IDS_PREVIEW_BEFORE_SAVE, "Please preview image before saving parameters!"},
        {IDS_SCANNER_NOT_CONNECTED, "Please make sure that the scanner is connected correctly."},
        {IDS_CREATE_UI_FAIL, "Create UI fail."},
        {IDS_INPUT_INTEGER_TO, " to"},
        {AFX_IDP_ARCH_ENDOFFILE, "An attempt was made to access %1 past its end."},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadDsString(c.id), c.text) << c.id;
    // The general page and the simple page list the film sources under different ids.
    EXPECT_EQ(LoadDsString(IDS_GENERAL_NEGATIVE_FILM), LoadDsString(IDS_SIMPLE_NEGATIVE_FILM));
    // The parts are joined with nothing between them, and none of them carries a blank of its own.
    EXPECT_EQ(LoadDsString(IDS_RES_CUSTOM) + "600" + LoadDsString(IDS_RES_DPI), "Custom600dpi");
}
