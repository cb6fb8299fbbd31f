// The real program, started from the repository root as `make run` starts it,
// under an X display and a PulseAudio server with a null sink that the test
// starts and stops itself (by pid), then closed as a window manager closes a
// window.

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/LVGL/LayoutConstants.hpp"
#include "ipc/SegmentNames.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"
#include "support/ScratchWorkingDirectory.hpp"
#include "support/SoundMeasures.hpp"
#include "support/Spectrum.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TestSupport::ProgramSession;
using TestSupport::segmentFile;
using TestSupport::waitUntil;

namespace {

// What a loaded machine may take to show a change on screen: each screenshot
// alone can take seconds there.
constexpr std::chrono::milliseconds kScreenPatience = 60s;

const char* const kStartupLines[] = {
    "[Main] Démarrage du thread GUI...\n",
    "[LVGL] Thread GUI démarré\n",
    "[LVGL] LVGL initialized\n",
    "[LVGL] Display initialized\n",
};

class EndToEnd : public ::testing::Test {
protected:
    EndToEnd() : session(fs::path(QV_BINARY_DIR) / "quorvane", QV_SOURCE_DIR) {}

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(fs::path(QV_BINARY_DIR) / "quorvane")) << "the program is not built";
    }

    std::optional<unsigned long> startAndWaitForWindow()
    {
        session.startProgram();
        const std::optional<unsigned long> window = session.waitForWindow();
        EXPECT_TRUE(window) << "no window titled Quorvane on " << session.displayName() << "\n"
                            << session.consoleAndErrors();
        return window;
    }

    // The window appears while the GUI thread is still setting up: the lines
    // may follow a moment later.
    void expectStartupLines()
    {
        session.waitForConsole(kStartupLines[3], kScreenPatience);
        const std::string out = session.console();
        for (const char* line : kStartupLines) {
            EXPECT_NE(out.find(line), std::string::npos) << "missing " << line << "in:\n" << out;
        }
    }

    void expectScreenshotOfTheWindow(const std::string& name)
    {
        const TestSupport::Screenshot shot = session.screenshot(name);
        ASSERT_TRUE(shot.valid()) << shot.getProblem() << session.consoleAndErrors();
        EXPECT_EQ(shot.getWidth(), 800);
        EXPECT_EQ(shot.getHeight(), 480);
    }

    void closeWindowAndExpectExitZero()
    {
        ASSERT_TRUE(session.requestWindowClose());
        const auto closed = std::chrono::steady_clock::now();
        const std::optional<int> status = session.program().waitForExit(30s);
        RecordProperty("exit_after_close_ms",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - closed)
                                            .count()));
        ASSERT_TRUE(status.has_value()) << "still running 30 s after the window was closed";
        EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << session.errors();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << session.errors();
    }

    ProgramSession session;
};

void expectPrivateSegment(const std::string& name)
{
    struct stat info {};
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600U) << name;
}

// The shared-memory files that the program has mapped for its channels.
std::vector<std::string> mappedChannelSegments(pid_t program)
{
    std::vector<std::string> names;
    std::istringstream maps(TestSupport::readWholeFile("/proc/" + std::to_string(program) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const std::size_t file = line.find("/dev/shm/");
        if (file != std::string::npos && (line.ends_with("_GUIToAudio") || line.ends_with("_AudioToGUI"))) {
            names.push_back(line.substr(file + 9));
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

TEST_F(EndToEnd, StartsWithSoundConnectsBothHalvesAndClosesWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
    ASSERT_TRUE(startAndWaitForWindow());

    const IPC::SegmentNames& names = session.segmentNames();
    expectPrivateSegment(names.guiToAudio);
    expectPrivateSegment(names.audioToGui);
    expectStartupLines();
    // Both halves use the session's names, and no others.
    EXPECT_EQ(mappedChannelSegments(session.program().id()),
              (std::vector<std::string>{names.audioToGui, names.guiToAudio}));

    // A text on each channel that is not a message: the side that drains that
    // channel says so on the console, which shows that both ends are joined.
    IPC::SharedMemory toEngine(names.guiToAudio, "gui");
    IPC::SharedMemory toGui(names.audioToGui, "gui");
    const bool heard = waitUntil(
        [&] {
            toEngine.send("not a message, for the engine");
            toGui.send("not a message, for the GUI");
            const std::string err = session.errors();
            return err.find("Received invalid IPC message: not a message, for the engine") != std::string::npos
                && err.find("Received invalid IPC message: not a message, for the GUI") != std::string::npos;
        },
        20s, 50ms);
    EXPECT_TRUE(heard) << session.errors();

    expectScreenshotOfTheWindow("with-sound");
    closeWindowAndExpectExitZero();
    expectStartupLines();
    EXPECT_FALSE(segmentFile(names.guiToAudio)) << "a clean close leaves its segment behind";
    EXPECT_FALSE(segmentFile(names.audioToGui)) << "a clean close leaves its segment behind";
}

TEST_F(EndToEnd, StartsAndClosesCleanlyWithoutASoundServer)
{
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    session.pointAtNoSoundServer();
    ASSERT_TRUE(startAndWaitForWindow());
    expectStartupLines();
    expectScreenshotOfTheWindow("without-sound");
    closeWindowAndExpectExitZero();
}

TEST_F(EndToEnd, WithoutADisplayTheProgramEndsWithAnErrorLine)
{
    // A display that no server holds. SDL then falls back to a window that no
    // one can see, which must not keep the program running.
    std::string display;
    for (int number = 4000; display.empty(); ++number) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number))
            && !fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            display = std::string(":").append(std::to_string(number));
        }
    }
    session.useDisplay(display);
    session.pointAtNoSoundServer();
    session.startProgram();
    const std::optional<int> status = session.program().waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << "still running without a display\n" << session.consoleAndErrors();
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(session.errors().find("Cannot create the 800x480 window"), std::string::npos) << session.errors();
}

