#include "engine/core/voice/VoiceBatch.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/module/ModuleType.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Core {

namespace {

constexpr int kNone = -1;
constexpr size_t kCacheLineDoubles = 64 / sizeof(double);

// The lane copies of one module of the voices' graphs.
std::span<IModule* const> lanesOf(VoiceBatch::Voices voices, size_t module, std::array<IModule*, kMaxVoiceLanes>& lanes)
{
    for (size_t v = 0; v < voices.size(); ++v) {
        lanes[v] = voices[v]->getGraph().getModules()[module].get();
    }
    return std::span<IModule* const>(lanes.data(), voices.size());
}

} // namespace

bool VoiceBatch::follow(const AudioGraph& inner)
{
    if (looked && sameGraph(inner)) {
        return false;
    }
    remember(inner);
    return true;
}

AudioGraph VoiceBatch::copyOf(const AudioGraph& inner) const
{
    // Links made through the graph are made again by its own copy.
    if (!inner.getConnections().empty()) {
        const std::unique_ptr<AudioGraph> clone(inner.clone());
        return *clone;
    }
    AudioGraph copy;
    const auto& modules = inner.getModules();
    for (size_t k = 0; k < modules.size(); ++k) {
        const VoiceKernel* kernel = k < kernels.size() ? kernels[k] : nullptr;
        copy.addModule(std::shared_ptr<IModule>(kernel != nullptr ? kernel->copy(*modules[k]) : modules[k]->clone()));
    }
    return copy;
}

bool VoiceBatch::restart(AudioGraph& voiceGraph) const
{
    if (!fits(voiceGraph) || std::find(kernels.begin(), kernels.end(), nullptr) != kernels.end()) {
        return false;
    }
    const auto& modules = voiceGraph.getModules();
    for (size_t k = 0; k < modules.size(); ++k) {
        kernels[k]->restart(*modules[k], *innerModules[k]);
    }
    return true;
}

bool VoiceBatch::sameGraph(const AudioGraph& inner) const
{
    const auto& modules = inner.getModules();
    if (modules.size() != innerModules.size()) {
        return false;
    }
    size_t output = 0;
    for (size_t k = 0; k < modules.size(); ++k) {
        if (modules[k] != innerModules[k]) {
            return false;
        }
        for (const auto& port : modules[k]->getOutputs()) {
            if (output >= linkCounts.size() || port->getLinks().size() != linkCounts[output]) {
                return false;
            }
            ++output;
        }
    }
    return output == linkCounts.size();
}

void VoiceBatch::remember(const AudioGraph& inner)
{
    innerModules.clear();
    firstOutputs.clear();
    types.clear();
    kernels.clear();
    linkCounts.clear();
    inputs.clear();
    for (const auto& module : inner.getModules()) {
        innerModules.push_back(module);
        firstOutputs.push_back(module->getOutputs().empty() ? nullptr : module->getOutputs().front().get());
        const auto& innerModule = *module;
        types.push_back(&typeid(innerModule));
        kernels.push_back(voiceKernelOf(*module));
        for (const auto& port : module->getOutputs()) {
            linkCounts.push_back(port->getLinks().size());
        }
        for (const auto& port : module->getInputs()) {
            inputs.push_back(port.get());
        }
    }
    looked = true;
    fittedLanes = {};
    steps.clear();
    collector = kNone;
}

bool VoiceBatch::fits(const AudioGraph& voiceGraph) const
{
    const auto& modules = voiceGraph.getModules();
    if (modules.size() != innerModules.size() || voiceGraph.getExecutionOrder().size() != modules.size()) {
        return false;
    }
    for (size_t k = 0; k < modules.size(); ++k) {
        const auto& outputs = modules[k]->getOutputs();
        const Port::OutputPort* first = outputs.empty() ? nullptr : outputs.front().get();
        const auto& module = *modules[k];
        if (first != firstOutputs[k] || typeid(module) != *types[k]) {
            return false;
        }
    }
    return true;
}

bool VoiceBatch::plan(const AudioGraph& inner, const AudioGraph& voiceGraph)
{
    if (!fits(voiceGraph)) {
        return false;
    }
    steps.clear();
    collector = kNone;
    const auto& modules = inner.getModules();
    for (size_t k = 0; k < modules.size(); ++k) {
        if (kernels[k] == nullptr || modules[k]->getOutputs().size() != 1) {
            return true;
        }
    }
    std::vector<size_t> stepOf;
    std::vector<std::array<int, 2>> sources;
    if (!findSteps(voiceGraph, stepOf) || !findSources(inner, stepOf, sources)) {
        return true;
    }
    steps.resize(modules.size());
    for (size_t k = 0; k < modules.size(); ++k) {
        steps[stepOf[k]] = {kernels[k], k, sources[k], {}};
        if (collector == kNone && modules[k]->getName().find("instrument_audio_out") != std::string::npos) {
            collector = static_cast<int>(stepOf[k]);
        }
    }
    for (size_t j = 0; j < steps.size(); ++j) {
        for (const int source : steps[j].sources) {
            if (source != kNone) {
                steps[static_cast<size_t>(source)].takers.push_back(j);
            }
        }
    }
    blocks.assign(steps.size(), nullptr);
    silences.assign(steps.size(), Silence::Unasked);
    return true;
}

