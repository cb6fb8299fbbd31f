// The real program driven through its window (EndToEnd): the keyboard's highest
// key reached and heard, and both screens photographed at start, with four
// circles and with four subdivisions. Where to click comes from the same
// screens laid out headless in this process, in the same 800 x 480 and the
// same typeface, so that it follows the layout rather than fixed numbers.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleSelectionComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/KeyboardComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleTileComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"
#include "gui/LVGL/v3/Widget/AddElementWidget.hpp"
#include "gui/LVGL/v3/Widget/CircleSelectionWidget.hpp"
#include "gui/LVGL/v3/Widget/NoteKeyWidget.hpp"
#include "gui/LVGL/v3/Widget/SubCircleWidget.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"
#include "support/SoundMeasures.hpp"
#include "support/Spectrum.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TestSupport::waitUntil;

namespace {

// Per-wait limit for waitForScreen; clickAndWaitForChange gives each of its three attempts a third
// of it, 20 s, so one click can wait about a minute in all.
constexpr std::chrono::milliseconds kScreenPatience = 60s;
// The level handed to waitForSound as what counts as sound in the recording.
constexpr double kSound = 0.005;
// The first preset plays its notes as they are: B4, MIDI 71.
constexpr double kHighestKeyPitch = 493.88;
// The colour Screenshot::pixel must return 12 pixels left of a sidebar button's centre for that
// button's screen to count as shown.
constexpr std::uint32_t kShownScreenButtonColour = 0x3C3C3C;

// Updates the layout first so the coordinates are current even for an object just made or moved by
// an addition; the midpoint truncates, so x1 = 10 and x2 = 21 give 15.
lv_point_t centreOf(const lv_obj_t* obj)
{
    lv_obj_update_layout(obj);
    lv_area_t area;
    lv_obj_get_coords(obj, &area);
    return {(area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2};
}

// Where the program shows what the test clicks, read from the sequencer
// screen built here as the program builds it at a fresh start.
struct Spots {
    lv_point_t instrumentButton{};
    lv_point_t sequenceButton{};
    // Centre of the first dot on the first tile's ring, the step the first test selects before it
    // clicks the key.
    lv_point_t firstStep{};
    lv_point_t highestKey{};
    std::vector<lv_point_t> addCircle; // before the 2nd, 3rd and 4th circle
    std::vector<lv_point_t> addSubdivision; // before the 2nd, 3rd and 4th subdivision
};

// Builds the sequencer screen headless with the program's display size, typeface and default
// project, and reads the spots. It then clicks its own add controls, so each later add position is
// read after the previous addition has moved the layout. LVGL is torn down before returning,
// leaving only plain points.
Spots readSpots()
{
    using namespace GUI::V3;
    Spots spots;
    lv_init();
    // With a manual tick, lv_test_wait advances LVGL's time itself, so the 50 ms waits below do
    // not depend on the machine's clock.
    lv_test_use_manual_tick();
    lv_display_create(800, 480);
    lv_indev_t* pointer = lv_test_pointer_create();
    FontManager::init("assets/fonts/Jersey25-Regular.ttf");
    GUI::eventDispatcher = nullptr;
    ProjectData* data = ProjectData::getInstance();
    // The same start state as the program's: the default project, the first track and the first
    // pattern.
    data->setProject(ProjectData::createDefaultProject());
    data->getSelection().trackIndex = 0;
    data->setCurrentPattern(0);
    {
        SequencerScreen screen;
        screen.init();
        lv_screen_load(screen.getScreen());
        lv_test_wait(50);
        const auto& components = screen.getComponents();
        // The indices follow the order in which SequencerScreen fills its component list; each
        // cast relies on that order.
        auto* sidebar = dynamic_cast<SidebarComponent*>(components[1]);
        auto* circles = dynamic_cast<CircleSelectionComponent*>(components[3]);
        auto* keyboard = dynamic_cast<KeyboardComponent*>(components[4]);
        auto* tiles = dynamic_cast<SubCircleComponent*>(components[5]);
        spots.instrumentButton = centreOf(sidebar->getInstrumentButton());
        spots.sequenceButton = centreOf(sidebar->getSequenceButton());
        spots.firstStep = centreOf(tiles->getTiles().at(0)->getRing()->getDots().at(0));
        // Low on the key, below the black keys.
        lv_area_t key;
        lv_obj_get_coords(keyboard->getWhiteKeys().back()->getObject(), &key);
        // Centred horizontally and 12 pixels above the key's lower edge.
        spots.highestKey = {(key.x1 + key.x2) / 2, key.y2 - 12};
        // Each centre is read before its click, since adding a circle can move the add row; three
        // clicks take the single starting circle to four.
        for (int added = 0; added < 3; ++added) {
            spots.addCircle.push_back(centreOf(circles->getAddRow()->getObject()));
            lv_test_pointer_click(pointer, spots.addCircle.back().x, spots.addCircle.back().y);
            lv_test_wait(50);
        }
        for (int added = 0; added < 3; ++added) {
            // Read with the four circles already added, the state in which the second test clicks
            // these spots.
            spots.addSubdivision.push_back(centreOf(tiles->getAddTile()->getObject()));
            lv_test_pointer_click(pointer, spots.addSubdivision.back().x, spots.addSubdivision.back().y);
            lv_test_wait(50);
        }
        // Loads an empty screen so the one owned by `screen` is no longer shown when it is
        // destroyed at the end of the block.
        lv_screen_load(lv_obj_create(nullptr));
    }
    // ProjectData is a process-wide instance; this leaves it with no note selection after the
    // headless run.
    data->clearNoteSelection();
    lv_deinit();
    return spots;
}

class ScreensEndToEnd : public ::testing::Test {
protected:
    // The program path and source directory come from build definitions; the session exists before
    // SetUp checks that the program was built.
    ScreensEndToEnd() : session(fs::path(QV_BINARY_DIR) / "quorvane", QV_SOURCE_DIR) {}

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(fs::path(QV_BINARY_DIR) / "quorvane")) << "the program is not built";
        // The spots are read in this process before the program's display starts; both lay out the
        // same screen.
        spots = readSpots();
        ASSERT_NO_FATAL_FAILURE(session.startDisplay());
        ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
        // Recording starts before the program does, so its first sound falls inside the recording.
        recorder = session.startRecording();
        session.startProgram();
        ASSERT_TRUE(session.waitForWindow()) << session.consoleAndErrors();
        // This console line appears once the screens and the engine are connected; the dark
        // sequencer button then shows that the first screen is drawn.
        ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 0", 60s))
            << session.consoleAndErrors();
        ASSERT_TRUE(waitForScreen(spots.sequenceButton, "sequencer-shown")) << session.consoleAndErrors();
    }

