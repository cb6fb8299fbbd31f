// Edits made while the sequencer plays, taken through its message handlers
// between two passes as the engine takes them: the rings an edit leaves as
// they were play exactly the note-ons of a run without the edit, and a ring it
// adds or changes plays only on its own grid, from its next step on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/module/ModuleFactory.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/module/PolyrhythmicSequencerTestMessages.hpp"
#include "engine/port/InputPort.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"
#include "support/LoopbackDispatcher.hpp"

namespace {

using namespace SequencerTest;
using Engine::Module::PolyrhythmicSequencerModule;

constexpr int kFrames = 512;
// A cycle of 64 whole blocks, so that the phase of every block edge and of
// every step of 2, 4 or 8 is exact.
constexpr int kBlocksPerCycle = 64;
constexpr double kCycleFrames = kBlocksPerCycle * kFrames;
constexpr double kCyclesPerFrame = 1.0 / kCycleFrames;
constexpr int kBlocksPlayed = 2 * kBlocksPerCycle + kBlocksPerCycle / 2;

// The rings, each known by the tens of its notes: 4 steps from 40, 3 from 50,
// 8 from 60, 2 from 70; those edits bring, 5 from 80 and 6 from 90.
int ringOf(int note)
{
    return note / 10;
}

const std::map<int, int> kStepsOfRing = {{4, 4}, {5, 3}, {6, 8}, {7, 2}, {8, 5}, {9, 6}};

json ring(int steps, int firstNote)
{
    return subdivisionOf(notes(steps, firstNote), steps);
}

json circleA0()
{
    return circleOf(json::array({ring(4, 40)}));
}
json circleA1()
{
    return circleOf(json::array({ring(3, 50), ring(8, 60)}));
}
json circleA2()
{
    return circleOf(json::array({ring(2, 70)}));
}
json circleOfFive()
{
    return circleOf(json::array({ring(5, 80)}));
}

json replacingCircles(json circles)
{
    return {{"track", kTrack}, {"deleted", true}, {"deleted_circle_idx", -1}, {"circles", std::move(circles)}};
}

struct NoteOn {
    int note;
    std::int64_t frame;

