#pragma once

#include <cstdint>
#include <string>

#include "engine/core/IDeviceStream.hpp"
#include "engine/core/PulseAudioStream.hpp"
#include "engine/core/QueueSizing.hpp"

namespace Engine::Core {

// The default sink of a PulseAudio server (or of PipeWire's), through the
// program's own PulseAudioStream: two channels at 44,100 Hz, the server
// converting to its sink's rate. The server's buffer is what
// PULSE_LATENCY_MSEC says, kept within 1 to 2,000 ms, 40 ms unless the user
// sets it; its requests are answered from the ring in pieces of what it asks
// for at a time (at most 512 frames), so that one piece answers each. A
// stopped stream is ended (a stopped one keeps the sink awake); the
// connection stays until close().
class PulseDeviceStream : public IDeviceStream {
public:
    static constexpr int kServerLatencyMilliseconds = 40;
    static constexpr long kShortestServerLatencyMilliseconds = 1;
    static constexpr long kLongestServerLatencyMilliseconds = 2000;
    static constexpr unsigned int kSampleRate = 44100;
    static constexpr unsigned int kLongestPieceFrames = 512;
    static constexpr const char* kClientName = "Quorvane";
    static constexpr const char* kServerLatencyVariable = "PULSE_LATENCY_MSEC";

    explicit PulseDeviceStream(DeviceFeed& feed);

    // The server's buffer from PULSE_LATENCY_MSEC, which is set to it: unset,
    // kServerLatencyMilliseconds; out of range, the nearest limit; not a
    // number, the default; either of the last two said in one line. Reads
    // and writes the environment: call while no other thread reads it.
    static long settleServerLatencyMilliseconds();

    bool answers() override;
    bool open() override;
    bool start() override;
    void stop() override { pulse.stop(); }
    void close() override { pulse.close(); }
    bool isOpen() const override { return pulse.isConnected(); }
    bool hasFailed() const override { return pulse.hasFailed(); }
    unsigned int getSampleRate() const override { return kSampleRate; }
    unsigned int getChannels() const override { return 2; }
    unsigned int getBufferFrames() const override { return pieceFrames; }
    long getLatencyFrames() const override { return pulse.getLatencyFrames(); }
    long getServerBufferFrames() const override { return serverFrames; }
    size_t getStartsPrimeFrames() const override;
    size_t getExpectedBurstFrames() const override;
    size_t getStartLeadInFrames() const override { return QueueSizing::startLeadInFramesFor(serverFrames); }
    std::uint64_t getSilencesFromTheQueue(const AudioRingBuffer&) const override { return pulse.getSilentPieces(); }
    std::string describe() const override { return "PulseAudio"; }
    const std::string& getFailure() const override { return pulse.getLastError(); }

    // PulseAudioStream's fill: what the ring holds of the frames asked for.
    static unsigned int fillFromRing(float* output, unsigned int frames, void* user);

private:
    DeviceFeed& feed;
    PulseAudioStream pulse;
    long serverFrames;
    unsigned int pieceFrames;
};

} // namespace Engine::Core
