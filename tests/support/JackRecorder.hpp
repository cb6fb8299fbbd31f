#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "support/SoundRecording.hpp"

struct _jack_client;
struct _jack_port;

namespace TestSupport {

// Records one JACK port into memory, from a client of its own on the named
// server: every period is kept (a recorder that writes to disk from a thread
// of its own can drop periods on a busy machine). Made once the port exists;
// either record() or follow() is called, once. record() waits until the time
// is recorded, within a generous deadline, and returns what it has; follow()
// records from then on, for at most `longest`, while the test reads it.
class JackRecorder : public SoundRecording {
public:
    JackRecorder(const std::string& serverName, const std::string& port);
    ~JackRecorder() override;
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool connected() const { return client != nullptr; }
    unsigned int sampleRate() const override { return rate; }
    std::vector<float> record(std::chrono::seconds length);
    void follow(std::chrono::seconds longest);

    std::size_t sampleCount() const override { return recorded.load(); }
    std::vector<float> samples(std::size_t from = 0) const override;

private:
    static int process(unsigned int frames, void* self);

    _jack_client* client = nullptr;
    _jack_port* input = nullptr;
    unsigned int rate = 0;
    // Sized before recording starts, and then left so while the server's thread writes it.
    std::vector<float> buffer;
    std::atomic<size_t> recorded{0};
    std::atomic<bool> recording{false};
};

} // namespace TestSupport
