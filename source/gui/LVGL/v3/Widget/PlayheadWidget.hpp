#pragma once

#include <chrono>
#include <functional>

#include <lvgl.h>
#include <nlohmann/json_fwd.hpp>

#include "gui/LVGL/v3/AWidget.hpp"
#include "gui/LVGL/v3/utils/HandlerGuard.hpp"

namespace GUI::V3 {

// A hand that turns like a clock's with the engine's playhead, from the
// centre of its parent. The engine reports the phase only now and then; in
// between, the hand is moved on at the rate measured between two reports, so
// it turns smoothly at the GUI's frame rate. It is moved at most once per frame
// drawn, and a pause does not count as time in which the playhead moved.
class PlayheadWidget : public AWidget {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit PlayheadWidget(Clock clock = std::chrono::steady_clock::now);
    ~PlayheadWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override;

    // What "transport_state" reports, applied while the project plays.
    void onTransportState(const nlohmann::json& data);

    double getPhase() const { return phase; }
    double getRate() const { return rate; }
    lv_obj_t* getObject() const { return root; }
    const lv_point_precise_t* getPoints() const { return points; }

private:
    static void onParentSizeChanged(lv_event_t* event);
    static void onFrameDrawn(lv_event_t* event);
    double secondsSinceLastReport() const;
    void followPauses(bool playing);
    void moveHand(bool playing);

    Clock clock;
    lv_obj_t* parentObject = nullptr;
    double phase = 0.0;
    double rate = 0.0;
    std::chrono::steady_clock::time_point lastReportTime;
    // The line keeps a pointer to these.
    lv_point_precise_t points[2] = {};
    bool pointsSet = false;
    lv_display_t* display = nullptr;
    // Moved, and not drawn yet: the next move waits for the frame.
    bool awaitingFrame = false;
    // The last report was taken before a pause: the time since then is not playing time.
    bool pausedSinceLastReport = false;
    int shownWidth = -1;
    int shownHeight = -1;
    HandlerGuard handlers;
};

} // namespace GUI::V3