// ---------------------------------------------------------------------------
// The program as a musician meets it: played from its window, heard through
// the sound server's monitor.

// Where things are on the screens, from the layout constants.
namespace Spot {

using GUI::SIDEBAR_WIDTH;
using GUI::TOP_BAR_HEIGHT;
using GUI::WORKSPACE_HEIGHT;

// The sidebar's two buttons share its height, "Instrument" on top.
constexpr int kInstrumentButtonX = SIDEBAR_WIDTH / 2;
constexpr int kInstrumentButtonY = TOP_BAR_HEIGHT + WORKSPACE_HEIGHT / 4;
constexpr int kSequenceButtonX = SIDEBAR_WIDTH / 2;
constexpr int kSequenceButtonY = TOP_BAR_HEIGHT + WORKSPACE_HEIGHT * 3 / 4;
// Inside the corner of the play button, at (8, 4) of the top bar, clear of its text.
constexpr int kPlayButtonX = 8 + 4;
constexpr int kPlayButtonY = 4 + 4;
// Top bar background, left of the pattern selector.
constexpr int kTopBarX = 200;
constexpr int kTopBarY = 10;
// The synth editor's preset drop-down, 120 x 28 at (170, 6) of the editor,
// which starts beside the sidebar under the top bar.
constexpr int kPresetDropDownX = SIDEBAR_WIDTH + 170 + 60;
constexpr int kPresetDropDownY = TOP_BAR_HEIGHT + 6 + 14;
constexpr int kPresetDropDownBottom = TOP_BAR_HEIGHT + 6 + 28;

// The circle view, left of the circle selection column: its rings lie
// around CIRCLE_CENTER_X, at most CIRCLE_VIEW_HEIGHT across.
constexpr TestSupport::PixelArea kCircleView{GUI::CIRCLE_VIEW_X, TOP_BAR_HEIGHT,
                                             GUI::CIRCLE_VIEW_X + GUI::CIRCLE_CENTER_X + GUI::CIRCLE_VIEW_HEIGHT / 2,
                                             TOP_BAR_HEIGHT + GUI::CIRCLE_VIEW_HEIGHT};
// The subdivision tiles fill the grid's right column, which its 55 : 45 split
// puts a little left of the panel's nominal x, right of the circle selection.
constexpr int kTilesX = GUI::SEQUENCER_PANEL_WIDTH - 20;
// The first tile: the top quarter of the work area.
constexpr TestSupport::PixelArea kFirstTile{kTilesX, TOP_BAR_HEIGHT, GUI::SCREEN_WIDTH - 1,
                                            TOP_BAR_HEIGHT + WORKSPACE_HEIGHT / 4 + 8};

} // namespace Spot

constexpr std::uint32_t kFirstCircleColour = 0xAD1F95;
constexpr std::uint32_t kDeleteColour = 0xA7001B;
constexpr std::uint32_t kTopBarColour = 0xF0F0F0;
constexpr std::uint32_t kPlayButtonColour = 0x3C3C3C;
// The sidebar draws the button of the screen shown dark, the other light.
constexpr std::uint32_t kShownScreenButtonColour = 0x3C3C3C;
constexpr std::uint32_t kOtherScreenButtonColour = 0xE0E0E0;

// Left of its label, where a sidebar button shows its fill.
std::uint32_t sidebarButtonFill(const TestSupport::Screenshot& shot, int buttonX, int buttonY)
{
    return shot.pixel(buttonX - 12, buttonY);
}

// A dot is NOTE_DOT_SIZE across; its filled face holds well over 60 pixels.
constexpr int kSmallestDot = 60;

// The default circle plays four steps in one cycle of the playhead, which
// lasts two beats at the project's tempo (120 at a fresh start).
constexpr double kCycleSeconds = 2.0 * 60.0 / 120.0;
constexpr int kCyclesCounted = 4;
constexpr double kSampleRate = TestSupport::MonitorRecorder::kSampleRate;
// The default notes are C4; the first preset in name order ("Bright Lead")
// plays them as they are, the second ("Deep Bass") an octave lower.
constexpr double kFirstPresetPitch = 261.63;
constexpr double kSecondPresetPitch = 130.81;
// The first preset's square wave reaches up here, where the second's filtered
// sawtooth hardly does: this band counts only the first track's notes.
constexpr double kFirstTrackBandLow = 2000.0;
constexpr double kFirstTrackBandHigh = 6000.0;
constexpr double kSilence = 1e-3;
constexpr double kSound = 0.005;

