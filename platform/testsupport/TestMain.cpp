/*
 * Prepares the test environment before GoogleTest starts and runs the tests.
 */
#include <gtest/gtest.h>

#include "platform/testsupport/TestRoot.h"

int main(int argc, char** argv) {
    k470::test::prepareTestEnvironment();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
