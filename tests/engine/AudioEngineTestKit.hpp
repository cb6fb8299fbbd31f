#pragma once

// What the engine tests stand on: a recording stand-in for the sound device,
// the GUI's end of the two real channels, and a scratch working folder with
// its own "presets" folder (the engine loads presets only from there). A test
// that makes an engine also holds a TestSupport::EngineSegments, declared
// before the engine, so that the engine's segments go when the test ends.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/core/IAudioOutputBackend.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/TestSegments.hpp"

namespace EngineTestKit {

using nlohmann::json;
using namespace std::chrono_literals;

// Records every block written; optionally takes a while per block, as a
// device would, so that a loop it paces does not race. It plays at once what
// it is given, unless a test says how much stays queued ahead of the
// listener; it counts the pauses that drop its queue and the rests, and the
// waits for room, where a test may make something happen once.
class RecordingBackend : public Engine::Core::IAudioOutputBackend {
public:
    explicit RecordingBackend(bool opens = true, std::chrono::microseconds perBlock = 0us)
        : opens(opens)
        , perBlock(perBlock)
    {
    }

    bool open() override { return opens; }
    void close() override {}
    size_t write(const double* samples, size_t count) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            blocks.emplace_back(samples, samples + count);
        }
        if (perBlock > 0us) {
            std::this_thread::sleep_for(perBlock);
        }
        return count;
    }

    void waitUntilWritable(size_t) override
    {
        ++waits;
        if (const auto whileWaiting = std::exchange(onNextWait, {})) {
            whileWaiting();
        }
    }
    size_t getFramesNotYetHeard() const override { return framesNotYetHeard; }
    void dropQueued() override { ++drops; }
    void rest() override { ++rests; }

    std::vector<std::vector<double>> writtenBlocks() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }

    size_t framesWritten() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t frames = 0;
        for (const auto& block : blocks) {
            frames += block.size();
        }
        return frames;
    }

    std::atomic<size_t> framesNotYetHeard{0};
    std::atomic<int> drops{0};
    std::atomic<int> rests{0};
    std::atomic<int> waits{0};
    // Run by the next wait for room, on the engine's thread.
    std::function<void()> onNextWait;

private:
    bool opens;
    std::chrono::microseconds perBlock;
    mutable std::mutex mutex;
    std::vector<std::vector<double>> blocks;
};

// Every audio output module made while it lives gets `backend`.
class BackendOverride {
public:
    explicit BackendOverride(std::shared_ptr<Engine::Core::IAudioOutputBackend> backend)
    {
        Engine::Core::AudioOutputBackendFactory::setCreator([backend] {
            return backend;
        });
    }
    ~BackendOverride() { Engine::Core::AudioOutputBackendFactory::setCreator({}); }
};

// The GUI's end of both channels. Build it after the engine, which creates them.
class GuiSide {
public:
    GuiSide() : toEngine(IPC::segmentNames().guiToAudio, "gui"), fromEngine(IPC::segmentNames().audioToGui, "gui")
    {
        fromEngine.startReaderThread();
    }
    ~GuiSide() { fromEngine.stopReaderThread(); }

    // Tries again while the engine's reader leaves the slot full, so that a
    // loaded machine does not drop a scripted message; one that still cannot
    // be sent fails the test.
    void send(const std::string& type, const json& data)
    {
        sendText(toEngine, json{{"type", type}, {"data", data}}.dump());
    }

    // A text as it stands, valid or not.
    void sendRaw(const std::string& text) { sendText(toEngine, text); }

    // Sends, then returns once the engine's reader has queued the message, so
    // that the engine's next turn handles it. The reader queues a text before
    // it takes the next one from the one-message slot: once two markers
    // behind the message have gone into the slot, the message is queued. The
    // markers have no handler and change nothing.
    void sendAndWaitUntilQueued(const std::string& type, const json& data)
    {
        send(type, data);
        for (int i = 0; i < 2; ++i) {
            sendText(toEngine, marker());
        }
    }

