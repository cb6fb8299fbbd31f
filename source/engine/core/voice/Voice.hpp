#pragma once

#include <cstddef>
#include <memory>

#include "engine/AudioGraph.hpp"
#include "engine/core/voice/VoiceState.hpp"
#include "engine/port/OutputPort.hpp"

namespace Engine::Core {

// One note of an instrument: its state, note and velocity, and the graph it
// renders (copies of the instrument's inner modules, sharing their ports and
// parameters). Besides the state, a voice remembers how long it has been
// releasing and how long its output has been quiet since, so the instrument
// can tell when its sound is over, and the fade-out of a voice ended early.
// Engine main thread only.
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
    // The note's frequency in Hz, worked out at the note-on; 0 before one.
    double getFrequency() const { return frequency; }
    float getVelocity() const;
    AudioGraph& getGraph();
    // Replaces the rendered graph (a note-on's fresh copy).
    void setGraph(const AudioGraph& newGraph);
    // The output port of the graph's "instrument_audio_out" collector, found
    // once per graph rather than on every block; empty without a collector.
    const std::shared_ptr<Port::OutputPort>& getCollectorOutput();

    // Frames rendered since the note-off.
    size_t getReleasedFrames() const;
    void addReleasedFrames(size_t frames);
    // Frames in a row, since the note-off, whose output was quiet.
    size_t getQuietFrames() const;
    void followQuiet(bool quiet, size_t frames);

    // A voice ended before its sound is over fades out linearly over
    // `frames` frames from its next one, then is free.
    void startFade(size_t frames);
    bool isFading() const;
    // The fade's gain at `frame` frames into the piece rendered next.
    double fadeGain(size_t frame) const;
    // Moves the fade on by a piece of `frames`; true when it is over.
    bool advanceFade(size_t frames);

private:
    VoiceState state;
    int note;
    double frequency = 0.0;
    float velocity;
    AudioGraph graph;
    std::shared_ptr<Port::OutputPort> collectorOutput;
    bool collectorSearched = false;
    size_t releasedFrames;
    size_t quietFrames = 0;
    size_t fadeLength = 0; // 0 when not fading
    size_t fadeDone = 0;
};

} // namespace Engine::Core
