#pragma once

// The sound engine's owner and clock: the engine graph (audio output, mixer,
// and the instruments and sequencers built on request), the transport (tempo,
// playhead phase, playing or paused) and the engine's side of the messaging.
// start() runs the control loop: each turn waits for room on the sound device
// while playing, drains the inbox, and while playing reports the transport at
// each new quarter, advances the playhead, hands the phase to the sequencers
// and renders one block. A playing turn whose block the device did not take
// sleeps until one block's time has passed; paused, the device rests and the
// loop sleeps until a message comes. A pause fades the device's queue out and
// a play fades the voices it froze back in.
//
// Everything but stop() runs on the engine's main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/AudioGraph.hpp"
#include "engine/IPCBridge.hpp"
#include "engine/TransportReport.hpp"
#include "engine/core/IEventEmitter.hpp"

namespace Engine {

namespace Module {
class AudioOutModule;
class IModule;
class MixModule;
} // namespace Module

class AudioEngine : public Core::IEventEmitter {
public:
    // Frames and rate of one rendered block: the time an idle turn waits.
    static constexpr int kBlockFrames = 512;
    static constexpr int kBlockSampleRate = 44100;
    static constexpr std::chrono::microseconds kBlockDuration{kBlockFrames * 1'000'000LL / kBlockSampleRate};
    // Tempos above this, negative or not finite, are refused by "set_bpm".
    static constexpr double kMaxBpm = 1000.0;

    // Creates both shared-memory segments and starts the engine's reader thread.
    AudioEngine();
    // The same over segments of other names (see IPCBridge).
    AudioEngine(const std::string& receiveSegment, const std::string& sendSegment);
    ~AudioEngine() override;

    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Builds the output chain ("audio_out" fed by a "mix" of 8 more inputs);
    // false after a failure it has reported, leaving the graph empty. A sound
    // device that does not open is reported once and waited for.
    bool init();
    // Registers the handlers and runs the control loop until stop().
    void start();
    // May be called from any thread; the loop ends at the top of its next
    // turn, and a paused loop's sleep ends at once.
    void stop();

    // The engine is an event sink that discards what it is given.
    void emit(std::unique_ptr<Common::IEvent> event) override;

    // One turn of the control loop without its idle wait; true when the turn
    // wrote a block to the sound device. start() calls it.
    bool runTurn();
    // One turn with its idle wait: what start() repeats.
    void runPacedTurn();
    // Turns with their idle wait run so far; any thread may read it.
    std::uint64_t getPacedTurns() const { return pacedTurns.load(std::memory_order_relaxed); }
    // Messages kept back while the GUI's slot stayed busy go out first in
    // every turn; this sends them between turns.
    void sendUnsentMessages();
    bool hasUnsentMessages() { return dispatcher().hasPendingMessages(); }
    void subscribeHandlers();

    AudioGraph& getGraph() { return graph; }
    std::uint64_t getBpm() const { return bpm; }
    double getPlayheadPhase() const { return playheadPhase; }
    // The phase of the sample being heard: the playhead, which is the phase
    // of the next frame to render, less the frames the device still has to
    // play before that one. What "transport_state" reports.
    double heardPhase() const;
    bool getIsPlaying() const { return isPlaying; }
    const std::vector<std::string>& getLoadedInstruments() const { return loadedInstruments; }
    // The handlers of the engine and its modules on the engine's dispatcher.
    std::size_t getHandlerCount() { return dispatcher().handlerCount(); }

private:
    void reportADeviceThatDidNotOpen();
    void waitAfterIdleTurn(std::chrono::steady_clock::time_point turnStart);
    void waitForTheDevice();
    void drainMessages();
    void reportQuarterIfNew();
    void advancePlayhead();
    // The phase one turn advances, and one rendered frame of it.
    double phaseStep() const;
    double phasePerRenderedFrame() const;
    void handPhaseToSequencers();
    bool renderBlock();

    void sendShortTransport();
    void sendFullTransport();

    void onPlayStateChanged(const nlohmann::json& data);
    void onSetBpm(const nlohmann::json& data);
    void onGetScene(const nlohmann::json& data);
    void onGetGraph(const nlohmann::json& data);
    void onInstrumentLoaded(const nlohmann::json& data);
    void onInstrumentDelete(const nlohmann::json& data);
    void onInstrumentPath(const nlohmann::json& data);
    void buildTrack(const std::string& presetPath, int track);
    std::shared_ptr<Module::MixModule> engineMixer() const;
    // Gives the mixer back the inputs that the instrument's outputs feed.
    void releaseMixerInputsOf(const Module::IModule& instrument);
    void removeInstrument(const std::shared_ptr<Module::IModule>& instrument);
    // Removes the deleted instruments whose fade has been rendered, and all of
    // them once paused.
    void removeFadedInstruments();

    EventDispatcher& dispatcher() { return ipc.getDispatcher(); }

    std::atomic<bool> running{false};
    std::atomic<bool> isPlaying{false};
    std::atomic<std::uint64_t> pacedTurns{0};
    AudioGraph graph;
    std::uint64_t bpm = 30;
    double playheadPhase = 0.0;
    double sampleRate = 44100.0;
    int bufferSize = 256; // frames per phase step, reported; not the rendered block size
    int lastQuarter = -1;
    std::vector<std::string> loadedInstruments;
    // Deleted while playing: they stay in the graph, bound to no track, until
    // their voices' fade-out has been rendered.
    std::vector<std::shared_ptr<Module::IModule>> fadingInstruments;
    // Frames it wrote during a pass tell whether the device took a block.
    // Empty without an output chain.
    std::shared_ptr<Module::AudioOutModule> audioOutput;
    TransportReport transportReport; // the reports' text, written in place
    IPCBridge ipc; // last: built last, destroyed first
};

} // namespace Engine
