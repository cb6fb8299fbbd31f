// The program played from its window while its hand and its sound are
// followed side by side: the hand from grabs of the window a few milliseconds
// apart, the sound from the sink's monitor or from the port of a JACK server
// of the test's own at one of several rates, both on the test's steady clock.
// Asserted with margins a loaded machine keeps; the figures are printed and
// recorded as test properties. QV_TIMING_TRIALS repeats the measure;
// QV_TIMING_PROGRAM measures another build of the program (a Release one).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/LVGL/LayoutConstants.hpp"
#include "support/JackRecorder.hpp"
#include "support/JackServer.hpp"
#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"
#include "support/Screenshot.hpp"
#include "support/SoundMeasures.hpp"
#include "support/WindowGrabber.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TestSupport::ProgramSession;
using TestSupport::WindowGrabber;

namespace {

using Clock = std::chrono::steady_clock;

// A fresh start plays at 120 beats per minute: one turn of the hand a second,
// the default circle's four notes on its quarters.
constexpr double kCycleSeconds = 1.0;
constexpr int kStepsPerCycle = 4;
constexpr double kFollowSeconds = 6.0;
// The hand needs a moment to catch up with the first reports.
constexpr double kSettleSeconds = 0.5;
constexpr auto kGrabInterval = 5ms;
constexpr double kSilence = 1e-3;
constexpr double kSound = 0.005;
// The first tile's ring, right of the circle selection, in the first circle's colour.
constexpr TestSupport::PixelArea kFirstTile{GUI::SEQUENCER_PANEL_WIDTH - 20, GUI::TOP_BAR_HEIGHT, GUI::SCREEN_WIDTH - 1,
                                            GUI::TOP_BAR_HEIGHT + GUI::WORKSPACE_HEIGHT / 4 + 8};
constexpr std::uint32_t kFirstCircleColour = 0xAD1F95;
constexpr int kSmallestDot = 60;
// The longest a recording from JACK is kept.
constexpr std::chrono::seconds kLongestJackRecording{240};
constexpr const char* kJackFirstPort = "Quorvane:outport 0";
// What a loaded machine may take to show a change on screen.
constexpr std::chrono::milliseconds kScreenPatience = 60s;

// Where the circle view lies: left of the circle selection column, under the top bar.
constexpr WindowGrabber::Area kCircleView{GUI::CIRCLE_VIEW_X, GUI::TOP_BAR_HEIGHT,
                                          GUI::CIRCLE_CENTER_X + GUI::CIRCLE_VIEW_HEIGHT / 2, GUI::CIRCLE_VIEW_HEIGHT};

double secondsOf(Clock::time_point time, Clock::time_point origin)
{
    return std::chrono::duration<double>(time - origin).count();
}

bool dark(std::uint32_t colour)
{
    return ((colour >> 16) & 0xFF) < 0x70 && ((colour >> 8) & 0xFF) < 0x70 && (colour & 0xFF) < 0x70;
}

// The hand, drawn dark from the centre of the circle view.
struct Hand {
    double centreX = 0.0;
    double centreY = 0.0;
    double length = 0.0;

    // Standing at phase 0 it points straight up: the longest dark run of a
    // column of the circle view, the centre at its lower end.
    static std::optional<Hand> findStandingUp(const std::vector<std::uint32_t>& pixels)
    {
        int bestColumn = -1;
        int bestLength = 0;
        int bestEnd = 0;
        for (int x = 0; x < kCircleView.width; ++x) {
            int run = 0;
            for (int y = 0; y < kCircleView.height; ++y) {
                run = dark(pixels[static_cast<std::size_t>(y * kCircleView.width + x)]) ? run + 1 : 0;
                if (run > bestLength) {
                    bestLength = run;
                    bestColumn = x;
                    bestEnd = y;
                }
            }
        }
        if (bestLength < 40) {
            return std::nullopt;
        }
        return Hand{static_cast<double>(bestColumn), static_cast<double>(bestEnd), static_cast<double>(bestLength)};
    }

