#pragma once

#include <string>
#include <vector>

#include "ipc/IIPC.hpp"

namespace TestSupport {

// A connected channel that takes every message and delivers none.
class DiscardingChannel : public IPC::IIPC {
public:
    bool connect(const std::string&) override { return true; }
    bool disconnect() override { return true; }
    bool isConnected() const override { return true; }
    bool send(const std::string&) override { return true; }
    bool send(const std::vector<uint8_t>&) override { return true; }
    bool receive(std::string&) override { return false; }
    bool receive(std::vector<uint8_t>&) override { return false; }
};

} // namespace TestSupport
