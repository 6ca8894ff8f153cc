// The memory transfer: the image of the current task in pieces, one per MSG_GET, pulled from the
// scan engine's strip reader as the host asks. An upright task streams (only the current rows are
// held); a mirrored or turned task is collected whole first and handed out oriented.
#include <algorithm>
#include <cstring>

#include "common/image/CImageBuffer.h"
#include "platform/twain/TwMem.h"
#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/protocol/Handlers.h"
#include "twain_source/protocol/TransferImage.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {

namespace tw = platform::twain;

struct MemXferSession {
    int task = 0;
    ScanParams params;
    int bpp = 0;
    uint32_t rowBytes = 0, pixels = 0, rows = 0;
    std::unique_ptr<RowFeed> feed;
    std::unique_ptr<CImageBuffer> oriented;
    uint32_t nextRow = 0;
    std::unique_ptr<PiecePlan> plan;
    std::vector<uint8_t> row;  // the row being cut into tiles

    bool NextRow(uint8_t* dst) {
        if (oriented) {
            if (nextRow >= rows) return false;
            std::memcpy(dst, oriented->GetPixels() + size_t(nextRow++) * rowBytes, rowBytes);
            return true;
        }
        return feed->Next(dst) == RowFeed::Result::Row;
    }
};

namespace {

CDsAssistor& A(DsGlobals& g) { return *g.g_pAssistor; }

constexpr TW_UINT32 kMinBuffer = 0x4000;
constexpr TW_UINT32 kMaxPiece = 0xFFFF;

// Ends the transfer under way: the colour pass closes and the session goes.
void closeSession(DsGlobals& g, bool endPass) {
    if (g.memXfer && endPass) A(g).ColourPass(g.memXfer->params, false);
    g.memXfer.reset();
}

// Sets up the transfer of the current task: 0 when it runs, else the answer to give.
TW_UINT16 startSession(DsGlobals& g, TW_UINT32 limit) {
    CDsAssistor& a = A(g);
    int task = 0;
    if (!a.CurrentTask(&task)) return a.Fail(TWCC_SEQERROR);
    auto s = std::make_shared<MemXferSession>();
    s->task = task;
    a.LockWindow();
    a.FillScanParams(&a.m_taskParams[task], task);
    int32_t w = a.m_nImageWidth, h = a.m_nImageHeight, bpl = 0;
    if (!a.RunScan(&w, &h, &bpl)) {
        a.SetCondition(TWCC_OPERATIONERROR);
        a.EnableAfterTransfer(task);
        return TWRC_CANCEL;
    }
    a.SetState(kStateTransferring);
    ScanParams& p = a.m_taskParams[task];
    a.FillScanParams(&p, task);
    s->params = p;
    s->bpp = p.bitsPerPixel;
    a.SizeImageIfUnknown(task, s->bpp);
    a.TakeOrientation();
    s->pixels = static_cast<uint32_t>(std::max(g.g_nInfoWidth, 0));
    if (s->bpp == 1) s->pixels -= s->pixels % 8;
    s->rows = static_cast<uint32_t>(std::max(g.g_nInfoLength, 0));
    s->rowBytes = RowBytes(s->pixels, s->bpp);
    const auto giveUp = [&](TW_UINT16 cc) {
        a.EndScanAndEnable();
        g.g_bXferEnded = 1;
        a.SetState(kStateTransferReady);
        return a.Fail(cc);
    };
    if (s->rowBytes == 0 || s->rows == 0) return giveUp(TWCC_BADVALUE);
    RowFeed::Setup fs;
    fs.rowBytes = s->rowBytes;
    fs.lineRoom = std::max<uint32_t>(s->rowBytes, static_cast<uint32_t>(std::max(bpl, 0)));
    fs.rows = s->rows;
    fs.engineLines = static_cast<uint32_t>(std::max(h, 0));
    fs.dropRatio = LineDropRatio(p.yResolution, static_cast<uint32_t>(std::max(g.g_nRequestedYRes, 0)));
    const bool repeat = g.g_nRequestedYRes > 4800;
    if (repeat && fs.engineLines) fs.repeatStep = static_cast<float>(s->rows) / static_cast<float>(fs.engineLines);
    s->feed = std::make_unique<RowFeed>(fs, [&g](uint8_t* line, int32_t room, int32_t* written, int32_t* complete) {
        const int32_t rc = A(g).GetFakeScanner()->ReadStrip(line, room, written, complete);
        ++g.g_nLinesDone;
        return rc;
    });
    a.ColourPass(p, true);
    g.memXfer = s;
    const int q = g.g_nQuarterTurns >= 1 && g.g_nQuarterTurns <= 3 ? g.g_nQuarterTurns : 0;
    const int m = g.g_nMirrorCode >= 1 && g.g_nMirrorCode <= 3 ? g.g_nMirrorCode : 0;
    if (q || m) {
        // Turned or mirrored: the whole image first.
        const uint16_t channels = ChannelsOfPixelCode(p.pixelTypeCode);
        const uint16_t bits = s->bpp == 1 ? 1 : (s->bpp == 16 || s->bpp == 48) ? 16 : 8;
        auto whole = std::make_unique<CImageBuffer>();
        if (!whole->Create(channels, bits, static_cast<int>(s->pixels), static_cast<int>(s->rows), 0, 0)) {
            closeSession(g, true);
            DsMessageBox(IDS_MEMORY_NOT_ENOUGH);
            return giveUp(TWCC_LOWMEMORY);
        }
        for (uint32_t r = 0; r < s->rows; ++r)
            if (!s->NextRow(whole->GetPixels() + size_t(r) * s->rowBytes)) return TWRC_CHECKSTATUS;  // read failure
        s->feed->Drain();
        // Oriented where it lies when its pixels are whole bytes: the page is held once.
        if (CanOrientInPlace(*whole)) {
            if (OrientImageInPlace(*whole, m, q)) s->oriented = std::move(whole);
        } else {
            s->oriented = OrientImage(*whole, m, q);
        }
        if (!s->oriented) {
            closeSession(g, true);
            DsMessageBox(IDS_MEMORY_NOT_ENOUGH);
            return giveUp(TWCC_LOWMEMORY);
        }
        s->pixels = static_cast<uint32_t>(s->oriented->GetWidth());
        s->rows = static_cast<uint32_t>(s->oriented->GetHeight());
        s->rowBytes = RowBytes(s->pixels, s->bpp);
    }
    s->plan = std::make_unique<PiecePlan>(s->rowBytes, s->pixels, s->bpp, s->rows, limit, repeat && !s->oriented);
    if (s->plan->Tiled()) s->row.resize(s->rowBytes);
    return TWRC_SUCCESS;
}

// A read that failed or was cancelled ends the transfer: a driver error fails it, anything else
// (the user's Cancel) cancels it.
TW_UINT16 readFailure(DsGlobals& g, int task) {
    CDsAssistor& a = A(g);
    closeSession(g, true);
    // The scan ends here (the engine has already stopped the driver after a driver error).
    a.EndScanAndEnable();
    g.g_bXferEnded = 1;
    a.SetState(kStateTransferReady);
    a.EnableAfterTransfer(task);
    if (g.g_bDriverErrorShown) return a.Fail(TWCC_OPERATIONERROR);
    return TWRC_CANCEL;
}

}  // namespace

