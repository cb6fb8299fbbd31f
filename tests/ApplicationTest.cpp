/*
 * Runs Application end to end with a fake GUI whose thread plays the GUI process. That thread
 * opens both segments in role "gui", asks the engine for its scene through EventDispatcher, then
 * stops the application. A Journal records across threads the order of GUI start, GUI stop, run's
 * return and GUI destruction. The test checks that order, that both segments existed when the GUI
 * started, and that the scene names audio_out and mix.
 */
#include "Application.hpp"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "ipc/SegmentNames.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;

namespace {

class Journal {
public:
    void add(const std::string& entry)
    {
        // Entries come from the test's thread and from the fake GUI thread, so both add and read
        // take the mutex.
        const std::lock_guard lock(mutex);
        entries.push_back(entry);
    }

    std::vector<std::string> read()
    {
        const std::lock_guard lock(mutex);
        return entries;
    }

private:
    std::mutex mutex;
    std::vector<std::string> entries;
};

bool segmentExists(const std::string& name)
{
    struct stat info {};
    // The check uses the path at which POSIX shared memory appears on Linux.
    return stat(("/dev/shm/" + name).c_str(), &info) == 0;
}

// A user interface host whose "GUI thread" runs the given body.
class FakeGui : public GUI::IGUI {
public:
    FakeGui(Journal& journal, std::function<void()> body) : journal(journal), body(std::move(body)) {}

    ~FakeGui() override
    {
        // The body thread is joined before the entry is written, so "gui destroyed" comes after
        // everything the body did.
        if (thread.joinable()) {
            thread.join();
        }
        journal.add("gui destroyed");
    }

    void start() override
    {
        // The check runs before the body thread starts, so it shows whether the segments were made
        // before the GUI was started.
        const bool segmentsMade
            = segmentExists(IPC::segmentNames().guiToAudio) && segmentExists(IPC::segmentNames().audioToGui);
        journal.add(segmentsMade ? "gui start, segments made" : "gui start, no segments");
        thread = std::thread(body);
    }

    void stop() override { journal.add("gui stop"); }

private:
    Journal& journal;
    std::function<void()> body;
    std::thread thread;
};

// What the engine answers to "get_scene" once its loop runs, asked as the GUI asks.
std::string askForTheScene()
{
    IPC::SharedMemory receiveChannel(IPC::segmentNames().audioToGui, "gui");
    IPC::SharedMemory sendChannel(IPC::segmentNames().guiToAudio, "gui");
    EventDispatcher dispatcher(&sendChannel, &receiveChannel);
    // Only the receiving channel needs a reader thread. Sending writes straight into the slot.
    receiveChannel.startReaderThread();
    std::string scene;
    dispatcher.subscribe("scene_info", [&](const nlohmann::json& data) {
        scene = data.get<std::string>();
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (scene.empty() && std::chrono::steady_clock::now() < deadline) {
        // The request is sent again every round, so one sent before the engine's loop took
        // messages does not leave the wait hanging.
        dispatcher.send({{"type", "get_scene"}, {"data", nlohmann::json::object()}});
        std::this_thread::sleep_for(20ms);
        // Replies without a handler here (the transport reports) are taken and dropped.
        for (int message = 0; message < 32 && scene.empty(); ++message) {
            processNextMessageGuarded(dispatcher);
        }
    }
    // The reader thread is stopped here, while both channels and the dispatcher still exist.
    receiveChannel.stopReaderThread();
    return scene;
}

TEST(Application, InitialisesTheEngineStartsTheGuiThenRunsTheEngineUntilStopped)
{
    TestSupport::EngineSegments segments;
    Journal journal;
    std::string scene;
    std::unique_ptr<Application> application;
    auto gui = std::make_unique<FakeGui>(journal, [&] {
        scene = askForTheScene();
        // Stopping from the GUI thread is what makes run return in the test's thread.
        application->stop();
    });
    application = std::make_unique<Application>(std::move(gui));
    application->run();
    journal.add("run returned");
    // The reset destroys the application, and with it the fake GUI. That must write the last
    // journal entry.
    application.reset();

    EXPECT_EQ(journal.read(),
              (std::vector<std::string>{"gui start, segments made", "gui stop", "run returned", "gui destroyed"}));
    // The engine's loop answered, and its output chain was built before.
    ASSERT_FALSE(scene.empty()) << "the engine's loop never answered";
    EXPECT_NE(scene.find("audio_out"), std::string::npos) << "no output chain (is a sound server running?): " << scene;
    EXPECT_NE(scene.find("mix"), std::string::npos) << scene;
}

} // namespace