    // The next message from the engine, waiting at most `timeout`.
    std::optional<json> next(std::chrono::milliseconds timeout = TestSupport::kPatience)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (auto text = fromEngine.popMessage()) {
                return json::parse(*text);
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return std::nullopt;
            }
            fromEngine.waitForMessage(deadline - now);
        }
    }

    // Everything the engine has sent so far, oldest first. A marker put in the
    // engine's channel now comes back behind all of it, and is taken out too.
    // Only while the engine is not running on a thread of its own, since the
    // marker holds the slot that the engine sends through.
    std::vector<json> received()
    {
        const std::string last = marker();
        sendText(fromEngine, last);
        std::vector<json> messages;
        while (auto message = next()) {
            if (message->dump() == last) {
                return messages;
            }
            messages.push_back(std::move(*message));
        }
        ADD_FAILURE() << "the marker behind the engine's messages never came back";
        return messages;
    }

private:
    std::string marker() { return json{{"type", "test_marker"}, {"data", markers++}}.dump(); }

    static void sendText(IPC::SharedMemory& channel, const std::string& text)
    {
        if (!TestSupport::waitUntil([&] {
                return channel.send(text);
            })) {
            ADD_FAILURE() << "could not send " << text;
        }
    }

    IPC::SharedMemory toEngine;
    IPC::SharedMemory fromEngine;
    int markers = 0;
};

inline bool isShortTransport(const json& message)
{
    return message.value("type", "") == "transport_state" && !message.at("data").contains("sample_rate");
}

inline bool isFullTransport(const json& message)
{
    return message.value("type", "") == "transport_state" && message.at("data").contains("sample_rate");
}

// Mean frequency of the blocks from `first` on that carry sound (peak 0.05 or
// more), from their zero crossings, over the stretch of each block between its
// first and last crossing: a note starts and ends on its own frame, not on a
// block's edge. `soundingBlocks` counts them.
inline double soundingFrequency(const std::vector<std::vector<double>>& blocks, size_t first, int& soundingBlocks)
{
    long halfPeriods = 0;
    long span = 0;
    soundingBlocks = 0;
    for (size_t b = first; b < blocks.size(); ++b) {
        const std::vector<double>& block = blocks[b];
        double peak = 0.0;
        for (const double sample : block) {
            peak = std::max(peak, std::abs(sample));
        }
        if (peak < 0.05) {
            continue;
        }
        ++soundingBlocks;
        long firstCrossing = -1;
        long lastCrossing = -1;
        long crossings = 0;
        for (size_t i = 1; i < block.size(); ++i) {
            if ((block[i - 1] < 0.0) != (block[i] < 0.0)) {
                firstCrossing = firstCrossing < 0 ? static_cast<long>(i) : firstCrossing;
                lastCrossing = static_cast<long>(i);
                ++crossings;
            }
        }
        if (crossings > 1) {
            halfPeriods += crossings - 1;
            span += lastCrossing - firstCrossing;
        }
    }
    return span == 0 ? 0.0 : halfPeriods / 2.0 / (span / 44100.0);
}

inline double soundingFrequency(const std::vector<std::vector<double>>& blocks, int& soundingBlocks)
{
    return soundingFrequency(blocks, 0, soundingBlocks);
}

// A fresh folder made the working directory, holding an empty "presets" folder.
class ScratchFolder {
public:
    ScratchFolder()
        : previous(std::filesystem::current_path())
        , root(std::filesystem::temp_directory_path()
               / ("qv-engine-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)))
    {
        std::filesystem::create_directories(root / "presets");
        std::filesystem::current_path(root);
    }
    ~ScratchFolder()
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(root);
    }

    const std::filesystem::path& path() const { return root; }

    // Writes a file relative to the scratch folder and gives its relative path.
    std::string write(const std::string& relativePath, const std::string& text) const
    {
        const auto file = root / relativePath;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return relativePath;
    }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }

    std::filesystem::path previous;
    std::filesystem::path root;
};

} // namespace EngineTestKit
