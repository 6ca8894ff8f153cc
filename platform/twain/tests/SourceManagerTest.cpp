// Our source manager with the built data source in a run-time root of the test program's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>
#include <string>

#include "platform/testsupport/TestRoot.h"
#include "platform/twain/TwMem.h"
#include "platform/twain/TwainTypes.h"

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

namespace {

namespace tw = k470::platform::twain;
using k470::test::TempRoot;

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer only. Qt's core library, which the data source links, brings in the
// OpenMP runtime (through its hashing library); its start-up keeps a CPU-set buffer (8 bytes per 64
// CPUs) and frees nothing when it is unloaded with the source, so every probe and close would leave a
// leak the checker reports at exit, beyond the reach of a suppression as the module is gone by then.
// Kept loaded here, as in any Qt program, the runtime starts once and its buffer stays reachable.
[[maybe_unused]] const bool g_openMpKeptLoaded = ::dlopen("libgomp.so.1", RTLD_NOW) != nullptr;
#endif

int g_calls = 0;
TW_UINT16 g_msg = 0;
TW_UINT16 g_reentryRc = 0xFFFF;
TW_IDENTITY g_app{}, g_src{};

// A host's callback may talk to the source at once: the source has finished its own call by then.
TW_UINT16 callback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
    ++g_calls;
    g_msg = msg;
    TW_PENDINGXFERS px{};
    g_reentryRc = DSM_Entry(&g_app, &g_src, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &px);
    return TWRC_SUCCESS;
}

// One root, so one copy of the data source, for every test of the program (and every repetition). A process keeps the source
// once it has loaded it, and each copy of the file at another path is a module of its own: copies from a
// root per test would each bring their own window thread and Qt application into one process, which no
// host meets (it loads the source from its one TWAIN folder, and a reload there is the same module).
TempRoot& programRoot() {
    static TempRoot root{TempRoot::Options{.virtualClock = false, .withDeliverables = true}};
    return root;
}

class Manager : public ::testing::Test {
protected:
    TempRoot& root = programRoot();

    void SetUp() override {
        ::setenv("K470_TWAIN_DIR", (root.path() / "windows" / "twain_32").c_str(), 1);
        ::setenv("K470_TB01LLD", "libTB01LLD_fake.so", 1);
        g_calls = 0;
        g_msg = 0;
        g_reentryRc = 0xFFFF;
    }
    void TearDown() override {
        ::unsetenv("K470_TWAIN_DIR");
        ::unsetenv("K470_TB01LLD");
        ::unsetenv("TWAINDSM_LOG");
    }

    static TW_IDENTITY newApp(const char* name) {
        TW_IDENTITY a{};
        a.ProtocolMajor = 2;
        a.ProtocolMinor = 4;
        a.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
        tw::copyStr(a.ProductName, name);
        return a;
    }
    static TW_IDENTITY openSource(TW_IDENTITY& app) {
        EXPECT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
        TW_IDENTITY src{};
        tw::copyStr(src.ProductName, "Velkaro_K470");
        EXPECT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src), TWRC_SUCCESS);
        return src;
    }
    static void closeAll(TW_IDENTITY& app, TW_IDENTITY& src) {
        EXPECT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src), TWRC_SUCCESS);
        EXPECT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
    }
    static TW_UINT16 enableHidden(TW_IDENTITY& app, TW_IDENTITY& src) {
        TW_USERINTERFACE ui{};
        return DSM_Entry(&app, &src, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
};

TEST_F(Manager, ListsOpensAndClosesTheSourceAHundredTimes) {
    for (int i = 0; i < 100; ++i) {
        TW_IDENTITY app = newApp("cycles");
        TW_IDENTITY src = openSource(app);
        EXPECT_NE(src.Id, 0u);
        EXPECT_STREQ(src.ProductName, "Velkaro_K470");
        EXPECT_EQ(app.SupportedGroups & DF_DSM2, DF_DSM2);
        TW_UINT32 group = 0;
        EXPECT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
        EXPECT_EQ(group, DG_IMAGE);
        closeAll(app, src);
    }
}

TEST_F(Manager, CallbackRunsAfterTheSourcesCallHasReturned) {
    TW_IDENTITY app = newApp("callback");
    TW_IDENTITY src = openSource(app);
    TW_CALLBACK cb{};
    cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&callback);
    ASSERT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb), TWRC_SUCCESS);
    g_app = app;
    g_src = src;
    ASSERT_EQ(enableHidden(app, src), TWRC_SUCCESS);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_reentryRc, TWRC_SUCCESS);
    EXPECT_EQ(g_msg, MSG_XFERREADY);
    TW_USERINTERFACE ui{};
    EXPECT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    closeAll(app, src);
}

