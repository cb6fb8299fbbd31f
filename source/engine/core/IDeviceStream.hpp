#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/core/AudioRingBuffer.hpp"

namespace Engine::Core {

// What a device stream plays from: the ring, and a count of the stream's
// calls for its frames, which tells the engine's thread that it is alive.
struct DeviceFeed {
    AudioRingBuffer ring;
    std::atomic<std::uint64_t> callsMade{0};
};

// One way to a sound device (a JACK or ALSA stream through the sound library,
// a PulseAudio server through its client library): opened on the device's
// own terms, started and stopped, and watched for a loss. It reads the feed
// on a thread of its own. Everything but the latency is called on the
// engine's main thread.
class IDeviceStream {
public:
    virtual ~IDeviceStream() = default;

    // Whether a server or device answers at all, without opening a stream.
    virtual bool answers() = 0;
    // Opens the stream, stopped, playing from its feed; false with the cause
    // in getFailure(). The rate is the device's own, 44,100 Hz where it
    // takes it.
    virtual bool open() = 0;
    virtual bool start() = 0;
    // Lets what the device holds play, then stops it.
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // True once the stream is lost (its server went away).
    virtual bool hasFailed() const = 0;

    virtual unsigned int getSampleRate() const = 0;
    virtual unsigned int getChannels() const = 0;
    virtual unsigned int getBufferFrames() const = 0;
    // Frames written and not heard yet besides the ring; any thread.
    virtual long getLatencyFrames() const = 0;
    // A stream whose server wants every client called each period (JACK)
    // keeps playing silence while nothing is heard.
    virtual bool stopsWhileResting() const { return true; }
    // What a server holds in a buffer of its own, in frames: the ring holds
    // twice that, since the server asks for most of it at once.
    virtual long getServerBufferFrames() const { return 0; }
    // A start asks for this many frames at once (a server filling its own
    // buffer), then for bursts of getExpectedBurstFrames().
    virtual size_t getStartsPrimeFrames() const { return 0; }
    virtual size_t getExpectedBurstFrames() const { return 0; }
    // Frames of silence that lead a start: a server that mixes a new stream
    // into what its sink rendered ahead plays that much of it unheard.
    virtual size_t getStartLeadInFrames() const { return 0; }
    // Silences played because the ring was short.
    virtual std::uint64_t getSilencesFromTheQueue(const AudioRingBuffer& ring) const { return ring.getShortReads(); }
    // The route's name and, after a failure, what it said.
    virtual std::string describe() const = 0;
    virtual const std::string& getFailure() const = 0;
};

} // namespace Engine::Core
