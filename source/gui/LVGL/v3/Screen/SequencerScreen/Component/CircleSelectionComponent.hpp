#pragma once

#include <array>
#include <cstddef>

#include <lvgl.h>
#include <nlohmann/json_fwd.hpp>

#include "common/SequencerLimits.hpp"
#include "gui/LVGL/v3/AComponent.hpp"
#include "gui/LVGL/v3/utils/HandlerGuard.hpp"

namespace GUI::V3 {

class CircleSelectionWidget;
struct Circle;

// The column of circle rows beside the circle view: one row per circle of
// the current track in the current pattern (at most four), a "+" row, and an
// "x" on each row. It is also the GUI side of the circle messages: it sends
// the circles to the engine when they are asked for, added, deleted, or when
// the pattern changes, so that the engine always plays what is shown.
class CircleSelectionComponent : public AComponent {
public:
    static constexpr int kMaxCircles = static_cast<int>(Common::kMaxCircles);

    CircleSelectionComponent() = default;
    ~CircleSelectionComponent() override;

    void init(lv_obj_t* parent) override;
    void update() override;

    // Brings the rows in line with the circles; never changes the selected circle.
    void refresh(bool resetSelection);
    // The new number of circles, or -1 when there are already four or there
    // is no sequence to add to.
    int addCircle();
    // The index removed, or -1 when nothing was removed.
    int deleteCircle(int index);
    // Every circle of the track in the current pattern: one message per circle,
    // or, when `deleted`, one message that replaces the engine's whole list.
    void sendCircleUpdate(int track, bool deleted, int deletedIndex);

    CircleSelectionWidget* getRow(int index) const;
    CircleSelectionWidget* getAddRow() const { return addRow; }
    int getSelectedIndex() const { return selectedIndex; }

private:
    static void onSizeChanged(lv_event_t* event);
    static void onPatternChanged(lv_observer_t* observer, lv_subject_t* subject);

    void onSelect(std::size_t circleIndex);
    void onAdd();
    void onDelete(const CircleSelectionWidget& row);
    void onGetCircleUpdate(const nlohmann::json& data);
    void sendReplacingCircles(int track, int deletedIndex, const std::vector<Circle>& circles);
    void sendPatternCircles();
    int circleCount();

    std::array<CircleSelectionWidget*, kMaxCircles> rows{};
    CircleSelectionWidget* addRow = nullptr;
    int selectedIndex = 0;
    int trackSeenByUpdate = 0;
    lv_observer_t* patternObserver = nullptr;
    bool patternObserved = false;
    HandlerGuard handlers;
};

} // namespace GUI::V3
