// The benchmarks' main: like the tests, each benchmark process uses segment
// names of its own, so that an engine it builds never meets the segments of a
// Quorvane playing on the same machine, and removes them when it ends.

#include <benchmark/benchmark.h>

#include "support/TestSegments.hpp"

int main(int argc, char** argv)
{
    TestSupport::usePrivateSegmentNames(argc, argv);
    const TestSupport::EngineSegments segments;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
