/*
 * Runs the tests while a QApplication lives, since Qt widgets need one first.
 */
#include <gtest/gtest.h>

#include "platform/testsupport/TestRoot.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    k470::test::prepareTestEnvironment();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
