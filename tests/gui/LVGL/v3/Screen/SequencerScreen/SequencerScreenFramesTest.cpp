// What the window shows when only the changed areas are laid out, drawn and
// presented is what a full layout and redraw of every frame shows, through
// playhead moves, clicks, keys and screen changes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/ScreenStartup.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/InstrumentScreen.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"
#include "support/SequencerFixture.hpp"

namespace {

namespace fs = std::filesystem;

// One snapshot of the whole window, labelled with the step that led to it. play collects these in
// order, so the partial and full runs can be compared index by index.
struct Frame {
    std::string step;
    std::vector<uint32_t> pixels;
};

// Runs the same script of steps twice, once drawing only the changed areas and once redrawing the
// whole frame, and keeps the window after each step.
class SequencerScreenFramesTest : public TestSupport::SequencerFixture {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. The presets
    // folder is linked into the new directory before it becomes the working directory, so a
    // relative presets path still resolves there.
    void SetUp() override
    {
        previousDirectory = fs::current_path();
        char pattern[] = "/tmp/qv-partial-frames.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        fs::create_directory_symlink(fs::path(QV_SOURCE_DIR) / "presets", directory / "presets");
        fs::current_path(directory);
    }

    // stopProgram does nothing if play already stopped the program. It still cleans up a run that
    // an assertion cut short. The old working directory is restored before the temporary one is
    // removed.
    void TearDown() override
    {
        stopProgram();
        fs::current_path(previousDirectory);
        fs::remove_all(directory);
    }

    // The fixture's SetUp is called here rather than in SetUp, so each of the two runs in one test
    // gets its own fresh toolkit. The refresh mode is set before the screens are built, so every
    // frame of a run uses it.
    void startProgram(bool fullRefresh)
    {
        SequencerFixture::SetUp();
        lv_test_display_set_full_refresh(display, fullRefresh);
        sequencerScreen = std::make_unique<GUI::V3::SequencerScreen>();
        instrumentScreen = std::make_unique<GUI::V3::InstrumentScreen>();
        GUI::ScreenStartup::run(*sequencerScreen, *instrumentScreen);
        started = true;
    }

    // The screens are destroyed before the fixture's teardown while the toolkit is still up.
    // started keeps play and TearDown from tearing down twice.
    void stopProgram()
    {
        if (!started) {
            return;
        }
        instrumentScreen.reset();
        sequencerScreen.reset();
        SequencerFixture::TearDown();
        started = false;
    }

    // One turn of the GUI loop, a frame's time after the last one.
    void turn()
    {
        if (GUI::V3::IScreen* shown = GUI::ScreenManager::getInstance()->getCurrentScreen()) {
            shown->update();
        }
        // Advancing the clock by 40 ms makes the timers that are due run inside lv_timer_handler.
        lv_tick_inc(40);
        lv_timer_handler();
    }

    void movePlayhead(double phase)
    {
        model().getProject().isPlaying = true;
        deliver("transport_state", {{"playhead_phase", phase}});
        // Paused, the hand shows the report exactly, whatever the wall clock says.
        model().getProject().isPlaying = false;
        turn();
    }

    void clickAt(int32_t x, int32_t y)
    {
        // A second turn lets whatever the click changed be laid out and drawn before the snapshot
        // is taken.
        lv_test_pointer_click(pointer, x, y);
        turn();
        turn();
    }

    void showScreen(int id)
    {
        GUI::ScreenManager::getInstance()->loadScreen(id);
        turn();
        turn();
    }

    // Row-major, 800 x 480: the pixel at x, y is at index y * 800 + x.
    std::vector<uint32_t> framebuffer() const
    {
        std::vector<uint32_t> pixels;
        pixels.reserve(800 * 480);
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 800; ++x) {
                pixels.push_back(lv_test_display_get_pixel(display, x, y));
            }
        }
        return pixels;
    }

    // The steps must come out the same in number and order in both refresh modes, or the
    // comparison below would line up unrelated frames.
    std::vector<Frame> play(bool fullRefresh)
    {
        startProgram(fullRefresh);
        std::vector<Frame> frames;
        const auto step = [&](const std::string& name, const std::function<void()>& action) {
            action();
            frames.push_back({name, framebuffer()});
        };
        step("start", [&] {
            turn();
        });
        for (const double phase : {0.1, 0.37, 0.62, 0.9}) {
            step("playhead at " + std::to_string(phase), [&] {
                movePlayhead(phase);
            });
        }
        // After each click the playhead moves to 0.05 + x / 1000. For example, x = 110 gives 0.16
        // and x = 760 gives 0.81, so the hand lands somewhere new after every click.
        const lv_point_t clicks[] = {{110, 150}, {200, 100}, {470, 120}, {470, 200}, {620, 100}, {700, 300},
                                     {650, 440}, {60, 380},  {300, 400}, {20, 100},  {20, 200},  {760, 20}};
        for (const lv_point_t& at : clicks) {
            step("click at " + std::to_string(at.x) + "," + std::to_string(at.y), [&] {
                clickAt(at.x, at.y);
            });
            step("playhead after the click", [&] {
                movePlayhead(0.05 + at.x / 1000.0);
            });
        }
        // Leaving the screen and loading it again exercises what is redrawn when a whole screen is
        // swapped in.
        step("the instrument screen", [&] {
            showScreen(GUI::ScreenId::Instrument);
        });
        step("a click on the instrument screen", [&] {
            clickAt(400, 250);
        });
        step("back to the sequencer screen", [&] {
            showScreen(GUI::ScreenId::Sequencer);
        });
        step("playhead on the way back", [&] {
            movePlayhead(0.5);
        });
        stopProgram();
        return frames;
    }

    fs::path previousDirectory;
    fs::path directory;
    bool started = false;
    std::unique_ptr<GUI::V3::SequencerScreen> sequencerScreen;
    std::unique_ptr<GUI::V3::InstrumentScreen> instrumentScreen;
};

TEST_F(SequencerScreenFramesTest, PartialFramesShowWhatFullFramesShow)
{
    // Each run starts and stops its own program, so the second run does not inherit state from the
    // first.
    const std::vector<Frame> partial = play(false);
    const std::vector<Frame> full = play(true);
    ASSERT_EQ(partial.size(), full.size());
    for (size_t i = 0; i < partial.size(); ++i) {
        SCOPED_TRACE(partial[i].step);
        size_t differing = 0;
        for (size_t p = 0; p < partial[i].pixels.size(); ++p) {
            // The count only feeds the failure message. The check itself compares the whole
            // vectors.
            differing += partial[i].pixels[p] != full[i].pixels[p];
        }
        EXPECT_TRUE(partial[i].pixels == full[i].pixels) << differing << " pixels differ";
    }
}

} // namespace
