#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <nlohmann/json.hpp>

#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"

namespace GUI::V3 {
namespace {

// The value brought into [0, 1).
double wrapPhase(double value)
{
    double wrapped = std::fmod(value, 1.0);
    if (wrapped < 0.0) {
        wrapped += 1.0;
    }
    return wrapped < 1.0 ? wrapped : 0.0;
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

const nlohmann::json* numberAt(const nlohmann::json& data, const char* key)
{
    const auto found = data.find(key);
    return found != data.end() && found->is_number() ? &*found : nullptr;
}

} // namespace

PlayheadWidget::PlayheadWidget(Clock clock) : clock(std::move(clock)) {}

PlayheadWidget::~PlayheadWidget()
{
    if (parentObject != nullptr && lv_obj_is_valid(parentObject)) {
        lv_obj_remove_event_cb_with_user_data(parentObject, onParentSizeChanged, this);
    }
    if (display != nullptr && displayExists(display)) {
        lv_display_remove_event_cb_with_user_data(display, onFrameDrawn, this);
    }
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_delete(root);
    }
    root = nullptr;
}

void PlayheadWidget::init(lv_obj_t* parent)
{
    root = lv_line_create(parent);
    lv_obj_set_style_line_color(root, lv_color_hex(0x1A1A1A), LV_PART_MAIN);
    lv_obj_set_style_line_width(root, 2, LV_PART_MAIN);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_CLICKABLE);

    phase = ProjectData::getInstance()->getProject().playheadPhase;
    lastReportTime = clock();

    parentObject = parent;
    lv_obj_add_event_cb(parent, onParentSizeChanged, LV_EVENT_SIZE_CHANGED, this);
    display = lv_obj_get_display(root);
    lv_display_add_event_cb(display, onFrameDrawn, LV_EVENT_RENDER_READY, this);
    if (GUI::eventDispatcher != nullptr) {
        handlers.subscribe(*GUI::eventDispatcher, "transport_state", [this](const nlohmann::json& data) {
            onTransportState(data);
        });
    }
}

void PlayheadWidget::onParentSizeChanged(lv_event_t* event)
{
    static_cast<PlayheadWidget*>(lv_event_get_user_data(event))->update();
}

void PlayheadWidget::onFrameDrawn(lv_event_t* event)
{
    static_cast<PlayheadWidget*>(lv_event_get_user_data(event))->awaitingFrame = false;
}

double PlayheadWidget::secondsSinceLastReport() const
{
    return std::chrono::duration<double>(clock() - lastReportTime).count();
}

void PlayheadWidget::onTransportState(const nlohmann::json& data)
{
    Project& project = ProjectData::getInstance()->getProject();
    if (!project.isPlaying) {
        pausedSinceLastReport = true;
        return;
    }
    if (!data.is_object()) {
        return;
    }
    if (const nlohmann::json* reported = numberAt(data, "playhead_phase")) {
        const double newPhase = wrapPhase(reported->get<double>());
        const std::chrono::steady_clock::time_point now = clock();
        const double elapsed = std::chrono::duration<double>(now - lastReportTime).count();
        // Across a pause the phase did not move for most of the time: the rate measured before holds.
        if (elapsed > 0.0 && !pausedSinceLastReport) {
            double step = newPhase - phase;
            if (step > 0.5) {
                step -= 1.0;
            } else if (step < -0.5) {
                step += 1.0;
            }
            rate = step / elapsed;
        }
        phase = newPhase;
        lastReportTime = now;
        pausedSinceLastReport = false;
    }
    if (const nlohmann::json* sampleRate = numberAt(data, "sample_rate")) {
        project.sampleRate = sampleRate->get<double>();
    }
    if (const nlohmann::json* bufferSize = numberAt(data, "buffer_size")) {
        const double size = bufferSize->get<double>();
        if (bufferSize->is_number_unsigned()) {
            project.bufferSize = bufferSize->get<std::uint64_t>();
        } else if (size >= 0.0 && size < static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
            project.bufferSize = static_cast<std::uint64_t>(size);
        }
    }
    project.playheadPhase = phase;
}

// Playing again after a pause: the hand goes on from the last report from now,
// not from when that report came.
void PlayheadWidget::followPauses(bool playing)
{
    if (!playing) {
        pausedSinceLastReport = true;
    } else if (pausedSinceLastReport) {
        lastReportTime = clock();
        pausedSinceLastReport = false;
    }
}

void PlayheadWidget::update()
{
    if (root == nullptr) {
        return;
    }
    const bool playing = ProjectData::getInstance()->getProject().isPlaying;
    followPauses(playing);
    moveHand(playing);
}

void PlayheadWidget::moveHand(bool playing)
{
    lv_obj_t* parent = lv_obj_get_parent(root);
    const int w = lv_obj_get_width(parent);
    const int h = lv_obj_get_height(parent);
    const bool resized = w != shownWidth || h != shownHeight;
    if (awaitingFrame && !resized) {
        return;
    }
    const int outerRadius = std::max(std::min(w, h) / 2 - static_cast<int>(std::lround(UI_SCALE * 22)), 24);
    const int length = static_cast<int>(std::lround(UI_SCALE * 10)) + outerRadius;

    Project& project = ProjectData::getInstance()->getProject();
    double estimate = phase;
    if (playing) {
        const double elapsed = secondsSinceLastReport();
        if (elapsed >= 0.0) {
            estimate += elapsed * rate;
        }
    }
    const double shown = wrapPhase(estimate);
    project.playheadPhase = shown;

    const double angle = 2.0 * std::numbers::pi * shown - std::numbers::pi / 2.0;
    const lv_point_precise_t centre{w / 2, h / 2};
    const lv_point_precise_t tip{w / 2 + static_cast<int>(std::cos(angle) * length),
                                 h / 2 + static_cast<int>(std::sin(angle) * length)};
    const bool changed = !pointsSet || centre.x != points[0].x || centre.y != points[0].y || tip.x != points[1].x
        || tip.y != points[1].y;
    if (changed) {
        points[0] = centre;
        points[1] = tip;
        pointsSet = true;
        shownWidth = w;
        shownHeight = h;
        // Only a hand that will be drawn waits for its frame.
        awaitingFrame = lv_obj_is_visible(root);
        lv_line_set_points(root, points, 2);
    }
}

} // namespace GUI::V3
