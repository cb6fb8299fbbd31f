#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/IIPC.hpp"

namespace TestSupport {

// A sending channel that keeps every text sent to it, parsed.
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
    bool send(const std::vector<uint8_t>&) override { return true; }
    bool receive(std::string&) override { return false; }
    bool receive(std::vector<uint8_t>&) override { return false; }

    std::vector<nlohmann::json> sent;
};

} // namespace TestSupport
