/*
 * Tests GuiThreadSteps' message drain, loop turn and sleep choice against a real shared-memory
 * channel whose reader thread queues incoming texts, as the engine's texts are queued on the GUI
 * side. ScriptedInbox installs its own EventDispatcher as GUI::eventDispatcher, with no sending
 * side and the channel as its inbox. script pushes texts through the one-message slot, retrying
 * while it is full, and waitUntilScriptQueued makes sure everything sent has reached the queue
 * before a drain runs. The tests show that bad messages cost only themselves, that one drain
 * handles all queued messages, that a turn handles messages before updating the shown screen, how
 * LVGL's timer result bounds the sleep, and that a refused send is retried soon.
 */
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/GuiThreadSteps.hpp"
#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/IScreen.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/RecordingChannel.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;
using GUI::GuiThreadSteps;

namespace {

// A channel of this test's own whose inbox the GUI dispatcher drains. Texts
// sent on it are picked up by its own reader thread, as the engine's texts
// are by the GUI's.
class ScriptedInbox : public ::testing::Test {
protected:
    // Members are built in declaration order, so the private segment exists before the channel
    // opens it. The dispatcher's first argument is the channel it sends on, here none, and the
    // second the one it drains.
    ScriptedInbox() : channel(segment.name, "audio"), dispatcher(nullptr, &channel)
    {
        channel.startReaderThread();
        GUI::eventDispatcher = &dispatcher;
    }

    // The global is cleared first so it never points at this fixture's dispatcher after
    // destruction, which later tests would otherwise meet.
    ~ScriptedInbox() override
    {
        GUI::eventDispatcher = nullptr;
        channel.stopReaderThread();
    }

    // channel.send returns false while the slot still holds an unread text; waitUntil retries
    // until it is taken. A failed ASSERT only leaves script, not the test.
    void script(const std::vector<std::string>& texts)
    {
        for (const std::string& text : texts) {
            ASSERT_TRUE(TestSupport::waitUntil([&] {
                return channel.send(text);
            })) << text;
        }
    }

    // Returns once the reader has queued every text scripted so far. It queues
    // a text before it takes the next one from the one-message slot, so once
    // two markers have gone into the slot behind them, they are all queued.
    // The markers have no handler and change nothing.
    void waitUntilScriptQueued() { script({kMarker, kMarker}); }

    static constexpr const char* kMarker = R"({"type":"marker","data":{}})";

    // Runs drains, one per loop turn, until `done` or ten seconds have passed.
    template <typename Done> void drainTurnsUntil(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            ++turn;
            GuiThreadSteps::drainMessages();
            std::this_thread::sleep_for(1ms);
        }
    }

    TestSupport::PrivateSegment segment{"qvGuiDrain"};
    IPC::SharedMemory channel;
    EventDispatcher dispatcher;
    // The loop turn counter that handlers copy into their records.
    int turn = 0;
};

// A handled note's number and the turn in which it was handled.
struct Handled {
    int number;
    int turn;
};

// Four bad texts are mixed among five good notes: one without a handler, one that is not JSON, one
// whose handler throws while converting a string to int, and one whose type is not a string. The
// drain must still reach every good note.
TEST_F(ScriptedInbox, AMessageThatIsNotHandledCostsItselfOnlyAndTheTurnGoesOn)
{
    std::vector<Handled> handled;
    dispatcher.subscribe("note", [&](const nlohmann::json& data) {
        handled.push_back({data.at("n").get<int>(), turn});
    });

    testing::internal::CaptureStderr();
    script({
        R"({"type":"note","data":{"n":1}})",
        R"({"type":"scene_info","data":{}})", // no GUI handler
        R"({"type":"note","data":{"n":2}})",
        R"(not a message)",
        R"({"type":"note","data":{"n":3}})",
        R"({"type":"note","data":{"n":"three and a half"}})", // the handler's type error
        R"({"type":"note","data":{"n":4}})",
        R"({"type":7,"data":{}})", // a type that is not a string
        R"({"type":"note","data":{"n":5}})",
    });
    waitUntilScriptQueued();
    ++turn;
    GuiThreadSteps::drainMessages();
    const std::string log = testing::internal::GetCapturedStderr();

    // Five handled notes, each in the single turn, show that no error stopped the drain.
    ASSERT_EQ(handled.size(), 5U) << log;
    for (std::size_t i = 0; i < handled.size(); ++i) {
        EXPECT_EQ(handled[i].number, static_cast<int>(i) + 1);
        EXPECT_EQ(handled[i].turn, turn) << "a bad message before " << i + 1 << " must not end the turn's drain";
    }
    EXPECT_NE(log.find("Received invalid IPC message: not a message"), std::string::npos) << log;
    // The second parse error within the second is only counted.
    EXPECT_NE(log.find("IPC message parse error: "), std::string::npos) << log;
}

// Three queued notes are all handled by one drainMessages call, so the first and last share a
// turn.
TEST_F(ScriptedInbox, GoodMessagesOfOneTurnAreAllHandledInThatTurn)
{
    std::vector<Handled> handled;
    dispatcher.subscribe("note", [&](const nlohmann::json& data) {
        handled.push_back({data.at("n").get<int>(), turn});
    });
    script({R"({"type":"note","data":{"n":1}})", R"({"type":"note","data":{"n":2}})",
            R"({"type":"note","data":{"n":3}})"});
    waitUntilScriptQueued();
    ++turn;
    GuiThreadSteps::drainMessages();
    ASSERT_EQ(handled.size(), 3U);
    EXPECT_EQ(handled.front().turn, handled.back().turn);
}

