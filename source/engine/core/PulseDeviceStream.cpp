#include "engine/core/PulseDeviceStream.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/Console.hpp"
#include "engine/core/QueueSizing.hpp"

namespace Engine::Core {

PulseDeviceStream::PulseDeviceStream(DeviceFeed& playedFrom)
    : feed(playedFrom)
    , serverFrames(settleServerLatencyMilliseconds() * static_cast<long>(kSampleRate) / 1000)
    , pieceFrames(static_cast<unsigned int>(
          std::min<size_t>(QueueSizing::serverRequestFramesFor(serverFrames), kLongestPieceFrames)))
{
}

// A stream opened without buffer sizes would get about 200 ms from the
// server, and the client library takes its size from the variable itself,
// whatever the stream asks for: the variable is set to the value used.
long PulseDeviceStream::settleServerLatencyMilliseconds()
{
    const char* given = std::getenv(kServerLatencyVariable);
    long milliseconds = kServerLatencyMilliseconds;
    if (given != nullptr) {
        const std::string text(given);
        char* end = nullptr;
        // A number too large for a long comes back as the largest one.
        const long parsed = std::strtol(text.c_str(), &end, 10);
        const bool isNumber = !text.empty() && end != nullptr && *end == '\0';
        if (!isNumber) {
            Common::Console::warning(kServerLatencyVariable,
                                     " is not a number of milliseconds; the sound server's "
                                     "buffer is ",
                                     milliseconds, " ms");
        } else if (parsed < kShortestServerLatencyMilliseconds || parsed > kLongestServerLatencyMilliseconds) {
            milliseconds = std::clamp(parsed, kShortestServerLatencyMilliseconds, kLongestServerLatencyMilliseconds);
            Common::Console::warning(kServerLatencyVariable, " is outside 1 to 2000 ms; the sound server's buffer is ",
                                     milliseconds, " ms");
        } else {
            milliseconds = parsed;
        }
    }
    setenv(kServerLatencyVariable, std::to_string(milliseconds).c_str(), 1);
    return milliseconds;
}

bool PulseDeviceStream::answers()
{
    return pulse.isConnected() || pulse.connect(kClientName);
}

// The connection to the server; the stream itself comes at start().
bool PulseDeviceStream::open()
{
    return answers();
}

bool PulseDeviceStream::start()
{
    PulseAudioStream::Format format;
    format.channels = getChannels();
    format.sampleRate = kSampleRate;
    format.bufferFrames = static_cast<unsigned int>(serverFrames);
    format.pieceFrames = pieceFrames;
    return pulse.start(format, &PulseDeviceStream::fillFromRing, this);
}

// The server asks for its whole buffer at a start, in pieces; then for what
// its sink takes at one go.
size_t PulseDeviceStream::getStartsPrimeFrames() const
{
    return static_cast<size_t>(serverFrames) + pieceFrames;
}

size_t PulseDeviceStream::getExpectedBurstFrames() const
{
    return QueueSizing::burstBeyondFirstBuffer(QueueSizing::serverBurstFramesFor(serverFrames), pieceFrames);
}

unsigned int PulseDeviceStream::fillFromRing(float* output, unsigned int frames, void* user)
{
    auto& stream = *static_cast<PulseDeviceStream*>(user);
    stream.feed.callsMade.fetch_add(1, std::memory_order_relaxed);
    return static_cast<unsigned int>(stream.feed.ring.readQueued(output, frames, stream.getChannels()));
}

} // namespace Engine::Core
