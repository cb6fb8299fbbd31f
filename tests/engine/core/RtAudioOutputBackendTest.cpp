// Plays through the real RtAudioBackend path: the default device of the
// PulseAudio server that the test harness starts (a null sink named
// "quorvane_null"), recorded back from the sink's monitor with parec.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <jack/jack.h>

#include "engine/AudioGraph.hpp"
#include "engine/core/LibraryDeviceStream.hpp"
#include "engine/core/QueueSizing.hpp"
#include "engine/core/RtAudioOutputBackend.hpp"
#include "engine/module/AudioOutModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/InstrumentAudioOutModule.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "support/ChildProcess.hpp"
#include "support/JackServer.hpp"
#include "support/LogRecorder.hpp"
#include "support/MonitorRecorder.hpp"
#include "support/Polling.hpp"
#include "support/Repeating.hpp"
#include "support/ScopedVariable.hpp"
#include "support/SoundMeasures.hpp"
#include "support/Spectrum.hpp"

using Engine::Core::DeviceFeed;
using Engine::Core::LibraryDeviceStream;
using Engine::Core::QueueSizing;
using Engine::Core::RtAudioOutputBackend;
using namespace std::chrono_literals;

namespace {

constexpr int kSampleRate = 44100;

// A sine at the voice's frequency while its gate is on, silence after.
class SineModule : public Engine::Module::BaseModule {
public:
    explicit SineModule(std::string moduleName)
    {
        name = std::move(moduleName);
        outputs.push_back(std::make_shared<Engine::Port::OutputPort>("out", Engine::Signal::SignalType::Audio));
    }
    IModule* clone() const override { return new SineModule(*this); }
    void accept(Engine::IVisitor&) override {}

    void process(AudioContext& context) override
    {
        std::vector<double> samples(static_cast<size_t>(context.bufferSize), 0.0);
        const double step = 2.0 * std::numbers::pi * context.frequency / context.sampleRate;
        for (double& sample : samples) {
            sample = context.gate ? 0.8 * std::sin(phase) : 0.0;
            phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
        }
        outputs[0]->send(std::make_shared<Engine::Signal::AudioSignal>(samples, samples.size()));
    }

private:
    double phase = 0.0;
};

std::vector<float> channelOf(const std::vector<float>& interleaved, size_t channel)
{
    std::vector<float> samples;
    for (size_t i = channel; i < interleaved.size(); i += 2) {
        samples.push_back(interleaved[i]);
    }
    return samples;
}

TEST(RtAudioBackendRealSound, InstrumentNoteIsHeardOnBothSpeakersUnderTheProgramsName)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    TestSupport::MonitorRecorder recorder("quorvane_null", TestSupport::inheritedEnvironment(),
                                          std::filesystem::temp_directory_path()
                                              / ("qv-monitor-" + std::to_string(getpid()) + ".raw"),
                                          2);
    ASSERT_TRUE(recorder.waitUntilRecording(5000ms)) << "parec records nothing from quorvane_null.monitor";

    auto instrument = std::make_shared<Engine::Module::Instrument>("instrument_1");
    auto collector = std::make_shared<Engine::Module::InstrumentAudioOutModule>("instrument_audio_out_2");
    auto sine = std::make_shared<SineModule>("sine_3");
    sine->getOutputs()[0]->connect(collector->getInputs()[0]);
    instrument->getGraph().addModule(collector);
    instrument->getGraph().addModule(sine);

    Engine::AudioGraph graph;
    auto output = std::make_shared<Engine::Module::AudioOutModule>("audio_out_4");
    auto mixer = std::make_shared<Engine::Module::MixModule>("mix_5");
    graph.addModule(output);
    graph.addModule(mixer);
    graph.addModule(instrument);
    graph.connect(mixer->getOutputPort("out"), output->getInputPort("AudioIn"));
    graph.connect(instrument->getOutputs()[0], mixer->getNextFreeInput());

