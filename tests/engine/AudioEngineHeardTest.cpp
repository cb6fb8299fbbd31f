// The engine playing the shipped presets into the test server's null sink
// ("quorvane_null") through the real sound backend, recorded back from the
// sink's monitor with parec, beside a copy of every block it wrote: the first
// note of a play is heard from its first frame, and a note held over a pause
// comes back without a click.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/AudioEngine.hpp"
#include "engine/AudioEngineTestKit.hpp"
#include "engine/core/RtAudioOutputBackend.hpp"
#include "support/MonitorRecorder.hpp"
#include "support/Polling.hpp"
#include "support/SoundMeasures.hpp"

namespace {

using namespace EngineTestKit;
using Engine::AudioEngine;
using Engine::Core::RtAudioOutputBackend;

// Plays each shipped preset through the engine into the null sink named in SetUp and records the
// sink's monitor, while CopyingBackend wraps the real RtAudio backend and keeps every sample the
// engine writes. Before each play the test marks both the recording and the copy, then compares
// them after. framesCut slides the first written sound over the first recorded sound to count the
// frames the sink never played. largestStep weighs the jump at a resume against the waveform's own
// steps. The recorder starts before the engine is built, and every play waits for silence first.
// kHeard is the magnitude above which a sample counts as sound.
constexpr float kHeard = 1e-4f;
// The sink keeps 16-bit samples: a few of its steps apart is the same sample.
constexpr float kSinkStep = 4.0f / 32768.0f;
// Taken from the recorder so that seconds and recorded sample counts convert into each other:
// playFor waits for seconds * kRate samples, and kRate / 100 below is 10 ms of recording.
constexpr size_t kRate = TestSupport::MonitorRecorder::kSampleRate;

// The real backend, keeping a copy of what the engine writes.
class CopyingBackend : public Engine::Core::IAudioOutputBackend {
public:
    bool open() override { return device.open(); }
    void close() override { device.close(); }
    // The whole block is copied before the device sees it, so the copy holds every sample the
    // engine offered, whatever count the device reports taking; the lock guards `written` against
    // framesWritten and writtenFrom reading it at the same time.
    size_t write(const double* samples, size_t count) override
    {
        {
            std::lock_guard lock(mutex);
            written.insert(written.end(), samples, samples + count);
        }
        return device.write(samples, count);
    }
    void waitUntilWritable(size_t count) override { device.waitUntilWritable(count); }
    size_t getFramesNotYetHeard() const override { return device.getFramesNotYetHeard(); }
    void dropQueued() override { device.dropQueued(); }
    void rest() override { device.rest(); }