// What was heard from the first note on.
struct Heard {
    std::vector<float> sound;
    std::vector<double> firstTrackOnsets;
    std::vector<double> onsets;

    // Notes that start in one cycle, over the cycles counted from the first
    // note: the fewest any cycle holds. A loaded machine's sound can drop out
    // for a moment, and its return reads as an extra onset; a dropout never
    // takes a note away.
    int perCycle(const std::vector<double>& times) const
    {
        if (times.empty()) {
            return 0;
        }
        const double from = times.front() - 0.05;
        long fewest = std::numeric_limits<long>::max();
        for (int cycle = 0; cycle < kCyclesCounted; ++cycle) {
            const double start = from + cycle * kCycleSeconds;
            fewest = std::min<long>(fewest, std::count_if(times.begin(), times.end(), [&](double time) {
                                        return time >= start && time < start + kCycleSeconds;
                                    }));
        }
        return static_cast<int>(fewest);
    }

    // The spectrum of the stretch just after each note starts, while the new note sustains.
    std::vector<TestSupport::Spectrum> noteSpectra() const
    {
        std::vector<TestSupport::Spectrum> spectra;
        for (const double onset : onsets) {
            const auto from = static_cast<std::size_t>((onset + 0.03) * kSampleRate);
            if (from + kNoteStretch <= sound.size()) {
                spectra.emplace_back(std::span<const float>(sound).subspan(from, kNoteStretch), kSampleRate);
            }
        }
        return spectra;
    }

    double medianPitch() const
    {
        std::vector<double> pitches;
        for (const TestSupport::Spectrum& spectrum : noteSpectra()) {
            pitches.push_back(spectrum.strongestFrequency(40.0, 4000.0));
        }
        if (pitches.empty()) {
            return 0.0;
        }
        std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
        return pitches[pitches.size() / 2];
    }

    // The level at `frequency` against the level at `reference`, over all notes.
    double relativeLevel(double frequency, double reference) const
    {
        double level = 0.0;
        double referenceLevel = 0.0;
        for (const TestSupport::Spectrum& spectrum : noteSpectra()) {
            level += spectrum.levelNear(frequency, 3.0);
            referenceLevel += spectrum.levelNear(reference, 3.0);
        }
        return referenceLevel > 0.0 ? level / referenceLevel : 0.0;
    }

    static constexpr std::size_t kNoteStretch = 8192;
};

std::string describe(const std::vector<double>& times)
{
    std::ostringstream text;
    for (const double time : times) {
        text << " " << time;
    }
    return text.str();
}