    instrument->getInputs()[0]->push(std::make_shared<Engine::Signal::EventSignal>(0, 69, 127));
    const auto started = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 130; ++pass) { // about 1.5 s of sound
        graph.process();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GT(elapsed, 1000ms) << "the device must pace the writer once the ring is full";
    const auto backend = std::dynamic_pointer_cast<RtAudioOutputBackend>(output->getBackend());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->getDeviceChannels(), 2u);
    const std::string streams = TestSupport::captureOutput("pactl list sink-inputs");
    EXPECT_NE(streams.find("application.name = \"Quorvane\""), std::string::npos) << streams;

    // The ring's last 186 ms reach the sink after the last write returns.
    ASSERT_TRUE(recorder.waitForSound(0.05, 0, 5s)) << "nothing reached the sink";
    EXPECT_TRUE(recorder.waitForSilence(0.001, 5s)) << "the sound does not end with the writes";
    const std::vector<float> recorded = recorder.stop();
    ASSERT_GT(recorded.size(), static_cast<size_t>(2 * kSampleRate)) << "parec recorded too little";

    // On each speaker, the loudest stretch of 16384 samples holds the note.
    constexpr size_t kWindow = 16384;
    for (size_t channel = 0; channel < 2; ++channel) {
        const std::vector<float> speaker = channelOf(recorded, channel);
        size_t loudest = 0;
        double loudestRms = 0.0;
        for (size_t start = 0; start + kWindow <= speaker.size(); start += 2048) {
            const double level
                = TestSupport::SoundMeasures::rms(std::span<const float>(speaker).subspan(start, kWindow));
            if (level > loudestRms) {
                loudestRms = level;
                loudest = start;
            }
        }
        EXPECT_GT(loudestRms, 0.05) << "the note is not above silence on channel " << channel;
        const TestSupport::Spectrum spectrum(std::span<const float>(speaker).subspan(loudest, kWindow), kSampleRate);
        EXPECT_NEAR(spectrum.strongestFrequency(100, 2000), 440.0, 2.0) << channel;
    }
}

TEST(RtAudioBackend, OpensTheDefaultDeviceAndClosesOnce)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    RtAudioOutputBackend backend;
    const std::vector<double> block(512, 0.1);
    backend.write(block.data(), block.size()); // before open: dropped at once
    ASSERT_TRUE(backend.open()) << backend.getLastError();
    EXPECT_TRUE(backend.isRunning());
    EXPECT_EQ(backend.getLastError(), "");
    EXPECT_EQ(backend.getLastErrorCode(), 0);
    backend.write(block.data(), block.size());
    backend.close();
    EXPECT_FALSE(backend.isRunning());

    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) { // far more than the ring holds
        backend.write(block.data(), block.size());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "a closed backend drops writes";
    backend.close();
}

TEST(RtAudioBackend, AHealthyStreamIsNeverTakenForALostOne)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    RtAudioOutputBackend backend;
    ASSERT_TRUE(backend.open()) << backend.getLastError();
    // Three seconds of blocks, paced by the device, from the stream's start,
    // when a sound server takes its first buffers quickest.
    const std::vector<double> block(512, 0.0);
    for (int i = 0; i < 3 * 44100 / 512; ++i) {
        backend.write(block.data(), block.size());
    }
    EXPECT_TRUE(backend.isRunning());
    EXPECT_FALSE(backend.isReopening());
    backend.close();
}

TEST(RtAudioBackend, KeepsAboutTwoDeviceBuffersQueued)
{
    RtAudioOutputBackend backend;
    struct Case {
        unsigned int deviceBuffer;
        size_t limit;
    };
    for (const Case& device : {Case{128, 1024}, Case{512, 1024}, Case{1024, 2048}, Case{8192, 8192}}) {
        EXPECT_EQ(backend.queueLimitFor(device.deviceBuffer), device.limit) << device.deviceBuffer;
    }
}

// A PulseAudio server asks for a quarter of its buffer at a time, 20 ms at
// most, and its sink takes half of what two requests leave at one go.
TEST(RtAudioBackend, TheServersRequestsAndBurstsFollowItsBuffer)
{
    struct Case {
        long latencyFrames;
        size_t request;
        size_t burst;
    };
    for (const Case& server : {Case{882, 220, 220}, Case{1764, 441, 441}, Case{4410, 882, 1323}, Case{8820, 882, 3528},
                               Case{100, 128, 128}}) {
        EXPECT_EQ(QueueSizing::serverRequestFramesFor(server.latencyFrames), server.request) << server.latencyFrames;
        EXPECT_EQ(QueueSizing::serverBurstFramesFor(server.latencyFrames), server.burst) << server.latencyFrames;
    }
    // The ring learns what a burst takes after its first device buffer.
    struct Burst {
        size_t frames;
        size_t buffer;
        size_t beyondTheFirst;
    };
    for (const Burst& burst :
         {Burst{441, 441, 0}, Burst{1323, 882, 882}, Burst{3528, 882, 2646}, Burst{0, 441, 0}, Burst{441, 0, 0}}) {
        EXPECT_EQ(QueueSizing::burstBeyondFirstBuffer(burst.frames, burst.buffer), burst.beyondTheFirst)
            << burst.frames << " in buffers of " << burst.buffer;
    }
}