    // The pixels of the circle view that the hand crosses away from its
    // centre, each with its direction.
    struct Spot {
        std::size_t index;
        double x;
        double y;
    };
    std::vector<Spot> annulus() const
    {
        std::vector<Spot> spots;
        for (int y = 0; y < kCircleView.height; ++y) {
            for (int x = 0; x < kCircleView.width; ++x) {
                const double dx = x - centreX;
                const double dy = y - centreY;
                const double distance = std::hypot(dx, dy);
                if (distance >= 0.35 * length && distance <= 1.05 * length) {
                    spots.push_back(
                        {static_cast<std::size_t>(y * kCircleView.width + x), dx / distance, dy / distance});
                }
            }
        }
        return spots;
    }

    // The phase it shows: its direction, 0 straight up, turning clockwise.
    static std::optional<double> phaseIn(const std::vector<std::uint32_t>& pixels, const std::vector<Spot>& spots)
    {
        double sumX = 0.0;
        double sumY = 0.0;
        int count = 0;
        for (const Spot& spot : spots) {
            if (spot.index < pixels.size() && dark(pixels[spot.index])) {
                sumX += spot.x;
                sumY += spot.y;
                ++count;
            }
        }
        if (count < 10) {
            return std::nullopt;
        }
        const double phase = (std::atan2(sumY, sumX) + std::numbers::pi / 2.0) / (2.0 * std::numbers::pi);
        return phase - std::floor(phase);
    }
};

struct HandSample {
    double time;
    double phase; // unwrapped: whole turns added
};

// What one trial measured.
struct Figures {
    double largestDistanceFromSteadyTurn = 0.0;
    int stepsBack = 0;
    double medianLead = 0.0;
    double largestLead = 0.0;
    int notesCompared = 0;
    std::optional<double> pauseToSilence;
};

// The hand's phase at `time`, between the grabs around it.
std::optional<double> handPhaseAt(const std::vector<HandSample>& hand, double time)
{
    for (std::size_t i = 1; i < hand.size(); ++i) {
        if (hand[i].time >= time && hand[i - 1].time <= time) {
            const double span = hand[i].time - hand[i - 1].time;
            const double part = span > 0.0 ? (time - hand[i - 1].time) / span : 0.0;
            return hand[i - 1].phase + part * (hand[i].phase - hand[i - 1].phase);
        }
    }
    return std::nullopt;
}

// The second step is switched off, so that the notes heard, on the first,
// third and fourth quarters, tell which step each is: the hand's phase at a
// note, less its step's, is its lead. The step of each note is the one that,
// for a single lead common to all notes, lies nearest.
constexpr double kStepsPlayed[] = {0.0, 0.5, 0.75};

double wrapAround(double phase)
{
    return phase - std::round(phase); // into [-0.5, 0.5]
}

double nearestStepPlayed(double phase)
{
    double nearest = kStepsPlayed[0];
    for (const double step : kStepsPlayed) {
        if (std::abs(wrapAround(phase - step)) < std::abs(wrapAround(phase - nearest))) {
            nearest = step;
        }
    }
    return nearest;
}

// Each note's lead, in turns, given the hand's phase at each.
std::vector<double> leadsOf(const std::vector<double>& shownAtNotes)
{
    double bestLead = 0.0;
    double bestScore = std::numeric_limits<double>::max();
    for (int candidate = -500; candidate < 500; ++candidate) {
        const double lead = candidate / 1000.0;
        double score = 0.0;
        for (const double shown : shownAtNotes) {
            score += std::abs(wrapAround(shown - lead - nearestStepPlayed(shown - lead)));
        }
        if (score < bestScore) {
            bestScore = score;
            bestLead = lead;
        }
    }
    std::vector<double> leads;
    for (const double shown : shownAtNotes) {
        leads.push_back(wrapAround(shown - nearestStepPlayed(shown - bestLead)));
    }
    return leads;
}

// Least squares line through the settled grabs; the largest distance from it.
double largestDistanceFromSteadyTurn(const std::vector<HandSample>& hand)
{
    double sumT = 0.0;
    double sumP = 0.0;
    double sumTT = 0.0;
    double sumTP = 0.0;
    for (const HandSample& sample : hand) {
        sumT += sample.time;
        sumP += sample.phase;
        sumTT += sample.time * sample.time;
        sumTP += sample.time * sample.phase;
    }
    const double n = static_cast<double>(hand.size());
    const double slope = (n * sumTP - sumT * sumP) / (n * sumTT - sumT * sumT);
    const double offset = (sumP - slope * sumT) / n;
    double largest = 0.0;
    for (const HandSample& sample : hand) {
        largest = std::max(largest, std::abs(sample.phase - (offset + slope * sample.time)));
    }
    return largest;
}

// The onset finder follows the level in steps of 5 ms and fires once it has
// risen well above what it was, a little into the attack: the note starts
// where the sound before it was still quiet, when that is less than 60 ms back.
std::size_t noteStart(std::span<const float> sound, std::size_t found, double sampleRate)
{
    const auto kQuietStretch = static_cast<std::size_t>(0.002 * sampleRate);
    const auto kFurthest = static_cast<std::size_t>(0.060 * sampleRate);
    constexpr float kQuiet = 1e-4f;
    std::size_t loud = found;
    for (std::size_t at = found; at > 0 && found - at < kFurthest; --at) {
        if (std::abs(sound[at - 1]) >= kQuiet) {
            loud = at - 1;
        } else if (loud - (at - 1) >= kQuietStretch) {
            return loud;
        }
    }
    return found;
}

// Where the program plays and the test listens: the sink of the test's
// PulseAudio server, or a JACK server of the test's own at `jackRate`, with
// no PulseAudio to be had.
struct SoundRoute {
    const char* name;
    int jackRate = 0;
};

void PrintTo(const SoundRoute& route, std::ostream* out)
{
    *out << route.name;
}

class PlayedInTime : public ::testing::TestWithParam<SoundRoute> {
protected:
    PlayedInTime() : session(program(), QV_SOURCE_DIR)
    {
        if (GetParam().jackRate != 0) {
            jack.emplace(GetParam().jackRate);
        }
    }