class PlayedFromItsWindow : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        ASSERT_NO_FATAL_FAILURE(session.startDisplay());
        ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
        recorder = session.startRecording();
        ASSERT_NO_FATAL_FAILURE(startUntilTheFirstTrackIsBuilt());
    }

    // The engine says so once the first preset's instrument is built for
    // track 0, at the end of the GUI's start-up conversation.
    void startUntilTheFirstTrackIsBuilt()
    {
        ASSERT_TRUE(startAndWaitForWindow());
        ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 0", 60s))
            << session.consoleAndErrors();
        // A user clicks once the window shows its screen: before it is mapped,
        // X gives a click to whatever lies under the pointer.
        ASSERT_TRUE(waitUntil(
            [&] {
                const TestSupport::Screenshot shot = session.screenshot("started");
                return shot.valid()
                    && sidebarButtonFill(shot, Spot::kSequenceButtonX, Spot::kSequenceButtonY)
                    == kShownScreenButtonColour;
            },
            kScreenPatience, 100ms))
            << "the window does not show the sequencer screen\n"
            << session.consoleAndErrors();
    }

    // Space, then what sounds from the first note on for a few cycles.
    Heard pressSpaceAndListen()
    {
        const std::size_t before = recorder->sampleCount();
        session.pressKey("space");
        Heard heard;
        const std::optional<std::size_t> start = recorder->waitForSound(kSound, before, 60s);
        EXPECT_TRUE(start) << "nothing sounds after space\n" << session.consoleAndErrors();
        if (!start) {
            return heard;
        }
        const auto length = static_cast<std::size_t>((kCyclesCounted + 1) * kCycleSeconds * kSampleRate);
        EXPECT_TRUE(recorder->waitForSamples(*start + length, 30s));
        heard.sound = recorder->samples(*start);
        heard.sound.resize(std::min(heard.sound.size(), length));
        heard.onsets = TestSupport::SoundMeasures::onsetTimes(heard.sound, kSampleRate);
        heard.firstTrackOnsets
            = TestSupport::SoundMeasures::onsetTimes(heard.sound, kSampleRate, kFirstTrackBandLow, kFirstTrackBandHigh);
        return heard;
    }

    void pressSpaceAndExpectSilence()
    {
        session.pressKey("space");
        EXPECT_TRUE(recorder->waitForSilence(kSilence, kScreenPatience)) << "still sounding after pausing";
    }

    // Clicks at (x, y) until `done` holds, as a user does on a busy machine: a
    // click that changed nothing for a third of the patience is given again,
    // at most three times, and only while `mayClickAgain` holds.
    bool clickUntil(int x, int y, const std::function<bool()>& done, const std::function<bool()>& mayClickAgain)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt == 0 || mayClickAgain()) {
                session.click(x, y);
            }
            if (waitUntil(done, kScreenPatience / 3, 100ms)) {
                return true;
            }
        }
        return false;
    }

    // Goes to the instrument screen and looks until the sidebar shows it. A
    // second click on "Instrument" there changes nothing.
    void showInstrumentScreen()
    {
        const auto shown = [&] {
            const TestSupport::Screenshot shot = session.screenshot("instrument-screen");
            return sidebarButtonFill(shot, Spot::kInstrumentButtonX, Spot::kInstrumentButtonY)
                == kShownScreenButtonColour;
        };
        const auto always = [] {
            return true;
        };
        ASSERT_TRUE(clickUntil(Spot::kInstrumentButtonX, Spot::kInstrumentButtonY, shown, always))
            << "the sidebar does not show the instrument screen\n"
            << session.consoleAndErrors();
    }

    // Opens the preset drop-down of the instrument screen and chooses its
    // entry `index`, found as the text lines of the open list. The drop-down
    // is clicked again only while its list is shut.
    void choosePreset(int index)
    {
        ASSERT_NO_FATAL_FAILURE(showInstrumentScreen());
        std::vector<int> lineCentres;
        const auto open = [&] {
            lineCentres = textLinesBelowTheDropDown(session.screenshot("preset-list"));
            return static_cast<int>(lineCentres.size()) > index;
        };
        const auto shut = [&] {
            return lineCentres.empty();
        };
        ASSERT_TRUE(clickUntil(Spot::kPresetDropDownX, Spot::kPresetDropDownY, open, shut))
            << "the preset list does not open\n"
            << session.consoleAndErrors();
        session.click(Spot::kPresetDropDownX, lineCentres[static_cast<std::size_t>(index)]);
    }

    // Dark text, or the coloured band behind the selected entry.
    static bool ink(std::uint32_t colour)
    {
        const int red = static_cast<int>((colour >> 16) & 0xFF);
        const int green = static_cast<int>((colour >> 8) & 0xFF);
        const int blue = static_cast<int>(colour & 0xFF);
        const int luma = (red * 3 + green * 6 + blue) / 10;
        return luma < 110 || std::abs(red - green) > 60 || std::abs(green - blue) > 60;
    }

    // The centres of the entries of the open preset list: the white box
    // that drops from the drop-down, read line by line. None while it is shut.
    static std::vector<int> textLinesBelowTheDropDown(const TestSupport::Screenshot& shot)
    {
        // Right of the names, the list shows only its white or its selection band.
        const auto inList = [&](int y) {
            const std::uint32_t colour = shot.pixel(Spot::kPresetDropDownX + 45, y);
            return colour == 0xFFFFFFU || ink(colour);
        };
        int top = Spot::kPresetDropDownBottom;
        while (top < Spot::kPresetDropDownBottom + 20 && !inList(top)) {
            ++top;
        }
        std::vector<int> centres;
        int lineStart = -1;
        for (int y = top; inList(y) && y < top + 200; ++y) {
            bool inked = false;
            for (int x = Spot::kPresetDropDownX - 50; x < Spot::kPresetDropDownX + 40 && !inked; ++x) {
                inked = ink(shot.pixel(x, y));
            }
            if (inked && lineStart < 0) {
                lineStart = y;
            } else if (!inked && lineStart >= 0) {
                centres.push_back((lineStart + y - 1) / 2);
                lineStart = -1;
            }
        }
        return centres;
    }

    // The step dots of the first tile's ring that are drawn filled.
    std::vector<TestSupport::PixelBlob> filledStepDots(const std::string& name)
    {
        return session.screenshot(name).blobs(kFirstCircleColour, Spot::kFirstTile, kSmallestDot);
    }

    // Once the screen shows that many, the filled step dots of the first tile.
    std::vector<TestSupport::PixelBlob> waitForFilledStepDots(const std::string& name, std::size_t count)
    {
        std::vector<TestSupport::PixelBlob> dots;
        waitUntil(
            [&] {
                return (dots = filledStepDots(name)).size() == count;
            },
            kScreenPatience, 100ms);
        return dots;
    }

    std::unique_ptr<TestSupport::MonitorRecorder> recorder;
};

