/*
 * Registers the skin's Qt resource bundle through a function outside any namespace, where
 * Q_INIT_RESOURCE has to be used.
 */
#include "panel/res/PanelSkin.h"

#include <QtCore/qglobal.h>

static void InitBundle() { Q_INIT_RESOURCE(k470_panel_skin_pictures); }

namespace k470::panel {

void InitPanelSkin() { InitBundle(); }

}  // namespace k470::panel
