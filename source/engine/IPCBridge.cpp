/*
 * Opens the receive and send channels under the engine's role and gives the dispatcher both. The
 * reader thread is started only after the channels and the dispatcher exist, and it is stopped in
 * the destructor. The remaining methods forward to the receive channel or to the guarded dispatch.
 */
#include "engine/IPCBridge.hpp"

#include "ipc/SegmentNames.hpp"

namespace Engine {

namespace {
const std::string kEngineRole = "audio";
}

IPCBridge::IPCBridge() : IPCBridge(IPC::segmentNames().guiToAudio, IPC::segmentNames().audioToGui) {}

IPCBridge::IPCBridge(const std::string& receiveName, const std::string& sendName)
    : receiveChannel(receiveName, kEngineRole)
    , sendChannel(sendName, kEngineRole)
    , dispatcher(&sendChannel, &receiveChannel)
{
    receiveChannel.startReaderThread();
}

IPCBridge::~IPCBridge()
{
    receiveChannel.stopReaderThread();
}

bool IPCBridge::poll()
{
    return processNextMessageGuarded(dispatcher);
}

void IPCBridge::waitForMessage(std::chrono::steady_clock::duration timeout)
{
    receiveChannel.waitForMessage(timeout);
}

void IPCBridge::waitForMessageOrWake()
{
    receiveChannel.waitForMessageOrWake();
}

void IPCBridge::wake()
{
    receiveChannel.wakeWaiters();
}

} // namespace Engine
