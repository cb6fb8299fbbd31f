/*
 * Builds a row of kPatternCount numbered buttons beside a "PATTERN" caption, and keeps the thin
 * bar in each button visible only on the button of ProjectData's current pattern. init creates the
 * root, the caption, a flex row and the buttons, then resets shownPattern so the first refresh
 * draws. A click reaches the static onPatternClicked, which finds the button's index and calls
 * selectPattern. selectPattern stores the choice in ProjectData, redraws the bars and sends a
 * PatternSelected event when a dispatcher is set. The owner's per-frame update calls
 * refreshIndicators, which redraws only when ProjectData's pattern differs from the one last
 * shown.
 */
#include "gui/LVGL/v3/Component/PatternSelectorComponent.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/Events.hpp"
#include "common/Logger.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

namespace {

// Multiplies a design size by UI_SCALE and rounds to the nearest int; e.g. at UI_SCALE 1.5, 72
// gives 108.
int scaledPixels(double pixels)
{
    return static_cast<int>(std::lround(UI_SCALE * pixels));
}

// Strips the default container look (background, border, padding and scrolling), so the object
// only positions its children.
void makePlain(lv_obj_t* obj)
{
    lv_obj_set_style_bg_opa(obj, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_style_border_width(obj, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(obj, 0, LV_PART_MAIN);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

} // namespace

PatternSelectorComponent::~PatternSelectorComponent()
{
    deleteWidgetsAndRoot();
}

void PatternSelectorComponent::init(lv_obj_t* parent)
{
    // Each size is scaled, then bounded. At UI_SCALE 1 the title column is 72, pad 2, margin 8 and
    // buttons 360. At UI_SCALE 2 they are 110 (capped from 144), 4, 14 (capped from 16) and 520
    // (capped from 720).
    const int titleWidth = std::min(scaledPixels(72), 110);
    const int pad = std::clamp(scaledPixels(2), 1, 4);
    const int margin = std::clamp(scaledPixels(8), 4, 14);
    const int buttonsWidth = std::min(scaledPixels(360), 520);
    // The root width is a share of the screen, taken from at least 240 for the buttons plus at
    // least 56 for the title, with integer division rounding down; e.g. 360 + 72 on a SCREEN_WIDTH
    // of 800 gives 54 percent.
    const int widthPercent = (std::max(buttonsWidth, 240) + std::max(titleWidth, 56)) * 100 / SCREEN_WIDTH;

    root = lv_obj_create(parent);
    lv_obj_set_size(root, lv_pct(widthPercent), lv_pct(100));
    // Sits a margin's width in from the parent's right edge, centred vertically.
    lv_obj_align(root, LV_ALIGN_RIGHT_MID, -margin, 0);
    makePlain(root);
    lv_obj_set_style_radius(root, 0, LV_PART_MAIN);

    lv_obj_t* title = createTitle();
    // The row covers the whole root, title included; only its left padding, set next, keeps the
    // buttons off the caption.
    lv_obj_t* row = createRow(pad);
    // The buttons start after the title, so both show side by side, also in
    // a fallback font wider than the title column.
    lv_obj_set_style_pad_left(row, std::max(titleWidth, lv_obj_get_width(title) + margin), LV_PART_MAIN);
    // Buttons are at least TOP_BAR_HEIGHT minus 10, kept between 22 and 42 pixels;
    // createPatternButton lets them grow to twice that.
    const int minHeight = std::clamp(TOP_BAR_HEIGHT - 10, 22, 42);
    for (std::size_t index = 0; index < kPatternCount; ++index) {
        createPatternButton(index, row, minHeight);
    }
    // The next refreshIndicators then cannot skip its pass, unless the current pattern index is
    // itself -1, even when init runs again.
    shownPattern = -1;
    refreshIndicators();
}

void PatternSelectorComponent::selectPattern(std::size_t index)
{
    ProjectData* projectData = ProjectData::getInstance();
    // Choosing the pattern already selected returns here: no log, no refresh and no event.
    if (projectData->getSelection().patternIndex == static_cast<int>(index)) {
        return;
    }
    projectData->setCurrentPattern(static_cast<int>(index));
    // Logs the index one-based, matching the button labels.
    LOG_INFO("[PatternSelectorComponent] selected pattern %zu", index + 1);
    refreshIndicators();
    // Without a dispatcher the selection still changes locally and only the event is left out. The
    // event reads patternIndex back from ProjectData, so it carries what setCurrentPattern stored.
    if (dispatcher != nullptr) {
        dispatcher->send(
            {{"type", Events::PatternSelected}, {"data", {{"patternIdx", projectData->getSelection().patternIndex}}}});
    }
}

lv_obj_t* PatternSelectorComponent::createTitle()
{
    lv_obj_t* title = lv_label_create(root);
    lv_label_set_text(title, "PATTERN");
    lv_obj_set_style_text_color(title, lv_color_hex(0x505050), LV_PART_MAIN);
    // The smaller font is used when 100 design pixels scale to 80 or less, that is when UI_SCALE
    // is below about 0.805.
    lv_obj_set_style_text_font(title, scaledPixels(100) <= 80 ? FontManager::getFont14() : FontManager::getFont20(),
                               LV_PART_MAIN);
    lv_obj_align(title, LV_ALIGN_LEFT_MID, 0, 0);
    return title;
}

lv_obj_t* PatternSelectorComponent::createRow(int pad)
{
    lv_obj_t* row = lv_obj_create(root);
    lv_obj_set_size(row, lv_pct(100), lv_pct(100));
    lv_obj_set_pos(row, 0, 0);
    makePlain(row);
    lv_obj_set_style_pad_row(row, pad, LV_PART_MAIN);
    lv_obj_set_style_pad_column(row, pad, LV_PART_MAIN);
    // Children line up from the left and are centred across the row's height.
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);
    return row;
}

void PatternSelectorComponent::createPatternButton(std::size_t index, lv_obj_t* row, int minHeight)
{
    lv_obj_t* button = lv_button_create(row);
    // Each button takes 12 percent of the row, so eight fill 96 percent, plus seven column gaps of
    // pad.
    lv_obj_set_size(button, lv_pct(12), lv_pct(80));
    applyBoxStyle(button, {.background = 0x3C3C3C, .border = 0x808080});
    lv_obj_set_style_shadow_width(button, 0, LV_PART_MAIN);
    lv_obj_set_style_min_height(button, minHeight, LV_PART_MAIN);
    lv_obj_set_style_max_height(button, 2 * minHeight, LV_PART_MAIN);
    // The component itself is the user data, and onPatternClicked casts it back, so the component
    // must outlive its buttons.
    lv_obj_add_event_cb(button, onPatternClicked, LV_EVENT_CLICKED, this);

    // A full-width strip at the button's top edge. It is not clickable, so a press on it is taken
    // by the button, the target onPatternClicked compares against.
    lv_obj_t* indicator = lv_obj_create(button);
    lv_obj_set_size(indicator, lv_pct(100), std::clamp(scaledPixels(4), 2, 6));
    lv_obj_set_pos(indicator, 0, 0);
    lv_obj_set_style_bg_color(indicator, lv_color_hex(0x015726), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(indicator, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(indicator, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(indicator, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(indicator, 0, LV_PART_MAIN);
    lv_obj_remove_flag(indicator, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_remove_flag(indicator, LV_OBJ_FLAG_SCROLLABLE);

    lv_obj_t* label = lv_label_create(button);
    lv_label_set_text(label, std::to_string(index + 1).c_str());
    lv_obj_set_style_text_font(label, FontManager::getFont20(), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_center(label);

    // Stored by index, so onPatternClicked and refreshIndicators can map between objects and
    // pattern numbers.
    patternButtons[index] = button;
    patternIndicators[index] = indicator;
}

void PatternSelectorComponent::refreshIndicators()
{
    const int current = ProjectData::getInstance()->getSelection().patternIndex;
    // When the shown pattern already matches, the loop is skipped, so calling this every frame
    // costs one lookup.
    if (current == shownPattern) {
        return;
    }
    for (std::size_t index = 0; index < kPatternCount; ++index) {
        // Entries are null until init has built the buttons.
        if (patternIndicators[index] == nullptr) {
            continue;
        }
        // Hides every indicator except the one at the current index; a current index outside 0..7
        // hides them all.
        lv_obj_set_flag(patternIndicators[index], LV_OBJ_FLAG_HIDDEN, static_cast<int>(index) != current);
    }
    shownPattern = current;
}

void PatternSelectorComponent::onPatternClicked(lv_event_t* event)
{
    auto* selector = static_cast<PatternSelectorComponent*>(lv_event_get_user_data(event));
    lv_obj_t* target = lv_event_get_target_obj(event);
    // Finds which button raised the click by comparing the event target with the stored buttons; a
    // target matching none is ignored.
    for (std::size_t index = 0; index < kPatternCount; ++index) {
        if (selector->patternButtons[index] == target) {
            selector->selectPattern(index);
            return;
        }
    }
}

} // namespace GUI::V3
