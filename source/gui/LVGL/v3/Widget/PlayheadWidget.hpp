#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// A hand that turns like a clock's with the sound that is heard, from the
// centre of its parent. The engine reports the phase of the sound leaving the
// device now and then, in bursts; in between, the hand turns at the rate the
// tempo gives, and each report corrects it over a few frames, never backwards
// while playing. Paused, the hand stands where it was; on play it goes on from
// there. While playing it is moved as each frame starts, so that it shows the
// phase of the moment it is drawn. Its owner says whether the transport plays
// and hands it the reports; it tells its owner the phase it shows.
class PlayheadWidget : public AWidget {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What a report of the transport says; what it leaves out stays as it was.
    struct Report {
        std::optional<double> phase; // any value: brought into [0, 1)
        std::optional<double> bpm; // finite and not negative
        std::optional<std::uint64_t> bufferSize; // the engine's phase step, in frames
    };

    explicit PlayheadWidget(Clock clock = std::chrono::steady_clock::now);
    ~PlayheadWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override;

    // Where the hand stands, and the tempo and phase step it would turn at.
    void setTransport(double phase, double bpm, std::uint64_t bufferSize);
    // A report of the sound heard, taken while the transport plays.
    void takeReport(const Report& report);

    // The phase last heard, as reported.
    double getPhase() const { return heardPhase; }
    // Turns per second at the tempo last reported.
    double getRate() const;
    // The phase the hand shows.
    double getShownPhase() const { return shownPhase; }
    lv_obj_t* getObject() const { return root; }
    const lv_point_precise_t* getPoints() const { return points; }

    // Asked at every update and frame; the hand stands while unset.
    std::function<bool()> isPlaying;
    // Told the phase the hand shows each time it is placed or a report moves it.
    std::function<void(double phase)> onPhaseShown;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    static void onParentSizeChanged(lv_event_t* event);
    static void onRefreshStarting(lv_event_t* event);
    void showNow();
    bool transportPlays() const { return isPlaying && isPlaying(); }
    void reportShownPhase() const;
    double heardPhaseAt(TimePoint when) const;
    void standStill(TimePoint now);
    void turnOn(TimePoint now);
    void moveHand();

    Clock clock;
    lv_obj_t* parentObject = nullptr;
    // The heard phase goes on from heardPhase at heardTime at the tempo's rate.
    double heardPhase = 0.0;
    TimePoint heardTime;
    double bpm = 0.0;
    std::uint64_t bufferSize = 0;
    double shownPhase = 0.0;
    TimePoint shownTime;
    // The hand turned at its last update; a report taken while it stands moves it at once.
    bool turning = false;
    // A report taken while the hand stood: the hand turns on from its time.
    bool standsAtReport = false;
    // The line keeps a pointer to these.
    lv_point_precise_t points[2] = {};
    bool pointsSet = false;
    lv_display_t* display = nullptr;
};

} // namespace GUI::V3
