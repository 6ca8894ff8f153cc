// Capability negotiation at the data source's entry point.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/testsupport/TestRoot.h"
#include "platform/twain/TwMem.h"
#include "twain_source/protocol/CapabilityStore.h"
#include "twain_source/protocol/DS.h"
#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/session/DsMainWindow.h"
#include "twain_source/session/ModuleSession.h"

namespace k470::ds {
namespace {

namespace tw = platform::twain;

// A container the source built, freed as a host frees it.
struct Container {
    TW_CAPABILITY cap{};
    // The container is the host's to free once the call returns, whether the source built it or
    // `setOne` allocated it. A `Container` holds one handle, so a second successful answer into
    // the same object would overwrite the first without freeing it; reuse one only across refused
    // calls.
    ~Container() { tw::memFree(cap.hContainer); }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(cap.hContainer); }
    TW_UINT16 itemType() const { return *reinterpret_cast<const TW_UINT16*>(bytes()); }
    // Offsets are bytes from the start of a packed container. After the two-byte item type, a
    // one-value's item is at 2. An array has its count at 2 and items from 6. An enumeration has
    // count, current index and default index at 2, 6 and 10, and items from 14. None of these
    // offsets is a multiple of four, hence the copy instead of a cast.
    TW_UINT32 u32(size_t offset) const {
        TW_UINT32 v;
        std::memcpy(&v, bytes() + offset, 4);
        return v;
    }
    double fix32At(size_t offset) const {
        TW_FIX32 f;
        std::memcpy(&f, bytes() + offset, 4);
        return tw::fromFix32(f);
    }
};

// Speaks to the source only through `DsEntry`, as a host does. The source is already open when a
// test body starts, because capabilities are answered only while it is open.
class Capabilities : public ::testing::Test {
protected:
    test::TempRoot root;
    TW_IDENTITY app{};

    void SetUp() override {
        ResetModule();
        InstallMainWindow(G());
        // The identity must be complete before `openSource`, which passes it on. A test that wants
        // another protocol version has to close, change `app` and open again.
        app.Id = 3;
        app.ProtocolMajor = 2;
        app.ProtocolMinor = 4;
        openSource();
    }
    void TearDown() override { ResetModule(); }