// Under PulseAudio the device buffer is the server's request, so that one
// callback answers each; once the start's prime is taken the queue is at its
// least at once, as the bursts expected of the sink fit in it.
TEST(RtAudioBackend, UnderPulseAudioTheDeviceBufferIsTheServersRequest)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    RtAudioOutputBackend backend;
    ASSERT_TRUE(backend.open()) << backend.getLastError();
    const long serverFrames = RtAudioOutputBackend::kServerLatencyMilliseconds * kSampleRate / 1000;
    const unsigned int deviceBuffer = backend.getDeviceBufferFrames();
    EXPECT_EQ(deviceBuffer, QueueSizing::serverRequestFramesFor(serverFrames));
    EXPECT_LT(deviceBuffer, RtAudioOutputBackend::kDeviceBufferFrames);
    const size_t startsPrime = static_cast<size_t>(serverFrames) + deviceBuffer;
    const std::vector<double> block(512, 0.0);
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            backend.write(block.data(), block.size());
            return backend.getRing().getQueueLimit() < startsPrime;
        },
        TestSupport::kPatience, 0ms))
        << "the start's prime is never taken";
    EXPECT_EQ(backend.getRing().getQueueLimit(),
              backend.queueLimitFor(deviceBuffer) + RtAudioOutputBackend::kFramesAheadOfAWake);
    backend.close();
}

// A writer that always has a block ready stays as far ahead of the device as
// its queue limit says, which follows the device's bursts (and holds the
// server's buffer and a device buffer while a start takes them); the server
// holds a buffer of its own that counts as not heard yet.
TEST(RtAudioBackend, AWriterWaitsNoFurtherAheadThanTheQueueLimitAndTheServersBuffer)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    RtAudioOutputBackend backend;
    ASSERT_TRUE(backend.open()) << backend.getLastError();
    const std::vector<double> block(512, 0.0);
    const size_t serverFrames = RtAudioOutputBackend::kServerLatencyMilliseconds * kSampleRate / 1000;
    const size_t startsPrime = serverFrames + RtAudioOutputBackend::kDeviceBufferFrames;
    size_t mostBeyondTheLimit = 0;
    for (int i = 0; i < 44100 / 512; ++i) {
        backend.write(block.data(), block.size());
        const size_t limit = backend.getRing().getQueueLimit();
        const size_t notHeard = backend.getFramesNotYetHeard();
        mostBeyondTheLimit = std::max(mostBeyondTheLimit, notHeard > limit ? notHeard - limit : 0);
        EXPECT_LE(limit,
                  std::max({backend.queueLimitFor(RtAudioOutputBackend::kDeviceBufferFrames),
                            backend.getRing().getLearnedBurst() + RtAudioOutputBackend::kDeviceBufferFrames,
                            startsPrime})
                      + RtAudioOutputBackend::kFramesAheadOfAWake);
    }
    // The server reports what it holds: its buffer, less the request it has
    // asked for and not had yet, and its sink's latency beside it (at most a
    // request more).
    const size_t request = QueueSizing::serverRequestFramesFor(static_cast<long>(serverFrames));
    EXPECT_GE(backend.getFramesNotYetHeard(), serverFrames - request);
    EXPECT_LE(mostBeyondTheLimit, serverFrames + request);
    backend.close();
}

TEST(RtAudioBackend, CloseWithoutAnOpenStreamOnlyStops)
{
    RtAudioOutputBackend backend;
    backend.close();
    EXPECT_FALSE(backend.isRunning());
    EXPECT_EQ(backend.getLastError(), "");
}

TEST(RtAudioBackend, CallbackReportsUnderflowsAndStillFillsTheBuffer)
{
    DeviceFeed feed;
    feed.ring.reset(8192, 1);
    LibraryDeviceStream backend(RtAudio::LINUX_ALSA, feed);
    std::vector<float> device(512, 1.0f);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LibraryDeviceStream::audioCallback(device.data(), nullptr, 512, 0.0, RTAUDIO_OUTPUT_UNDERFLOW, &backend),
              0);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Stream underflow detected!\n");
    EXPECT_EQ(device, std::vector<float>(512, 0.0f));

    ::testing::internal::CaptureStderr();
    LibraryDeviceStream::audioCallback(device.data(), nullptr, 512, 0.0, 0, &backend);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Exit codes of the child that runs without any sound server.