TEST_F(PlayedFromItsWindow, AFreshStartShowsTheSequencerScreenInSilence)
{
    TestSupport::Screenshot shot;
    waitUntil(
        [&] {
            shot = session.screenshot("sequencer-screen");
            return shot.blobs(kFirstCircleColour, Spot::kCircleView, kSmallestDot).size() == 4;
        },
        kScreenPatience, 100ms);
    ASSERT_TRUE(shot.valid()) << shot.getProblem() << session.consoleAndErrors();
    EXPECT_EQ(shot.pixel(Spot::kTopBarX, Spot::kTopBarY), kTopBarColour);
    EXPECT_EQ(shot.pixel(Spot::kPlayButtonX, Spot::kPlayButtonY), kPlayButtonColour);
    // The sidebar marks the sequencer screen: "Sequence" dark, "Instrument" light.
    EXPECT_EQ(sidebarButtonFill(shot, Spot::kSequenceButtonX, Spot::kSequenceButtonY), kShownScreenButtonColour);
    EXPECT_EQ(sidebarButtonFill(shot, Spot::kInstrumentButtonX, Spot::kInstrumentButtonY), kOtherScreenButtonColour);
    EXPECT_EQ(shot.blobs(kFirstCircleColour, Spot::kCircleView, kSmallestDot).size(), 4U)
        << "the default circle's four steps, drawn on its ring";
    EXPECT_GT(shot.count(kDeleteColour, Spot::kFirstTile), 50) << "the tile's \"x\"";

    const std::size_t now = recorder->sampleCount();
    ASSERT_TRUE(recorder->waitForSamples(now + static_cast<std::size_t>(kSampleRate), 30s));
    EXPECT_LT(TestSupport::SoundMeasures::peak(recorder->samples()), kSilence) << "sound before anything was played";
}

TEST_F(PlayedFromItsWindow, TheInstrumentScreenShowsTheSynthEditor)
{
    session.click(Spot::kInstrumentButtonX, Spot::kInstrumentButtonY);
    TestSupport::Screenshot shot;
    EXPECT_TRUE(waitUntil(
        [&] {
            shot = session.screenshot("instrument-screen");
            return sidebarButtonFill(shot, Spot::kInstrumentButtonX, Spot::kInstrumentButtonY)
                == kShownScreenButtonColour;
        },
        kScreenPatience, 100ms))
        << "the sidebar does not show the instrument screen";
    EXPECT_EQ(shot.pixel(Spot::kTopBarX, Spot::kTopBarY), kTopBarColour);
    EXPECT_EQ(shot.pixel(Spot::kPlayButtonX, Spot::kPlayButtonY), kPlayButtonColour);
    EXPECT_EQ(sidebarButtonFill(shot, Spot::kSequenceButtonX, Spot::kSequenceButtonY), kOtherScreenButtonColour);
}

TEST_F(PlayedFromItsWindow, SpacePlaysTheFirstPresetsDefaultCircleAndPauses)
{
    const Heard heard = pressSpaceAndListen();
    EXPECT_NEAR(heard.medianPitch(), kFirstPresetPitch, 2.0);
    EXPECT_EQ(heard.perCycle(heard.onsets), 4) << describe(heard.onsets);
    EXPECT_LT(heard.relativeLevel(kSecondPresetPitch, kFirstPresetPitch), 0.05) << "a second track sounds";
    pressSpaceAndExpectSilence();
}

TEST_F(PlayedFromItsWindow, ARightClickOnAStepSwitchesItOff)
{
    const std::vector<TestSupport::PixelBlob> dots = waitForFilledStepDots("steps-before", 4);
    ASSERT_EQ(dots.size(), 4U) << "the first tile's ring shows the default circle's four steps";
    // The second step, at the right of the ring.
    const auto right = std::max_element(dots.begin(), dots.end(), [](const auto& a, const auto& b) {
        return a.centreX < b.centreX;
    });
    session.click(right->centreX, right->centreY, 3);
    EXPECT_EQ(waitForFilledStepDots("step-switched-off", 3).size(), 3U);
    const TestSupport::Screenshot shot = session.screenshot("step-switched-off");
    EXPECT_NE(shot.pixel(right->centreX, right->centreY), kFirstCircleColour) << "the dot is not hollow";
    EXPECT_GT(shot.count(kFirstCircleColour,
                         {right->centreX - 8, right->centreY - 8, right->centreX + 8, right->centreY + 8}),
              10)
        << "the dot has no outline in the circle's colour";

    const Heard heard = pressSpaceAndListen();
    EXPECT_EQ(heard.perCycle(heard.onsets), 3) << describe(heard.onsets);
    EXPECT_NEAR(heard.medianPitch(), kFirstPresetPitch, 2.0);
}

// A second copy under the same segment names finds them owned by the playing
// one: it ends with its error line, and the first plays on over its segments.
TEST_F(PlayedFromItsWindow, ASecondCopyStartedBesideAPlayingOneLeavesItPlaying)
{
    const Heard heard = pressSpaceAndListen();
    ASSERT_FALSE(heard.onsets.empty());
    const IPC::SegmentNames& names = session.segmentNames();
    const auto segmentsBefore = std::vector{segmentFile(names.guiToAudio), segmentFile(names.audioToGui)};

    TestSupport::ChildProcess second;
    const fs::path folder = session.temporaryFolder();
    second.start({(fs::path(QV_BINARY_DIR) / "quorvane").string()}, session.programEnvironment(),
                 session.workingDirectory(), folder / "second.out", folder / "second.err");
    const std::optional<int> status = second.waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << "the second copy is still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_NE(TestSupport::readWholeFile(folder / "second.err")
                  .find("Cannot start the audio engine: shared-memory segment " + names.guiToAudio + " of user "
                        + user->pw_name + " is in use by a running copy"),
              std::string::npos)
        << TestSupport::readWholeFile(folder / "second.err");

    EXPECT_EQ((std::vector{segmentFile(names.guiToAudio), segmentFile(names.audioToGui)}), segmentsBefore);
    EXPECT_TRUE(recorder->waitForSound(kSound, recorder->sampleCount(), 30s)) << "the first copy fell silent";
    pressSpaceAndExpectSilence();
}

