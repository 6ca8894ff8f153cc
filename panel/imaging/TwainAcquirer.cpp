#include "panel/imaging/TwainAcquirer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "common/image/BmpCodec.h"
#include "platform/clock/Clock.h"
#include "platform/twain/TwMem.h"
#include "platform/twain/TwainHost.h"

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF pData);

namespace k470::panel::imaging {

namespace tw = platform::twain;

namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr int kPumpMs = 20;

// Waits in a nested event loop for the source's notification: the loop runs the source's window and
// the application's own events, the registered callback ends it, and a timer also hands the source
// MSG_PROCESSEVENT for a source that waits for one. MSG_NULL when the time ran out.
TW_UINT16 WaitForNotification(tw::TwainHost& host, bool timed, uint32_t timeoutMs) {
    if (const tw::Notification n = host.poll(); n.msg != MSG_NULL) return n.msg;
    if (!QCoreApplication::instance()) return MSG_NULL;  // no event loop to wait in
    QEventLoop loop;
    TW_UINT16 heard = MSG_NULL;
    host.setNotificationListener([&](TW_UINT16 msg) {
        heard = msg;
        loop.quit();
    });
    platform::Deadline deadline(timeoutMs, platform::realClock());
    QTimer pump;
    pump.setInterval(kPumpMs);
    QObject::connect(&pump, &QTimer::timeout, [&] {
        if (heard == MSG_NULL) {
            if (const tw::Notification n = host.poll(); n.msg != MSG_NULL) heard = n.msg;
        }
        if (heard != MSG_NULL || (timed && deadline.expired())) loop.quit();
    });
    pump.start();
    loop.exec();
    pump.stop();
    host.setNotificationListener(nullptr);
    if (heard == MSG_NULL) heard = host.poll().msg;
    return heard;
}

}  // namespace

TwainAcquirer::TwainAcquirer() : TwainAcquirer(Options{}) {}
TwainAcquirer::TwainAcquirer(Options options) : options_(options) {
    if (!options_.manager) options_.manager = &DSM_Entry;
}

short TwainAcquirer::acquire(const AcquireSettings& s, std::unique_ptr<image::CImageBuffer>* page) {
    page->reset();
    // The host unwinds whatever state it reached when it goes, on every path out of here.
    tw::TwainHost host(tw::hostIdentity("K470", "Panel", s.appName.c_str()), options_.manager);
    try {
        host.openDsm();
    } catch (const tw::TwainError&) {
        return kNoSourceManager;
    }
    try {
        if (!host.openSource(s.sourceName, true)) return kNoSuchSource;
        // One image by native transfer, the sizes in inches.
        host.setOneValue(CAP_XFERCOUNT, TWTY_INT16, 1);
        host.setOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_NATIVE);
        host.setOneValue(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES);
        // The pixel type goes before the resolutions (the depth follows it); -1 leaves the source's.
        if (s.pixelType >= 0) host.setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TW_UINT32(s.pixelType));
        if (s.resolution > 0) {
            host.setOneValue(ICAP_XRESOLUTION, TWTY_FIX32, tw::fix32Bits(tw::toFix32(s.resolution)));
            host.setOneValue(ICAP_YRESOLUTION, TWTY_FIX32, tw::fix32Bits(tw::toFix32(s.resolution)));
        }
        if (s.frameWidthTwips > 0 && s.frameHeightTwips > 0)
            host.setFrame(0, 0, s.frameWidthTwips / kTwipsPerInch, s.frameHeightTwips / kTwipsPerInch);
        host.enable(s.showSourceUi, true, s.parent);
    } catch (const tw::TwainError&) {
        return kOpenOrNegotiationFailed;
    }

    const TW_UINT16 msg = WaitForNotification(host, !s.showSourceUi, options_.hiddenWaitMs);
    if (msg == MSG_CLOSEDSREQ) return kCancelled;
    if (msg != MSG_XFERREADY) return kTransferFailed;
    try {
        host.imageInfo();
        tw::HandedBlock dib;
        const TW_UINT16 rc = host.transferNative(&dib);
        // The transfer ends in every case; images beyond the one asked for are dropped.
        if (host.endTransfer() != 0) host.resetPending();
        if (rc == TWRC_CANCEL) return kCancelled;
        if (rc != TWRC_XFERDONE || !dib.block) return kTransferFailed;
        auto image = image::DecodeDib({static_cast<const uint8_t*>(dib.block.get()), dib.size});
        if (!image) return kTransferFailed;
        *page = std::move(image);
    } catch (const tw::TwainError&) {
        return kTransferFailed;
    }
    return kAcquired;
}

}  // namespace k470::panel::imaging