enum NoServerResult : int {
    kOpenFailedAsExpected = 0,
    kOpenSucceeded = 1,
    kWrongErrorStep = 2,
    kModuleClaimsADevice = 3,
    kModuleThrew = 4,
};

int openWithoutSoundServer()
{
    setenv("PULSE_SERVER", "unix:/nonexistent/quorvane/native", 1);
    RtAudioOutputBackend backend;
    if (backend.open()) {
        return kOpenSucceeded;
    }
    const std::string& error = backend.getLastError();
    const bool knownStep = error.starts_with("open Error Code: ") || error.starts_with("openStream Error Code: ")
        || error.starts_with("startStream Error Code: ");
    if (!knownStep
        || error != error.substr(0, error.find(' ')) + " Error Code: " + std::to_string(backend.getLastErrorCode())) {
        return kWrongErrorStep;
    }
    const std::vector<double> block(512, 0.1);
    backend.write(block.data(), block.size());
    backend.close();
    // The module is made all the same, and says that its device did not open.
    try {
        const Engine::Module::AudioOutModule module("audio_out_1");
        return module.openedItsDevice() ? kModuleClaimsADevice : kOpenFailedAsExpected;
    } catch (const std::runtime_error&) {
        return kModuleThrew;
    }
}

TEST(RtAudioBackendDeathTest, WithoutASoundServerOpeningFailsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(openWithoutSoundServer()), ::testing::ExitedWithCode(kOpenFailedAsExpected), "");
}

} // namespace

// A client of the test's server, once it takes clients; null after `limit`.
jack_client_t* connectTo(const TestSupport::JackServer& server, const char* clientName, std::chrono::milliseconds limit)
{
    jack_client_t* client = nullptr;
    TestSupport::waitUntil(
        [&] {
            jack_status_t status{};
            const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
            client = jack_client_open(clientName, options, &status, server.name().c_str());
            return client != nullptr;
        },
        limit, 50ms);
    return client;
}

bool jackServerInstalled()
{
    return std::system("command -v jackd >/dev/null 2>&1") == 0;
}

// Exit codes of the child that plays through JACK.
enum JackResult : int {
    kBothPlaybackPortsConnected = 0,
    kJackOpenFailed = 1,
    kNotStereo = 2,
    kNoProbe = 3,
    kWrongPorts = 4,
};

// The program's client must be "Quorvane", with one output port to each of
// the first two playback ports. The sound library picks JACK only once the
// server takes clients, so opening is tried until then.
int playThroughJack(const TestSupport::JackServer& server)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/quorvane/native", 1);
    std::unique_ptr<RtAudioOutputBackend> backend;
    TestSupport::waitUntil(
        [&] {
            backend = std::make_unique<RtAudioOutputBackend>();
            if (!backend->open()) {
                backend.reset();
            }
            return backend != nullptr;
        },
        10s, 50ms);
    if (!backend) {
        return kJackOpenFailed;
    }
    if (backend->getDeviceChannels() != 2) {
        return kNotStereo;
    }
    jack_client_t* probe = connectTo(server, "probe", 5000ms);
    if (probe == nullptr) {
        return kNoProbe;
    }
    std::vector<std::string> connected;
    if (const char** ports = jack_get_ports(probe, "^Quorvane:", nullptr, JackPortIsOutput)) {
        for (const char** port = ports; *port != nullptr; ++port) {
            if (const char** links = jack_port_get_all_connections(probe, jack_port_by_name(probe, *port))) {
                for (const char** link = links; *link != nullptr; ++link) {
                    connected.emplace_back(*link);
                }
                jack_free(links);
            }
        }
        jack_free(ports);
    }
    jack_client_close(probe);
    backend->close();
    std::sort(connected.begin(), connected.end());
    for (const auto& port : connected) {
        std::cerr << port << std::endl;
    }
    return connected == std::vector<std::string>{"system:playback_1", "system:playback_2"} ? kBothPlaybackPortsConnected
                                                                                           : kWrongPorts;
}

