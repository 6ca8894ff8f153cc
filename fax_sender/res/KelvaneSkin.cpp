/*
 * Registers the skin pictures with Qt once; Q_INIT_RESOURCE has to stand outside any namespace,
 * hence the separate helper.
 */
#include "fax_sender/res/KelvaneSkin.h"

#include <QtCore/qglobal.h>

static void InitBundle() { Q_INIT_RESOURCE(k470_kelvane_skin_pictures); }

namespace k470::kelvane {

void InitKelvaneSkin() {
    static const bool done = (InitBundle(), true);
    (void)done;
}

}  // namespace k470::kelvane
