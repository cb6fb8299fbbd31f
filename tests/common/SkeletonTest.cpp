/*
 * A test that always passes, showing the test binary builds and runs.
 */
#include <gtest/gtest.h>
TEST(Skeleton, Runs) { EXPECT_TRUE(true); }
