/*
 * Holds one voice's state and per-note bookkeeping around its own graph. noteOn moves the voice to
 * Playing from any state and clears the peak and release count. noteOff moves a voice playing the
 * matching note to Releasing, and setState lets the owner set any state directly. The collector's
 * output port is looked up on first use and cached until setGraph replaces the graph.
 */
#include "engine/module/Voice.hpp"

#include "engine/module/IModule.hpp"

#include <utility>

namespace Engine::Module {

Voice::Voice(AudioGraph graph)
    : state(VoiceState::Free)
    , note(-1)
    , velocity(0.0f)
    , graph(std::move(graph))
    , releasedFrames(0)
{
}

bool Voice::isPlaying() const
{
    return state == VoiceState::Playing;
}

bool Voice::isReleasing() const
{
    return state == VoiceState::Releasing;
}

bool Voice::isFree() const
{
    return state == VoiceState::Free;
}

void Voice::noteOn(int newNote, float newVelocity)
{
    note = newNote;
    velocity = newVelocity;
    state = VoiceState::Playing;
    // Cleared so that a peak left over from the previous note is not read as this note's.
    lastPeak.reset();
    releasedFrames = 0;
}

void Voice::noteOff(int releasedNote)
{
    if (releasedNote == note) {
        state = VoiceState::Releasing;
        releasedFrames = 0;
    }
}

void Voice::setState(VoiceState newState)
{
    state = newState;
}

VoiceState Voice::getState() const
{
    return state;
}

int Voice::getNote() const
{
    return note;
}

float Voice::getVelocity() const
{
    return velocity;
}

AudioGraph& Voice::getGraph()
{
    return graph;
}

void Voice::setGraph(const AudioGraph& newGraph)
{
    graph = newGraph;
    // Dropping the cache makes the next getCollectorOutput() search the new graph instead of
    // returning the old graph's port.
    collectorOutput.reset();
    collectorSearched = false;
}

const std::shared_ptr<Port::OutputPort>& Voice::getCollectorOutput()
{
    if (!collectorSearched) {
        const auto collector = graph.findModuleNameContaining("instrument_audio_out");
        // A missing collector is cached too, as an empty pointer, so a graph without one is
        // searched only once.
        collectorOutput = collector ? collector->getOutputPort("out") : nullptr;
        collectorSearched = true;
    }
    return collectorOutput;
}

std::optional<double> Voice::getLastPeak() const
{
    return lastPeak;
}

void Voice::setLastPeak(double peak)
{
    lastPeak = peak;
}

size_t Voice::getReleasedFrames() const
{
    return releasedFrames;
}

void Voice::addReleasedFrames(size_t frames)
{
    releasedFrames += frames;
}

} // namespace Engine::Module