TEST_F(PlayedFromItsWindow, TheSecondPresetPlaysOnASecondTrack)
{
    ASSERT_NO_FATAL_FAILURE(choosePreset(1));
    ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 1", 30s))
        << "the engine builds no second track\n"
        << session.consoleAndErrors();
    EXPECT_NE(session.errors().find("new name: bass_osc"), std::string::npos) << "not the second preset in name order";
    session.click(Spot::kSequenceButtonX, Spot::kSequenceButtonY);

    const Heard heard = pressSpaceAndListen();
    EXPECT_GT(heard.relativeLevel(kSecondPresetPitch, kFirstPresetPitch), 0.2) << "the second track is not heard";
    EXPECT_EQ(heard.perCycle(heard.firstTrackOnsets), 4) << describe(heard.firstTrackOnsets);
}

TEST_F(PlayedFromItsWindow, TheProjectSavedWithSComesBackAtTheNextStart)
{
    const fs::path projectFile = session.workingDirectory() / "project_save.json";
    // A step of track 0 switched off, and the second preset on track 1.
    const std::vector<TestSupport::PixelBlob> dots = waitForFilledStepDots("before-saving", 4);
    ASSERT_EQ(dots.size(), 4U);
    const auto right = std::max_element(dots.begin(), dots.end(), [](const auto& a, const auto& b) {
        return a.centreX < b.centreX;
    });
    session.click(right->centreX, right->centreY, 3);
    ASSERT_EQ(waitForFilledStepDots("before-saving", 3).size(), 3U);
    ASSERT_NO_FATAL_FAILURE(choosePreset(1));
    ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 1", 30s));

    // Space and "s" act on the instrument screen too.
    const Heard playing = pressSpaceAndListen();
    EXPECT_GT(playing.relativeLevel(kSecondPresetPitch, kFirstPresetPitch), 0.2);
    session.pressKey("s");
    EXPECT_TRUE(waitUntil(
        [&] {
            return fs::exists(projectFile);
        },
        30s, 50ms))
        << "\"s\" saved nothing";
    closeWindowAndExpectExitZero();

    ASSERT_NO_FATAL_FAILURE(startUntilTheFirstTrackIsBuilt());
    EXPECT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 1", 30s))
        << "the second track is not built again\n"
        << session.consoleAndErrors();
    const std::string errors = session.errors();
    EXPECT_EQ(errors.find("Impossible d'ouvrir le fichier pour lecture"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Erreur lors du chargement du projet"), std::string::npos) << errors;
    EXPECT_EQ(waitForFilledStepDots("after-restart", 3).size(), 3U) << "the step switched off is not off again";

    const Heard heard = pressSpaceAndListen();
    EXPECT_EQ(heard.perCycle(heard.firstTrackOnsets), 3) << describe(heard.firstTrackOnsets);
    EXPECT_GT(heard.relativeLevel(kSecondPresetPitch, kFirstPresetPitch), 0.2) << "the second track is not heard";
}

// The largest step from one sample to the next in [from, from + count).
double largestStep(const std::vector<float>& samples, std::size_t from, std::size_t count)
{
    double largest = 0.0;
    for (std::size_t i = from + 1; i < std::min(from + count, samples.size()); ++i) {
        largest = std::max(largest, static_cast<double>(std::abs(samples[i] - samples[i - 1])));
    }
    return largest;
}

std::size_t firstAbove(const std::vector<float>& samples, std::size_t from, float level)
{
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > level) {
            return i;
        }
    }
    return samples.size();
}

// With only the first step on, the first preset plays one note a cycle,
// over long before the next: the first note of a play starts from the same
// silence, with the same samples, as the note a cycle later.
TEST_F(PlayedFromItsWindow, TheFirstNoteOfAPlayStartsAsTheNoteACycleLater)
{
    std::vector<TestSupport::PixelBlob> dots = waitForFilledStepDots("steps-before", 4);
    ASSERT_EQ(dots.size(), 4U);
    // The first step stands at the top of the ring; the others are switched off.
    std::sort(dots.begin(), dots.end(), [](const auto& a, const auto& b) {
        return a.centreY < b.centreY;
    });
    for (std::size_t dot = 1; dot < dots.size(); ++dot) {
        session.click(dots[dot].centreX, dots[dot].centreY, 3);
        ASSERT_EQ(waitForFilledStepDots("steps-switched-off", 4 - dot).size(), 4 - dot);
    }

    const std::size_t before = recorder->sampleCount();
    session.pressKey("space");
    ASSERT_TRUE(recorder->waitForSound(kSound, before, 60s)) << "nothing sounds after space";
    const auto cycle = static_cast<std::size_t>(kCycleSeconds * kSampleRate);
    const std::size_t first = firstAbove(recorder->samples(), before, 1e-4f);
    ASSERT_TRUE(recorder->waitForSamples(first + cycle + cycle / 2, 30s));
    pressSpaceAndExpectSilence();
    const std::vector<float> heard = recorder->samples();

    // The note a cycle later, found where its first 50 ms match the first
    // note's best; 10 ms of silence lead both.
    constexpr std::size_t kLead = 441;
    constexpr std::size_t kCompared = 2205;
    ASSERT_GT(first, kLead);
    const auto mismatch = [&](std::size_t later) {
        double difference = 0.0;
        for (std::size_t k = 0; k < kCompared; ++k) {
            difference += std::abs(heard[later + k] - heard[first + k]);
        }
        return difference;
    };
    std::size_t later = first + cycle - kLead;
    for (std::size_t candidate = first + cycle - kLead; candidate <= first + cycle + kLead; ++candidate) {
        later = mismatch(candidate) < mismatch(later) ? candidate : later;
    }
    const double level = TestSupport::SoundMeasures::rms(std::span<const float>(heard).subspan(first, kCompared));
    EXPECT_LT(mismatch(later) / kCompared, 0.05 * level) << "no note a cycle later sounds as the first";
    EXPECT_LT(TestSupport::SoundMeasures::peak(std::span<const float>(heard).subspan(later - kLead, kLead)), 1e-3)
        << "the note a cycle later begins "
        << static_cast<double>(later - firstAbove(heard, later - kLead, 1e-4f)) * 1000.0 / kSampleRate
        << " ms before the point that starts the first: the first is cut";
}