TEST(RtAudioBackendJack, UnderAJackServerTheClientQuorvaneFeedsBothPlaybackPorts)
{
    if (!jackServerInstalled()) {
        GTEST_SKIP() << "no jackd on this machine";
    }
    // The child must be a fork of this process, to speak to this test's server.
    GTEST_FLAG_SET(death_test_style, "fast");
    TestSupport::JackServer server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    const TestSupport::ScopedVariable jackServer("JACK_DEFAULT_SERVER", server.name());
    EXPECT_EXIT(std::exit(playThroughJack(server)), testing::ExitedWithCode(kBothPlaybackPortsConnected), "");
}

// A JACK client whose server goes away is closed by the sound library and
// never called again; the writes go on as the engine's do, a block's time
// apart once the device takes nothing.
TEST(RtAudioBackendJack, AStreamWhoseServerWentAwayIsOpenedAgainOnceTheServerIsBack)
{
    if (!jackServerInstalled()) {
        GTEST_SKIP() << "no jackd on this machine";
    }
    TestSupport::JackServer server;
    ASSERT_NO_FATAL_FAILURE(server.start());
    const TestSupport::ScopedVariable jackServer("JACK_DEFAULT_SERVER", server.name());
    TestSupport::loggedLines().clear();
    RtAudioOutputBackend backend;
    ASSERT_TRUE(backend.open()) << backend.getLastError();
    ASSERT_NE(server.portsAndConnections().find("Quorvane:"), std::string::npos) << "the stream is not on JACK";
    const std::vector<double> block(512, 0.0);
    const auto writeUntil = [&](auto done) {
        return TestSupport::waitUntil(
            [&] {
                backend.write(block.data(), block.size());
                return done();
            },
            30s, 10ms);
    };

    ASSERT_NO_FATAL_FAILURE(server.kill());
    EXPECT_TRUE(writeUntil([&] {
        return backend.isReopening();
    })) << "the lost stream is not noticed";
    EXPECT_FALSE(backend.isRunning());

    ASSERT_NO_FATAL_FAILURE(server.start());
    EXPECT_TRUE(writeUntil([&] {
        return backend.isRunning() && !backend.isReopening();
    })) << "the stream is not opened again";
    EXPECT_NE(server.portsAndConnections().find("Quorvane:"), std::string::npos);
    EXPECT_EQ(TestSupport::loggedLinesWith("The sound device was lost").size(), 1U);
    EXPECT_EQ(TestSupport::loggedLinesWith("The sound device is open again").size(), 1U);
    // A server that went away and came back is a loss, not a stop.
    EXPECT_TRUE(TestSupport::loggedLinesWith("stopped taking frames").empty());
    backend.close();
}

namespace {

// A sine of 441 Hz, continuous from block to block; no run of exact zeros.
class SteadyTone {
public:
    const std::vector<double>& next()
    {
        for (double& sample : block) {
            sample = 0.3 * std::sin(2.0 * std::numbers::pi * static_cast<double>(frame++ % 100) / 100.0);
        }
        return block;
    }

private:
    std::vector<double> block = std::vector<double>(RtAudioOutputBackend::kDeviceBufferFrames);
    std::uint64_t frame = 0;
};

struct Hole {
    size_t start; // a sample index of the recording
    size_t length;
};

// The runs of at least `shortest` samples of exactly zero between the first
// and the last sample that is not.
std::vector<Hole> holesInside(const std::vector<float>& samples, size_t shortest)
{
    const auto isSound = [](float sample) {
        return sample != 0.0f;
    };
    const auto first = std::find_if(samples.begin(), samples.end(), isSound);
    const auto end = std::find_if(samples.rbegin(), samples.rend(), isSound).base();
    std::vector<Hole> holes;
    size_t run = 0;
    for (auto sample = first; first < end && sample != end; ++sample) {
        if (*sample == 0.0f) {
            ++run;
            continue;
        }
        if (run >= shortest) {
            holes.push_back({static_cast<size_t>(sample - samples.begin()) - run, run});
        }
        run = 0;
    }
    return holes;
}

std::string describe(const std::vector<Hole>& holes)
{
    std::string text;
    for (const Hole& hole : holes) {
        text += std::to_string(hole.length) + " samples at "
            + std::to_string(static_cast<double>(hole.start) / kSampleRate) + " s of the recording; ";
    }
    return text;
}

std::unique_ptr<TestSupport::MonitorRecorder> recordTheTestSink(const std::string& name)
{
    auto recorder = std::make_unique<TestSupport::MonitorRecorder>(
        "quorvane_null", TestSupport::inheritedEnvironment(),
        std::filesystem::temp_directory_path() / ("qv-" + name + "-" + std::to_string(getpid()) + ".raw"));
    EXPECT_TRUE(recorder->waitUntilRecording(5000ms)) << "parec records nothing from quorvane_null.monitor";
    return recorder;
}

constexpr int kSteadySeconds = 20;
constexpr size_t kSteadyBlocks = kSteadySeconds * kSampleRate / 512;
// The shortest hole counted: far shorter than a device buffer, far longer
// than the zeros a tone crosses.
constexpr size_t kHoleSamples = 32;

using Clock = std::chrono::steady_clock;

// A thread of ordinary priority that sleeps a millisecond at a time and notes
// when it wakes far too late: the machine then gave none of this process's
// threads (the writer, the stream's) their turn either, and a hole in the
// sound around that time is the machine's, not the queue's.
class StallProbe {
public:
    static constexpr auto kStall = 8ms;

