#pragma once

#include <lvgl.h>

#include "gui/LVGL/v3/AComponent.hpp"

namespace GUI::V3 {

class LabelWidget;
class PlayheadWidget;
class PolyCircleWidget;
class SliderWidget;

// The panel of the current track's circles: the rings with their steps, the
// turning playhead, the caption, the tempo as text and the tempo slider,
// whose moves set the project's tempo and the engine's.
class CircleViewComponent : public AComponent {
public:
    static constexpr int kMinBpm = 30;
    static constexpr int kMaxBpm = 240;

    CircleViewComponent() = default;
    ~CircleViewComponent() override;

    void init(lv_obj_t* parent) override;
    void update() override { updateWidgets(); }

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
};

} // namespace GUI::V3
