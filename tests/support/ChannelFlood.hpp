#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "ipc/SharedMemory/SharedMemory.hpp"

namespace TestSupport {

// A second client that sends `text` into the named channel as fast as it
// takes it, from a thread of its own, until it goes.
class ChannelFlood {
public:
    ChannelFlood(const std::string& segment, std::string text)
        : channel(segment, "gui")
        , sender([this, text = std::move(text)] {
            while (!stopping) {
                sent += channel.send(text) ? 1 : 0;
            }
        })
    {
    }
    ~ChannelFlood()
    {
        stopping = true;
        sender.join();
    }
    ChannelFlood(const ChannelFlood&) = delete;
    ChannelFlood& operator=(const ChannelFlood&) = delete;

    // The texts the channel took so far.
    long count() const { return sent; }

private:
    IPC::SharedMemory channel;
    std::atomic<bool> stopping{false};
    std::atomic<long> sent{0};
    std::thread sender;
};

} // namespace TestSupport