// A second circle, the default one's copy, deleted while both play, inside
// a step: the notes heard go on on their grid, none added.
TEST_F(PlayedFromItsWindow, DeletingACircleWhilePlayingAddsNoNote)
{
    // The circle selection's column, at the circle view's right: a row a
    // circle, the row after the last one adds a circle, and a row's "x" (a
    // 16-pixel button in the delete colour, larger than a step's dot in the
    // second circle's same colour) deletes it.
    constexpr int kRow = GUI::CIRCLE_SELECTION_ROW_HEIGHT;
    constexpr TestSupport::PixelArea kSecondRow{GUI::CIRCLE_VIEW_X, GUI::TOP_BAR_HEIGHT + kRow, GUI::CIRCLE_VIEW_RIGHT,
                                                GUI::TOP_BAR_HEIGHT + 2 * kRow - 1};
    constexpr int kSmallestButton = 150;
    const auto secondRowDelete = [&]() -> std::optional<TestSupport::PixelBlob> {
        const auto found = session.screenshot("circle-rows").blobs(kDeleteColour, kSecondRow, kSmallestButton);
        return found.empty() ? std::nullopt : std::optional(found.front());
    };
    ASSERT_FALSE(secondRowDelete().has_value());
    session.click(GUI::CIRCLE_VIEW_RIGHT - GUI::CIRCLE_SELECTION_WIDTH / 2, GUI::TOP_BAR_HEIGHT + kRow + kRow / 2);
    std::optional<TestSupport::PixelBlob> deleteButton;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (deleteButton = secondRowDelete()).has_value();
        },
        kScreenPatience, 100ms))
        << "no second circle\n"
        << session.consoleAndErrors();

    const std::size_t before = recorder->sampleCount();
    session.pressKey("space");
    ASSERT_TRUE(recorder->waitForSound(kSound, before, 60s)) << "nothing sounds after space";
    const std::size_t first = firstAbove(recorder->samples(), before, 1e-4f);
    const auto step = static_cast<std::size_t>(kCycleSeconds * kSampleRate / 4);
    // A third into the sixth step: a note played at once on the click would
    // sound well before the next step's, once the last one has faded.
    ASSERT_TRUE(recorder->waitForSamples(first + 5 * step + 3 * step / 8, 30s));
    session.click(deleteButton->centreX, deleteButton->centreY);
    ASSERT_TRUE(waitUntil(
        [&] {
            return !secondRowDelete().has_value();
        },
        kScreenPatience, 100ms))
        << "the second circle stays";
    const std::size_t deletedAt = recorder->sampleCount();
    ASSERT_TRUE(recorder->waitForSamples(deletedAt + 6 * step, 30s));
    pressSpaceAndExpectSilence();

    const std::vector<float> heard = recorder->samples();
    const std::vector<double> onsets = TestSupport::SoundMeasures::onsetTimes(
        std::span<const float>(heard).subspan(first, deletedAt + 6 * step - first), kSampleRate);
    const double stepSeconds = kCycleSeconds / 4;
    int afterTheClick = 0;
    for (const double onset : onsets) {
        const double steps = onset / stepSeconds;
        EXPECT_LT(std::abs(steps - std::round(steps)) * stepSeconds, 0.02)
            << "a note at " << onset << " s, off the grid of the notes:" << describe(onsets);
        afterTheClick += onset > 5.5 * stepSeconds ? 1 : 0;
    }
    EXPECT_GE(afterTheClick, 5) << describe(onsets);
}

// The program run in a folder whose only preset is the pad, which so plays
// the default circle on the first track, alone.
class PlayedWithThePadAlone : public ::testing::Test {
protected:
    PlayedWithThePadAlone() : session(fs::path(QV_BINARY_DIR) / "quorvane", directory.path) {}