    bool operator==(const NoteOn&) const = default;
};

struct Message {
    int afterBlocks; // delivered once this many blocks are rendered
    std::string type;
    json data;
};

// A sequencer of pattern A (circles A0, A1, A2) played from phase 0, the
// messages delivered between passes; every note-on it sends, in frames from
// the start.
std::vector<NoteOn> play(const std::vector<Message>& messages)
{
    TestSupport::LoopbackDispatcher loopback;
    testing::internal::CaptureStderr();
    auto sequencer = std::dynamic_pointer_cast<PolyrhythmicSequencerModule>(
        ModuleFactory::getInstance().create("polyrhythmic_sequencer", &loopback.dispatcher));
    sequencer->setTrack(kTrack);
    sequencer->setCpm(static_cast<float>(60.0 * 44100.0 / kCycleFrames));
    for (const auto& [index, circle] : {std::pair{0, circleA0()}, {1, circleA1()}, {2, circleA2()}}) {
        EXPECT_TRUE(loopback.deliver("CircleUpdated", burst(index, circle)));
    }
    testing::internal::GetCapturedStderr();
    auto input = std::make_shared<Engine::Port::InputPort>("in", Engine::Signal::SignalType::Event);
    sequencer->getOutputs()[0]->connect(input);

    std::vector<NoteOn> noteOns;
    AudioContext context;
    for (int block = 0; block < kBlocksPlayed; ++block) {
        for (const Message& message : messages) {
            if (message.afterBlocks == block) {
                EXPECT_TRUE(loopback.deliver(message.type, message.data)) << message.type;
            }
        }
        const int blockEnd = (block + 1) % kBlocksPerCycle;
        sequencer->setPhase(static_cast<double>(blockEnd) / kBlocksPerCycle, kCyclesPerFrame);
        sequencer->process(context);
        while (const auto signal = input->receive()) {
            const auto event = std::dynamic_pointer_cast<Engine::Signal::EventSignal>(signal);
            if (event->getEventType() == Engine::Signal::EventType::NoteOn) {
                noteOns.push_back({event->getData()[0], std::int64_t{block} * kFrames + event->getSampleOffset()});
            }
        }
    }
    return noteOns;
}

std::vector<NoteOn> ofRings(const std::vector<NoteOn>& noteOns, const std::set<int>& rings)
{
    std::vector<NoteOn> kept;
    std::copy_if(noteOns.begin(), noteOns.end(), std::back_inserter(kept), [&](const NoteOn& noteOn) {
        return rings.contains(ringOf(noteOn.note));
    });
    return kept;
}

// How far a frame lies from the nearest step of a ring of `steps`.
double offGrid(std::int64_t frame, int steps)
{
    const double stepFrames = kCycleFrames / steps;
    const double stepsIn = static_cast<double>(frame) / stepFrames;
    return std::abs(stepsIn - std::round(stepsIn)) * stepFrames;
}

struct ChangedRing {
    int ring;
    int fromBlocks; // the edit that brings it in or changes it
    int untilBlocks = kBlocksPlayed; // the edit that takes it away
};

struct EditCase {
    const char* name;
    std::vector<Message> messages;
    std::set<int> untouched; // rings to play as if nothing happened
    std::vector<ChangedRing> changed;
};

// Where the phase stands when the edit comes: a step of the 4-step ring
// starting on the edge between two blocks, that step's first frame rendered
// as the first of the last block, and well inside a step of every ring.
struct Position {
    const char* name;
    int blocks;
};
constexpr Position kPositions[] = {{"on a block edge", 16}, {"on a step's first frame", 17}, {"inside a step", 26}};

std::vector<EditCase> editsAt(int n)
{
    return {
        {"a circle deleted",
         {{n, "CircleUpdated", replacingCircles(json::array({circleA0(), circleA1()}))}},
         {4, 5, 6},
         {}},
        {"a circle added", {{n, "CircleUpdated", burst(3, circleOfFive())}}, {4, 5, 6, 7}, {{8, n}}},
        {"a subdivision replaced",
         {{n,
           "SubdivisionUpdated",
           {{"track", kTrack}, {"circle", 1}, {"sub_id", 0}, {"subdivision", 6}, {"notes", notes(6, 90)}}}},
         {4, 6, 7},
         {{9, n}}},
        {"a note changed",
         {{n, "NoteUpdated", {{"track", kTrack}, {"circle", 0}, {"subdivision", 0}, {"note", 1}, {"midi", 47}}}},
         {5, 6, 7},
         {{4, n}}},
        {"another pattern chosen and the first again",
         {{n, "CircleUpdated", replacingCircles(json::array({circleA0(), circleOfFive()}))},
          {n + 20, "CircleUpdated", replacingCircles(json::array({circleA0(), circleA1(), circleA2()}))}},
         {4},
         {{8, n, n + 20}, {5, n + 20}, {6, n + 20}, {7, n + 20}}},
    };
}

// Note-ons an edit adds or loses: those of the untouched rings that differ
// from the run without it, and those of the changed rings off their grid or
// doubled.
int strayNoteOns(const std::vector<NoteOn>& heard, const std::vector<NoteOn>& unedited, const EditCase& edit)
{
    const auto kept = ofRings(heard, edit.untouched);
    const auto expected = ofRings(unedited, edit.untouched);
    int stray = 0;
    for (const auto* list : {&kept, &expected}) {
        const auto& other = list == &kept ? expected : kept;
        stray += static_cast<int>(std::count_if(list->begin(), list->end(), [&](const NoteOn& noteOn) {
            return std::find(other.begin(), other.end(), noteOn) == other.end();
        }));
    }
    for (const ChangedRing& changed : edit.changed) {
        std::set<std::int64_t> frames;
        for (const NoteOn& noteOn : ofRings(heard, {changed.ring})) {
            if (noteOn.frame < std::int64_t{changed.fromBlocks} * kFrames
                || noteOn.frame >= std::int64_t{changed.untilBlocks} * kFrames) {
                continue;
            }
            const bool doubled = !frames.insert(noteOn.frame).second;
            stray += doubled || offGrid(noteOn.frame, kStepsOfRing.at(changed.ring)) > 1.0 ? 1 : 0;
        }
    }
    return stray;
}

TEST(PolyrhythmicSequencerEditTimingTest, AnEditChangesWhatPlaysNextWithoutPlayingAStepOffItsPlace)
{
    const std::vector<NoteOn> unedited = play({});
    ASSERT_EQ(ofRings(unedited, {4}).size(), 10u) << "two and a half cycles of the 4-step ring";

    for (const Position& position : kPositions) {
        for (const EditCase& edit : editsAt(position.blocks)) {
            SCOPED_TRACE(std::string(edit.name) + ", " + position.name);
            const std::vector<NoteOn> heard = play(edit.messages);
            EXPECT_EQ(ofRings(heard, edit.untouched), ofRings(unedited, edit.untouched));
            for (const ChangedRing& changed : edit.changed) {
                const int steps = kStepsOfRing.at(changed.ring);
                const std::int64_t editFrame = std::int64_t{changed.fromBlocks} * kFrames;
                const std::int64_t leaveFrame = std::int64_t{changed.untilBlocks} * kFrames;
                std::vector<NoteOn> after;
                for (const NoteOn& noteOn : ofRings(heard, {changed.ring})) {
                    if (noteOn.frame >= editFrame && noteOn.frame < leaveFrame) {
                        after.push_back(noteOn);
                    }
                }
                ASSERT_FALSE(after.empty()) << "ring " << changed.ring << " plays no more";
                // From its next step on, each step once, on its place.
                EXPECT_LE(after.front().frame, editFrame + static_cast<std::int64_t>(kCycleFrames / steps) + 1)
                    << "ring " << changed.ring;
                for (std::size_t k = 0; k < after.size(); ++k) {
                    EXPECT_LE(offGrid(after[k].frame, steps), 1.0)
                        << "ring " << changed.ring << " plays " << after[k].note << " at " << after[k].frame;
                    if (k > 0) {
                        EXPECT_NE(after[k].frame, after[k - 1].frame) << "ring " << changed.ring << " doubled";
                    }
                }
            }
            const int stray = strayNoteOns(heard, unedited, edit);
            std::cout << "note-ons added or lost: " << stray << " (" << edit.name << ", " << position.name << ")"
                      << std::endl;
        }
    }
}

} // namespace