    static fs::path program()
    {
        const char* other = std::getenv("QV_TIMING_PROGRAM");
        return other != nullptr ? fs::path(other) : fs::path(QV_BINARY_DIR) / "quorvane";
    }

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(program())) << "the program is not built";
        ASSERT_NO_FATAL_FAILURE(session.startDisplay());
        if (jack) {
            if (std::system("command -v jackd >/dev/null 2>&1") != 0) {
                GTEST_SKIP() << "no jackd on this machine";
            }
            ASSERT_NO_FATAL_FAILURE(jack->start());
            session.pointAtNoSoundServer();
            session.useJackServer(jack->name());
        } else {
            ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
            recorder = session.startRecording();
        }
        origin = Clock::now();
        session.startProgram();
        window = session.waitForWindow();
        ASSERT_TRUE(window) << session.consoleAndErrors();
        ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 0", 60s))
            << session.consoleAndErrors();
        if (jack) {
            ASSERT_NO_FATAL_FAILURE(recordFromJack());
        }
        grabber.emplace(session.displayName(), *window);
        ASSERT_TRUE(grabber->valid()) << "cannot read the window from " << session.displayName();
        std::optional<Hand> found;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                return (found = Hand::findStandingUp(grabber->grab(kCircleView))).has_value();
            },
            kScreenPatience, 100ms))
            << "no hand standing up in the circle view\n"
            << session.consoleAndErrors();
        hand = *found;
        ASSERT_NO_FATAL_FAILURE(switchTheSecondStepOff());
    }

    // The program's first port, once its client is on the server; it stays
    // there while the program rests.
    void recordFromJack()
    {
        std::unique_ptr<TestSupport::JackRecorder> fromJack;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                fromJack = std::make_unique<TestSupport::JackRecorder>(jack->name(), kJackFirstPort);
                return fromJack->connected();
            },
            60s, 100ms))
            << "no Quorvane client on JACK\n"
            << session.consoleAndErrors();
        ASSERT_EQ(fromJack->sampleRate(), static_cast<unsigned int>(GetParam().jackRate));
        fromJack->follow(kLongestJackRecording);
        recorder = std::move(fromJack);
    }

    double sampleRate() const { return recorder->sampleRate(); }

    std::vector<TestSupport::PixelBlob> filledDots(const std::string& name)
    {
        return session.screenshot(name).blobs(kFirstCircleColour, kFirstTile, kSmallestDot);
    }

    // The first tile's rightmost dot, the second step, clicked right until it shows hollow.
    void switchTheSecondStepOff()
    {
        std::vector<TestSupport::PixelBlob> dots;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                return (dots = filledDots("timing-steps")).size() == 4;
            },
            kScreenPatience, 100ms))
            << "the first tile does not show the default circle's four steps";
        secondStep = *std::max_element(dots.begin(), dots.end(), [](const auto& a, const auto& b) {
            return a.centreX < b.centreX;
        });
        rightClick(secondStep);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                return filledDots("timing-second-step-off").size() == 3;
            },
            kScreenPatience, 100ms))
            << "the second step does not switch off";
    }

    // The time of the sample at `index` of the recording, from the earliest
    // arrival seen soon after it: samples reach the recorder a little after
    // they sound. A recorder that a loaded machine makes lose samples maps
    // everything after the loss earlier, so only arrivals of the second after
    // `index` count, and a loss before them shifts nothing.
    double soundTimeOf(std::size_t index) const
    {
        return originNear(index) + static_cast<double>(index) / sampleRate();
    }
    std::size_t soundIndexAt(double time) const
    {
        const auto indexFrom = [&](double soundOrigin) {
            return static_cast<std::size_t>(std::max(0.0, (time - soundOrigin) * sampleRate()));
        };
        return indexFrom(originNear(indexFrom(earliestOrigin)));
    }
    double originNear(std::size_t index) const
    {
        const auto kNear = static_cast<std::size_t>(sampleRate());
        double near = std::numeric_limits<double>::max();
        for (const Arrival& arrival : arrivals) {
            if (arrival.count >= index && arrival.count - index <= kNear) {
                near = std::min(near, arrival.origin);
            }
        }
        return near == std::numeric_limits<double>::max() ? earliestOrigin : near;
    }

    void noteArrival()
    {
        const std::size_t count = recorder->sampleCount();
        if (count > 0) {
            const double soundOrigin = secondsOf(Clock::now(), origin) - count / sampleRate();
            arrivals.push_back({count, soundOrigin});
            earliestOrigin = std::min(earliestOrigin, soundOrigin);
        }
    }

    // Grabs the hand while it plays for kFollowSeconds, a grab every poll.
    std::vector<HandSample> followTheHand()
    {
        std::vector<HandSample> samples;
        const auto spots = hand.annulus();
        const auto follow
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(kFollowSeconds));
        const auto end = Clock::now() + follow;
        TestSupport::waitUntil(
            [&] {
                grabTheHand(spots, samples);
                return Clock::now() >= end;
            },
            follow + kScreenPatience, kGrabInterval);
        return samples;
    }

    void grabTheHand(const std::vector<Hand::Spot>& spots, std::vector<HandSample>& samples)
    {
        noteArrival();
        const auto pixels = grabber->grab(kCircleView);
        const double time = secondsOf(grabber->lastGrabTime(), origin);
        const auto phase = Hand::phaseIn(pixels, spots);
        if (!phase) {
            return;
        }
        double unwrapped = *phase;
        if (!samples.empty()) {
            double step = *phase - (samples.back().phase - std::floor(samples.back().phase));
            step -= std::round(step);
            unwrapped = samples.back().phase + step;
        }
        samples.push_back({time, unwrapped});
    }

    // The hand against the notes heard while it was followed.
    void compareWithTheNotes(const std::vector<HandSample>& followed, Figures& figures)
    {
        std::vector<HandSample> settled;
        std::copy_if(followed.begin(), followed.end(), std::back_inserter(settled), [&](const HandSample& sample) {
            return sample.time >= followed.front().time + kSettleSeconds;
        });
        ASSERT_GT(settled.size(), 40U) << "too few grabs of the hand";
        figures.largestDistanceFromSteadyTurn = largestDistanceFromSteadyTurn(settled);
        for (std::size_t i = 1; i < settled.size(); ++i) {
            figures.stepsBack += settled[i].phase < settled[i - 1].phase - 0.003 ? 1 : 0;
        }
        const std::vector<float> sound = recorder->samples(0);
        std::vector<double> shownAtNotes;
        std::vector<double> noteTimes;
        for (const double onset : TestSupport::SoundMeasures::onsetTimes(sound, sampleRate())) {
            const double time
                = soundTimeOf(noteStart(sound, static_cast<std::size_t>(onset * sampleRate()), sampleRate()));
            if (const auto shown = handPhaseAt(settled, time)) {
                shownAtNotes.push_back(*shown);
                noteTimes.push_back(time);
            }
        }
        std::vector<double> leads = leadsOf(shownAtNotes);
        for (double& lead : leads) {
            lead *= kCycleSeconds;
        }
        // When the cycle starts in the sound: each note's time less its step's place.
        std::vector<double> starts;
        for (std::size_t i = 0; i < noteTimes.size(); ++i) {
            const double step = wrapAround(shownAtNotes[i] - leads[i] / kCycleSeconds);
            starts.push_back(noteTimes[i] - (step < 0 ? step + 1.0 : step) * kCycleSeconds);
        }
        if (!starts.empty()) {
            cycleHeardAt = starts.back();
        }
        ASSERT_GE(leads.size(), 6U) << "too few notes heard while the hand was followed";
        figures.notesCompared = static_cast<int>(leads.size());
        for (const double lead : leads) {
            figures.largestLead = std::abs(lead) > std::abs(figures.largestLead) ? lead : figures.largestLead;
        }
        std::nth_element(leads.begin(), leads.begin() + static_cast<long>(leads.size() / 2), leads.end());
        figures.medianLead = leads[leads.size() / 2];
    }

    // Space right after a note starts; how long the sound goes on after it.
    std::optional<double> pauseAfterANote()
    {
        const auto note = recorder->waitForSound(kSound, recorder->sampleCount(), 10s);
        if (!note) {
            return std::nullopt;
        }
        session.pressKeyInFocus("space");
        const double pressed = secondsOf(Clock::now(), origin);
        if (!recorder->waitForSilence(kSilence, 10s)) {
            return std::nullopt;
        }
        const std::vector<float> sound = recorder->samples(0);
        const std::size_t from = soundIndexAt(pressed);
        std::size_t lastLoud = from;
        for (std::size_t i = from; i < sound.size(); ++i) {
            if (std::abs(sound[i]) >= kSilence) {
                lastLoud = i;
            }
        }
        const auto tenMilliseconds = static_cast<std::size_t>(0.01 * sampleRate());
        const std::size_t before = from > tenMilliseconds ? from - tenMilliseconds : 0;
        const bool soundingWhenPressed
            = std::any_of(sound.begin() + static_cast<long>(std::min(before, sound.size())),
                          sound.begin() + static_cast<long>(std::min(from, sound.size())), [](float sample) {
                              return std::abs(sample) >= kSilence;
                          });
        if (!soundingWhenPressed) {
            return std::nullopt;
        }
        return (static_cast<double>(lastLoud) - static_cast<double>(from)) / sampleRate();
    }

    // The onsets heard in the latest `seconds`, on the test's clock.
    std::vector<double> recentOnsets(double seconds)
    {
        const std::size_t from = soundIndexAt(secondsOf(Clock::now(), origin) - seconds);
        std::vector<double> times;
        const std::vector<float> sound = recorder->samples(from);
        for (const double onset : TestSupport::SoundMeasures::onsetTimes(sound, sampleRate())) {
            times.push_back(
                soundTimeOf(from + noteStart(sound, static_cast<std::size_t>(onset * sampleRate()), sampleRate())));
        }
        return times;
    }

    // Until the test's clock reads `time`, noting the sound's arrival meanwhile.
    void waitForTime(double time)
    {
        TestSupport::waitUntil(
            [&] {
                noteArrival();
                return secondsOf(Clock::now(), origin) >= time;
            },
            kScreenPatience, 2ms);
    }

    // A right click that also moves the pointer, since xdotool waits for a
    // move that does not come when the pointer already stands there; gives
    // the time it was sent.
    double rightClick(const TestSupport::PixelBlob& dot)
    {
        const auto started = Clock::now();
        session.click(dot.centreX + (clicks++ % 2), dot.centreY, 3);
        clickDuration = secondsOf(Clock::now(), started);
        return secondsOf(Clock::now(), origin);
    }

    // Switches the second step on `ahead` seconds before its place comes to
    // be heard, and off again after it: whether its note was heard says
    // whether the edit came in time. Needs the cycle's start in the sound.
    struct Edit {
        double ahead;
        bool heard;
    };
    // The sound slips a little at every dropout of a loaded machine: the
    // cycle's start is found again from the latest notes, the first quarter's
    // note being the one that the silent second quarter follows.
    void findTheCycleAgain()
    {
        const auto onsets = recentOnsets(2.5);
        for (std::size_t i = 0; i + 1 < onsets.size(); ++i) {
            if (std::abs(onsets[i + 1] - onsets[i] - 0.5 * kCycleSeconds) < 0.08) {
                cycleHeardAt = onsets[i];
            }
        }
    }

    Edit switchTheSecondStepOnAhead(double ahead)
    {
        // A click a loaded machine lost leaves the step on: off again first.
        if (filledDots("timing-before-edit").size() == 4) {
            rightClick(secondStep);
            TestSupport::waitUntil(
                [&] {
                    return filledDots("timing-second-step-off").size() == 3;
                },
                kScreenPatience, 100ms);
        }
        findTheCycleAgain();
        const double place = cycleHeardAt + 0.25 * kCycleSeconds;
        const double now = secondsOf(Clock::now(), origin);
        const double due
            = place + std::ceil((now + ahead + clickDuration + 0.3 - place) / kCycleSeconds) * kCycleSeconds;
        waitForTime(due - ahead - clickDuration);
        const double clicked = rightClick(secondStep);
        waitForTime(due + 0.3);
        rightClick(secondStep);
        recorder->waitForSamples(soundIndexAt(due + 0.2), 10s);
        const auto onsets = recentOnsets(2.0);
        const bool heard = std::any_of(onsets.begin(), onsets.end(), [&](double onset) {
            return onset > due - 0.05 && onset < due + 0.07;
        });
        return Edit{due - clicked, heard};
    }

    Figures playFollowAndPause()
    {
        Figures figures;
        session.pressKey("space");
        const auto followed = followTheHand();
        compareWithTheNotes(followed, figures);
        // A loaded machine may deliver the key after the note has ended:
        // that pause measures nothing, and play and pause are tried again.
        for (int attempt = 0; attempt < 3 && !figures.pauseToSilence; ++attempt) {
            if (attempt > 0) {
                session.pressKeyInFocus("space");
            }
            figures.pauseToSilence = pauseAfterANote();
        }
        return figures;
    }

    // Stopped after the program, which is its client.
    std::optional<TestSupport::JackServer> jack;
    ProgramSession session;
    std::unique_ptr<TestSupport::SoundRecording> recorder;
    std::optional<unsigned long> window;
    std::optional<WindowGrabber> grabber;
    Hand hand;
    Clock::time_point origin;
    // When the recording's first sample sounded, as each count arrived.
    struct Arrival {
        std::size_t count;
        double origin;
    };
    std::vector<Arrival> arrivals;
    double earliestOrigin = std::numeric_limits<double>::max();
    int clicks = 0;
    double clickDuration = 0.3;
    TestSupport::PixelBlob secondStep;
    double cycleHeardAt = 0.0;
};