    // The size of the copy so far. Taken just before a play, it is the mark that writtenFrom later
    // uses to return only what that play wrote.
    size_t framesWritten() const
    {
        std::lock_guard lock(mutex);
        return written.size();
    }
    std::vector<double> writtenFrom(size_t frame) const
    {
        std::lock_guard lock(mutex);
        // A mark past the end is clamped to the size, so it gives an empty vector rather than an
        // iterator beyond the end.
        return {written.begin() + static_cast<std::ptrdiff_t>(std::min(frame, written.size())), written.end()};
    }

private:
    RtAudioOutputBackend device;
    mutable std::mutex mutex;
    std::vector<double> written;
};

// Index of the first sample at or after `from` whose magnitude is above kHeard. It returns
// recorded.size() when there is none or when `from` lies past the end, and callers test for sound
// with `< recorded.size()`. For example, recorded {0, 0, 0.5} with from 0 gives 2.
size_t firstHeard(const std::vector<float>& recorded, size_t from)
{
    const auto first = std::find_if(recorded.begin() + static_cast<std::ptrdiff_t>(std::min(from, recorded.size())),
                                    recorded.end(), [](float sample) {
                                        return std::abs(sample) > kHeard;
                                    });
    return static_cast<size_t>(first - recorded.begin());
}

// How many frames of `written` went unheard before the first frame the sink
// played of it from `from` on: where the recording's first 128 samples lie in
// what was written. None when they lie nowhere in its first 4096 frames.
std::optional<size_t> framesCut(const std::vector<float>& recorded, size_t from, const std::vector<double>& written)
{
    // The sink is matched over a window of 128 samples rather than one, so a single sample that
    // happens to agree cannot pass as the note's start.
    constexpr size_t kCompared = 128;
    const size_t start = firstHeard(recorded, from);
    // Both sides skip their leading silence: start is the first sound heard after `from`, and
    // firstWritten is the first sound in the copy, so the search begins at the onset on each side.
    const size_t firstWritten = static_cast<size_t>(std::find_if(written.begin(), written.end(),
                                                                 [](double sample) {
                                                                     return std::abs(sample) > kHeard;
                                                                 })
                                                    - written.begin());
    // cut runs from 0 up to 4095 and stops early when either side lacks 128 more samples. If the
    // sink dropped the first 64 written samples, the recording's window matches
    // written[firstWritten + 64] and 64 is returned.
    for (size_t cut = 0;
         start + kCompared < recorded.size() && firstWritten + cut + kCompared < written.size() && cut < 4096; ++cut) {
        bool same = true;
        for (size_t k = 0; k < kCompared && same; ++k) {
            // Each recorded sample has been through the sink's 16-bit samples, so it only has to
            // lie within kSinkStep of the written one.
            same = std::abs(recorded[start + k] - static_cast<float>(written[firstWritten + cut + k])) < kSinkStep;
        }
        if (same) {
            return cut;
        }
    }
    return std::nullopt;
}

// Largest absolute difference between neighbouring samples among `count` samples starting at
// `samples`; a count of 0 or 1 gives 0. The caller passes a pointer one sample before the onset,
// so the jump from silence into the first heard sample is included.
double largestStep(const float* samples, size_t count)
{
    double largest = 0.0;
    for (size_t i = 1; i < count; ++i) {
        largest = std::max(largest, static_cast<double>(std::abs(samples[i] - samples[i - 1])));
    }
    return largest;
}

// Same measure over the written copy from `from` on. The end is clamped to the vector's size, so a
// short copy gives fewer steps rather than reading past it.
double largestStep(const std::vector<double>& samples, size_t from, size_t count)
{
    double largest = 0.0;
    for (size_t i = from + 1; i < std::min(from + count, samples.size()); ++i) {
        largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    }
    return largest;
}

// `name` is sent as the instrument's name, names the test instance and picks which presets get the
// step bound; `file` is the preset path sent with "instr_path".
struct PresetCase {
    const char* name;
    const char* file;
};

class AudioEngineHeard : public ::testing::TestWithParam<PresetCase> {
protected:
    // Skips the whole test when no PulseAudio server is configured. The recorder must be recording
    // before the engine exists, so nothing the engine plays on start goes unrecorded.
    void SetUp() override
    {
        if (!TestSupport::soundServerConfigured()) {
            GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
        }
        // The raw file's name carries the process id and the preset, so runs of different presets,
        // or of several processes, do not write to the same file.
        recorder = std::make_unique<TestSupport::MonitorRecorder>("quorvane_null", TestSupport::inheritedEnvironment(),
                                                                  std::filesystem::temp_directory_path()
                                                                      / ("qv-engine-heard-" + std::to_string(getpid())
                                                                         + "-" + GetParam().name + ".raw"));
        ASSERT_TRUE(recorder->waitUntilRecording(std::chrono::seconds(5)));
        // The backend member was already handed to BackendOverride when the fixture was built, so
        // the engine built here writes through CopyingBackend.
        engine = std::make_unique<AudioEngine>();
        gui = std::make_unique<GuiSide>();
        ASSERT_TRUE(engine->init());
        engine->subscribeHandlers();
    }

    void TearDown() override
    {
        // The GUI side goes before the engine it talks to.
        gui.reset();
        engine.reset();
    }

    // The engine runs only inside the wait, one turn per poll, so the message is handled on this
    // thread; a timeout fails with the message type attached.
    void perform(const std::string& type, const json& data, const std::function<bool()>& done)
    {
        gui->send(type, data);
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            engine->runTurn();
            return done();
        })) << type;
    }

    // Turns, playing, until the sink has played `seconds` from `from` on.
    void playFor(double seconds, size_t from)
    {
        // The target counts recorded samples from `from`, truncated: 0.3 seconds at kRate adds 0.3
        // * kRate samples.
        const auto until = from + static_cast<size_t>(seconds * kRate);
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            engine->runTurn();
            return recorder->sampleCount() >= until;
        }));
    }

    // Turns, playing, until the sink plays something from `from` on.
    void playUntilHeard(size_t from)
    {
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            engine->runTurn();
            // The recording is copied whole on each poll, and it counts as heard once any sample
            // after `from` passes kHeard.
            const std::vector<float> recorded = recorder->samples();
            return firstHeard(recorded, from) < recorded.size();
        })) << "nothing sounds";
    }

    void setPlaying(bool playing)
    {
        perform("PlayStateChanged", {{"isPlaying", playing}}, [&] {
            return engine->getIsPlaying() == playing;
        });
    }

    // Declared before engine, so these outlive it; the unique_ptr members are reset in TearDown in
    // the order gui, engine.
    TestSupport::EngineSegments segments;
    std::shared_ptr<CopyingBackend> backend = std::make_shared<CopyingBackend>();
    BackendOverride backendOverride{backend};
    std::unique_ptr<TestSupport::MonitorRecorder> recorder;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<GuiSide> gui;
};