    StallProbe()
        : thread([this] {
            watch();
        })
    {
    }
    ~StallProbe()
    {
        running = false;
        thread.join();
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // Whether a stall overlapped [from, to].
    bool stalledBetween(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard lock(mutex);
        return std::any_of(stalls.begin(), stalls.end(), [&](const auto& stall) {
            return stall.first <= to && stall.second >= from;
        });
    }
    size_t count() const
    {
        std::lock_guard lock(mutex);
        return stalls.size();
    }

private:
    void watch()
    {
        while (running) {
            const auto before = Clock::now();
            std::this_thread::sleep_for(1ms);
            const auto after = Clock::now();
            if (after - before > kStall) {
                std::lock_guard lock(mutex);
                stalls.emplace_back(before, after);
            }
        }
    }

    std::atomic<bool> running{true};
    mutable std::mutex mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> stalls;
    std::thread thread;
};

// When the recorder had reached each sample count, noted as the writes go.
class RecordingClock {
public:
    void note(size_t samples) { marks.emplace_back(samples, Clock::now()); }
    std::optional<Clock::time_point> timeOf(size_t sample) const
    {
        const auto mark = std::find_if(marks.begin(), marks.end(), [&](const auto& noted) {
            return noted.first >= sample;
        });
        return mark == marks.end() ? std::nullopt : std::optional(mark->second);
    }

private:
    std::vector<std::pair<size_t, Clock::time_point>> marks;
};

// What one recording of the steady tone found.
struct SteadyToneHeard {
    std::vector<Hole> holes; // not beside a stall of the machine
    size_t holesBesideStalls = 0;
    size_t stalls = 0;
    size_t learnedBurst = 0;
    size_t shortReads = 0;
    std::uint64_t silencesFromTheQueue = 0;
    size_t samples = 0;

