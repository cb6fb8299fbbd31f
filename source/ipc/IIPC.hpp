#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace IPC {

// A one-way message channel.
class IIPC {
public:
    virtual ~IIPC() = default;

    virtual bool connect(const std::string& name) = 0;
    virtual bool disconnect() = 0;
    virtual bool isConnected() const = 0;

    // False when the message was not put in the channel (it is then lost).
    virtual bool send(const std::string& text) = 0;
    virtual bool send(const std::vector<uint8_t>& bytes) = 0;
    // Like send, but gives up at once when the channel cannot take the text
    // now; channels that cannot tell send as usual.
    virtual bool trySend(const std::string& text) { return send(text); }

    // Block until a message arrives; false when it could not be taken.
    virtual bool receive(std::string& text) = 0;
    virtual bool receive(std::vector<uint8_t>& bytes) = 0;
};

} // namespace IPC