// Four notes a cycle (a second at 120 beats per minute), each a whole step
// long; a pause in the third, then a play again.
TEST_P(AudioEngineHeard, TheFirstNoteIsWholeAndAResumeHasNoClick)
{
    const PresetCase& preset = GetParam();
    // The load is only sent here; done waits until the engine lists an instrument.
    perform("instr_path", {{"instr", preset.name}, {"path", preset.file}, {"track", 0}}, [&] {
        return !engine->getLoadedInstruments().empty();
    });
    // Four notes of pitch 60 in a subdivision of 4, each a whole step long, so the cycle holds
    // sound from start to end.
    json notes = json::array();
    for (int k = 0; k < 4; ++k) {
        notes.push_back({{"value", 60}, {"velocity", 100}, {"active", true}, {"duration", 1}});
    }
    const json circle = {{"subdivisions", json::array({{{"subdivision", 4}, {"notes", notes}}})}};
    perform("set_bpm", {{"bpm", 120}}, [&] {
        return engine->getBpm() == 120;
    });
    // done holds at once, so this only sends the update and turns the engine; nothing here waits
    // for the circle to take effect.
    perform("CircleUpdated", {{"reset", true}, {"track", 0}, {"circle_idx", 0}, {"circles", json::array({circle})}},
            [] {
                return true;
            });
    // Playing starts only after the sink is quiet, so the mark taken next lies in silence and the
    // first sound after it belongs to this play; on a timeout the failure prints the sample count
    // and the peak.
    ASSERT_TRUE(recorder->waitForSilence(0.001, std::chrono::seconds(10)))
        << recorder->sampleCount() << " samples, peak " << TestSupport::SoundMeasures::peak(recorder->samples());

    // Recording mark and copy mark are taken together, just before the play message, so both sides
    // begin at the same moment of the play.
    const size_t playedAt = recorder->sampleCount();
    const size_t writtenAtPlay = backend->framesWritten();
    setPlaying(true);
    ASSERT_NO_FATAL_FAILURE(playUntilHeard(playedAt));
    // 0.6 seconds from the first heard sample, enough recorded sound beyond the onset for the
    // 128-sample comparison.
    ASSERT_NO_FATAL_FAILURE(playFor(0.6, firstHeard(recorder->samples(), playedAt)));
    // Copied before the pause so that the fade of the pause is not part of what framesCut
    // searches.
    const std::vector<double> firstPlay = backend->writtenFrom(writtenAtPlay);
    setPlaying(false);
    ASSERT_TRUE(recorder->waitForSilence(0.001, std::chrono::seconds(10)));

    const size_t resumedAt = recorder->sampleCount();
    // Marks for the resume, taken after the pause has gone silent.
    const size_t writtenAtResume = backend->framesWritten();
    setPlaying(true);
    ASSERT_NO_FATAL_FAILURE(playUntilHeard(resumedAt));
    ASSERT_NO_FATAL_FAILURE(playFor(0.3, resumedAt));
    setPlaying(false);
    ASSERT_TRUE(recorder->waitForSilence(0.001, std::chrono::seconds(10)));
    const std::vector<float> recorded = recorder->samples();

    // A cut of 0 means the first recorded sound is the first written sound: the sink played the
    // note from its first frame.
    const std::optional<size_t> cut = framesCut(recorded, playedAt, firstPlay);
    ASSERT_TRUE(cut.has_value()) << "the first note is not in the recording";
    EXPECT_EQ(*cut, 0u) << preset.name;

    // Around the resume, against the held note's own largest step in the
    // last stretch written before the pause.
    const size_t resumed = firstHeard(recorded, resumedAt);
    // At least a tenth of a second of recording must follow the resume, more than the 10 ms window
    // below.
    ASSERT_LT(resumed + kRate / 10, recorded.size());
    const double resumeStep = largestStep(recorded.data() + resumed - 1, kRate / 100);
    // The last 2048 samples written before the resume; their first 1024 hold the note as it
    // sounded before the pause faded it, and ownStep is its largest step there.
    const std::vector<double> beforeResume = backend->writtenFrom(writtenAtResume - 2048);
    const double ownStep = largestStep(beforeResume, 0, 1024);
    std::cout << preset.name << ": first note cut by " << *cut << " frames ("
              << static_cast<double>(*cut) * 1000.0 / kRate << " ms); largest step at the resume " << resumeStep
              << ", the waveform's own " << ownStep << " (" << resumeStep / ownStep << " times)" << std::endl;
    // Only pad and lead are held to the bound of four times their own step; the other presets are
    // only printed.
    if (std::string(preset.name) == "pad" || std::string(preset.name) == "lead") {
        EXPECT_LE(resumeStep, 4.0 * ownStep) << preset.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, AudioEngineHeard,
                         ::testing::Values(PresetCase{"lead", "presets/lead.json"},
                                           PresetCase{"pad", "presets/pad.json"},
                                           PresetCase{"pluck", "presets/pluck.json"},
                                           PresetCase{"bass", "presets/bass.json"},
                                           PresetCase{"hat", "presets/hat.json"}),
                         [](const testing::TestParamInfo<PresetCase>& info) {
                             // The preset's name becomes the suffix of each test instance's name.
                             return std::string(info.param.name);
                         });

} // namespace
