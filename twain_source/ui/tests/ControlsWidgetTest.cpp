/*
 * Drives three controls directly: a number edit with a range, a label that shows either text or a
 * number, and the binding between an edit and a slider. QTest sends the keys, and each step starts
 * from the state the step before it left. The label and slider tests set up the skin before they
 * build their controls.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "common/ui/qt/CBitmapSlider.h"
#include "twain_source/res/DsResources.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/res/skin/DsSkin.h"
#include "twain_source/ui/qt/CNumEdit.h"
#include "twain_source/ui/qt/CSliderEditBinding.h"
#include "twain_source/ui/qt/CTextLabel.h"

using namespace k470::ds;

TEST(CNumEdit, TypingKeepsANumberInRange) {
    CNumEdit e;
    e.SetRange(0.1f, 9.9f);
    e.show();
    e.setFocus();
    // A lone "." turns into the lower bound, 0.1, and the corrected text is left selected.
    QTest::keyClicks(&e, ".");
    EXPECT_EQ(e.text(), "0.1");
    EXPECT_EQ(e.selectedText(), "0.1");
    e.clear();
    QTest::keyClicks(&e, "5 9");  // the space types nothing; "59" is out of range
    EXPECT_EQ(e.text(), "5.0");
    EXPECT_EQ(e.selectedText(), "5.0");
    e.clear();
    // A lone minus stays in the edit although the range holds no negative number; IsValid answers
    // 3 for it.
    QTest::keyClicks(&e, "-");
    EXPECT_EQ(e.text(), "-");
    EXPECT_EQ(e.IsValid(), 3);
    e.setText("2");
    e.end(false);
    // Deleting the only digit does not leave the edit empty: the 2 comes back with one decimal.
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_EQ(e.text(), "2.0");
    EXPECT_EQ(e.SetValue(2.25f), 1);
    EXPECT_EQ(e.text(), "2.25");
    // 12.0 is above 9.9, so SetValue returns 0 and the text keeps 2.25.
    EXPECT_EQ(e.SetValue(12.0f), 0);
    EXPECT_EQ(e.text(), "2.25");
    e.SetRange(0.0f, 9.9f);
    e.setText("1.0");
    // A change of -3 from 1.0 stops at the lower bound, 0.
    e.ChangeAmount(-3);
    EXPECT_EQ(e.GetValue(), 0.0f);
}

TEST(CTextLabel, TextOrNumber) {
    initDsSkin();
    CTextLabel l;
    l.resize(60, 30);
    l.LoadText(IDS_UNIT_INCH, DsStringTable());
    EXPECT_EQ(l.text(), "Inch");
    l.SetNumber(3);
    EXPECT_EQ(l.number(), 3);
    const QImage number = l.grab().toImage();
    // The label text stays loaded under the number; -1 changes what is painted, so the two grabs
    // must differ.
    l.SetNumber(-1);
    const QImage text = l.grab().toImage();
    EXPECT_NE(number, text);
}

TEST(CSliderEditBinding, EditAndSliderShowOneValue) {
    initDsSkin();
    QWidget parent;
    QLineEdit edit(&parent);
    k470::ui::CBitmapSlider slider(&parent);
    slider.setGeometry(0, 0, 160, 19);
    slider.SetBitmaps(IDB_ADJUST_SLIDER_CHANNEL, IDB_ADJUST_SLIDER_THUMB);
    slider.SetRange(0, 100);
    CSliderEditBinding b(&edit, &slider);
    b.SetValue(42);
    EXPECT_EQ(edit.text(), "42");
    EXPECT_EQ(slider.GetPos(), 42);
    // Moves the slider alone: the edit keeps the 42 that SetValue gave to both.
    b.SetSliderPos(7);
    EXPECT_EQ(slider.GetPos(), 7);
    EXPECT_EQ(edit.text(), "42");
}
