/*
 * Builds the circle panel: a caption, the poly-circle rings, a playhead, a "BPM" label and a
 * vertical tempo slider, the four widgets being pushed into `widgets` and the label living as a
 * plain child of root. The rings are rebuilt from ProjectData's selected pattern and track when
 * the circle, pattern, track or edited subject fires, and when update() sees a new track index.
 * The tempo flows one way from the slider: clamped, stored on the project, shown in the label and
 * sent as "set_bpm", and init sends the clamped stored tempo once. Dispatcher "transport_state"
 * reports reach the playhead only while the project plays.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleViewComponent.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Logger.hpp"
#include "common/SequencerLimits.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Widget/LabelWidget.hpp"
#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"
#include "gui/LVGL/v3/Widget/PolyCircleWidget.hpp"
#include "gui/LVGL/v3/Widget/SliderWidget.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {
namespace {

constexpr std::uint32_t kTextColour = 0x505050;

// The stored tempo kept within what the slider offers: a tempo of 0 loaded
// from a file would otherwise stop the engine while the slider shows 30.
int tempoInRange(std::uint64_t bpm)
{
    // Clamping in 64 bits before the cast keeps a huge stored value from wrapping as an int: 0
    // gives 30 and 1000 gives 240.
    return static_cast<int>(std::clamp<std::uint64_t>(bpm, CircleViewComponent::kMinBpm, CircleViewComponent::kMaxBpm));
}

int toIndex(std::size_t index)
{
    // A size too large for an int becomes -1 rather than a wrapped, possibly valid-looking index.
    return index <= static_cast<std::size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(index) : -1;
}

PolyCircleWidget::Ring ringOf(const Circle& circle)
{
    // Produces one vector of play flags per subdivision, in the circle's order.
    PolyCircleWidget::Ring ring;
    for (const Subdivision& subdivision : circle.subdivisions) {
        const std::size_t steps = std::min<std::size_t>(subdivision.subdivision, Common::kMaxSubdivisionSteps);
        // The step count is capped at kMaxSubdivisionSteps, and every flag starts true.
        std::vector<bool>& plays = ring.subdivisions.emplace_back(steps, true);
        // A step without a note plays.
        for (std::size_t k = 0; k < std::min(steps, subdivision.notes.size()); ++k) {
            // Only the first min(steps, notes) flags are overwritten: a subdivision of 4 whose two
            // notes are active and inactive gives {true, false, true, true}.
            plays[k] = subdivision.notes[k].active;
        }
    }
    return ring;
}

const nlohmann::json* numberAt(const nlohmann::json& data, const char* key)
{
    const auto found = data.find(key);
    // Yields a pointer into `data` only when the key exists and holds a number, so callers can
    // read it with get<double>() without a type check.
    return found != data.end() && found->is_number() ? &*found : nullptr;
}

// A size that is not a whole number is cut; one out of range is left out.
std::optional<std::uint64_t> sizeAt(const nlohmann::json& data, const char* key)
{
    const nlohmann::json* size = numberAt(data, key);
    if (size == nullptr) {
        return std::nullopt;
    }
    if (size->is_number_unsigned()) {
        // Unsigned integers are taken exactly, with no round trip through double.
        return size->get<std::uint64_t>();
    }
    // Signed and floating values go through double: 512.7 gives 512, while -1 and NaN fail the
    // range test and give nullopt.
    const double value = size->get<double>();
    if (value >= 0.0 && value < static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
        return static_cast<std::uint64_t>(value);
    }
    return std::nullopt;
}

} // namespace

CircleViewComponent::~CircleViewComponent()
{
    // The subjects belong to the ProjectData singleton, so each observer is detached before the
    // widgets go, or a later notification would call into a deleted component.
    for (lv_observer_t* observer : {circleObserver, patternObserver, trackObserver, editObserver}) {
        if (observer != nullptr) {
            lv_observer_remove(observer);
        }
    }
    deleteWidgetsAndRoot();
}

void CircleViewComponent::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, lv_pct(100), lv_pct(100));
    lv_obj_set_pos(root, CIRCLE_VIEW_X, TOP_BAR_HEIGHT);
    applyBoxStyle(root, {.background = 0xF0F0F0, .border = 0xB0B0B0});
    lv_obj_set_style_clip_corner(root, false, LV_PART_MAIN);

    caption = new LabelWidget();
    caption->init(root);
    caption->setText("Sequence", 8, 4, FontManager::getFont14(), lv_color_hex(kTextColour));
    widgets.push_back(caption);

    ProjectData* data = ProjectData::getInstance();
    polyCircle = new PolyCircleWidget();
    polyCircle->init(root);
    // Must follow the creation of polyCircle, which reloadCircles writes to.
    reloadCircles();
    widgets.push_back(polyCircle);

    playhead = new PlayheadWidget();
    playhead->init(root);
    connectPlayhead(*playhead);
    if (dispatcher != nullptr) {
        // Registered only when a dispatcher is present, and held in `handlers`; without one the
        // playhead never receives reports.
        handlers.subscribe(*dispatcher, "transport_state", [this](const nlohmann::json& data) {
            takeTransportState(*playhead, data);
        });
    }
    widgets.push_back(playhead);

    Project& project = data->getProject();
    const int bpm = tempoInRange(project.bpm);
    // The clamped value is written back so that project, label, slider and engine start from the
    // same tempo.
    project.bpm = static_cast<std::uint64_t>(bpm);
    tempoLabel = lv_label_create(root);
    lv_obj_set_style_text_font(tempoLabel, FontManager::getFont14(), LV_PART_MAIN);
    lv_obj_set_style_text_color(tempoLabel, lv_color_hex(kTextColour), LV_PART_MAIN);
    lv_obj_set_pos(tempoLabel, 8, 22);
    lv_label_set_text_fmt(tempoLabel, "BPM %d", bpm);

    tempoSlider = new SliderWidget();
    tempoSlider->setOrientation(1);
    tempoSlider->setRange(kMinBpm, kMaxBpm);
    tempoSlider->setValue(bpm);
    tempoSlider->init(root);
    tempoSlider->setPosition(14, 50);
    // The length comes from the root's content height at this point, and the size-changed callback
    // fits it again once the layout settles.
    fitTempoSlider();
    tempoSlider->setOnValueChanged([this](int value) {
        onTempoChanged(value);
    });
    widgets.push_back(tempoSlider);

    // Sent at init so the engine plays at the shown tempo before the slider is ever moved.
    sendTempo(bpm);
    lv_obj_add_event_cb(root, onSizeChanged, LV_EVENT_SIZE_CHANGED, this);

    SelectionState& subjects = data->getSelection();
    circleObserver = lv_subject_add_observer(&subjects.circleSubject, onCircleChanged, this);
    patternObserver = lv_subject_add_observer(&subjects.patternSubject, onPatternOrTrackChanged, this);
    // Pattern and track changes share one callback, since either one picks a different sequence.
    trackObserver = lv_subject_add_observer(&subjects.trackSubject, onPatternOrTrackChanged, this);
    editObserver = lv_subject_add_observer(&data->getEditedSubject(), onProjectEdited, this);
}

void CircleViewComponent::onSizeChanged(lv_event_t* event)
{
    static_cast<CircleViewComponent*>(lv_event_get_user_data(event))->fitTempoSlider();
}

// From y 50 down to 20 pixels above the view's bottom, whatever height the row gives.
void CircleViewComponent::fitTempoSlider()
{
    // 70 is the slider's top of 50 plus a 20-pixel bottom margin: a content height of 300 gives
    // 230, and one of 60 gives -10, which the next line raises to 1.
    const int length = static_cast<int>(lv_obj_get_content_height(root)) - 70;
    tempoSlider->setSize(20, std::max(length, 1));
    tempoSlider->update();
}

void CircleViewComponent::update()
{
    const int track = ProjectData::getInstance()->getSelection().trackIndex;
    // trackSeenByUpdate starts at 0, so a first update on track 0 does not reload; init has
    // already loaded those rings.
    if (track != trackSeenByUpdate) {
        reloadCircles();
        trackSeenByUpdate = track;
    }
    updateWidgets();
}

std::vector<PolyCircleWidget::Ring> CircleViewComponent::ringsAt(std::size_t patternIndex, std::size_t trackIndex)
{
    // Indices too large for an int reach getSequence as -1.
    const Sequence* sequence = ProjectData::getInstance()->getSequence(toIndex(patternIndex), toIndex(trackIndex));
    std::vector<PolyCircleWidget::Ring> rings;
    if (sequence != nullptr) {
        for (const Circle& circle : sequence->circles) {
            rings.push_back(ringOf(circle));
        }
    }
    // Also warns when the sequence exists but holds no circles.
    if (rings.empty()) {
        LOG_WARN("No circles found for pattern %zu, track %zu", patternIndex, trackIndex);
    }
    return rings;
}

void CircleViewComponent::reloadCircles()
{
    const SelectionState& selection = ProjectData::getInstance()->getSelection();
    polyCircle->setRings(
        ringsAt(static_cast<std::size_t>(selection.patternIndex), static_cast<std::size_t>(selection.trackIndex)));
}

void CircleViewComponent::connectPlayhead(PlayheadWidget& playhead)
{
    const Project& project = ProjectData::getInstance()->getProject();
    // The hand starts from the stored phase, tempo and buffer size, so a rebuilt playhead
    // continues where the last one left off.
    playhead.setTransport(project.playheadPhase, static_cast<double>(project.bpm), project.bufferSize);
    // Neither lambda captures anything; each reads the singleton when called, so neither depends
    // on this component.
    playhead.isPlaying = [] {
        return ProjectData::getInstance()->getProject().isPlaying;
    };
    playhead.onPhaseShown = [](double phase) {
        ProjectData::getInstance()->getProject().playheadPhase = phase;
    };
}

void CircleViewComponent::takeTransportState(PlayheadWidget& playhead, const nlohmann::json& data)
{
    Project& project = ProjectData::getInstance()->getProject();
    // Reports are ignored while stopped or when the payload is not a JSON object.
    if (!project.isPlaying || !data.is_object()) {
        return;
    }
    PlayheadWidget::Report report;
    if (const nlohmann::json* phase = numberAt(data, "playhead_phase")) {
        report.phase = phase->get<double>();
    }
    if (const nlohmann::json* tempo = numberAt(data, "bpm")) {
        const double bpm = tempo->get<double>();
        // A tempo that is infinite, NaN or negative is left out, and the report's tempo keeps its
        // default.
        if (std::isfinite(bpm) && bpm >= 0.0) {
            report.bpm = bpm;
        }
    }
    if (const nlohmann::json* sampleRate = numberAt(data, "sample_rate")) {
        // The sample rate goes to the project only, not to the hand.
        project.sampleRate = sampleRate->get<double>();
    }
    report.bufferSize = sizeAt(data, "buffer_size");
    if (report.bufferSize.has_value()) {
        // The buffer size is kept on the project as well, so a later connectPlayhead starts the
        // hand with it.
        project.bufferSize = *report.bufferSize;
    }
    playhead.takeReport(report);
}

void CircleViewComponent::onCircleChanged(lv_observer_t* observer, lv_subject_t* subject)
{
    auto* view = static_cast<CircleViewComponent*>(lv_observer_get_user_data(observer));
    view->reloadCircles();
    LOG_DEBUG("[CircleViewComponent] Circle selected changed: %d", lv_subject_get_int(subject));
    // reloadCircles swaps the rings and update() then redraws them.
    view->polyCircle->update();
}

void CircleViewComponent::onPatternOrTrackChanged(lv_observer_t* observer, lv_subject_t*)
{
    auto* view = static_cast<CircleViewComponent*>(lv_observer_get_user_data(observer));
    LOG_DEBUG("[CircleViewComponent] Received pattern change notification");
    view->reloadCircles();
    view->polyCircle->update();
}

void CircleViewComponent::onProjectEdited(lv_observer_t* observer, lv_subject_t*)
{
    auto* view = static_cast<CircleViewComponent*>(lv_observer_get_user_data(observer));
    view->reloadCircles();
    view->polyCircle->update();
}

void CircleViewComponent::onTempoChanged(int bpm)
{
    // Clamped once more, whatever the slider passes: 250 gives 240.
    const int tempo = std::clamp(bpm, kMinBpm, kMaxBpm);
    ProjectData::getInstance()->getProject().bpm = static_cast<std::uint64_t>(tempo);
    lv_label_set_text_fmt(tempoLabel, "BPM %d", tempo);
    sendTempo(tempo);
}

void CircleViewComponent::sendTempo(int bpm)
{
    if (dispatcher != nullptr) {
        // The message has the shape {"type":"set_bpm","data":{"bpm":N}}, and nothing is sent
        // without a dispatcher.
        dispatcher->send({{"type", "set_bpm"}, {"data", {{"bpm", static_cast<std::uint64_t>(bpm)}}}});
    }
}

} // namespace GUI::V3
