#pragma once

#include <cstddef>
#include <vector>

#include <lvgl.h>
#include <nlohmann/json_fwd.hpp>

#include "gui/LVGL/v3/AComponent.hpp"
#include "gui/LVGL/v3/Widget/PolyCircleWidget.hpp"
#include "gui/LVGL/v3/utils/HandlerGuard.hpp"

namespace GUI::V3 {

class LabelWidget;
class PlayheadWidget;
class SliderWidget;

// The panel of the current track's circles: the rings with their steps, the
// turning playhead, the caption, the tempo as text and the tempo slider,
// whose moves set the project's tempo and the engine's. The playhead follows
// the engine's "transport_state" reports while the project plays.
class CircleViewComponent : public AComponent {
public:
    static constexpr int kMinBpm = 30;
    static constexpr int kMaxBpm = 240;

    CircleViewComponent() = default;
    ~CircleViewComponent() override;

    void init(lv_obj_t* parent) override;
    // Reloads the rings when the selected track changed since the last
    // update, then updates the widgets.
    void update() override;

    // The rings of the circles of that pattern and track; none, with a
    // warning, when there are none.
    static std::vector<PolyCircleWidget::Ring> ringsAt(std::size_t patternIndex, std::size_t trackIndex);
    // Starts the hand where the project's playhead stands, and lets it follow
    // the project's transport and keep the project's playhead phase.
    static void connectPlayhead(PlayheadWidget& playhead);
    // What "transport_state" reports, taken while the project plays: the
    // project keeps the engine's sample rate and phase step, the hand the rest.
    static void takeTransportState(PlayheadWidget& playhead, const nlohmann::json& data);

    lv_obj_t* getObject() const { return root; }
    PolyCircleWidget* getPolyCircle() const { return polyCircle; }
    PlayheadWidget* getPlayhead() const { return playhead; }
    SliderWidget* getTempoSlider() const { return tempoSlider; }
    lv_obj_t* getTempoLabel() const { return tempoLabel; }

private:
    static void onSizeChanged(lv_event_t* event);
    void fitTempoSlider();
    static void onCircleChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void onPatternOrTrackChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void onProjectEdited(lv_observer_t* observer, lv_subject_t* subject);

    void reloadCircles();
    void onTempoChanged(int bpm);
    void sendTempo(int bpm);

    LabelWidget* caption = nullptr;
    PolyCircleWidget* polyCircle = nullptr;
    PlayheadWidget* playhead = nullptr;
    SliderWidget* tempoSlider = nullptr;
    lv_obj_t* tempoLabel = nullptr;
    lv_observer_t* circleObserver = nullptr;
    lv_observer_t* editObserver = nullptr;
    lv_observer_t* patternObserver = nullptr;
    lv_observer_t* trackObserver = nullptr;
    int trackSeenByUpdate = 0;
    HandlerGuard handlers;
};

} // namespace GUI::V3