TEST_F(Manager, WithoutCallbackTheNotificationWaitsForProcessEvent) {
    const auto log = root.path() / "dsm.log";
    ::setenv("TWAINDSM_LOG", log.c_str(), 1);
    TW_IDENTITY app = newApp("poller");
    TW_IDENTITY src = openSource(app);
    ASSERT_EQ(enableHidden(app, src), TWRC_SUCCESS);
    TW_EVENT ev{};
    EXPECT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_DSEVENT);
    EXPECT_EQ(ev.TWMessage, MSG_XFERREADY);
    ev.TWMessage = MSG_NULL;
    EXPECT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT);
    closeAll(app, src);
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("DAT=0x0000 MSG=0x0101 rc=0"), std::string::npos) << all;  // the notification itself
    EXPECT_NE(all.find("DAT=0x0009 MSG=0x0502 rc=0"), std::string::npos) << all;
}

TEST_F(Manager, SecondApplicationIsRefusedWithoutDisturbingTheFirst) {
    TW_IDENTITY first = newApp("first");
    TW_IDENTITY src = openSource(first);
    TW_IDENTITY second = newApp("second");
    ASSERT_EQ(DSM_Entry(&second, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    TW_IDENTITY src2{};
    tw::copyStr(src2.ProductName, "Velkaro_K470");
    EXPECT_EQ(DSM_Entry(&second, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src2), TWRC_FAILURE);
    TW_STATUS st{};
    ASSERT_EQ(DSM_Entry(&second, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &st), TWRC_SUCCESS);
    EXPECT_EQ(st.ConditionCode, TWCC_MAXCONNECTIONS);
    EXPECT_EQ(DSM_Entry(&second, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
    TW_UINT32 group = 0;
    EXPECT_EQ(DSM_Entry(&first, &src, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
    closeAll(first, src);
}

TEST_F(Manager, UnknownDestinationsAndOwnRequestsAreRefused) {
    TW_IDENTITY app = newApp("strays");
    ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    TW_IDENTITY nobody{};
    nobody.Id = 4242;
    TW_UINT32 group = 0;
    EXPECT_EQ(DSM_Entry(&app, &nobody, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_FAILURE);
    EXPECT_EQ(DSM_Entry(nullptr, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_FAILURE);
    TW_ENTRYPOINT ep{};
    ep.Size = sizeof ep;
    ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &ep), TWRC_SUCCESS);
    void* block = ep.DSM_MemAllocate(16);
    EXPECT_EQ(ep.DSM_MemLock(block), block);
    ep.DSM_MemFree(block);
    EXPECT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

// Some hosts pass a zeroed identity instead of none for the manager's own triplets.
TEST_F(Manager, ItsOwnTripletsAreAnsweredWhateverTheDestination) {
    TW_IDENTITY app = newApp("zeroed");
    TW_IDENTITY zero{};
    ASSERT_EQ(DSM_Entry(&app, &zero, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    TW_ENTRYPOINT ep{};
    ep.Size = sizeof ep;
    EXPECT_EQ(DSM_Entry(&app, &zero, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &ep), TWRC_SUCCESS);
    const auto allocate = ep.DSM_MemAllocate;  // a copy: the packed record's field is not aligned
    EXPECT_NE(allocate, nullptr);
    // The status of a failed own triplet, asked with the zeroed identity, is the manager's.
    EXPECT_EQ(DSM_Entry(&app, &zero, DG_CONTROL, DAT_PARENT, 0x7777, nullptr), TWRC_FAILURE);
    TW_STATUS st{};
    ASSERT_EQ(DSM_Entry(&app, &zero, DG_CONTROL, DAT_STATUS, MSG_GET, &st), TWRC_SUCCESS);
    EXPECT_EQ(st.ConditionCode, TWCC_BADPROTOCOL);
    EXPECT_EQ(DSM_Entry(&app, &zero, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

TW_UINT16 g_heard[4];
int g_heardCount = 0;
TW_UINT16 recordingCallback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
    if (g_heardCount < 4) g_heard[g_heardCount++] = msg;
    return TWRC_SUCCESS;
}

// A close request the source sent in state 4 is old news once the source is enabled: a polling host
// hears the transfer the enable announced, and a host with a callback hears both as they happen.
TEST_F(Manager, OnlyTheNewestNotificationWaitsAndEnablingClearsIt) {
    ::setenv("K470_TWAIN_DIR", std::filesystem::path(K470_NOTIFIER_DS).parent_path().c_str(), 1);
    for (const bool poll : {true, false}) {
        SCOPED_TRACE(poll ? "polling host" : "callback host");
        TW_IDENTITY app = newApp("notified");
        ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
        TW_IDENTITY src{};
        tw::copyStr(src.ProductName, "Notifier");
        ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src), TWRC_SUCCESS);
        g_heardCount = 0;
        if (!poll) {
            TW_CALLBACK cb{};
            cb.CallBackProc = reinterpret_cast<TW_MEMREF>(&recordingCallback);
            ASSERT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb), TWRC_SUCCESS);
        }
        TW_UINT32 group = 0;
        ASSERT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);  // close request
        ASSERT_EQ(enableHidden(app, src), TWRC_SUCCESS);                                             // transfer ready
        TW_EVENT ev{};
        const TW_UINT16 rc = DSM_Entry(&app, &src, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev);
        if (poll) {
            EXPECT_EQ(rc, TWRC_DSEVENT);
            EXPECT_EQ(ev.TWMessage, MSG_XFERREADY);
        } else {
            EXPECT_EQ(rc, TWRC_NOTDSEVENT);
            ASSERT_EQ(g_heardCount, 2);
            EXPECT_EQ(g_heard[0], MSG_CLOSEDSREQ);
            EXPECT_EQ(g_heard[1], MSG_XFERREADY);
        }
        // A notification left unheard is dropped when the source is disabled.
        ASSERT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
        TW_USERINTERFACE ui{};
        ASSERT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        ev = {};
        EXPECT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_NOTDSEVENT);
        closeAll(app, src);
    }
}

// MSG_PROCESSEVENT belongs to DAT_EVENT: with any other DAT the host's buffer is not an event, so the
// manager refuses it and writes nothing into it, even with a notification waiting.
TEST_F(Manager, ProcessEventWithAnotherDatIsRefusedAndTheBufferUntouched) {
    ::setenv("K470_TWAIN_DIR", std::filesystem::path(K470_NOTIFIER_DS).parent_path().c_str(), 1);
    TW_IDENTITY app = newApp("wrong dat");
    ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    TW_IDENTITY src{};
    tw::copyStr(src.ProductName, "Notifier");
    ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src), TWRC_SUCCESS);
    ASSERT_EQ(enableHidden(app, src), TWRC_SUCCESS);  // MSG_XFERREADY waits
    for (const TW_UINT16 dat : {DAT_STATUS, DAT_XFERGROUP, DAT_USERINTERFACE, DAT_CALLBACK}) {
        unsigned char buffer[64];
        std::memset(buffer, 0x41, sizeof buffer);
        EXPECT_EQ(DSM_Entry(&app, &src, DG_CONTROL, dat, MSG_PROCESSEVENT, buffer), TWRC_FAILURE) << dat;
        for (unsigned char b : buffer) ASSERT_EQ(b, 0x41) << dat;
        TW_STATUS st{};
        ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &st), TWRC_SUCCESS);
        EXPECT_EQ(st.ConditionCode, TWCC_BADPROTOCOL) << dat;
    }
    TW_EVENT ev{};
    EXPECT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &ev), TWRC_DSEVENT);
    EXPECT_EQ(ev.TWMessage, MSG_XFERREADY);
    TW_USERINTERFACE ui{};
    EXPECT_EQ(DSM_Entry(&app, &src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    closeAll(app, src);
}

// A hostile host: thousands of random triplets through the manager to the data source, each with a
// random buffer of the size its structure has (pointer fields null or pointing at real memory, as no
// one can check a pointer). Nothing may crash or hang; under the sanitizers nothing may be misread.
TEST_F(Manager, RandomTripletsNeitherCrashNorHang) {
    ::setenv("K470_UI_SCRIPT", "", 1);
    std::mt19937 rng(470);
    const auto pick = [&](auto const& list) { return list[rng() % list.size()]; };
    const std::vector<TW_UINT32> groups = {DG_CONTROL, DG_CONTROL, DG_IMAGE, 0, 0x12345678};
    const std::vector<TW_UINT16> dats = {DAT_NULL,          DAT_CAPABILITY,    DAT_EVENT,        DAT_IDENTITY,
                                         DAT_PARENT,        DAT_PENDINGXFERS,  DAT_SETUPMEMXFER, DAT_SETUPFILEXFER,
                                         DAT_STATUS,        DAT_USERINTERFACE, DAT_XFERGROUP,    DAT_CALLBACK,
                                         DAT_IMAGEINFO,     DAT_IMAGELAYOUT,   DAT_IMAGEMEMXFER, DAT_IMAGENATIVEXFER,
                                         DAT_IMAGEFILEXFER, DAT_PALETTE8,      DAT_ENTRYPOINT,   0x7777};
    const std::vector<TW_UINT16> msgs = {
        MSG_NULL,      MSG_GET,      MSG_GETCURRENT,   MSG_GETDEFAULT, MSG_GETFIRST,          MSG_GETNEXT,
        MSG_SET,       MSG_RESET,    MSG_QUERYSUPPORT, MSG_XFERREADY,  MSG_CLOSEDSREQ,        MSG_OPENDS,
        MSG_DISABLEDS, MSG_ENABLEDS, MSG_PROCESSEVENT, MSG_ENDXFER,    MSG_REGISTER_CALLBACK, 0x9999};
    const std::string safeFile = (root.path() / "random.bmp").string();
    std::vector<unsigned char> memory(64 * 1024);

    TW_IDENTITY app{}, src{};
    const auto setUp = [&] {
        app = newApp("hostile");
        src = openSource(app);
    };
    const auto tearDown = [&] {
        TW_USERINTERFACE ui{};
        TW_PENDINGXFERS px{};
        DSM_Entry(&app, &src, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &px);
        DSM_Entry(&app, &src, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src);
        DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
    };
    setUp();
    for (int i = 0; i < 3000; ++i) {
        if (i % 250 == 249) {
            tearDown();
            setUp();
        }
        const TW_UINT32 dg = pick(groups);
        const TW_UINT16 dat = rng() % 8 ? pick(dats) : static_cast<TW_UINT16>(rng());
        const TW_UINT16 msg = rng() % 8 ? pick(msgs) : static_cast<TW_UINT16>(rng());
        // Opening and closing stay the fixture's business: a random identity buffer would name no source.
        if ((dat == DAT_PARENT || dat == DAT_IDENTITY) && msg != MSG_GET && msg != MSG_GETFIRST && msg != MSG_GETNEXT)
            continue;
        alignas(8) unsigned char buffer[512];
        for (auto& b : buffer) b = static_cast<unsigned char>(rng());
        switch (dat) {
            case DAT_CAPABILITY: reinterpret_cast<TW_CAPABILITY*>(buffer)->hContainer = nullptr; break;
            case DAT_EVENT: reinterpret_cast<TW_EVENT*>(buffer)->pEvent = nullptr; break;
            case DAT_USERINTERFACE: reinterpret_cast<TW_USERINTERFACE*>(buffer)->hParent = nullptr; break;
            case DAT_CALLBACK: reinterpret_cast<TW_CALLBACK*>(buffer)->CallBackProc = nullptr; break;
            case DAT_IMAGEMEMXFER: {
                auto* mx = reinterpret_cast<TW_IMAGEMEMXFER*>(buffer);
                mx->Memory.TheMem = memory.data();
                mx->Memory.Length %= memory.size();
                break;
            }
            case DAT_SETUPFILEXFER:
                tw::copyStr(reinterpret_cast<TW_SETUPFILEXFER*>(buffer)->FileName, safeFile.c_str());
                break;
            case DAT_IMAGENATIVEXFER: *reinterpret_cast<TW_HANDLE*>(buffer) = nullptr; break;
            case DAT_ENTRYPOINT: reinterpret_cast<TW_ENTRYPOINT*>(buffer)->Size = sizeof(TW_ENTRYPOINT); break;
            default: break;
        }
        const bool toManager = rng() % 16 == 0;
        const TW_UINT16 rc = DSM_Entry(&app, toManager ? nullptr : &src, dg, dat, msg, buffer);
        // What a source hands over on success belongs to the host now.
        if (rc == TWRC_SUCCESS && dat == DAT_CAPABILITY && msg != MSG_SET)
            tw::memFree(reinterpret_cast<TW_CAPABILITY*>(buffer)->hContainer);
        if (rc == TWRC_XFERDONE && dat == DAT_IMAGENATIVEXFER) tw::memFree(*reinterpret_cast<TW_HANDLE*>(buffer));
    }
    tearDown();
    ::unsetenv("K470_UI_SCRIPT");
}

}  // namespace
