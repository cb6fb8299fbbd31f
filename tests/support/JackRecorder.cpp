/*
 * Records a JACK port from a client of its own. The constructor opens that client without starting
 * a server, registers one input port, installs process() as the callback, activates the client and
 * connects the given port to the input. Any failure leaves client null. follow() sizes the buffer
 * and turns recording on. After that, the server's thread runs process() for each period and
 * appends the samples to the buffer, advancing the atomic `recorded`. samples() copies out only
 * the part that has already been written.
 */
#include "support/JackRecorder.hpp"

#include <jack/jack.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace TestSupport {

JackRecorder::JackRecorder(const std::string& serverName, const std::string& port)
{
    jack_status_t status{};
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
    // JackNoStartServer means no server is started here; a missing server leaves client null and
    // connected() false.
    client = jack_client_open("recorder", options, &status, serverName.c_str());
    if (client == nullptr) {
        return;
    }
    rate = jack_get_sample_rate(client);
    input = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // Any step that fails closes the client, so a half-built recorder is never left connected.
    if (input == nullptr || jack_set_process_callback(client, &JackRecorder::process, this) != 0
        || jack_activate(client) != 0 || jack_connect(client, port.c_str(), jack_port_name(input)) != 0) {
        jack_client_close(client);
        client = nullptr;
    }
}

JackRecorder::~JackRecorder()
{
    if (client != nullptr) {
        jack_client_close(client);
    }
}

std::vector<float> JackRecorder::record(std::chrono::seconds length)
{
    follow(length);
    waitForSamples(buffer.size(), length + 60s);
    // Recording is turned off before the copy, so the callback stops writing while samples() reads
    // the buffer.
    recording = false;
    return samples();
}

void JackRecorder::follow(std::chrono::seconds longest)
{
    if (client == nullptr) {
        return;
    }
    // Holds `longest` seconds of samples; for example, 5 s at 48,000 Hz is 240,000 floats. It is
    // allocated before recording turns on, so the callback never writes into a buffer being
    // resized.
    buffer.assign(static_cast<size_t>(longest.count()) * rate, 0.0f);
    recorded = 0;
    recording = true;
}

std::vector<float> JackRecorder::samples(std::size_t from) const
{
    // `recorded` is read once, so the range is fixed even while the callback goes on writing. A
    // `from` past it gives an empty vector.
    const size_t count = recorded.load();
    return {buffer.begin() + static_cast<std::ptrdiff_t>(std::min(from, count)),
            buffer.begin() + static_cast<std::ptrdiff_t>(count)};
}

int JackRecorder::process(unsigned int frames, void* self)
{
    auto& recorder = *static_cast<JackRecorder*>(self);
    if (!recorder.recording) {
        return 0;
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(recorder.input, frames));
    const size_t at = recorder.recorded.load();
    // Takes no more samples than the buffer has room for. For example, with 240,000 slots, 239,800
    // used and a 256-frame period, 200 samples are copied, and every later period is dropped.
    const size_t taken = std::min<size_t>(frames, recorder.buffer.size() - std::min(at, recorder.buffer.size()));
    std::copy(in, in + taken, recorder.buffer.begin() + static_cast<std::ptrdiff_t>(at));
    // Advanced only after the copy, so a reader never counts samples that are not yet written.
    recorder.recorded = at + taken;
    return 0;
}

} // namespace TestSupport