    TW_UINT16 call(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        // The source gets a copy, so nothing it writes into the identity reaches the next call.
        TW_IDENTITY copy = app;
        return TheApp().DsEntry(&copy, DG_CONTROL, dat, msg, data);
    }
    void openSource() {
        TW_IDENTITY own{};
        own.Id = 4;
        // In a helper, a failed ASSERT leaves only the helper. The test goes on and fails at its
        // later checks.
        ASSERT_EQ(call(DAT_IDENTITY, MSG_OPENDS, &own), TWRC_SUCCESS);
    }
    void closeSource() {
        TW_IDENTITY own{};
        own.Id = 4;
        ASSERT_EQ(call(DAT_IDENTITY, MSG_CLOSEDS, &own), TWRC_SUCCESS);
    }
    // Reading the condition also clears it, so call this once, straight after the refusal it is
    // meant to explain.
    TW_UINT16 status() {
        TW_STATUS s{};
        call(DAT_STATUS, MSG_GET, &s);
        return s.ConditionCode;
    }
    TW_UINT16 ask(TW_UINT16 capCode, TW_UINT16 msg, Container& c) {
        c.cap.Cap = capCode;
        return call(DAT_CAPABILITY, msg, &c.cap);
    }
    // Sends a one-value set with the item as raw bits: a 16-bit value sits in the low word, a
    // FIX32 as its whole bit pattern. The test allocates the container and `c` frees it after the
    // call.
    TW_UINT16 setOne(TW_UINT16 capCode, TW_UINT16 type, TW_UINT32 item) {
        Container c;
        c.cap.Cap = capCode;
        c.cap.ConType = TWON_ONEVALUE;
        auto* one = static_cast<TW_ONEVALUE*>(tw::memAllocate(sizeof(TW_ONEVALUE)));
        one->ItemType = type;
        one->Item = item;
        c.cap.hContainer = one;
        return call(DAT_CAPABILITY, MSG_SET, &c.cap);
    }
    TW_UINT16 setFix32(TW_UINT16 capCode, double v) {
        return setOne(capCode, TWTY_FIX32, tw::fix32Bits(tw::toFix32(v)));
    }
    double currentNumber(TW_UINT16 capCode) {
        Container c;
        EXPECT_EQ(ask(capCode, MSG_GETCURRENT, c), TWRC_SUCCESS);
        // Anything but a FIX32 is cut to its low 16 bits, which suits BOOL and UINT16 items; a
        // larger integer or a frame can't be read this way.
        return c.itemType() == TWTY_FIX32 ? c.fix32At(2) : static_cast<double>(c.u32(2) & 0xFFFF);
    }
};

TEST(Fix32, FollowsTheTwainRounding) {
    // TWAIN's conversion adds a half and cuts towards zero: -1000 * 65536 + 0.5 is -65535999.5,
    // cut to -65535999, which splits into Whole -1000 and Frac 1. An exact negative thus comes out
    // one step high.
    const TW_FIX32 f = CDsAssistor::FloatToFix32(-1000.0f);
    EXPECT_EQ(f.Whole, -1000);
    EXPECT_EQ(f.Frac, 1);
    EXPECT_FLOAT_EQ(CDsAssistor::Fix32ToFloat(CDsAssistor::FloatToFix32(8.5f)), 8.5f);
}

// Every supported capability answers the reading messages with a consistent container.
TEST_F(Capabilities, EverySupportedCapabilityAnswersTheReadingMessages) {
    Container list;
    ASSERT_EQ(ask(CAP_SUPPORTEDCAPS, MSG_GET, list), TWRC_SUCCESS);
    ASSERT_EQ(list.cap.ConType, TWON_ARRAY);
    const TW_UINT32 n = list.u32(2);
    // A pinned count: adding or dropping a capability has to change it here too.
    ASSERT_EQ(n, 40u);
    for (TW_UINT32 i = 0; i < n; ++i) {
        TW_UINT16 code;
        // The array's items are two bytes each from byte 6, so item 3 is read at byte 12.
        std::memcpy(&code, list.bytes() + 6 + 2 * i, 2);
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_QUERYSUPPORT}) {
            Container c;
            EXPECT_EQ(ask(code, msg, c), TWRC_SUCCESS) << std::hex << code << " msg " << msg;
            const void* container = c.cap.hContainer;  // packed field: no reference to it
            EXPECT_NE(container, nullptr);
            if (msg == MSG_QUERYSUPPORT) {
                EXPECT_EQ(c.cap.ConType, TWON_ONEVALUE);
                EXPECT_EQ(c.itemType(), TWTY_UINT32);
                // The answer is a sum of TWQC bits: 13 is get 1 + get default 4 + get current 8, a
                // read-only capability; 31 adds set 2 and reset 16.
                EXPECT_TRUE(c.u32(2) == 13 || c.u32(2) == 31) << std::hex << code;
            } else if (msg != MSG_GET) {
                // The list of capabilities has no single current value, so even its current and
                // default answers are arrays.
                EXPECT_EQ(c.cap.ConType, code == CAP_SUPPORTEDCAPS ? TWON_ARRAY : TWON_ONEVALUE);
            }
        }
    }
}