// With the global cleared, drainMessages leaves the queue alone, and the note is still first in
// it, ahead of the two markers.
TEST_F(ScriptedInbox, WithoutADispatcherNothingIsDrained)
{
    bool handled = false;
    dispatcher.subscribe("note", [&](const nlohmann::json&) {
        handled = true;
    });
    script({R"({"type":"note","data":{}})"});
    waitUntilScriptQueued();

    GUI::eventDispatcher = nullptr;
    GuiThreadSteps::drainMessages();

    EXPECT_FALSE(handled);
    EXPECT_EQ(channel.popMessage(), std::optional<std::string>(R"({"type":"note","data":{}})"));
}

// A screen that journals each update call. init creates a parentless LVGL object, which is the
// screen root.
class CountingScreen : public GUI::V3::IScreen {
public:
    explicit CountingScreen(std::vector<std::string>& journal) : journal(journal) {}

    void init() override { root = lv_obj_create(nullptr); }
    void update() override { journal.push_back("update"); }
    lv_obj_t* getScreen() override { return root; }

private:
    std::vector<std::string>& journal;
    lv_obj_t* root = nullptr;
};

// lv_init and a display are needed before any object can be created. Loop turns run until the
// handler journals "message"; the last two entries must then be that message followed by one
// update of the loaded Sequencer screen, and the Instrument screen is never updated.
TEST_F(ScriptedInbox, ALoopTurnHandlesMessagesBeforeUpdatingTheShownScreenOnly)
{
    lv_init();
    lv_display_create(800, 480);
    // The registry keeps the screens for the rest of the process, as in the program.
    static std::vector<std::string> journal;
    static std::vector<std::string> hiddenJournal;
    static CountingScreen shown(journal);
    static CountingScreen hidden(hiddenJournal);
    shown.init();
    hidden.init();
    GUI::ScreenManager::getInstance()->addScreen(GUI::ScreenId::Sequencer, &shown);
    GUI::ScreenManager::getInstance()->addScreen(GUI::ScreenId::Instrument, &hidden);
    GUI::ScreenManager::getInstance()->loadScreen(GUI::ScreenId::Sequencer);
    dispatcher.subscribe("note", [](const nlohmann::json&) {
        journal.push_back("message");
    });

    script({R"({"type":"note","data":{}})"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::count(journal.begin(), journal.end(), "message") == 0 && std::chrono::steady_clock::now() < deadline) {
        GuiThreadSteps::runLoopTurn();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(journal.size(), 2U);
    EXPECT_EQ(journal[journal.size() - 2], "message");
    EXPECT_EQ(journal.back(), "update");
    EXPECT_TRUE(hiddenJournal.empty());
    lv_deinit();
}

// A timer result up to 1000 ms passes through as the sleep, and anything longer, including
// LV_NO_TIMER_READY, is cut to 1000 ms; 1001 gives 1000.
TEST(GuiLoop, SleepsAsLongAsTheTimersAllowButNeverLongerThanTheLongestSleep)
{
    struct Case {
        std::uint32_t timerHandlerResult;
        std::chrono::milliseconds sleep;
    };
    for (const Case& c : {Case{0, 0ms}, Case{1, 1ms}, Case{5, 5ms}, Case{33, 33ms}, Case{34, 34ms}, Case{1000, 1000ms},
                          Case{1001, 1000ms}, Case{LV_NO_TIMER_READY, 1000ms}}) {
        EXPECT_EQ(GuiThreadSteps::sleepAfterTimers(c.timerHandlerResult), c.sleep) << c.timerHandlerResult;
    }
}

// With no timer and no dispatcher a turn returns kLongestSleep; a 10 ms timer brings it to 10 ms
// or less.
TEST(GuiLoop, ATurnWithNoTimerReadySleepsTheLongestSleep)
{
    lv_init();
    GUI::eventDispatcher = nullptr;
    EXPECT_EQ(GuiThreadSteps::runLoopTurn(), GuiThreadSteps::kLongestSleep);
    lv_timer_t* timer = lv_timer_create([](lv_timer_t*) {}, 10, nullptr);
    EXPECT_LE(GuiThreadSteps::runLoopTurn(), 10ms);
    lv_timer_delete(timer);
    lv_deinit();
}

// Refuses every text while busy, as a slot the engine's reader is slow to free.
class BusyChannel : public TestSupport::RecordingChannel {
public:
    // Refuses while busy, otherwise records the text as RecordingChannel does.
    bool send(const std::string& text) override { return !busy && RecordingChannel::send(text); }
    bool busy = true;
};

// dispatcher.send succeeds while the channel refuses, so the text waits in the dispatcher. Each
// turn then asks for at most kRefusedSendRetry; once the channel frees up, one turn delivers the
// text exactly once and returns to the longest sleep.
TEST(GuiLoop, ATextTheChannelRefusedIsOfferedAgainSoonNotAfterAnIdleSleep)
{
    lv_init();
    BusyChannel channel;
    EventDispatcher dispatcher(&channel, nullptr);
    GUI::eventDispatcher = &dispatcher;
    ASSERT_TRUE(dispatcher.send({{"type", "PlayStateChanged"}, {"data", {{"isPlaying", true}}}}));
    EXPECT_LE(GuiThreadSteps::runLoopTurn(), GuiThreadSteps::kRefusedSendRetry);
    EXPECT_LE(GuiThreadSteps::runLoopTurn(), GuiThreadSteps::kRefusedSendRetry) << "still refused";
    channel.busy = false;
    EXPECT_EQ(GuiThreadSteps::runLoopTurn(), GuiThreadSteps::kLongestSleep);
    ASSERT_EQ(channel.dataOf("PlayStateChanged").size(), 1U);
    EXPECT_EQ(channel.dataOf("PlayStateChanged")[0], nlohmann::json({{"isPlaying", true}}));
    GUI::eventDispatcher = nullptr;
    lv_deinit();
}

} // namespace
