#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "common/Phase.hpp"
#include "gui/LVGL/LayoutConstants.hpp"

namespace GUI::V3 {
namespace {

// The engine steps its phase by bpm × buffer_size ÷ (60 × sample rate) for
// every block of this many frames it renders.
constexpr double kEngineBlockFrames = 512.0;

// A report's correction is spread over frames with this time constant.
constexpr double kCorrectionSeconds = 0.1;

// The shorter way round from one phase to another, in [-0.5, 0.5).
double phaseDistance(double from, double to)
{
    return Common::wrapPhase(to - from + 0.5) - 0.5;
}

double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

bool displayExists(const lv_display_t* display)
{
    for (lv_display_t* d = lv_display_get_next(nullptr); d != nullptr; d = lv_display_get_next(d)) {
        if (d == display) {
            return true;
        }
    }
    return false;
}

} // namespace

PlayheadWidget::PlayheadWidget(Clock clock) : clock(std::move(clock)) {}

PlayheadWidget::~PlayheadWidget()
{
    if (parentObject != nullptr && lv_obj_is_valid(parentObject)) {
        lv_obj_remove_event_cb_with_user_data(parentObject, onParentSizeChanged, this);
    }
    if (display != nullptr && displayExists(display)) {
        lv_display_remove_event_cb_with_user_data(display, onRefreshStarting, this);
    }
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_delete(root);
    }
    root = nullptr;
}

void PlayheadWidget::init(lv_obj_t* parent)
{
    root = lv_line_create(parent);
    // As large as the parent's content whichever way it points: turning never
    // changes its size, so a frame of the turning hand lays nothing out.
    lv_obj_set_size(root, lv_pct(100), lv_pct(100));
    lv_obj_set_style_line_color(root, lv_color_hex(0x1A1A1A), LV_PART_MAIN);
    lv_obj_set_style_line_width(root, 2, LV_PART_MAIN);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_CLICKABLE);

    parentObject = parent;
    lv_obj_add_event_cb(parent, onParentSizeChanged, LV_EVENT_SIZE_CHANGED, this);
    display = lv_obj_get_display(root);
    lv_display_add_event_cb(display, onRefreshStarting, LV_EVENT_REFR_START, this);
}

void PlayheadWidget::setTransport(double phase, double newBpm, std::uint64_t newBufferSize)
{
    heardPhase = Common::wrapPhase(phase);
    shownPhase = heardPhase;
    bpm = newBpm;
    bufferSize = newBufferSize;
    heardTime = clock();
    shownTime = heardTime;
}

void PlayheadWidget::onParentSizeChanged(lv_event_t* event)
{
    static_cast<PlayheadWidget*>(lv_event_get_user_data(event))->showNow();
}

// The loop's update may come up to a refresh period before the frame is
// drawn: the hand is placed as the frame starts.
void PlayheadWidget::onRefreshStarting(lv_event_t* event)
{
    auto* widget = static_cast<PlayheadWidget*>(lv_event_get_user_data(event));
    if (widget->root != nullptr) {
        widget->showNow();
    }
}

double PlayheadWidget::getRate() const
{
    return bpm * static_cast<double>(bufferSize) / (60.0 * kEngineBlockFrames);
}

double PlayheadWidget::heardPhaseAt(TimePoint when) const
{
    return Common::wrapPhase(heardPhase + getRate() * std::max(0.0, secondsBetween(heardTime, when)));
}

void PlayheadWidget::reportShownPhase() const
{
    if (onPhaseShown) {
        onPhaseShown(shownPhase);
    }
}

void PlayheadWidget::takeReport(const Report& report)
{
    const TimePoint now = clock();
    // Up to now the phase went on at the tempo known before; a new tempo counts from now.
    heardPhase = heardPhaseAt(now);
    heardTime = now;
    if (report.phase.has_value()) {
        heardPhase = Common::wrapPhase(*report.phase);
    }
    bpm = report.bpm.value_or(bpm);
    bufferSize = report.bufferSize.value_or(bufferSize);
    if (!turning) {
        shownPhase = heardPhase;
        shownTime = now;
        standsAtReport = true;
    }
    reportShownPhase();
}

void PlayheadWidget::update()
{
    if (root == nullptr) {
        return;
    }
    if (transportPlays()) {
        // Asks for the frame at whose start the hand moves on.
        lv_obj_invalidate(root);
    } else {
        showNow();
    }
}

void PlayheadWidget::showNow()
{
    const TimePoint now = clock();
    if (transportPlays()) {
        turnOn(now);
    } else {
        standStill(now);
    }
    reportShownPhase();
    moveHand();
}

// The time spent paused is no playing time: the heard phase goes on from
// where the hand stands when play starts.
void PlayheadWidget::standStill(TimePoint now)
{
    turning = false;
    standsAtReport = false;
    heardPhase = shownPhase;
    heardTime = now;
    shownTime = now;
}

void PlayheadWidget::turnOn(TimePoint now)
{
    if (!turning) {
        turning = true;
        if (!standsAtReport) {
            heardPhase = shownPhase;
            heardTime = now;
            shownTime = now;
            return;
        }
        standsAtReport = false;
    }
    const double elapsed = std::max(0.0, secondsBetween(shownTime, now));
    const double onTempo = getRate() * elapsed;
    const double error = phaseDistance(shownPhase + onTempo, heardPhaseAt(now));
    const double correction = error * (1.0 - std::exp(-elapsed / kCorrectionSeconds));
    // A hand ahead of the sound waits for it rather than turning back.
    shownPhase = Common::wrapPhase(shownPhase + std::max(0.0, onTempo + correction));
    shownTime = now;
}

void PlayheadWidget::moveHand()
{
    lv_obj_t* parent = lv_obj_get_parent(root);
    const int w = lv_obj_get_width(parent);
    const int h = lv_obj_get_height(parent);
    const int outerRadius = std::max(std::min(w, h) / 2 - static_cast<int>(std::lround(UI_SCALE * 22)), 24);
    const int length = static_cast<int>(std::lround(UI_SCALE * 10)) + outerRadius;

    const double angle = 2.0 * std::numbers::pi * shownPhase - std::numbers::pi / 2.0;
    const lv_point_precise_t centre{w / 2, h / 2};
    const lv_point_precise_t tip{w / 2 + static_cast<int>(std::cos(angle) * length),
                                 h / 2 + static_cast<int>(std::sin(angle) * length)};
    const bool changed = !pointsSet || centre.x != points[0].x || centre.y != points[0].y || tip.x != points[1].x
        || tip.y != points[1].y;
    if (changed) {
        points[0] = centre;
        points[1] = tip;
        pointsSet = true;
        lv_line_set_points(root, points, 2);
    }
}

} // namespace GUI::V3
