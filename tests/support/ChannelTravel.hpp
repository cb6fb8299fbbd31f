#pragma once

#include <optional>
#include <string>

#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/Polling.hpp"

namespace TestSupport {

// Sends `text` on `writer` until the channel takes it, then waits for it to
// come out of `reader`'s inbox (its reader thread must run): true when that
// very text arrived, each step within the tests' patience.
inline bool travels(IPC::SharedMemory& writer, IPC::SharedMemory& reader, const std::string& text)
{
    std::optional<std::string> arrived;
    const bool sent = waitUntil([&] {
        return writer.send(text);
    });
    const bool took = waitUntil([&] {
        arrived = reader.popMessage();
        return arrived.has_value();
    });
    return sent && took && arrived == text;
}

} // namespace TestSupport