    // The sidebar draws the button of the screen shown dark.
    bool waitForScreen(lv_point_t button, const std::string& name)
    {
        return waitUntil(
            [&] {
                const TestSupport::Screenshot shot = session.screenshot(name);
                // An invalid shot, such as one taken before the window exists, counts as not yet,
                // and polling goes on every 100 ms.
                return shot.valid() && shot.pixel(button.x - 12, button.y) == kShownScreenButtonColour;
            },
            kScreenPatience, 100ms);
    }

    // Clicks until the window's picture differs from before the click (a
    // click on a busy machine may come before the window takes input).
    void clickAndWaitForChange(lv_point_t spot, const std::string& name)
    {
        // Taken once: every attempt is compared with the picture from before the first click, so a
        // late effect of an earlier click also ends the loop.
        const TestSupport::Screenshot before = session.screenshot(name + "-before");
        for (int attempt = 0; attempt < 3; ++attempt) {
            session.click(spot.x, spot.y);
            const bool changed = waitUntil(
                [&] {
                    const TestSupport::Screenshot now = session.screenshot(name);
                    return now.valid() && picturesDiffer(before, now);
                },
                kScreenPatience / 3, 100ms);
            if (changed) {
                return;
            }
        }
        // This failure is non-fatal, so the test goes on to its next step.
        ADD_FAILURE() << "nothing changed on the screen after clicking (" << spot.x << ", " << spot.y << ")";
    }