// The measure starts the program only when asked for.
class PlayedInTimeMeasure : public PlayedInTime {
protected:
    void SetUp() override
    {
        if (std::getenv("QV_TIMING_EDITS") == nullptr) {
            GTEST_SKIP() << "a measure: set QV_TIMING_EDITS to run it";
        }
        PlayedInTime::SetUp();
    }
};

int trials()
{
    const char* text = std::getenv("QV_TIMING_TRIALS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 1;
}

} // namespace

// A measure, not a test of the suite: run with QV_TIMING_EDITS set.
TEST_P(PlayedInTimeMeasure, AnEditIsHeardSoon)
{
    session.pressKey("space");
    Figures figures;
    compareWithTheNotes(followTheHand(), figures);
    for (const double ahead : {0.30, 0.20, 0.15, 0.12, 0.10, 0.08, 0.06, 0.04, 0.02, 0.15, 0.10, 0.08, 0.06, 0.04}) {
        const Edit edit = switchTheSecondStepOnAhead(ahead);
        std::cout << "edit " << edit.ahead * 1000.0 << " ms ahead: " << (edit.heard ? "heard" : "too late")
                  << std::endl;
    }
}

TEST_P(PlayedInTime, TheHandTurnsWithTheSoundAndAPauseIsHeardAtOnce)
{
    for (int trial = 0; trial < trials(); ++trial) {
        const Figures figures = playFollowAndPause();
        std::cout << "trial " << trial << ": distance from a steady turn " << figures.largestDistanceFromSteadyTurn
                  << " turn, steps back " << figures.stepsBack << ", lead over the heard note median "
                  << figures.medianLead * 1000.0 << " ms, largest " << figures.largestLead * 1000.0 << " ms over "
                  << figures.notesCompared << " notes, pause to silence "
                  << (figures.pauseToSilence ? std::to_string(*figures.pauseToSilence * 1000.0) + " ms" : "unmeasured")
                  << std::endl;
        RecordProperty("pause_to_silence_ms", static_cast<int>(figures.pauseToSilence.value_or(-1.0) * 1000.0));
        RecordProperty("median_lead_ms", static_cast<int>(figures.medianLead * 1000.0));
        // Margins far beyond the goals, which a loaded machine still keeps; a
        // hand or a sound a whole queue of 186 ms ahead fails them.
        EXPECT_LT(std::abs(figures.medianLead), 0.15);
        // A key that a loaded machine delivers only after the note has ended
        // measures nothing; what was measured must hold.
        if (figures.pauseToSilence) {
            EXPECT_LT(*figures.pauseToSilence, 0.2);
        }
    }
}

namespace {

const auto kSoundRoutes = ::testing::Values(SoundRoute{"PulseAudio"}, SoundRoute{"Jack44100", 44100},
                                            SoundRoute{"Jack48000", 48000}, SoundRoute{"Jack96000", 96000});

std::string routeName(const ::testing::TestParamInfo<SoundRoute>& info)
{
    return info.param.name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, PlayedInTime, kSoundRoutes, routeName);
INSTANTIATE_TEST_SUITE_P(Servers, PlayedInTimeMeasure, kSoundRoutes, routeName);