// Where each module runs in a voice: the voice graph's modules are copies of
// the inner ones, in the same order.
bool VoiceBatch::findSteps(const AudioGraph& voiceGraph, std::vector<size_t>& stepOf) const
{
    const auto& voiceModules = voiceGraph.getModules();
    const auto& order = voiceGraph.getExecutionOrder();
    stepOf.assign(voiceModules.size(), voiceModules.size());
    for (size_t j = 0; j < order.size(); ++j) {
        const auto found = std::find(voiceModules.begin(), voiceModules.end(), order[j]);
        if (found == voiceModules.end()) {
            return false;
        }
        stepOf[static_cast<size_t>(found - voiceModules.begin())] = j;
    }
    return std::find(stepOf.begin(), stepOf.end(), voiceModules.size()) == stepOf.end();
}

// Each link that delivers (the input's type is that of the signal sent)
// must reach one of the first two inputs of a module of the graph that runs
// later, an input that nothing else feeds.
bool VoiceBatch::findSources(const AudioGraph& inner, const std::vector<size_t>& stepOf,
                             std::vector<std::array<int, 2>>& sources) const
{
    const auto& modules = inner.getModules();
    sources.assign(modules.size(), {kNone, kNone});
    for (size_t k = 0; k < modules.size(); ++k) {
        for (const auto& link : modules[k]->getOutputs().front()->getLinks()) {
            if (link->getType() != kernels[k]->sends) {
                continue;
            }
            const auto [taker, input] = takerOf(inner, link.get());
            if (taker == modules.size() || input >= 2 || sources[taker][input] != kNone || stepOf[k] >= stepOf[taker]) {
                return false;
            }
            sources[taker][input] = static_cast<int>(stepOf[k]);
        }
    }
    return true;
}

// The module of the graph that owns `input`, and the input's place among its
// inputs; the number of modules when none does.
std::pair<size_t, size_t> VoiceBatch::takerOf(const AudioGraph& inner, const Port::InputPort* input)
{
    const auto& modules = inner.getModules();
    for (size_t c = 0; c < modules.size(); ++c) {
        const auto& receiving = modules[c]->getInputs();
        for (size_t n = 0; n < receiving.size(); ++n) {
            if (receiving[n].get() == input) {
                return {c, n};
            }
        }
    }
    return {modules.size(), 0};
}

