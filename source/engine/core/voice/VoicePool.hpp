#pragma once

// The voices of one instrument. The pool is made once with a fixed number of
// voices; a note-on takes the first free voice in creation order (none is ever
// stolen), a note-off releases the earliest-allocated voice playing that note,
// and freed voices leave the active list at the start of the next pass. The
// pool's copies (an instrument's clone) hold the same voice objects.

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/AudioGraph.hpp"
#include "engine/core/IMixStrategy.hpp"
#include "engine/core/voice/Voice.hpp"

namespace Engine::Core {

class VoicePool {
public:
    // Every voice's gain, whatever the number of voices sounding: a note's
    // level never changes when other notes start or end. A few overlapping
    // notes of the shipped instruments stay below the soft clip's knee.
    static constexpr double kVoiceGain = 0.5;

    explicit VoicePool(size_t maxVoices);

    // The first free voice, now Playing `note` and keeping the graph it has;
    // an empty pointer when all are in use. Allocates nothing.
    std::shared_ptr<Voice> allocateVoice(int note, float velocity);
    // Releases the first active voice that is Playing `note`; nothing else.
    void noteOff(int note);
    bool hasFreeVoice() const;
    // The voice that noteOff(note) would release, or an empty pointer.
    std::shared_ptr<Voice> findPlayingVoice(int note) const;
    // Drops the Free voices from the active list, keeping the others' order.
    void removeFreeVoices();

    size_t getMaxVoices() const;
    const std::vector<std::shared_ptr<Voice>>& getVoices() const;
    // In allocation order.
    const std::vector<std::shared_ptr<Voice>>& getActiveVoices() const;
    const std::shared_ptr<Core::IMixStrategy>& getMixStrategy() const;

private:
    size_t maxVoices;
    std::vector<std::shared_ptr<Voice>> voices;
    std::vector<std::shared_ptr<Voice>> activeVoices;
    std::shared_ptr<Core::IMixStrategy> mixStrategy;
};

} // namespace Engine::Core
