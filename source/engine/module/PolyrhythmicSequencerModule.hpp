#pragma once

// The polyrhythmic sequencer of one track: the handlers apply the edits of
// PolyrhythmicSequencerEdits to the circle list ("Circles"), and each pass
// cuts one cycle (60 / CPM seconds) into the equal steps of every division
// and sends the steps the phase enters as note-ons, their note-offs a
// duration later. The engine gives the phase of each pass's block end while
// it plays (setPhase); without it the module advances its own. Every event
// carries the frame of the block where its step, or its end, falls. An edit
// changes what plays next: the rings it leaves as they were play on, those it
// adds or changes start at their next step (keepTime).
//
// Everything here runs on the engine's main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/sequencer/PolyrhythmicSequencerCircle.hpp"
#include "engine/module/sequencer/PolyrhythmicSequencerEdits.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/SignalPool.hpp"

namespace Engine::Module {

class PolyrhythmicSequencerModule : public BaseModule, public Parameters {
public:
    explicit PolyrhythmicSequencerModule(std::string moduleName);

    IModule* clone() const override { return new PolyrhythmicSequencerModule(*this); }
    void process(AudioContext& context) override;
    // "CircleUpdated", "NoteUpdated", "SubdivisionUpdated", then "sync".
    void subscribe() override;
    void accept(IVisitor& visitor) override;

    // Stores `newPhase` reduced into [0, 1) for the next pass only, and returns
    // it. `cyclesPerFrame` is how far the phase moves per frame of the block;
    // without it the module's own clock rate (CPM) counts.
    double setPhase(double newPhase);
    double setPhase(double newPhase, double cyclesPerFrame);
    double getPhase() const { return phase; }
    // Joins a transport that stands at `transportPhase` with what lies before
    // it played: the rings given afterwards play from their next step on,
    // as they do when given after a pass.
    void startFrom(double transportPhase);

    // The track whose messages this sequencer takes; -1 takes only messages
    // that name no track.
    int getTrack() const { return track; }
    void setTrack(int newTrack) { track = newTrack; }

    // Cycles per minute: one cycle lasts 60 / CPM seconds.
    float getCpm() const { return cpm->value; }
    void setCpm(float cyclesPerMinute) { cpm->value = cyclesPerMinute; }

    const std::vector<PolyrhythmicSequencerCircle>& getCircles() const { return circles->value; }
    void setCircles(std::vector<PolyrhythmicSequencerCircle> newCircles);

private:
    // Both counts are frames from the start of the current block.
    struct PendingNoteOn {
        std::uint64_t delay; // frames still to wait
        std::uint64_t duration; // note length in samples, at least 1
        PolyrhythmicSequencerStep step;
    };

    struct PendingNoteOff {
        PolyrhythmicSequencerStep step;
        std::uint64_t remaining; // frames until the note ends
    };

    using PatternEditor = PatternEdit (*)(const PolyrhythmicSequencerPattern& pattern, const nlohmann::json& data);

    bool isForThisTrack(const nlohmann::json& data) const;
    // Applies the editor's edit of each message of this track to the pattern.
    void subscribeEdit(const std::string& messageType, PatternEditor editor);
    void onSync(const nlohmann::json& data);
    // Writes the edited pattern back whole, or prints the line refusing it.
    void takeEdit(PatternEdit edit);
    // Room in the pending lists for the notes the pattern can have waiting,
    // so that playing it never grows them.
    void reservePending();

    void advanceClock(const AudioContext& context);
    // Sends what falls in this block; what is still pending waits one block
    // less in the next pass.
    void sendDueNoteOns(std::uint64_t frames);
    void sendDueNoteOffs(std::uint64_t frames);
    void scheduleSteps(const AudioContext& context);
    void scheduleDivision(PolyrhythmicSequencerDivision& division, std::uint64_t cycle, bool cycleRestarted,
                          const AudioContext& context);
    // The frame of the block at which the phase reaches `stepPhase`, counted
    // from the block's start: 0 for a step that began before the block, the
    // block's length (the next block's first frame) at the latest.
    std::uint64_t frameOfPhase(double stepPhase, const AudioContext& context) const;
    void sendNote(int eventType, const PolyrhythmicSequencerStep& step, std::uint64_t sampleOffset);

    int track = -1;
    std::shared_ptr<Param<float>> cpm;
    std::shared_ptr<Param<std::vector<PolyrhythmicSequencerCircle>>> circles;
    std::vector<PendingNoteOff> pendingNoteOffs;
    std::vector<PendingNoteOn> pendingNoteOns;
    Signal::SignalPool<Signal::EventSignal> events;
    double phase = 0.0;
    bool externalPhase = false;
    // The rate given with the engine's phase; negative when none was given.
    double externalCyclesPerFrame = -1.0;
    // How far the phase moved per frame in this pass.
    double cyclesPerFrame = 0.0;
    // The phase of the previous pass, none before the first: a smaller phase
    // now means a new cycle began, and the rings an edit adds or changes take
    // the step it lies in as played.
    std::optional<double> lastPassPhase;
};

} // namespace Engine::Module
