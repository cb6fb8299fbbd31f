#include <gtest/gtest.h>

#include "support/TestSegments.hpp"
#include "support/VectorUnitChoice.hpp"

// Libraries that keep allocations for the life of the process, which the leak
// checker of the sanitizer build is told about: D-Bus (opened by SDL's video
// start-up) and libpulse (under RtAudio).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libpulse.so\n";
}

int main(int argc, char** argv)
{
    if (!TestSupport::useVectorUnitFromEnvironment()) {
        return 1;
    }
    TestSupport::usePrivateSegmentNames(argc, argv);
    // Whatever made this process's segments, they go when its tests end.
    const TestSupport::EngineSegments segments;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
