#pragma once

// A sending channel that keeps every text it is given, for tests that check
// what a component sent.

#include <cstdint>
#include <string>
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
    bool send(const std::vector<uint8_t>& bytes) override { return send(std::string(bytes.begin(), bytes.end())); }
    bool receive(std::string&) override { return false; }
    bool receive(std::vector<uint8_t>&) override { return false; }

    // The "data" of every message of that type, in the order sent.
    std::vector<nlohmann::json> dataOf(const std::string& type) const
    {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& message : sent) {
            if (message.value("type", "") == type) {
                found.push_back(message.value("data", nlohmann::json()));
            }
        }
        return found;
    }

    std::vector<nlohmann::json> sent;
};

} // namespace TestSupport
