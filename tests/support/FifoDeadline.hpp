#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "support/Polling.hpp"

namespace TestSupport {

// Runs `read` on a thread of its own and says whether it returned within
// `deadline` by itself. A read still running then is taken to wait in the open
// of the FIFO at `fifo` for a writer: writers are opened and closed until it
// returns, so that a test of a reader that blocks fails instead of hanging.
bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& read,
                           std::chrono::milliseconds deadline = kPatience);

} // namespace TestSupport
