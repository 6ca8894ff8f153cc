/*
 * Drives TFxFaxConverter through its fields and setters and checks the results on disk, in the
 * callbacks and in the exceptions. SetUp writes a 100 by 40 BMP into a temporary root that belongs
 * to one test, so a leftover fax.APF cannot come from another test. A conversion needs
 * InputDocumentType and setDocumentFile first; ConvertToFile then reports through OnStatus and
 * OnYield and throws when it fails. Since setDocumentFile also fills OutFileName, a test that
 * wants another target assigns that field afterwards.
 */
#include "FaxTestSupport.h"

#include "fax_sender/engine/convert/FaxConverterComponent.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

namespace k470::kelvane::test {
namespace {

namespace fs = std::filesystem;

class ConverterComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        BmpPicture s;
        s.width = 100;
        s.height = 40;
        s.bpp = 24;
        s.pixel = [](int x, int y) { return Rgb{uint8_t(x), uint8_t(y), 0}; };
        writeFile(bmp_, makeBmp(s));
    }

    k470::test::TempRoot root_;
    // Built from root_, so it must stay declared after it: members are initialised in order of
    // declaration.
    fs::path bmp_ = root_.path() / "fax.bmp";
};

TEST_F(ConverterComponentTest, DefaultsAreThePublishedOnes) {
    TFxFaxConverter c;
    EXPECT_EQ(c.InputDocumentType, idNone);
    EXPECT_EQ(c.options(), 13);
    EXPECT_EQ(c.Resolution, frNormal);
    EXPECT_EQ(c.Width, fwNormal);
    EXPECT_EQ(c.TopMargin, 0u);
    EXPECT_EQ(c.LeftMargin, 50u);
    EXPECT_EQ(c.LinesPerPage, 60u);
    EXPECT_EQ(c.TabStop, 4u);
    EXPECT_EQ(c.FontFile, "KVFAX.FNT");
    EXPECT_EQ(c.FontType, ffStandard);
    EXPECT_TRUE(c.documentFile().empty());
    EXPECT_TRUE(c.OutFileName.empty());
    // The number itself is pinned, so reordering the enumeration in a way that moves idBmp fails
    // here.
    EXPECT_EQ(idBmp, 6);

    // The setter replaces the defaults but adds coYield by itself, because yielding often includes
    // yielding at all.
    c.setOptions(optionBit(coYieldOften));
    EXPECT_EQ(c.options(), optionBit(coYieldOften) | optionBit(coYield));
}

TEST_F(ConverterComponentTest, OutputNameIsDerivedOnceForEveryCaller) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/var/fax/fax.bmp", "/var/fax/fax.APF"},
        {"/var/Fax.Dir/scan", "/var/Fax.Dir/scan.APF"},  // a dot in a folder is no extension
        {"C:\\fax\\fax.bmp", "C:\\fax\\fax.APF"},
        {"fax.bmp", "fax.APF"},  // no folder: stays relative, never "/fax.APF"
    };
    for (const Case& c : cases) {
        TFxFaxConverter conv;
        conv.setDocumentFile(c.in);
        EXPECT_EQ(conv.OutFileName, c.out);
        // The free function and the setter must agree, or callers would look for the fax under
        // different names.
        EXPECT_EQ(apfNameFor(c.in), c.out);
    }
    TFxFaxConverter loading;
    // While loading is set, the document name is taken without deriving an output name from it.
    loading.loading = true;
    loading.setDocumentFile("/x/fax.bmp");
    EXPECT_TRUE(loading.OutFileName.empty());
    // An extension is added only where none exists; the lower-case one in the next check is kept
    // as it is.
    EXPECT_EQ(defaultExtension("/x/page", "BMP"), "/x/page.BMP");
    EXPECT_EQ(defaultExtension("/x/page.bmp", "BMP"), "/x/page.bmp");
}

TEST_F(ConverterComponentTest, ConversionWritesTheApfBesideThePicture) {
    TFxFaxConverter c;
    c.InputDocumentType = idBmp;
    c.setDocumentFile(bmp_.string());
    std::vector<std::pair<bool, bool>> reports;
    c.OnStatus = [&](TFxCustomFaxConverter&, bool starting, bool ending, int, int, int, int, bool& abort) {
        reports.emplace_back(starting, ending);
        abort = false;
    };
    c.ConvertToFile();
    EXPECT_TRUE(fs::exists(root_.path() / "fax.APF"));
    // One report for the start, one for the end and at least one between them.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), std::make_pair(true, false));
    EXPECT_EQ(reports.back(), std::make_pair(false, true));
    // Default options: no half height, so every row is a line.
    const Decoded d = decodeApf(root_.path() / "fax.APF");
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].rows.size(), 40u);

    // A second conversion with an explicit output name without extension.
    c.OutFileName = (root_.path() / "other").string();
    c.ConvertToFile();
    EXPECT_TRUE(fs::exists(root_.path() / "other.APF"));
}

