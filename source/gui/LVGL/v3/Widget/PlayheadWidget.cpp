#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/Phase.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"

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
    lv_obj_set_style_line_color(root, lv_color_hex(0x1A1A1A), LV_PART_MAIN);
    lv_obj_set_style_line_width(root, 2, LV_PART_MAIN);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_CLICKABLE);

    const Project& project = ProjectData::getInstance()->getProject();
    heardPhase = Common::wrapPhase(project.playheadPhase);
    shownPhase = heardPhase;
    bpm = static_cast<double>(project.bpm);
    heardTime = clock();
    shownTime = heardTime;

    parentObject = parent;
    lv_obj_add_event_cb(parent, onParentSizeChanged, LV_EVENT_SIZE_CHANGED, this);
    display = lv_obj_get_display(root);
    lv_display_add_event_cb(display, onRefreshStarting, LV_EVENT_REFR_START, this);
    if (GUI::eventDispatcher != nullptr) {
        handlers.subscribe(*GUI::eventDispatcher, "transport_state", [this](const nlohmann::json& data) {
            onTransportState(data);
        });
    }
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
    const auto bufferSize = static_cast<double>(ProjectData::getInstance()->getProject().bufferSize);
    return bpm * bufferSize / (60.0 * kEngineBlockFrames);
}

double PlayheadWidget::heardPhaseAt(TimePoint when) const
{
    return Common::wrapPhase(heardPhase + getRate() * std::max(0.0, secondsBetween(heardTime, when)));
}

void PlayheadWidget::onTransportState(const nlohmann::json& data)
{
    Project& project = ProjectData::getInstance()->getProject();
    if (!project.isPlaying || !data.is_object()) {
        return;
    }
    takeReport(data, clock());
    project.playheadPhase = shownPhase;
}

void PlayheadWidget::takeReport(const nlohmann::json& data, TimePoint now)
{
    Project& project = ProjectData::getInstance()->getProject();
    // Up to now the phase went on at the tempo known before; a new tempo counts from now.
    heardPhase = heardPhaseAt(now);
    heardTime = now;
    if (const nlohmann::json* reported = numberAt(data, "playhead_phase")) {
        heardPhase = Common::wrapPhase(reported->get<double>());
    }
    if (const nlohmann::json* tempo = numberAt(data, "bpm")) {
        const double value = tempo->get<double>();
        if (std::isfinite(value) && value >= 0.0) {
            bpm = value;
        }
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
    if (!turning) {
        shownPhase = heardPhase;
        shownTime = now;
        standsAtReport = true;
    }
}

void PlayheadWidget::update()
{
    if (root == nullptr) {
        return;
    }
    if (ProjectData::getInstance()->getProject().isPlaying) {
        // Asks for the frame at whose start the hand moves on.
        lv_obj_invalidate(root);
    } else {
        showNow();
    }
}

void PlayheadWidget::showNow()
{
    const TimePoint now = clock();
    if (ProjectData::getInstance()->getProject().isPlaying) {
        turnOn(now);
    } else {
        standStill(now);
    }
    ProjectData::getInstance()->getProject().playheadPhase = shownPhase;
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