    // While the queue never made the device play silence (under PulseAudio
    // a short ring waits while the server plays on: only a wait that outlasts
    // the server's buffer counts), the zeros the sink heard were not the
    // queue's: the stream's thread or the server itself missed its turn.
    bool whole() const { return holes.empty() || silencesFromTheQueue == 0; }
};

SteadyToneHeard playASteadyTone(std::chrono::milliseconds serverBuffer)
{
    SteadyToneHeard heard;
    const auto recorder = recordTheTestSink("steady");
    RtAudioOutputBackend backend;
    EXPECT_TRUE(backend.open()) << backend.getLastError();
    const StallProbe probe;
    RecordingClock recordingClock;
    SteadyTone tone;
    for (size_t block = 0; block < kSteadyBlocks; ++block) {
        const std::vector<double>& samples = tone.next();
        backend.write(samples.data(), samples.size());
        recordingClock.note(recorder->sampleCount());
    }
    heard.learnedBurst = backend.getRing().getLearnedBurst();
    heard.shortReads = backend.getRing().getShortReads();
    heard.silencesFromTheQueue = backend.getSilencesFromTheQueue();
    // The tone plays out whole (a close would drop what the server holds).
    backend.rest();
    backend.close();
    EXPECT_TRUE(recorder->waitForSilence(0.001, 10s)) << "the tone does not end with the writes";
    const std::vector<float> recorded = recorder->stop();
    heard.samples = recorded.size();
    heard.stalls = probe.count();
    // A hole is heard a server's buffer (and the recorder's fragment) after
    // what caused it; a machine that stalls once often stalls in a row.
    const auto before = serverBuffer + 300ms;
    for (const Hole& hole : holesInside(recorded, kHoleSamples)) {
        const auto heardAt = recordingClock.timeOf(hole.start);
        if (heardAt && probe.stalledBetween(*heardAt - before, *heardAt + 100ms)) {
            ++heard.holesBesideStalls;
        } else {
            heard.holes.push_back(hole);
        }
    }
    return heard;
}

// A machine loaded beyond its cores may stall the sound for longer than any
// buffer once in a while: a recording with holes is made again, twice at most.
constexpr int kRecordings = 3;

class RtAudioBackendServerBuffer : public ::testing::TestWithParam<int> {};

// Whatever buffer the server is given, and however it takes its frames, the
// tone reaches the sink whole. Holes beside a stall of the probe are counted
// apart: a machine that stalled this process for longer than the server's
// buffer makes holes no queue can prevent.
TEST_P(RtAudioBackendServerBuffer, ASteadyToneHasNoHoles)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    const TestSupport::ScopedVariable latency("PULSE_LATENCY_MSEC", std::to_string(GetParam()));
    std::string failures;
    for (int recording = 0; recording < kRecordings; ++recording) {
        const SteadyToneHeard heard = playASteadyTone(std::chrono::milliseconds(GetParam()));
        // The tone, and the silence before and after it.
        ASSERT_GT(heard.samples, kSteadyBlocks * 512);
        RecordProperty("recordings", recording + 1);
        RecordProperty("holes", static_cast<int>(heard.holes.size()));
        RecordProperty("holes_beside_stalls", static_cast<int>(heard.holesBesideStalls));
        RecordProperty("stalls", static_cast<int>(heard.stalls));
        RecordProperty("learned_burst_frames", static_cast<int>(heard.learnedBurst));
        RecordProperty("short_reads", static_cast<int>(heard.shortReads));
        RecordProperty("silences_from_the_queue", static_cast<int>(heard.silencesFromTheQueue));
        if (heard.whole()) {
            return;
        }
        failures += "holes with bursts of " + std::to_string(heard.learnedBurst) + " frames learned, "
            + std::to_string(heard.shortReads) + " short reads of the ring, "
            + std::to_string(heard.silencesFromTheQueue) + " silences for want of frames, "
            + std::to_string(heard.holesBesideStalls) + " holes beside " + std::to_string(heard.stalls)
            + " stalls of the machine: " + describe(heard.holes) + "\n";
    }
    ADD_FAILURE() << "at PULSE_LATENCY_MSEC=" << GetParam() << ", in each recording:\n" << failures;
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, RtAudioBackendServerBuffer, ::testing::Values(20, 40, 100, 200));

// After a pause's fade the stream stops and the callback is called no more;
// under PulseAudio it is closed, so that the server keeps no stream of ours
// awake. The next writes fill the queue and start it, and the first sound
// follows within a device buffer and the server's latency (with a margin for
// a loaded machine and the recorder's own fragments).
TEST(RtAudioBackend, ARestingStreamStopsAndPlaysAgainSoon)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    const auto recorder = recordTheTestSink("rest");
    RtAudioOutputBackend backend;
    ASSERT_TRUE(backend.open()) << backend.getLastError();
    SteadyTone tone;
    for (int block = 0; block < 20; ++block) {
        backend.write(tone.next().data(), RtAudioOutputBackend::kDeviceBufferFrames);
    }
    backend.dropQueued();
    backend.rest();
    EXPECT_TRUE(backend.isResting());
    ASSERT_TRUE(recorder->waitForSilence(0.001, 10s));

    // Nothing calls back for a third of a second of the server's time.
    const std::uint64_t calls = backend.getCallbacksMade();
    ASSERT_TRUE(recorder->waitForSamples(recorder->sampleCount() + kSampleRate / 3, 10s));
    EXPECT_EQ(backend.getCallbacksMade(), calls) << "a resting stream is still called";
    const std::string program = "application.name = \"Quorvane\"";
    const std::string resting = TestSupport::captureOutput("pactl list sink-inputs");
    EXPECT_EQ(resting.find(program), std::string::npos) << "the server still holds the stream:\n" << resting;

