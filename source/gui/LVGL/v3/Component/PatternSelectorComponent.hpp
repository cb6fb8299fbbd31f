#pragma once

#include <array>
#include <cstddef>

#include <lvgl.h>

#include "gui/LVGL/v3/AComponent.hpp"

namespace GUI::V3 {

// Eight pattern buttons in the top bar; a green bar along the top of one marks
// the current pattern.
class PatternSelectorComponent : public AComponent {
public:
    static constexpr std::size_t kPatternCount = 8;

    PatternSelectorComponent() = default;
    ~PatternSelectorComponent() override;

    void init(lv_obj_t* parent) override;
    // Follows a pattern change made elsewhere.
    void update() override { refreshIndicators(); }

    // Makes the pattern current and tells the engine; the current one changes nothing.
    void selectPattern(std::size_t index);

    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getPatternButton(std::size_t index) const { return patternButtons.at(index); }
    lv_obj_t* getPatternIndicator(std::size_t index) const { return patternIndicators.at(index); }

private:
    static void onPatternClicked(lv_event_t* event);
    lv_obj_t* createTitle();
    lv_obj_t* createRow(int pad);
    void createPatternButton(std::size_t index, lv_obj_t* row, int minHeight);
    void refreshIndicators();

    std::array<lv_obj_t*, kPatternCount> patternButtons{};
    std::array<lv_obj_t*, kPatternCount> patternIndicators{};
    int shownPattern = -1;
};

} // namespace GUI::V3