TEST_F(ConverterComponentTest, FailuresRaiseTheirExceptionsAndLeaveNoFile) {
    {
        TFxFaxConverter c;
        c.setDocumentFile(bmp_.string());
        // The type is still idNone here; a file name ending in .bmp does not choose it.
        EXPECT_THROW(c.ConvertToFile(), EBadArgument);
        c.InputDocumentType = idBitmap;
        EXPECT_THROW(c.ConvertToFile(), EBadArgument);
    }
    {
        TFxFaxConverter c;
        c.InputDocumentType = idBmp;
        c.setDocumentFile(bmp_.string());
        int lines = 0;
        c.OnStatus = [&](TFxCustomFaxConverter&, bool, bool, int, int line, int, int, bool& abort) {
            lines = line;
            // The abort comes halfway through the 40 rows. As lines keeps the last number
            // reported, finding 20 in it afterwards shows that no report for a later line
            // followed.
            abort = line == 20;
        };
        try {
            c.ConvertToFile();
            ADD_FAILURE() << "no exception";
        } catch (const EConvertAbort& e) {
            EXPECT_EQ(e.code(), ecConvertAbort);
            EXPECT_STREQ(e.what(), "User aborted fax conversion");
        }
        EXPECT_EQ(lines, 20);
        EXPECT_FALSE(fs::exists(root_.path() / "fax.APF"));
    }
    {
        TFxFaxConverter c;
        c.InputDocumentType = idBmp;
        // OR through optionByte() keeps the default options, which setOptions would have replaced.
        c.optionByte() |= optionBit(coYieldOften);
        c.setDocumentFile(bmp_.string());
        int yields = 0;
        // Answers false, false, then true on the third and any later call.
        c.OnYield = [&] { return ++yields >= 3; };  // the quit request stays pending
        EXPECT_THROW(c.ConvertToFile(), EGotQuitMsg);
        EXPECT_FALSE(fs::exists(root_.path() / "fax.APF"));
    }
    {
        // Writing over the picture being converted would destroy it.
        TFxFaxConverter c;
        c.InputDocumentType = idBmp;
        c.setDocumentFile(bmp_.string());
        c.OutFileName = bmp_.string();
        // The bytes are compared as well, since the exception alone would not show that the
        // picture was left untouched.
        const auto before = readFile(bmp_);
        EXPECT_THROW(c.ConvertToFile(), EInOutError);
        EXPECT_EQ(readFile(bmp_), before);
    }
    {
        TFxFaxConverter c;
        c.InputDocumentType = idBmp;
        c.setDocumentFile(bmp_.string());
        // The folder does not exist and the converter must not create it.
        c.OutFileName = (root_.path() / "missing" / "fax.APF").string();
        try {
            c.ConvertToFile();
            ADD_FAILURE() << "no exception";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), ecPathNotFound);
            EXPECT_STREQ(e.what(), "Path not found");
        }
    }
}

TEST_F(ConverterComponentTest, MessagesAreTheTableTexts) {
    EXPECT_EQ(faxErrorText(ecBadGraphicsFormat), "Unsupported graphics file format");
    EXPECT_EQ(faxErrorText(ecBadArgument), "Bad argument passed to function");
    EXPECT_EQ(faxErrorText(ecGotQuitMsg), "Got quit message");
    EXPECT_EQ(faxErrorText(ecOutOfMemory), "Insufficient memory");
    // The exception has a text of its own, different from the table's entry for ecOutOfMemory just
    // above.
    EXPECT_STREQ(EOutOfMemory().what(), "Out of memory");
    EXPECT_EQ(faxErrorText(ecFileNotFound), "File not found");
    EXPECT_EQ(faxErrorText(ecDiskFull), "Disk is full");
    EXPECT_EQ(faxErrorText(ecReadPastEnd), "Attempt to read beyond end of file");
    EXPECT_EQ(faxErrorText(ecNotAnAPFFile), "File is not an APF file");
}

}  // namespace
}  // namespace k470::kelvane::test
