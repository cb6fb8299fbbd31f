/*
 * Keeps one voice's note, state and counters. noteOn and noteOff move it between Playing and
 * Releasing, while the release, quiet and fade counters grow as the caller reports rendered
 * frames. The collector port is looked up lazily and cached until setGraph swaps the graph.
 */
#include "engine/core/voice/Voice.hpp"

#include "engine/module/IModule.hpp"

#include <cmath>
#include <utility>

namespace Engine::Core {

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
    // Equal-tempered pitch from note number: note 69 gives 440 Hz, and note 81 gives 880 Hz.
    frequency = 440.0 * std::pow(2.0, (newNote - 69) / 12.0);
    velocity = newVelocity;
    state = VoiceState::Playing;
    releasedFrames = 0;
    quietFrames = 0;
    // A zero fade length cancels any fade in progress, so isFading turns false.
    fadeLength = 0;
    fadeDone = 0;
}

void Voice::noteOff(int releasedNote)
{
    // A note-off for another note leaves this voice untouched.
    if (releasedNote == note) {
        state = VoiceState::Releasing;
        releasedFrames = 0;
        quietFrames = 0;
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
    // Clears the cache so the next getCollectorOutput searches the new graph.
    collectorOutput.reset();
    collectorSearched = false;
}

const std::shared_ptr<Port::OutputPort>& Voice::getCollectorOutput()
{
    if (!collectorSearched) {
        const auto collector = graph.findModuleNameContaining("instrument_audio_out");
        // A missing collector is cached as null too, so the search isn't repeated each block.
        collectorOutput = collector ? collector->getOutputPort("out") : nullptr;
        collectorSearched = true;
    }
    return collectorOutput;
}

size_t Voice::getReleasedFrames() const
{
    return releasedFrames;
}

void Voice::addReleasedFrames(size_t frames)
{
    releasedFrames += frames;
}

size_t Voice::getQuietFrames() const
{
    return quietFrames;
}

void Voice::followQuiet(bool quiet, size_t frames)
{
    // Any non-quiet piece resets the run to zero.
    quietFrames = quiet ? quietFrames + frames : 0;
}

void Voice::startFade(size_t frames)
{
    // Zero becomes one, so the fade still starts and ends after a single frame.
    fadeLength = frames > 0 ? frames : 1;
    fadeDone = 0;
}

bool Voice::isFading() const
{
    return fadeLength > 0;
}

double Voice::fadeGain(size_t frame) const
{
    const size_t reached = fadeDone + frame + 1;
    // With fadeLength 4 and fadeDone 0, frame 0 gives 3/4 and frame 3 gives 0.
    return reached >= fadeLength ? 0.0 : static_cast<double>(fadeLength - reached) / static_cast<double>(fadeLength);
}

bool Voice::advanceFade(size_t frames)
{
    fadeDone += frames;
    return fadeDone >= fadeLength;
}

} // namespace Engine::Core
