#pragma once

#include <mutex>

namespace Common {

// Steps that the end of the process from another thread waits for, so that
// a signal never cuts one short: a save of the project, which leaves a whole
// file, and the making of the shared-memory segments, which are then known
// and removed. A step holds a Pass while it runs; closeForEnd() waits for the
// step under way and lets no step begin after it, since its caller then ends
// the process.
class ProcessEndGate {
public:
    using Pass = std::unique_lock<std::mutex>;

    [[nodiscard]] static Pass enter();
    static void closeForEnd();
};

} // namespace Common
