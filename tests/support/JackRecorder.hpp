#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace TestSupport {

// Records one JACK port into memory for a set time, from a client of its own
// on the named server: every period is kept (a recorder that writes to disk
// from a thread of its own can drop periods on a busy machine). Made once the
// port exists; record(), called once, waits until the time is recorded,
// within a generous deadline, and returns what it has.
class JackRecorder {
public:
    JackRecorder(const std::string& serverName, const std::string& port);
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool connected() const { return client != nullptr; }
    unsigned int sampleRate() const { return rate; }
    std::vector<float> record(std::chrono::seconds length);

private:
    static int process(unsigned int frames, void* self);

    _jack_client* client = nullptr;
    _jack_port* input = nullptr;
    unsigned int rate = 0;
    std::vector<float> samples;
    std::atomic<size_t> recorded{0};
    std::atomic<bool> recording{false};
};

} // namespace TestSupport
