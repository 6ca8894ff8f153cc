#pragma once
// The widget tests' picture bundle (TestSkin.table).

#include <QtCore/qglobal.h>

inline void initTestSkin() { Q_INIT_RESOURCE(k470_ui_test_skin); }
