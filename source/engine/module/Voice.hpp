#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "engine/AudioGraph.hpp"
#include "engine/module/VoiceState.hpp"
#include "engine/port/OutputPort.hpp"

namespace Engine::Module {

// One note of an instrument: its state, note and velocity, and the graph it
// renders (copies of the instrument's inner modules, sharing their ports and
// parameters). Besides the state, a voice remembers the peak of its last
// block and how long it has been releasing, so the instrument can tell when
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
    // Replaces the rendered graph (a note-on's fresh copy).
    void setGraph(const AudioGraph& newGraph);
    // The output port of the graph's "instrument_audio_out" collector, found
    // once per graph rather than on every block; empty without a collector.
    const std::shared_ptr<Port::OutputPort>& getCollectorOutput();

    // The largest magnitude in the block rendered last since the note-on;
    // none before the first.
    std::optional<double> getLastPeak() const;
    void setLastPeak(double peak);
    // Frames rendered since the note-off.
    size_t getReleasedFrames() const;
    void addReleasedFrames(size_t frames);

private:
    VoiceState state;
    int note;
    float velocity;
    AudioGraph graph;
    std::shared_ptr<Port::OutputPort> collectorOutput;
    bool collectorSearched = false;
    std::optional<double> lastPeak;
    size_t releasedFrames;
};

} // namespace Engine::Module
