// Message texts from the other side, one per line of the input, received by
// an engine that has built an instrument and its sequencer for track 0, as
// the GUI's start-up makes it do. The engine runs over segments of its own
// (never the program's), and plays a few blocks at the end so that what the
// messages changed is also rendered.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <boost/interprocess/shared_memory_object.hpp>
#include <nlohmann/json.hpp>

#include "engine/AudioEngine.hpp"
#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/core/IAudioOutputBackend.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/PromptStop.hpp"
#include "support/Scratch.hpp"

namespace {

using nlohmann::json;

constexpr auto kPatience = std::chrono::seconds(20);
constexpr int kBlocksPlayedAtEnd = 2;

// A sound device that takes every block at once.
class SilentBackend : public Engine::Core::IAudioOutputBackend {
public:
    bool open() override { return true; }
    void close() override {}
    size_t write(const double*, size_t count) override { return count; }
};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "qv-fuzz: %s\n", what);
    std::abort();
}

// Removes a segment by name when it goes, whoever made it.
class SegmentName {
public:
    explicit SegmentName(const std::string& role)
        : name("qvFuzzEngine_" + role + "_" + std::to_string(getpid()) + "_" + std::to_string(count()++))
    {
    }
    ~SegmentName() { boost::interprocess::shared_memory_object::remove(name.c_str()); }
    const std::string name;

private:
    static int& count()
    {
        static int value = 0;
        return value;
    }
};

// An engine as the program starts it, with the GUI's ends of its channels.
class EngineSession {
public:
    EngineSession()
        : engine(std::make_unique<Engine::AudioEngine>(toEngineName.name, fromEngineName.name))
        , toEngine(toEngineName.name, "gui")
        , fromEngine(fromEngineName.name, "gui")
    {
        fromEngine.startReaderThread();
        if (!engine->init()) {
            fail("the engine's output chain was not built");
        }
        engine->subscribeHandlers();
    }

    ~EngineSession()
    {
        FuzzSupport::stopPromptly(toEngine, [this] {
            engine.reset();
        });
        FuzzSupport::stopPromptly(fromEngine, [this] {
            fromEngine.stopReaderThread();
        });
    }

    // Hands the text to the engine's channel and runs turns until the engine
    // has taken it and every message behind it: a probe sent after it is
    // answered only then. A text too long for the channel is dropped by it.
    void deliver(const std::string& text)
    {
        if (text.size() >= IPC::kMessageCapacity) {
            return;
        }
        send(text);
        const std::string probe = "qv-fuzz-probe-" + std::to_string(probes++);
        send(json{{"type", "InstrumentLoaded"}, {"data", {{"instr", probe}}}}.dump());
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!probeAnswered(probe)) {
            if (std::chrono::steady_clock::now() > deadline) {
                fail("the engine did not get through a message in time");
            }
            engine->runTurn();
        }
    }

    void playBlocks(int blocks)
    {
        deliver(R"({"type":"PlayStateChanged","data":{"isPlaying":true}})");
        for (int i = 0; i < blocks; ++i) {
            engine->runTurn();
        }
    }

private:
    void send(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!toEngine.send(text)) {
            if (std::chrono::steady_clock::now() > deadline) {
                fail("the engine's channel stayed full");
            }
        }
    }

    // Takes what the engine sent so far; true when the probe's answer is in it.
    bool probeAnswered(const std::string& probe)
    {
        bool answered = false;
        while (auto text = fromEngine.popMessage()) {
            const json reply = json::parse(*text, nullptr, false);
            if (reply.is_object() && reply.value("type", "") == "InstrumentPath" && reply.contains("data")
                && reply["data"].is_object() && reply["data"].value("instr", "") == probe) {
                answered = true;
            }
        }
        return answered;
    }

    SegmentName toEngineName{"in"};
    SegmentName fromEngineName{"out"};
    std::unique_ptr<Engine::AudioEngine> engine;
    IPC::SharedMemory toEngine;
    IPC::SharedMemory fromEngine;
    int probes = 0;
};

void useSilentDevice()
{
    static const bool done = [] {
        const auto backend = std::make_shared<SilentBackend>();
        Engine::Core::AudioOutputBackendFactory::setCreator([backend] {
            return backend;
        });
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Scratch::get();
    useSilentDevice();
    EngineSession session;
    session.deliver(R"({"type":"instr_path","data":{"instr":"Bright Lead","path":"presets/lead.json","track":0}})");
    for (const std::string& text : FuzzSupport::linesOf(std::string_view(reinterpret_cast<const char*>(data), size))) {
        session.deliver(text);
    }
    session.playBlocks(kBlocksPlayedAtEnd);
    return 0;
}
