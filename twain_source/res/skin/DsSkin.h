#pragma once
// The data source's skin pictures (:/skin/<id>.png). The window code calls this once before it loads
// a picture; the bundle lives in a static library, so nothing registers it by itself.

namespace k470::ds {

void initDsSkin();

}  // namespace k470::ds