TEST_F(Capabilities, ResolutionIsAnEnumerationOfFourteenAndTakesOnlyListedValues) {
    Container c;
    ASSERT_EQ(ask(ICAP_XRESOLUTION, MSG_GET, c), TWRC_SUCCESS);
    ASSERT_EQ(c.cap.ConType, TWON_ENUMERATION);
    EXPECT_EQ(c.itemType(), TWTY_FIX32);
    EXPECT_EQ(c.u32(2), 14u);
    // The current and the default index both point at the first item. The last of the fourteen,
    // index 13, starts at byte 14 + 13 * 4 = 66.
    EXPECT_EQ(c.u32(6), 0u);
    EXPECT_EQ(c.u32(10), 0u);
    EXPECT_DOUBLE_EQ(c.fix32At(14 + 13 * 4), 6400.0);
    EXPECT_EQ(setFix32(ICAP_XRESOLUTION, 300), TWRC_SUCCESS);
    EXPECT_EQ(setFix32(ICAP_XRESOLUTION, 250), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    // The refused 250 left the earlier 300 in place.
    EXPECT_DOUBLE_EQ(currentNumber(ICAP_XRESOLUTION), 300.0);
}

TEST_F(Capabilities, RangesTakeEveryValueOnTheirGrid) {
    struct Case {
        TW_UINT16 cap;
        double value;
        bool taken;
    } cases[] = {
        {ICAP_THRESHOLD, 128, true},  {ICAP_THRESHOLD, 255, true},   {ICAP_THRESHOLD, 128.5, false},
        {ICAP_THRESHOLD, 256, false}, {ICAP_HIGHLIGHT, 200, true},   {ICAP_SHADOW, -1, false},
        {ICAP_BRIGHTNESS, 0, true},   {ICAP_BRIGHTNESS, 1000, true}, {ICAP_BRIGHTNESS, 500, false},
        {ICAP_CONTRAST, -1000, true}, {ICAP_CONTRAST, 1001, false},
    };
    for (const Case& k : cases) {
        // -1000 arrives 1/65536 above its grid point and must still be taken, while 128.5 must
        // not, so the grid check needs a small tolerance that stays well under half a step.
        EXPECT_EQ(setFix32(k.cap, k.value) == TWRC_SUCCESS, k.taken) << std::hex << k.cap << " " << k.value;
        if (k.taken) {
            EXPECT_NEAR(currentNumber(k.cap), k.value, 1e-3);  // -1000 travels as -1000 + 1/65536
        }
    }
    Container r;
    ASSERT_EQ(ask(ICAP_THRESHOLD, MSG_GET, r), TWRC_SUCCESS);
    ASSERT_EQ(r.cap.ConType, TWON_RANGE);
    EXPECT_DOUBLE_EQ(r.fix32At(2), 0.0);
    EXPECT_DOUBLE_EQ(r.fix32At(6), 255.0);
    EXPECT_DOUBLE_EQ(r.fix32At(10), 1.0);
    // 128 is the default, not the current value: the loop above last set the threshold to 255.
    EXPECT_DOUBLE_EQ(r.fix32At(14), 128.0);
}

TEST_F(Capabilities, BitDepthFollowsThePixelTypeWithoutChangingIt) {
    Container depth;
    ASSERT_EQ(ask(ICAP_BITDEPTH, MSG_GET, depth), TWRC_SUCCESS);  // RGB by default
    EXPECT_EQ(depth.u32(2), 2u);
    EXPECT_EQ(currentNumber(ICAP_PIXELTYPE), TWPT_RGB);
    ASSERT_EQ(setOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    EXPECT_EQ(setOne(ICAP_BITDEPTH, TWTY_UINT16, 16), TWRC_SUCCESS);
    // 24 belongs to colour. Refusing it under grey, rather than switching to RGB, is what keeps
    // the pixel type unchanged.
    EXPECT_EQ(setOne(ICAP_BITDEPTH, TWTY_UINT16, 24), TWRC_FAILURE);
    EXPECT_EQ(currentNumber(ICAP_BITDEPTH), 16);
    ASSERT_EQ(setOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    Container rgb;
    ASSERT_EQ(ask(ICAP_BITDEPTH, MSG_GET, rgb), TWRC_SUCCESS);
    ASSERT_EQ(rgb.cap.ConType, TWON_ENUMERATION);
    EXPECT_EQ(rgb.u32(2), 2u);
    // Back in RGB the current index is 0, so the depth is 24 and the 16 chosen under grey is not
    // carried over.
    EXPECT_EQ(rgb.u32(6), 0u);
    uint16_t items[2];
    std::memcpy(items, rgb.bytes() + 14, 4);
    EXPECT_EQ(items[0], 24);
    EXPECT_EQ(items[1], 48);
}

TEST_F(Capabilities, RefusalsNameTheirReason) {
    Container c;
    EXPECT_EQ(setOne(CAP_SUPPORTEDCAPS, TWTY_UINT16, 1), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_CAPBADOPERATION);
    // A known capability asked with an unknown message gets the same condition as an unknown
    // capability.
    EXPECT_EQ(ask(ICAP_XRESOLUTION, MSG_GETFIRST, c), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(ask(0, MSG_GET, c), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(ask(0x1234, MSG_GET, c), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_CAPUNSUPPORTED);
    // 300 is on the resolution list, so the item type alone causes this refusal.
    EXPECT_EQ(setOne(ICAP_XRESOLUTION, TWTY_UINT16, 300), TWRC_FAILURE);  // wrong item type
    EXPECT_EQ(status(), TWCC_BADVALUE);
    EXPECT_EQ(call(DAT_CAPABILITY, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    Container q;
    ASSERT_EQ(ask(ICAP_PHYSICALWIDTH, MSG_QUERYSUPPORT, q), TWRC_SUCCESS);
    EXPECT_EQ(q.u32(2), 13u);

    // An old host hears BADCAP instead.
    closeSource();
    // Changed between close and open, so the whole new session belongs to a protocol 1.5 host.
    app.ProtocolMinor = 5;
    app.ProtocolMajor = 1;
    openSource();
    EXPECT_EQ(setOne(CAP_SUPPORTEDCAPS, TWTY_UINT16, 1), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADCAP);
}

TEST_F(Capabilities, EnumerationSetTakesTheLastListedItemAndRefusesAListOfStrangers) {
    auto setEnum = [&](std::vector<uint16_t> items) {
        Container c;
        c.cap.Cap = ICAP_XFERMECH;
        c.cap.ConType = TWON_ENUMERATION;
        // Five items take 14 + 2 * 5 = 24 bytes. The index fields at 6 and 10 are not filled in,
        // since the choice is expected to come from the items alone.
        auto* e = static_cast<uint8_t*>(tw::memAllocate(14 + 2 * items.size()));
        const TW_UINT16 type = TWTY_UINT16;
        const TW_UINT32 n = static_cast<TW_UINT32>(items.size());
        std::memcpy(e, &type, 2);
        std::memcpy(e + 2, &n, 4);
        std::memcpy(e + 14, items.data(), 2 * items.size());
        c.cap.hContainer = e;
        return call(DAT_CAPABILITY, MSG_SET, &c.cap);
    };
    // 9, 7 and 8 are not transfer mechanisms and are passed over. Of the two that are, the later
    // one, file, wins.
    EXPECT_EQ(setEnum({9, TWSX_NATIVE, 7, TWSX_FILE, 8}), TWRC_SUCCESS);
    EXPECT_EQ(currentNumber(ICAP_XFERMECH), TWSX_FILE);
    EXPECT_EQ(setEnum({9, 8}), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    EXPECT_EQ(currentNumber(ICAP_XFERMECH), TWSX_FILE);
}

TEST_F(Capabilities, ValuesSurviveCloseAndResetPutsTheDefaultBack) {
    ASSERT_EQ(setFix32(ICAP_XSCALING, 100), TWRC_SUCCESS);
    ASSERT_EQ(setOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    // The feeder can be switched on but not off again, so the 1 is still there after the reopen
    // below.
    EXPECT_EQ(setOne(CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_FAILURE);
    ASSERT_EQ(setFix32(ICAP_YRESOLUTION, 1200), TWRC_SUCCESS);
    closeSource();
    Container c;
    EXPECT_EQ(ask(ICAP_YRESOLUTION, MSG_GET, c), TWRC_FAILURE);  // no table while closed
    EXPECT_EQ(status(), TWCC_CAPUNSUPPORTED);
    openSource();
    EXPECT_DOUBLE_EQ(currentNumber(ICAP_YRESOLUTION), 1200.0);
    EXPECT_EQ(currentNumber(CAP_FEEDERENABLED), 1);
    Container reset;
    ASSERT_EQ(ask(ICAP_YRESOLUTION, MSG_RESET, reset), TWRC_SUCCESS);
    // Reset answers with a container of its own, holding the restored default.
    EXPECT_DOUBLE_EQ(reset.fix32At(2), 50.0);
    EXPECT_DOUBLE_EQ(currentNumber(ICAP_YRESOLUTION), 50.0);
}

TEST_F(Capabilities, LayoutFrameBecomesTheNegotiatedFrame) {
    TW_IMAGELAYOUT layout{};
    layout.Frame.Left = tw::toFix32(1);
    layout.Frame.Top = tw::toFix32(2);
    layout.Frame.Right = tw::toFix32(3.5);
    layout.Frame.Bottom = tw::toFix32(4);
    ASSERT_EQ(TheApp().DsEntry(&app, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
    Container f;
    ASSERT_EQ(ask(ICAP_FRAMES, MSG_GETCURRENT, f), TWRC_SUCCESS);
    EXPECT_EQ(f.itemType(), TWTY_FRAME);
    // A frame item follows the item type as four FIX32 values, so Left, Top and Right are at 2, 6
    // and 10. Bottom is checked through the layout call instead, which shows that both routes read
    // the same frame.
    EXPECT_DOUBLE_EQ(f.fix32At(2), 1.0);   // Left
    EXPECT_DOUBLE_EQ(f.fix32At(6), 2.0);   // Top
    EXPECT_DOUBLE_EQ(f.fix32At(10), 3.5);  // Right
    TW_IMAGELAYOUT back{};
    ASSERT_EQ(TheApp().DsEntry(&app, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &back), TWRC_SUCCESS);
    EXPECT_DOUBLE_EQ(tw::fromFix32(back.Frame.Bottom), 4.0);
}

}  // namespace
}  // namespace k470::ds
