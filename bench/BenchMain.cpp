// The benchmarks' main: like the tests, each benchmark process uses segment
// names of its own, so that an engine it builds never meets the segments of a
// Quorvane playing on the same machine, and removes them when it ends. The
// kernels run on the vector unit that QV_VECTOR_UNIT names, the widest there
// is by default, and the report names it.

#include <benchmark/benchmark.h>

#include "support/TestSegments.hpp"
#include "support/VectorUnitChoice.hpp"

int main(int argc, char** argv)
{
    if (!TestSupport::useVectorUnitFromEnvironment()) {
        return 1;
    }
    benchmark::AddCustomContext("vector_unit", TestSupport::vectorUnitName(Engine::Util::vectorUnit()));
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
