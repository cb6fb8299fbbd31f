/*
 * Creates audio output backends from a replaceable creator, falling back to RtAudioOutputBackend
 * whenever the creator is empty.
 */
#include "engine/core/AudioOutputBackendFactory.hpp"

#include <utility>

#include "engine/core/RtAudioOutputBackend.hpp"

namespace Engine::Core {

std::shared_ptr<IAudioOutputBackend> AudioOutputBackendFactory::create()
{
    if (const Creator& replacement = creator()) {
        return replacement();
    }
    return std::make_shared<RtAudioOutputBackend>();
}

void AudioOutputBackendFactory::setCreator(Creator replacement)
{
    creator() = std::move(replacement);
}

AudioOutputBackendFactory::Creator& AudioOutputBackendFactory::creator()
{
    // Function-local static, built on first use; it starts empty, so create returns the RtAudio
    // backend until a creator is set.
    static Creator current;
    return current;
}

} // namespace Engine::Core
