/*
 * Holds a fixed set of voices made up front, plus an active list of the voices handed out, in
 * allocation order. allocateVoice scans the full set for a Free voice and appends it to the active
 * list. noteOff and findPlayingVoice search only the active list, and removeFreeVoices prunes it,
 * so a voice that has gone Free stays listed until that call.
 */
#include "engine/core/voice/VoicePool.hpp"

#include <algorithm>

#include "engine/core/AditiveMix.hpp"

namespace Engine::Core {

VoicePool::VoicePool(size_t maxVoices)
    : maxVoices(maxVoices)
    , mixStrategy(std::make_shared<Core::AditiveMix>(kVoiceGain))
{
    voices.reserve(maxVoices);
    activeVoices.reserve(maxVoices);
    for (size_t i = 0; i < maxVoices; ++i) {
        // Each voice is built around its own default-constructed AudioGraph.
        voices.push_back(std::make_shared<Voice>(AudioGraph()));
    }
}

std::shared_ptr<Voice> VoicePool::allocateVoice(int note, float velocity)
{
    const auto found = std::find_if(voices.begin(), voices.end(), [](const std::shared_ptr<Voice>& voice) {
        return voice->isFree();
    });
    if (found == voices.end()) {
        return nullptr;
    }
    const std::shared_ptr<Voice>& voice = *found;
    voice->noteOn(note, velocity);
    activeVoices.push_back(voice);
    return voice;
}

void VoicePool::noteOff(int note)
{
    if (const auto voice = findPlayingVoice(note)) {
        voice->noteOff(note);
    }
}

bool VoicePool::hasFreeVoice() const
{
    return std::any_of(voices.begin(), voices.end(), [](const std::shared_ptr<Voice>& voice) {
        return voice->isFree();
    });
}

std::shared_ptr<Voice> VoicePool::findPlayingVoice(int note) const
{
    // Scanning in allocation order makes the earliest-allocated voice holding the note win; a
    // Releasing voice with the same note is passed over.
    for (const auto& voice : activeVoices) {
        if (voice->isPlaying() && voice->getNote() == note) {
            return voice;
        }
    }
    return nullptr;
}

void VoicePool::removeFreeVoices()
{
    std::erase_if(activeVoices, [](const std::shared_ptr<Voice>& voice) {
        return voice->isFree();
    });
}

size_t VoicePool::getMaxVoices() const
{
    return maxVoices;
}

const std::vector<std::shared_ptr<Voice>>& VoicePool::getVoices() const
{
    return voices;
}

const std::vector<std::shared_ptr<Voice>>& VoicePool::getActiveVoices() const
{
    return activeVoices;
}

const std::shared_ptr<Core::IMixStrategy>& VoicePool::getMixStrategy() const
{
    return mixStrategy;
}

} // namespace Engine::Core
