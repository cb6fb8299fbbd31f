#pragma once

#include "common/EventDispatcher.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"

namespace Engine {

// The engine's side of the messaging: creates both segments afresh, reads
// "QuorvaneSharedMemory_GUIToAudio" on its own reader thread and sends on
// "QuorvaneSharedMemory_AudioToGUI" (or the names IPC::segmentNames gives a
// test run). Used from the engine's main thread.
class IPCBridge {
public:
    IPCBridge();
    // The same over segments of other names, so that a harness can run an
    // engine beside the program's without touching its segments.
    IPCBridge(const std::string& receiveName, const std::string& sendName);
    ~IPCBridge();

    IPCBridge(const IPCBridge&) = delete;
    IPCBridge& operator=(const IPCBridge&) = delete;

    // Dispatches at most one received message. False when none was handled;
    // a message that made the dispatch throw is reported and lost.
    bool poll();
    // Dispatches the messages waiting now (drainInbox), calling afterHandled
    // after each one handled.
    template <typename AfterHandled> std::size_t drain(AfterHandled afterHandled)
    {
        return drainInbox(dispatcher, afterHandled);
    }

    // Returns as soon as a received message is waiting, or after the timeout.
    void waitForMessage(std::chrono::steady_clock::duration timeout);
    // Returns as soon as a received message is waiting or wake() is called
    // (also before the wait began).
    void waitForMessageOrWake();
    // Ends the current or the next waitForMessageOrWake; any thread.
    void wake();

    EventDispatcher& getDispatcher() { return dispatcher; }

private:
    IPC::SharedMemory receiveChannel;
    IPC::SharedMemory sendChannel;
    EventDispatcher dispatcher;
};

} // namespace Engine
