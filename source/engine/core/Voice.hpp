#pragma once

#include <cstddef>

#include "engine/AudioGraph.hpp"
#include "engine/core/VoiceState.hpp"

namespace Engine::Core {

// One note of an instrument: its state, note and velocity, and the graph it
// renders (copies of the instrument's inner modules, sharing their ports and
// parameters). Besides the state, a voice remembers how its last block
// peaked and how long it has been releasing, so the instrument can tell when
// its sound has died away. Engine main thread only.
class Voice {
public:
    explicit Voice(AudioGraph graph);

    bool isPlaying() const;
    bool isReleasing() const;
    bool isFree() const;

    void noteOn(int note, float velocity);
    // Releases the voice when it plays `note`, whatever its state was.
    void noteOff(int note);
    void setState(VoiceState state);

    VoiceState getState() const;
    int getNote() const;
    float getVelocity() const;
    AudioGraph& getGraph();

    // The magnitude peak of the block rendered last, or a negative value when
    // the voice has rendered none since its note-on.
    double getLastPeak() const;
    void setLastPeak(double peak);
    // Frames rendered since the note-off.
    size_t getReleasedFrames() const;
    void addReleasedFrames(size_t frames);

private:
    VoiceState state;
    int note;
    float velocity;
    AudioGraph graph;
    double lastPeak;
    size_t releasedFrames;
};

} // namespace Engine::Core
