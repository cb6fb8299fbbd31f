/*
 * Runs the audio engine's main loop over one graph. The graph holds a fixed output and mixer, and
 * each loaded track adds a preset-built instrument fed by a polyrhythmic sequencer. When playing,
 * each turn of start's loop waits for the device. Every turn then flushes queued messages and
 * drains incoming ones. When playing, the turn also reports a new beat quarter, advances the
 * playhead, hands the phase to every sequencer, renders one block and removes instruments whose
 * fade has ended. A turn that wrote no block sleeps, or waits for a message, before the next one.
 */
#include "engine/AudioEngine.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/Console.hpp"
#include "common/Events.hpp"
#include "common/Logger.hpp"
#include "common/MessageReaders.hpp"
#include "common/Phase.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/config/PresetFile.hpp"
#include "engine/export/JSONExporter.hpp"
#include "engine/module/AudioOutModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/util/WavLoader.hpp"

namespace Engine {

using nlohmann::json;

namespace {

// Each track takes one mixer input, so once all eight are taken onInstrumentPath refuses further
// tracks.
constexpr int kEngineMixerInputs = 8;

struct DrumSample {
    int note;
    const char* path;
};

constexpr DrumSample kDrumSamples[] = {
    {36, "samples/kick.wav"},
    {38, "samples/snare.wav"},
    {42, "samples/hihat.wav"},
};

// The one way the engine finds its modules of a kind (sequencers,
// instruments): visit(module, typed) for every module of the graph of that
// class, in graph order, without allocating.
template <typename Module, typename Visit> void forEachModuleOf(const AudioGraph& graph, Visit visit)
{
    for (const auto& module : graph.getModules()) {
        // Modules of any subclass of Module also match. visit gets both the owning shared_ptr and
        // the typed reference.
        if (auto* typed = dynamic_cast<Module*>(module.get())) {
            visit(module, *typed);
        }
    }
}

} // namespace

AudioEngine::AudioEngine()
{
    // Both constructors install the graph describer; this one leaves ipc default-constructed.
    JSONExporter::installGraphDescriber();
}

AudioEngine::AudioEngine(const std::string& receiveSegment, const std::string& sendSegment)
    : ipc(receiveSegment, sendSegment)
{
    JSONExporter::installGraphDescriber();
}

AudioEngine::~AudioEngine() = default;

// Events emitted on the engine itself are discarded.
void AudioEngine::emit(std::unique_ptr<Common::IEvent>) {}

bool AudioEngine::init()
{
    LOG_INFO("[AudioEngine] Initializing audio engine");
    try {
        auto& factory = ModuleFactory::getInstance();
        // Creation, the at() port lookups and connect can throw. Any exception is reported and
        // init returns false, and modules already added stay in the graph.
        auto output = factory.create("audio_out", &dispatcher());
        auto mixer = factory.create("mix", &dispatcher());
        if (auto mix = std::dynamic_pointer_cast<Module::MixModule>(mixer)) {
            mix->setInputCount(kEngineMixerInputs);
            // Ports are rebuilt after the input count changes, so the mixer has its eight inputs
            // before anything connects to it.
            mix->createPorts();
        }
        // Loaded once at start and held only until init returns, as no module takes them.
        std::map<int, Util::WavData> drums;
        for (const auto& sample : kDrumSamples) {
            drums[sample.note] = Util::WavLoader::load(sample.path);
        }
        graph.addModule(output);
        graph.addModule(mixer);
        // The mixer's first output feeds the output module's first input, and every track's
        // instrument is later wired into a mixer input.
        graph.connect(mixer->getOutputs().at(0), output->getInputs().at(0));
        audioOutput = std::dynamic_pointer_cast<Module::AudioOutModule>(output);
        if (audioOutput) {
            reportADeviceThatDidNotOpen();
            // The engine starts paused.
            audioOutput->getBackend()->rest();
        }
        return true;
    } catch (const std::exception& error) {
        Common::Console::err("Error building instrument: ", error.what());
        return false;
    }
}

// Said once: the backend tries again quietly from its writes, and plays as
// soon as a device opens.
void AudioEngine::reportADeviceThatDidNotOpen()
{
    if (!audioOutput->openedItsDevice()) {
        Common::Console::err("Error building instrument: ", Module::AudioOutModule::kOpenFailure);
        // The backend's cause is printed on its own line, and only when it gives one.
        if (const std::string cause = audioOutput->getBackend()->describeOpenFailure(); !cause.empty()) {
            Common::Console::err(cause);
        }
    }
}

void AudioEngine::start()
{
    running = true;
    LOG_INFO("[AudioEngine] Started and ready (%lu poly instruments)", 0UL);
    subscribeHandlers();
    // stop clears running and wakes a paused wait, so the loop ends after the turn in progress.
    while (running) {
        runPacedTurn();
    }
    LOG_INFO("[AudioEngine] Stopped");
}

void AudioEngine::runPacedTurn()
{
    // Relaxed ordering: the count implies no ordering with other state.
    pacedTurns.fetch_add(1, std::memory_order_relaxed);
    const auto turnStart = std::chrono::steady_clock::now();
    // Only a turn that wrote no block waits here, because a turn that wrote one was already paced
    // by waitUntilWritable.
    if (!runTurn()) {
        waitAfterIdleTurn(turnStart);
    }
}

// A turn that wrote no block to a device waits one block's time while
// playing, which keeps the playhead at real time. Paused, the loop sleeps
// until a message comes or stop() wakes it, or one block's time while
// messages wait to be sent.
void AudioEngine::waitAfterIdleTurn(std::chrono::steady_clock::time_point turnStart)
{
    // turnEnd counts from the start of the turn, so the wait only tops up the turn's own work to
    // one block's time.
    const auto turnEnd = turnStart + kBlockDuration;
    if (isPlaying) {
        std::this_thread::sleep_until(turnEnd);
    } else if (hasUnsentMessages()) {
        // The timed wait keeps queued messages going out about once per block, even with nothing
        // arriving.
        ipc.waitForMessage(turnEnd - std::chrono::steady_clock::now());
    } else {
        ipc.waitForMessageOrWake();
    }
}

void AudioEngine::stop()
{
    running = false;
    ipc.wake();
}

void AudioEngine::subscribeHandlers()
{
    auto& events = dispatcher();
    events.subscribe(Events::PlayStateChanged, [this](const json& data) {
        onPlayStateChanged(data);
    });
    events.subscribe("set_bpm", [this](const json& data) {
        onSetBpm(data);
    });
    events.subscribe("get_scene", [this](const json& data) {
        onGetScene(data);
    });
    events.subscribe("get_graph", [this](const json& data) {
        onGetGraph(data);
    });
    events.subscribe(Events::InstrumentLoaded, [this](const json& data) {
        onInstrumentLoaded(data);
    });
    events.subscribe("instr_delete", [this](const json& data) {
        onInstrumentDelete(data);
    });
    events.subscribe("instr_path", [this](const json& data) {
        onInstrumentPath(data);
    });
}

void AudioEngine::sendUnsentMessages()
{
    dispatcher().flushOutbox();
}

bool AudioEngine::runTurn()
{
    waitForTheDevice();
    // Messages queued by earlier handlers go out before new ones are read.
    sendUnsentMessages();
    drainMessages();
    // Paused, nothing below runs: the playhead stays put and no block is rendered.
    if (!isPlaying) {
        return false;
    }
    // The quarter comes from the phase before this turn's step.
    reportQuarterIfNew();
    advancePlayhead();
    handPhaseToSequencers();
    const bool wrote = renderBlock();
    // Run after rendering, so an instrument whose fade ended in this block is gone before the
    // next.
    removeFadedInstruments();
    return wrote;
}

// Playing, a turn waits for the device before it takes its messages in, so
// that the block it renders holds every edit that came meanwhile and is
// written at once: rendered first, the block would wait a device buffer's
// time in front of them.
void AudioEngine::waitForTheDevice()
{
    if (isPlaying && audioOutput) {
        audioOutput->getBackend()->waitUntilWritable(kBlockFrames);
    }
}

void AudioEngine::drainMessages()
{
    // Only the messages waiting now: those that arrive meanwhile wait for the
    // next turn, so a flood on the channel still leaves the loop its turns.
    ipc.drain([this] {
        // Each handled message is followed by a short transport report.
        sendShortTransport();
        LOG_DEBUG("[AudioEngine] Processed an IPC event");
    });
}

void AudioEngine::reportQuarterIfNew()
{
    // With phase 0.6 the quarter is 2. When the phase reaches 0.75 it becomes 3 and a full report
    // is sent.
    const int quarter = static_cast<int>(playheadPhase * 4.0);
    if (quarter == lastQuarter) {
        return;
    }
    lastQuarter = quarter;
    sendFullTransport();
    LOG_DEBUG("[AudioEngine] Sent transport state at quarter %d (phase: %.3f)", quarter, playheadPhase);
}

void AudioEngine::advancePlayhead()
{
    // A zero sample rate would divide by zero in phaseStep, and a negative buffer size would step
    // backwards, so the playhead stands still instead.
    if (sampleRate <= 0 || bufferSize <= 0) {
        return;
    }
    playheadPhase = Common::wrapPhase(phaseStep() + playheadPhase);
}

// The step uses the reported 256-frame buffer, not the 512 frames rendered.
double AudioEngine::phaseStep() const
{
    // At 120 bpm, 44100 Hz and a bufferSize of 256, the step is 120 / 2646000 * 256, about 0.01161
    // per turn, so one cycle takes about 86 turns.
    return static_cast<double>(bpm) / (sampleRate * 60.0) * bufferSize;
}

double AudioEngine::phasePerRenderedFrame() const
{
    // Spreads one turn's step over the kBlockFrames actually rendered, which lets sequencers and
    // heardPhase work frame by frame.
    return sampleRate > 0 && bufferSize > 0 ? phaseStep() / kBlockFrames : 0.0;
}

double AudioEngine::heardPhase() const
{
    const size_t framesAhead = audioOutput ? audioOutput->getBackend()->getFramesNotYetHeard() : 0;
    // Steps back over the frames written but not yet played, so reports follow what is heard and
    // not what was rendered. If a frame moves the phase by 0.00002, 1000 frames ahead put it 0.02
    // behind.
    return Common::wrapPhase(playheadPhase - static_cast<double>(framesAhead) * phasePerRenderedFrame());
}

void AudioEngine::handPhaseToSequencers()
{
    forEachModuleOf<Module::PolyrhythmicSequencerModule>(graph, [this](const auto&, auto& sequencer) {
        // Each sequencer gets both the phase at the start of the block and the increment per
        // rendered frame.
        sequencer.setPhase(playheadPhase, phasePerRenderedFrame());
    });
}

bool AudioEngine::renderBlock()
{
    const std::uint64_t framesBefore = audioOutput ? audioOutput->getFramesWritten() : 0;
    graph.process();
    // A block counts only if the output module's frame counter moved. With no audio output, every
    // turn counts as writing nothing and is paced by waitAfterIdleTurn.
    return audioOutput && audioOutput->getFramesWritten() != framesBefore;
}

void AudioEngine::sendShortTransport()
{
    dispatcher().sendText(transportReport.shortText(heardPhase(), bpm), TransportReport::kType);
}

void AudioEngine::sendFullTransport()
{
    dispatcher().sendText(transportReport.fullText(heardPhase(), bpm, sampleRate, bufferSize), TransportReport::kType);
}

void AudioEngine::onPlayStateChanged(const json& data)
{
    if (const auto* playing = Common::findKey(data, "isPlaying")) {
        const bool wasPlaying = isPlaying;
        // A value of isPlaying that is not a boolean throws from readBool before anything changes.
        isPlaying = Common::readBool(*playing);
        if (wasPlaying && !isPlaying && audioOutput) {
            // On pause, queued audio is dropped before the backend is told to rest.
            audioOutput->getBackend()->dropQueued();
            audioOutput->getBackend()->rest();
        }
        // The pause faded the voices out where they stood; they come back
        // the same way.
        if (!wasPlaying && isPlaying) {
            forEachModuleOf<Module::Instrument>(graph, [this](const auto&, auto& instrument) {
                instrument.resumeVoices(static_cast<int>(sampleRate));
            });
        }
        // Paused, every fading instrument is removed at once, because removeFadedInstruments keeps
        // them only while playing.
        removeFadedInstruments();
    }
}

void AudioEngine::onSetBpm(const json& data)
{
    const auto* value = Common::findKey(data, "bpm");
    if (!value) {
        return;
    }
    const double requested = Common::readDouble(*value);
    // NaN and infinities are refused before the cast, where they would be undefined. After the
    // checks the cast drops the fraction, so 120.9 becomes 120.
    if (!std::isfinite(requested) || requested < 0.0 || requested > kMaxBpm) {
        Common::Console::warning("Warning: Ignoring BPM ", requested, " outside 0 to ", kMaxBpm);
        return;
    }
    bpm = static_cast<std::uint64_t>(requested);
    forEachModuleOf<Module::PolyrhythmicSequencerModule>(graph, [this](const auto&, auto& sequencer) {
        // Sequencers created later get the same tempo in buildTrack.
        sequencer.setCpm(static_cast<float>(bpm));
    });
    LOG_INFO("[AudioEngine] BPM set to %lu", static_cast<unsigned long>(bpm));
}

void AudioEngine::onGetScene(const json&)
{
    JSONExporter exporter;
    // No export flags are set, so this carries less than get_graph. The exported JSON goes as a
    // string inside data.
    exporter.exportGraph(graph, 0);
    dispatcher().send({{"type", "scene_info"}, {"data", exporter.getJson().dump(0)}});
}

void AudioEngine::onGetGraph(const json&)
{
    JSONExporter exporter;
    exporter.exportGraph(graph,
                         JSONExporter::ExportParameters | JSONExporter::ExportConnections
                             | JSONExporter::ExportSubmodules);
    json reply{{"type", "graph_info"}, {"data", exporter.getJson().dump(0)}};
    LOG_INFO("[AudioEngine] Sending graph info to GUI (%lu bytes)",
             static_cast<unsigned long>(reply["data"].get_ref<const std::string&>().size()));
    dispatcher().send(std::move(reply));
}

void AudioEngine::onInstrumentLoaded(const json& data)
{
    // A missing or non-string instr throws from readString. The reply echoes the name as an
    // InstrumentPath message.
    const auto name = Common::readString(data, "instr");
    dispatcher().send({{"type", Events::InstrumentPath}, {"data", {{"instr", name}}}});
}

void AudioEngine::onInstrumentDelete(const json& data)
{
    // The sequencer matched is the one whose track equals this slot, since buildTrack gives both
    // parts of a track the same number.
    const int slot = Common::readInt(data, "slot");
    LOG_INFO("[AudioEngine] Deleting instrument from slot %d", slot);
    std::shared_ptr<Module::IModule> instrument;
    std::shared_ptr<Module::IModule> sequencer;
    // The last match of each kind wins.
    forEachModuleOf<Module::Instrument>(graph, [&](const auto& module, const auto& candidate) {
        if (candidate.getSlot() == slot) {
            instrument = module;
            LOG_INFO("[AudioEngine] Found instrument module '%s' for deletion", module->getName().c_str());
        }
    });
    forEachModuleOf<Module::PolyrhythmicSequencerModule>(graph, [&](const auto& module, const auto& candidate) {
        if (candidate.getTrack() == slot) {
            sequencer = module;
            LOG_INFO("[AudioEngine] Found polyrhythmic sequencer module '%s' for deletion", module->getName().c_str());
        }
    });
    // Playing, its voices fade out first (a sound cut dead clicks); paused,
    // nothing of it is heard.
    auto* built = dynamic_cast<Module::Instrument*>(instrument.get());
    if (built != nullptr && isPlaying) {
        // Slot -1 detaches it, so a later delete of this slot cannot find it again.
        built->setSlot(-1);
        built->fadeOut(static_cast<int>(sampleRate));
        // Held here until removeFadedInstruments sees hasFadedOut, or until playback pauses.
        fadingInstruments.push_back(instrument);
    } else if (instrument) {
        removeInstrument(instrument);
    }
    if (sequencer) {
        // The sequencer goes at once, whether or not its instrument is fading.
        graph.removeModule(sequencer->getId());
        LOG_INFO("[AudioEngine] Deleted polyrhythmic sequencer module '%s'", sequencer->getName().c_str());
    }
}

void AudioEngine::removeInstrument(const std::shared_ptr<Module::IModule>& instrument)
{
    // Mixer inputs are freed while the module is still in the graph, since its connections are
    // looked up there.
    releaseMixerInputsOf(*instrument);
    graph.removeModule(instrument->getId());
    LOG_INFO("[AudioEngine] Deleted instrument module '%s'", instrument->getName().c_str());
}

void AudioEngine::removeFadedInstruments()
{
    for (auto leaving = fadingInstruments.begin(); leaving != fadingInstruments.end();) {
        const auto* instrument = dynamic_cast<const Module::Instrument*>(leaving->get());
        // Entries that are not Instruments, and every entry while paused, are removed at once.
        if (isPlaying && instrument != nullptr && !instrument->hasFadedOut()) {
            ++leaving;
            continue;
        }
        removeInstrument(*leaving);
        leaving = fadingInstruments.erase(leaving);
    }
}

void AudioEngine::onInstrumentPath(const json& data)
{
    const auto name = Common::readString(data, "instr");
    const auto path = Common::readString(data, "path");
    const auto* trackValue = Common::findKey(data, "track");
    // An absent track becomes -1; a present one must read as an int.
    const int track = trackValue ? Common::readInt(*trackValue) : -1;
    try {
        // A name already loaded is not built again, and only the GetCircleUpdate reply below is
        // sent.
        const auto known = std::find(loadedInstruments.begin(), loadedInstruments.end(), name);
        if (known == loadedInstruments.end()) {
            // Checked before anything is built, so a refusal leaves nothing behind.
            if (const auto mixer = engineMixer(); mixer && !mixer->hasFreeInput()) {
                // A refused load sends no GetCircleUpdate.
                LOG_ERROR("Error loading instrument from path: %s",
                          ("all " + std::to_string(mixer->getInputs().size()) + " mixer inputs are taken").c_str());
                return;
            }
            buildTrack(path, track);
            // The name is recorded only after buildTrack returns, so a preset that failed can be
            // tried again.
            loadedInstruments.push_back(name);
        }
        dispatcher().send({{"type", Events::GetCircleUpdate}, {"data", {{"instr", name}, {"track", track}}}});
    } catch (const std::exception& error) {
        // Errors from the readString and readInt calls above the try are not caught here.
        LOG_ERROR("Error loading instrument from path: %s", error.what());
    }
}

void AudioEngine::buildTrack(const std::string& presetPath, int track)
{
    auto& factory = ModuleFactory::getInstance();
    // Resolving and loading the preset can throw, and at that point nothing has been added to the
    // graph.
    const auto config = Config::loadInstrumentConfig(Config::resolvePresetFile(presetPath));
    Config::InstrumentBuilder builder(&factory, &dispatcher());
    auto instrument = builder.buildInstrument(config);
    graph.addModule(instrument);
    auto sequencer = factory.create("polyrhythmic_sequencer", &dispatcher());
    graph.addModule(sequencer);
    const auto mixer = engineMixer();
    if (auto polyrhythmic = std::dynamic_pointer_cast<Module::PolyrhythmicSequencerModule>(sequencer)) {
        polyrhythmic->setCpm(static_cast<float>(bpm));
        polyrhythmic->setTrack(track);
        // A transport that has moved has played what lies before its phase:
        // the track's rings come in at their next steps, not off their place.
        if (playheadPhase > 0.0) {
            polyrhythmic->startFrom(playheadPhase);
        }
    }
    Common::Console::out("Set track index for polyrhythmic sequencer: ", track);
    if (auto built = std::dynamic_pointer_cast<Module::Instrument>(instrument)) {
        built->setSlot(track);
    }
    // Without a mixer, the instrument and sequencer stay in the graph unconnected.
    if (!mixer) {
        return;
    }
    graph.connect(sequencer->getOutputs().at(0), instrument->getInputs().at(0));
    // Only the instrument's first output is wired, into the next free mixer input, whose existence
    // onInstrumentPath checked.
    graph.connect(instrument->getOutputs().at(0), mixer->getNextFreeInput());
}

std::shared_ptr<Module::MixModule> AudioEngine::engineMixer() const
{
    // The engine's mixer is whatever module findModuleByType gives for mix.
    return std::dynamic_pointer_cast<Module::MixModule>(graph.findModuleByType("mix"));
}

void AudioEngine::releaseMixerInputsOf(const Module::IModule& instrument)
{
    const auto mixer = engineMixer();
    if (!mixer) {
        return;
    }
    for (const auto& connection : graph.getConnections()) {
        const auto& outputs = instrument.getOutputs();
        // Each connection leaving any of the instrument's outputs has its destination passed to
        // releaseInput, so the next track can take that input.
        if (std::find(outputs.begin(), outputs.end(), connection->getSource()) != outputs.end()) {
            mixer->releaseInput(connection->getDestination());
        }
    }
}

} // namespace Engine
