#pragma once

// For tests of senders: a channel that keeps every message sent on it, parsed
// back from the text the dispatcher wrote, so JSON types show as they went out.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/IIPC.hpp"

namespace TestSupport {

class RecordingChannel : public IPC::IIPC {
public:
    bool connect(const std::string&) override { return true; }
    bool disconnect() override { return true; }
    bool isConnected() const override { return true; }
    bool send(const std::string& text) override
    {
        sent.push_back(nlohmann::json::parse(text));
        return true;
    }
    bool send(const std::vector<uint8_t>&) override { return false; }
    bool receive(std::string&) override { return false; }
    bool receive(std::vector<uint8_t>&) override { return false; }

    // The messages sent since the last call.
    std::vector<nlohmann::json> take() { return std::exchange(sent, {}); }

private:
    std::vector<nlohmann::json> sent;
};

} // namespace TestSupport
