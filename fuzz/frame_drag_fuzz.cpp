// The frame drag on any sequence of presses, moves and releases: start rectangles of 0 and 1 pixel
// and inside out, every handle, large and zero deltas, three bound sizes. Every move must end, keep
// the frame in its bounds and leave a valid hit code; a release leaves an ordered rectangle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "twain_source/views/FrameDragMachine.h"

using k470::ds::FrameDragMachine;
using k470::ui::IPoint;
using k470::ui::IRect;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    int byte() { return n ? (--n, *p++) : 0; }
    int s16() { return static_cast<int16_t>(byte() | (byte() << 8)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    static constexpr IPoint kBounds[] = {{266, 364}, {90, 360}, {188, 125}};
    const IPoint b = kBounds[in.byte() % 3];
    FrameDragMachine m({in.byte() % 2 ? 2 : 3});
    m.SetWorking({in.s16() % 500, in.s16() % 500, in.s16() % 500, in.s16() % 500});
    IPoint scroll{std::abs(in.s16()) % 800, std::abs(in.s16()) % 800};
    while (in.n) {
        const int op = in.byte() % 4;
        const IPoint p{in.s16() % 1000, in.s16() % 1000};
        if (op == 0) {
            m.Press(p, scroll, in.byte() & 1);
        } else if (op == 3) {
            const IRect r = m.Release();
            if (r.left > r.right || r.top > r.bottom || m.hitCode() != 10) std::abort();
        } else {
            const auto r = m.Move(p, scroll, b.x, b.y, op == 2);
            if (r.passes > FrameDragMachine::kMaxPasses) std::abort();
            if (m.hitCode() < 0 || m.hitCode() > 10) std::abort();
            if (r.dragging) {
                const IRect w = m.working();
                if (w.left < 0 || w.top < 0 || w.right > b.x || w.bottom > b.y) std::abort();
            }
        }
    }
    return 0;
}
