#pragma once

#include <functional>
#include <memory>

#include "engine/core/IAudioOutputBackend.hpp"

namespace Engine::Core {

// Makes the backend of every audio output module of the process: an
// RtAudioOutputBackend unless another creator has been put in its place (a
// recording fake, in tests). Engine main thread only.
class AudioOutputBackendFactory {
public:
    using Creator = std::function<std::shared_ptr<IAudioOutputBackend>()>;

    // A new, unopened backend.
    static std::shared_ptr<IAudioOutputBackend> create();
    // Replaces the creator; an empty one restores the RtAudio backend.
    static void setCreator(Creator creator);

private:
    static Creator& creator();
};

} // namespace Engine::Core
