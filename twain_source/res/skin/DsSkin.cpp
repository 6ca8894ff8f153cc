/*
 * Registers the skin pictures with Qt's resource system on demand.
 */
#include "twain_source/res/skin/DsSkin.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares an external function, so it must stay outside any namespace.
static void initBundle() { Q_INIT_RESOURCE(k470_ds_skin_pictures); }

namespace k470::ds {

void initDsSkin() { initBundle(); }

}  // namespace k470::ds