    static bool picturesDiffer(const TestSupport::Screenshot& a, const TestSupport::Screenshot& b)
    {
        // Checks every second pixel of every second row, a quarter of them; both shots come from
        // the same window, so the size of a serves for both.
        for (int y = 0; y < a.getHeight(); y += 2) {
            for (int x = 0; x < a.getWidth(); x += 2) {
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Both screens, then back to the sequencer screen.
    void photographBothScreens(const std::string& state)
    {
        const TestSupport::Screenshot sequencer = session.screenshot("screens-" + state + "-sequencer");
        ASSERT_TRUE(sequencer.valid()) << sequencer.getProblem();
        EXPECT_TRUE(fs::exists(sequencer.getFile()));
        // The instrument button turning dark confirms that the instrument screen replaced the
        // sequencer screen before it is photographed.
        session.click(spots.instrumentButton.x, spots.instrumentButton.y);
        ASSERT_TRUE(waitForScreen(spots.instrumentButton, "screens-" + state + "-instrument"))
            << session.consoleAndErrors();
        const TestSupport::Screenshot instrument = session.screenshot("screens-" + state + "-instrument");
        EXPECT_TRUE(fs::exists(instrument.getFile()));
        // Going back to the sequencer leaves the next step of the test where SetUp started.
        session.click(spots.sequenceButton.x, spots.sequenceButton.y);
        ASSERT_TRUE(waitForScreen(spots.sequenceButton, "screens-" + state + "-back")) << session.consoleAndErrors();
    }

    // Declared before session, so it is built before the session and destroyed after it.
    TestSupport::EngineSegments segments;
    TestSupport::ProgramSession session;
    // Made in SetUp by session.startRecording, before the program starts.
    std::unique_ptr<TestSupport::MonitorRecorder> recorder;
    Spots spots;
};

TEST_F(ScreensEndToEnd, TheKeyboardsHighestKeySelectsItsNoteAndTheStepSoundsAtItsPitch)
{
    // The step is selected first, so the key click that follows gives that step the key's note.
    clickAndWaitForChange(spots.firstStep, "step-selected");
    clickAndWaitForChange(spots.highestKey, "highest-key-clicked");

    // Searching only after this count keeps any earlier sound from counting as the answer to
    // space.
    const std::size_t before = recorder->sampleCount();
    session.pressKey("space");
    const std::optional<std::size_t> start = recorder->waitForSound(kSound, before, 60s);
    ASSERT_TRUE(start) << "nothing sounds after space\n" << session.consoleAndErrors();
    const double sampleRate = TestSupport::MonitorRecorder::kSampleRate;
    // Three seconds of samples, counted from the start of the sound.
    const auto length = static_cast<std::size_t>(3 * sampleRate);
    ASSERT_TRUE(recorder->waitForSamples(*start + length, 30s));
    std::vector<float> sound = recorder->samples(*start);
    sound.resize(length);
    session.pressKey("space");

    std::vector<double> pitches;
    for (const double onset : TestSupport::SoundMeasures::onsetTimes(sound, sampleRate)) {
        // Each pitch is measured 30 ms after its onset, over 8192 samples; at a rate of 44100, an
        // onset at 1.0 s gives from = 45423 and a window of about 0.19 s.
        const auto from = static_cast<std::size_t>((onset + 0.03) * sampleRate);
        // Onsets too near the end for a full window are skipped rather than measured short.
        if (from + 8192 <= sound.size()) {
            pitches.push_back(TestSupport::Spectrum(std::span<const float>(sound).subspan(from, 8192), sampleRate)
                                  .strongestFrequency(40.0, 4000.0));
        }
    }
    const bool heard = std::any_of(pitches.begin(), pitches.end(), [](double pitch) {
        // One step within 3 Hz of B4 is enough; other steps may play other notes.
        return std::abs(pitch - kHighestKeyPitch) < 3.0;
    });
    std::string list;
    for (const double pitch : pitches) {
        list += " " + std::to_string(pitch);
    }
    EXPECT_TRUE(heard) << "no step at B4's pitch; heard:" << list;
}

TEST_F(ScreensEndToEnd, BothScreensPhotographedAtStartWithFourCirclesAndWithFourSubdivisions)
{
    // The shipped typeface loads without a complaint.
    EXPECT_EQ(session.consoleAndErrors().find("[FontManager]"), std::string::npos) << session.consoleAndErrors();
    ASSERT_NO_FATAL_FAILURE(photographBothScreens("start"));
    // Each spot is where the add row stood before that circle was added, which matches the layout
    // after the previous click.
    for (const lv_point_t spot : spots.addCircle) {
        clickAndWaitForChange(spot, "circle-added");
    }
    ASSERT_NO_FATAL_FAILURE(photographBothScreens("four-circles"));
    for (const lv_point_t spot : spots.addSubdivision) {
        clickAndWaitForChange(spot, "subdivision-added");
    }
    ASSERT_NO_FATAL_FAILURE(photographBothScreens("four-subdivisions"));
}

} // namespace