bool VoiceBatch::canRender(Voices voices, size_t frames) const
{
    if (steps.empty() || voices.empty() || voices.size() > kMaxVoiceLanes || frames == 0) {
        return false;
    }
    for (const Port::InputPort* input : inputs) {
        if (!input->isEmpty()) {
            return false;
        }
    }
    for (size_t v = 0; v < voices.size(); ++v) {
        const AudioGraph& voiceGraph = voices[v]->getGraph();
        const auto& modules = voiceGraph.getModules();
        const auto& order = voiceGraph.getExecutionOrder();
        // The very objects that fitted last time in the lane fit again: a module's type and ports are made with it.
        if (fittedLanes[v].empty() || fittedLanes[v] != modules || order.size() != modules.size()) {
            if (!fits(voiceGraph)) {
                return false;
            }
            fittedLanes[v] = modules;
        }
        for (size_t j = 0; j < steps.size(); ++j) {
            if (order[j] != modules[steps[j].module]) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// The blocks of the batches rendering on this thread, shared: a batch renders
// all its steps before the next batch starts, and its collected blocks are
// mixed before then, so the blocks of all instruments stay in one small
// stretch of memory. Block 0 is silence and never written; step j's block
// is block j + 1. They only grow: the pieces of a block split at its events
// are rendered into the blocks made for the whole block.
struct SharedBlocks {
    std::vector<double> lanes;
    size_t frames = 0;
    size_t blocks = 0;
    size_t firstAligned = 0; // the index in `lanes` where block 0 starts

    static SharedBlocks& forSteps(size_t steps, size_t frames)
    {
        thread_local SharedBlocks shared;
        if (frames > shared.frames || steps + 1 > shared.blocks) {
            shared.frames = std::max(frames, shared.frames);
            shared.blocks = std::max(steps + 1, shared.blocks);
            shared.lanes.assign(shared.blocks * shared.frames * kMaxVoiceLanes + kCacheLineDoubles, 0.0);
            // Every block starts on a cache line (a block is a whole number
            // of lines), so the kernels' lane vectors never straddle two.
            const auto address = reinterpret_cast<std::uintptr_t>(shared.lanes.data());
            shared.firstAligned
                = (kCacheLineDoubles - address / sizeof(double) % kCacheLineDoubles) % kCacheLineDoubles;
        }
        return shared;
    }

    double* block(size_t k) { return lanes.data() + firstAligned + k * frames * kMaxVoiceLanes; }
};

} // namespace

void VoiceBatch::render(Voices voices, double* frequencies, const bool* gates, size_t stride,
                        const AudioContext& context)
{
    if (canRender(voices, context.frameCount())) {
        renderTogether(voices, frequencies, gates, stride, context.frameCount(), context.sampleRate);
    } else {
        renderThroughPorts(voices, frequencies, gates, stride, context);
    }
}

void VoiceBatch::renderTogether(Voices voices, double* frequencies, const bool* gates, size_t stride, size_t frames,
                                int sampleRate)
{
    SharedBlocks& shared = SharedBlocks::forSteps(steps.size(), frames);
    // Never written: the block of an input that nothing feeds.
    const double* silence = shared.block(0);
    std::fill(silences.begin(), silences.end(), Silence::Unasked);

    std::array<IModule*, kMaxVoiceLanes> lanes{};
    for (size_t j = 0; j < steps.size(); ++j) {
        const Step& step = steps[j];
        LaneBlocks lane{frequencies, gates,  {nullptr, nullptr}, frames, silence, shared.block(j + 1),
                        frames,      stride, sampleRate};
        for (size_t n = 0; n < step.sources.size(); ++n) {
            if (step.sources[n] != kNone) {
                lane.inputs[n] = blocks[static_cast<size_t>(step.sources[n])];
            }
        }
        const auto stepLanes = lanesOf(voices, step.module, lanes);
        if (step.kernel->skip != nullptr && unheard(j, voices, lane) && step.kernel->skip(stepLanes, lane)) {
            blocks[j] = silence;
        } else {
            blocks[j] = step.kernel->render(stepLanes, lane);
        }
    }
    last.blocks = collector == kNone ? nullptr : blocks[static_cast<size_t>(collector)];
    last.lanes = last.blocks == nullptr ? 0 : voices.size();
    last.frames = frames;
    last.silent = last.blocks == silence;
    for (size_t v = 0; v < last.lanes; ++v) {
        last.voice[v] = v;
    }
}

bool VoiceBatch::unheard(size_t j, Voices voices, const LaneBlocks& blocks)
{
    const Step& step = steps[j];
    if (step.takers.empty() || static_cast<int>(j) == collector) {
        return false;
    }
    for (const size_t taker : step.takers) {
        if (!givesSilence(taker, voices, blocks)) {
            return false;
        }
    }
    return true;
}

// A kernel's answer reads the lanes' gates and the block's length, which all
// steps of a render share, so the blocks of whichever source asks first do.
bool VoiceBatch::givesSilence(size_t j, Voices voices, const LaneBlocks& blocks)
{
    if (silences[j] == Silence::Unasked) {
        const VoiceKernel& kernel = *steps[j].kernel;
        std::array<IModule*, kMaxVoiceLanes> lanes{};
        const bool silent = kernel.silent != nullptr && kernel.silent(lanesOf(voices, steps[j].module, lanes), blocks);
        silences[j] = silent ? Silence::Silent : Silence::Sounding;
    }
    return silences[j] == Silence::Silent;
}

void VoiceBatch::renderThroughPorts(Voices voices, double* frequencies, const bool* gates, size_t stride,
                                    const AudioContext& context)
{
    last.lanes = 0;
    last.silent = false;
    // Voice after voice, each voice's collector block taken before the next
    // voice's copy of the collector sends through the port they share; a
    // block sent into a shared queue is taken by whichever copy runs next.
    for (size_t v = 0; v < voices.size(); ++v) {
        AudioGraph& voiceGraph = voices[v]->getGraph();
        AudioContext& voiceContext = voiceGraph.getContext();
        voiceContext = context;
        voiceContext.frequency = frequencies[v];
        voiceContext.gate = gates[v];
        voiceGraph.process();
        frequencies[v] = voiceContext.frequency;
        const auto& output = voices[v]->getCollectorOutput();
        if (const auto block
            = output ? std::dynamic_pointer_cast<Signal::AudioSignal>(output->getLastSignal()) : nullptr) {
            keepLane(v, *block, stride, context.frameCount());
        }
    }
    last.blocks = last.lanes == 0 ? nullptr : portLanes.data();
}

// The mix is as long as the first block, at most the piece's frames; a
// block is cut to that length or continued with silence.
void VoiceBatch::keepLane(size_t voice, const Signal::AudioSignal& block, size_t stride, size_t frames)
{
    const auto& samples = block.view();
    if (last.lanes == 0) {
        last.frames = std::min(frames, block.getSampleCount());
        if (portLanes.size() < last.frames * kMaxVoiceLanes) {
            portLanes.resize(last.frames * kMaxVoiceLanes);
        }
    }
    const size_t lane = last.lanes++;
    const size_t count = std::min(last.frames, std::min(samples.size(), block.getSampleCount()));
    for (size_t i = 0; i < last.frames; ++i) {
        portLanes[i * stride + lane] = i < count ? samples[i] : 0.0;
    }
    last.voice[lane] = voice;
}

const VoiceBatch::Collected& VoiceBatch::collected() const
{
    return last;
}

} // namespace Engine::Core
