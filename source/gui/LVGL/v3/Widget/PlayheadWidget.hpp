#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <lvgl.h>
#include <nlohmann/json_fwd.hpp>

#include "gui/LVGL/v3/AWidget.hpp"
#include "gui/LVGL/v3/utils/HandlerGuard.hpp"

namespace GUI::V3 {

// A hand that turns like a clock's with the sound that is heard, from the
// centre of its parent. The engine reports the phase of the sound leaving the
// device now and then, in bursts; in between, the hand turns at the rate the
// tempo gives, and each report corrects it over a few frames, never backwards
// while playing. Paused, the hand stands where it was; on play it goes on from
// there. While playing it is moved as each frame starts, so that it shows the
// phase of the moment it is drawn.
class PlayheadWidget : public AWidget {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit PlayheadWidget(Clock clock = std::chrono::steady_clock::now);
    ~PlayheadWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override;

    // What "transport_state" reports, applied while the project plays.
    void onTransportState(const nlohmann::json& data);

    // The phase last heard, as reported.
    double getPhase() const { return heardPhase; }
    // Turns per second at the tempo last reported.
    double getRate() const;
    // The phase the hand shows.
    double getShownPhase() const { return shownPhase; }
    lv_obj_t* getObject() const { return root; }
    const lv_point_precise_t* getPoints() const { return points; }

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    static void onParentSizeChanged(lv_event_t* event);
    static void onRefreshStarting(lv_event_t* event);
    void showNow();
    double heardPhaseAt(TimePoint when) const;
    void takeReport(const nlohmann::json& data, TimePoint now);
    void standStill(TimePoint now);
    void turnOn(TimePoint now);
    void moveHand();

    Clock clock;
    lv_obj_t* parentObject = nullptr;
    // The heard phase goes on from heardPhase at heardTime at the tempo's rate.
    double heardPhase = 0.0;
    TimePoint heardTime;
    double bpm = 0.0;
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
    HandlerGuard handlers;
};

} // namespace GUI::V3
