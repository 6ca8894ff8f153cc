#pragma once
// The panel program's skin pictures (:/skin/<id>.png). Called once before a window loads a picture;
// the bundle lives in a static library, so nothing registers it by itself.

namespace k470::panel {

void InitPanelSkin();

}  // namespace k470::panel
