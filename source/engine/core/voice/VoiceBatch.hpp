#pragma once

// An instrument's voices rendered together, module by module: where every
// module of the inner graph registers a kernel for several voices
// (VoiceKernel) and no block crosses from one voice into another, each
// module runs once for all voices, their run state side by side in lanes
// (VoiceLanes), and each voice's samples are those it renders alone.
// Otherwise the voices' copies are processed in turn through their ports.
// The check is made again whenever the inner graph's modules or links
// change. docs/voice-engine.md gives the conditions and the plan in full.
// Engine main thread only.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/AudioContext.hpp"
#include "engine/AudioGraph.hpp"
#include "engine/core/voice/Voice.hpp"
#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/module/IModule.hpp"
#include "engine/signal/AudioSignal.hpp"

namespace Engine::Core {

class VoiceBatch {
public:
    using Voices = std::span<const std::shared_ptr<Voice>>;

    // Looks at the inner graph again when its modules or links changed since
    // the last look; true when they did, and the voices' copies are then to
    // be made again (copyOf) and planned (plan).
    bool follow(const AudioGraph& inner);

    // A copy of the inner graph for a voice to keep, its modules copied
    // without touching the originals where their type allows (VoiceKernel).
    AudioGraph copyOf(const AudioGraph& inner) const;
    // Restarts a voice's copies in place as a fresh copy of the inner graph
    // would start, allocating nothing; false when one of its modules can be
    // restarted only by copying the inner graph anew.
    bool restart(AudioGraph& voiceGraph) const;

    // Plans the rendering together from a voice's copy of the inner graph,
    // which gives the order in which voices run their modules; false, leaving
    // the plan as it was, when the copy is not one of the graph as it is now.
    bool plan(const AudioGraph& inner, const AudioGraph& voiceGraph);

    // Whether these voices can be rendered together for a block of `frames`:
    // the graph allows it, each voice renders a copy of the graph as it is
    // now, and no signal waits in the shared input queues.
    bool canRender(Voices voices, size_t frames) const;

    // One block of every voice in `stride` lanes (laneStride), lane k being
    // voices[k]: all voices module by module in the modules' kernels when
    // canRender says so; otherwise voice after voice, each module processed
    // through the ports that the copies share, so that a block crossing from
    // one voice into the next reaches it through those ports (a module of a
    // type without a kernel, links that carry a block from one voice into
    // another, a signal waiting in a shared input). `frequencies` holds each
    // voice's note frequency and receives the frequency its graph's context
    // ends the block with; `gates`, each voice's gate.
    void render(Voices voices, double* frequencies, const bool* gates, size_t stride, const AudioContext& context);

    // The blocks that the voices' collectors (the modules named with
    // "instrument_audio_out") sent in the last render, in its stride
    // (VoiceLanes layout), `frames` samples each (the first block's length,
    // at most the render's): lane k is the block of voices[voice[k]]. No
    // lanes when no voice yielded a block; `silent` when every lane is the
    // batch's block of silence, zeros throughout.
    struct Collected {
        const double* blocks = nullptr;
        size_t lanes = 0;
        size_t frames = 0;
        bool silent = false;
        std::array<size_t, kMaxVoiceLanes> voice{};
    };
    const Collected& collected() const;

private:
    struct Step {
        const VoiceKernel* kernel;
        size_t module; // index in the module list of the inner graph and of each voice's copy
        std::array<int, 2> sources; // per input, the step whose block it takes; -1 for none
        std::vector<size_t> takers; // the steps that take its block
    };

    bool sameGraph(const AudioGraph& inner) const;
    void remember(const AudioGraph& inner);
    bool fits(const AudioGraph& voiceGraph) const;
    // The step at which each module runs in the voice graph; false when a
    // module is not in its execution order.
    bool findSteps(const AudioGraph& voiceGraph, std::vector<size_t>& stepOf) const;
    // Per module and input, the step whose block it takes; false when a
    // block would cross from one voice into another.
    bool findSources(const AudioGraph& inner, const std::vector<size_t>& stepOf,
                     std::vector<std::array<int, 2>>& sources) const;
    static std::pair<size_t, size_t> takerOf(const AudioGraph& inner, const Port::InputPort* input);
    void keepLane(size_t voice, const Signal::AudioSignal& block, size_t stride, size_t frames);
    void renderTogether(Voices voices, double* frequencies, const bool* gates, size_t stride, size_t frames,
                        int sampleRate);
    // Whether every step that takes the block of step j gives silence
    // whatever that block holds, so that nobody hears it.
    bool unheard(size_t j, Voices voices, const LaneBlocks& blocks);
    // Whether step j's kernel says its next block is silence, asked once a
    // block: the answer holds until the step renders, after its sources.
    bool givesSilence(size_t j, Voices voices, const LaneBlocks& blocks);
    void renderThroughPorts(Voices voices, double* frequencies, const bool* gates, size_t stride,
                            const AudioContext& context);

    // What the inner graph looked like at the last look. Its modules are held,
    // so that none of them (nor its ports) is gone while the plan names it.
    std::vector<std::shared_ptr<IModule>> innerModules;
    std::vector<const Port::OutputPort*> firstOutputs; // shared by every copy of each module
    std::vector<const std::type_info*> types;
    std::vector<const VoiceKernel*> kernels; // null for a module of a type without one
    std::vector<size_t> linkCounts; // per output, in module order: links are never undone
    std::vector<const Port::InputPort*> inputs;
    bool looked = false;
    // Per lane, the modules of the voice graph that last fitted there, held so that no other takes their address.
    mutable std::array<std::vector<std::shared_ptr<IModule>>, kMaxVoiceLanes> fittedLanes;

    // The plan: empty steps when the voices must render one by one.
    std::vector<Step> steps;
    int collector = -1;

    std::vector<const double*> blocks; // per step, the block it sent in the last render
    enum class Silence : unsigned char { Unasked, Silent, Sounding };
    std::vector<Silence> silences; // per step, what givesSilence found in this render
    Collected last;
    // Where the voices rendered through their ports leave their blocks.
    std::vector<double> portLanes;
};

} // namespace Engine::Core