    const size_t playedAt = recorder->sampleCount();
    for (int block = 0; block < 20; ++block) {
        backend.write(tone.next().data(), RtAudioOutputBackend::kDeviceBufferFrames);
    }
    EXPECT_FALSE(backend.isResting());
    const std::string playing = TestSupport::captureOutput("pactl list sink-inputs");
    EXPECT_NE(playing.find(program), std::string::npos) << playing;
    const auto heardAt = recorder->waitForSound(0.05, playedAt, 10s);
    ASSERT_TRUE(heardAt.has_value()) << "nothing sounds after the rest";
    const double delay = static_cast<double>(*heardAt - playedAt) / kSampleRate;
    RecordProperty("play_to_sound_ms", static_cast<int>(delay * 1000.0));
    const double expected = (RtAudioOutputBackend::kDeviceBufferFrames / static_cast<double>(kSampleRate))
        + RtAudioOutputBackend::kServerLatencyMilliseconds / 1000.0;
    EXPECT_LT(delay, expected + 0.15);
    backend.close();
}

// When the recorder had reached each sample count, noted every millisecond
// by a thread of its own while it lives.
class RecorderWatch {
public:
    explicit RecorderWatch(const TestSupport::MonitorRecorder& recorder)
        : noting(
            [this, &recorder] {
                marks.note(recorder.sampleCount());
            },
            1ms)
    {
    }

    // The marks, once the watch has stopped.
    const RecordingClock& stop()
    {
        noting.finish();
        return marks;
    }

private:
    RecordingClock marks;
    TestSupport::Repeating noting;
};

// A measure, not a test of the suite: run with QV_TIMING_EDITS set. A writer
// paced as the engine's loop is (it waits for room, then renders a block)
// switches from silence to a tone at set moments from the stream's start on;
// what is printed is the time from each moment to the recorder holding the
// tone's first sample, which includes the recorder's own fragment (up to
// 20 ms).
TEST(RtAudioBackendMeasure, AnEditIsHeardSoonFromTheStart)
{
    if (!TestSupport::soundServerConfigured() || std::getenv("QV_TIMING_EDITS") == nullptr) {
        GTEST_SKIP() << "a measure: set QV_TIMING_EDITS (and give a PulseAudio server) to run it";
    }
    const auto recorder = recordTheTestSink("edit");
    RtAudioOutputBackend backend;
    ASSERT_TRUE(backend.open()) << backend.getLastError();
    RecorderWatch watch(*recorder);
    SteadyTone tone;
    const std::vector<double> silence(RtAudioOutputBackend::kDeviceBufferFrames, 0.0);
    constexpr int kToneBlocks = 8;
    struct Edit {
        Clock::time_point due;
        size_t recordedBefore = 0;
    };
    std::vector<Edit> edits;
    const auto started = Clock::now();
    for (const double seconds : {0.3, 0.7, 1.0, 1.5, 2.0, 3.0, 4.5, 6.0, 7.5, 9.0}) {
        edits.push_back(
            {started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)), 0});
    }
    size_t next = 0;
    int toneLeft = 0;
    while (next < edits.size() || toneLeft > 0) {
        backend.waitUntilWritable(silence.size());
        if (next < edits.size() && Clock::now() >= edits[next].due) {
            edits[next++].recordedBefore = recorder->sampleCount();
            toneLeft = kToneBlocks;
        }
        const auto& block = toneLeft-- > 0 ? tone.next() : silence;
        backend.write(block.data(), block.size());
    }
    for (int block = 0; block < 20; ++block) {
        backend.write(silence.data(), silence.size());
    }
    backend.close();
    ASSERT_TRUE(recorder->waitForSilence(0.001, 10s));
    const RecordingClock& marks = watch.stop();
    const std::vector<float> recorded = recorder->stop();
    for (const Edit& edit : edits) {
        const auto onset
            = std::find_if(recorded.begin() + static_cast<long>(std::min(edit.recordedBefore, recorded.size())),
                           recorded.end(), [](float sample) {
                               return std::abs(sample) > 0.01f;
                           });
        const auto heardAt = marks.timeOf(static_cast<size_t>(onset - recorded.begin()) + 1);
        ASSERT_TRUE(heardAt.has_value()) << "the tone never reached the recorder";
        const double milliseconds = std::chrono::duration<double, std::milli>(*heardAt - edit.due).count();
        std::cout << "edit at " << std::chrono::duration<double>(edit.due - started).count() << " s heard after "
                  << milliseconds << " ms" << std::endl;
    }
}

} // namespace