    void SetUp() override
    {
        ASSERT_FALSE(directory.path.empty());
        fs::remove(directory.path / "presets");
        fs::create_directory(directory.path / "presets");
        fs::copy_file(fs::path(QV_SOURCE_DIR) / "presets" / "pad.json", directory.path / "presets" / "pad.json");
        ASSERT_NO_FATAL_FAILURE(session.startDisplay());
        ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
        recorder = session.startRecording();
        session.startProgram();
        ASSERT_TRUE(session.waitForWindow()) << session.consoleAndErrors();
        ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 0", 60s))
            << session.consoleAndErrors();
        ASSERT_TRUE(waitUntil(
            [&] {
                const TestSupport::Screenshot shot = session.screenshot("started");
                return shot.valid()
                    && sidebarButtonFill(shot, Spot::kSequenceButtonX, Spot::kSequenceButtonY)
                    == kShownScreenButtonColour;
            },
            kScreenPatience, 100ms))
            << session.consoleAndErrors();
    }

    // Space, then `seconds` of sound from the first heard on; the index of
    // the first sample heard.
    std::size_t pressSpaceAndPlayFor(double seconds)
    {
        const std::size_t before = recorder->sampleCount();
        session.pressKey("space");
        EXPECT_TRUE(recorder->waitForSound(kSound, before, 60s)) << "nothing sounds after space";
        const std::size_t heard = firstAbove(recorder->samples(), before, 1e-4f);
        EXPECT_TRUE(recorder->waitForSamples(heard + static_cast<std::size_t>(seconds * kSampleRate), 30s));
        return heard;
    }

    void pressSpaceAndExpectSilence()
    {
        session.pressKey("space");
        EXPECT_TRUE(recorder->waitForSilence(kSilence, kScreenPatience)) << "still sounding after pausing";
    }

    const TestSupport::ScratchWorkingDirectory directory{"qv-pad-alone"};
    ProgramSession session;
    std::unique_ptr<TestSupport::MonitorRecorder> recorder;
};

// A pause fades the pad out, and a play brings it back without a step larger
// than four times its waveform's own.
TEST_F(PlayedWithThePadAlone, AResumeHasNoClick)
{
    pressSpaceAndPlayFor(0.6);
    pressSpaceAndExpectSilence();
    const std::vector<float> paused = recorder->samples();
    // The waveform's own steps: 100 ms of sound, 50 ms before the pause's fade.
    std::size_t silentFrom = paused.size();
    while (silentFrom > 0 && std::abs(paused[silentFrom - 1]) < 1e-4f) {
        --silentFrom;
    }
    const auto stretch = static_cast<std::size_t>(0.1 * kSampleRate);
    ASSERT_GT(silentFrom, 2 * stretch);
    const double ownStep = largestStep(paused, silentFrom - stretch - stretch / 2, stretch);
    ASSERT_GT(ownStep, 0.0);

    const std::size_t back = pressSpaceAndPlayFor(0.1);
    const std::vector<float> resumed = recorder->samples();
    const double resumeStep = largestStep(resumed, back - 1, static_cast<std::size_t>(0.01 * kSampleRate));
    RecordProperty("resume_step_over_own", std::to_string(resumeStep / ownStep));
    std::cout << "largest step at the resume: " << resumeStep << ", " << resumeStep / ownStep
              << " times the waveform's own" << std::endl;
    EXPECT_LE(resumeStep, 4.0 * ownStep);
    pressSpaceAndExpectSilence();
}

// The program's processor use, in percent of one core, over ten seconds of
// what the sound server streamed (the monitor's clock).
double cpuPercentOverTenSeconds(TestSupport::ChildProcess& program, TestSupport::MonitorRecorder& recorder)
{
    constexpr double kSeconds = 10.0;
    const double cpuBefore = program.cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    const std::size_t samplesBefore = recorder.sampleCount();
    EXPECT_TRUE(recorder.waitForSamples(samplesBefore + static_cast<std::size_t>(kSeconds * kSampleRate), 30s));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    return 100.0 * (program.cpuSeconds() - cpuBefore) / wall;
}

// Far beyond what the optimised program needs, so that a busy machine cannot
// fail the test. Unoptimised and under the sanitizers, rendering sound costs
// several times more.
constexpr double kPausedCeiling = 25.0;
#ifdef NDEBUG
constexpr double kPlayingCeiling = 25.0;
#else
constexpr double kPlayingCeiling = 100.0;
#endif

TEST_F(PlayedFromItsWindow, StaysLightWhilePausedAndWhilePlaying)
{
    const double paused = cpuPercentOverTenSeconds(session.program(), *recorder);
    const Heard heard = pressSpaceAndListen();
    ASSERT_FALSE(heard.sound.empty());
    const double playing = cpuPercentOverTenSeconds(session.program(), *recorder);
    RecordProperty("cpu_percent_paused", std::to_string(paused));
    RecordProperty("cpu_percent_playing", std::to_string(playing));
    std::cout << "processor use: " << paused << " % paused, " << playing << " % playing" << std::endl;
    EXPECT_LT(paused, kPausedCeiling);
    EXPECT_LT(playing, kPlayingCeiling);
}

} // namespace