// --- DAT_IMAGEMEMXFER ---
CImageMemXferHandler::CImageMemXferHandler() : CTripletHandler(DAT_IMAGEMEMXFER) {}
TW_UINT16 CImageMemXferHandler::Handle(DsGlobals& g, TripletRecord* t) {
    CDsAssistor& a = A(g);
    int task = 0;
    a.CurrentTask(&task);
    if (t->MSG != MSG_GET) {
        a.EnableAfterTransfer(task);
        return a.Fail(TWCC_BADPROTOCOL);
    }
    if (a.GetState() != kStateTransferReady && a.GetState() != kStateTransferring) return a.Fail(TWCC_SEQERROR);
    auto* mx = static_cast<TW_IMAGEMEMXFER*>(t->data);
    if (!mx || !mx->Memory.TheMem) return a.Fail(TWCC_BADVALUE);
    // The host's buffer: never smaller than announced, never written past its length.
    const TW_UINT32 length = mx->Memory.Length;
    if (length < kMinBuffer) return a.Fail(TWCC_BADVALUE);
    const TW_UINT32 limit = std::min(length, kMaxPiece);
    if (a.GetState() == kStateTransferReady || !g.memXfer) {
        if (a.GetState() == kStateTransferring) return a.Fail(TWCC_SEQERROR);  // the transfer under way has ended
        const TW_UINT16 rc = startSession(g, limit);
        if (rc == TWRC_CHECKSTATUS) return readFailure(g, task);
        if (rc != TWRC_SUCCESS) return rc;
    }
    MemXferSession& s = *g.memXfer;
    MemPiece piece;
    if (!s.plan->Next(&piece)) return readFailure(g, s.task);
    if (piece.bytes > length) {
        // The host gave a smaller buffer than for the first piece: this piece cannot be delivered.
        closeSession(g, true);
        a.EndScanAndEnable();
        g.g_bXferEnded = 1;
        a.SetState(kStateTransferReady);
        return a.Fail(TWCC_BADVALUE);
    }
    const bool handle = (mx->Memory.Flags & TWMF_HANDLE) != 0;
    auto* dst = static_cast<uint8_t*>(handle ? tw::memLock(mx->Memory.TheMem) : mx->Memory.TheMem);
    bool ok = true;
    if (s.plan->Tiled()) {
        const uint32_t start = (s.bpp == 1 ? piece.xOffset / 8 : piece.xOffset * (s.bpp / 8));
        if (start == 0) ok = s.NextRow(s.row.data());
        if (ok) std::memcpy(dst, s.row.data() + start, piece.bytes);
    } else {
        for (uint32_t r = 0; r < piece.rows && ok; ++r) ok = s.NextRow(dst + size_t(r) * s.rowBytes);
    }
    if (handle) tw::memUnlock(mx->Memory.TheMem);
    if (!ok) return readFailure(g, s.task);
    mx->Compression = TWCP_NONE;
    mx->BytesPerRow = piece.bytesPerRow;
    mx->Columns = piece.columns;
    mx->Rows = piece.rows;
    mx->XOffset = piece.xOffset;
    mx->YOffset = piece.yOffset;
    mx->BytesWritten = piece.bytes;
    if (!s.plan->Done()) return TWRC_SUCCESS;
    const int done = s.task;
    if (s.feed && !s.oriented) s.feed->Drain();
    closeSession(g, true);
    a.EnableAfterTransfer(done);
    return TWRC_XFERDONE;
}

}  // namespace k470::ds
